#include "game/HomeController.h"

#include "engine/Engine.h"
#include "engine/Input.h"
#include "game/GameParams.h"

void HomeController::Awake() {
  engine::Engine::targetFrameRate = 60;
  GameParams::GetSaveData();
}

void HomeController::Start() { engine::Engine::keepScreenOn = true; }

void HomeController::Update() {
  if (engine::Input::BackPressed()) {
    engine::Engine::Get().Quit();
    return;
  }
  if (engine::Input::PointerReleased()) engine::Engine::Get().LoadScene(GameParams::GAME_SCENE);
}
