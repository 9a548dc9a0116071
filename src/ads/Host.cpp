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

bool Host::Covering() { return engine::Engine::Get().Find(HouseAds::kRoot) != nullptr; }

engine::GameObject* Host::CloseButton() { return engine::Engine::Get().Find(HouseAds::kClose); }

}  // namespace ads
