/*
 * Sets process-wide state back to its starting values in one call, so that runs made one after
 * another do not see each other's settings.
 */
#include "app/ProcessState.h"

#include <random>

#include "ads/Host.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/PictureDecode.h"
#include "engine/RasterCache.h"
#include "engine/Url.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "game/MyAPIController.h"
#include "scenes/Scenes.h"

namespace app {

void ResetProcessState(DeviceFacts device) {
  // Detached first, so that the parameter resets below cannot reach the last run's store.
  GameParams::UseStore(nullptr);
  GameParams::ResetAll();
  CarParams::ResetAll();
  // The seed a default-constructed std::mt19937 starts from.
  GameRandom::Seed(std::mt19937::default_seed);

  ads::Host::Reset();
  AdmobUtils::Reset();

  MyAPIController::GET_DATA_URL = MyAPIController::DefaultDataUrl();
  MyAPIController::requestsEnabled = true;
  scenes::trafficEnabled = true;
  engine::RasterCache::SetDir({});

  engine::Engine::ResetFlags();
  engine::Input::Reset();
  // With Keep, the values the platform reported earlier are not overwritten here.
  if (device == DeviceFacts::Clear) {
    engine::Input::SetHasAccelerometer(false);
    engine::Input::SetControllerConnected(false);
    engine::Input::SetHasTouchScreen(false);
  }
  engine::Http::Reset();
  engine::Url::SetHeadless(false);
  engine::PictureDecode::SetWaits(false);
}

}  // namespace app
