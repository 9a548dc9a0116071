#include "ads/Host.h"

#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "engine/Engine.h"

namespace ads {

Host::Host() : house_(std::make_unique<HouseAds>()) {}

Host::~Host() = default;

void Host::Frame() {
  Sdk::Tick();
  house_->Frame();
}

void Host::SetPostHook(std::function<void(std::function<void()>)> hook) { Sdk::SetPostHook(std::move(hook)); }

namespace {
// Found by name once while an ad is up: a search over every live object each frame cost a fifth
// of a race frame's logic.
engine::Ref cover, coverClose;
}  // namespace

// The engine is frozen exactly while a full-screen ad is up, so a game that runs has none to
// look for; one that is up stays found until it goes.
bool Host::Covering() {
  engine::Engine& eng = engine::Engine::Get();
  if (!eng.frozen()) return false;
  if (!cover || !cover->activeInHierarchy()) {
    cover = eng.Find(HouseAds::kRoot);
    coverClose = engine::Ref();
  }
  return static_cast<bool>(cover);
}

engine::GameObject* Host::CloseButton() {
  if (!Covering()) return nullptr;
  if (!coverClose || !coverClose->activeInHierarchy()) coverClose = engine::Engine::Get().Find(HouseAds::kClose);
  return coverClose.get();
}

}  // namespace ads
