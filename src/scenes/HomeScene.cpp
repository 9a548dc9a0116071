#include "engine/Engine.h"
#include "game/HomeController.h"
#include "scenes/Build.h"
#include "scenes/Scenes.h"

namespace scenes {

void BuildHomeScene() {
  engine::Camera::orthographicSize = 5;
  engine::Camera::center = {0, 0};
  GameObject* root = Node(nullptr, "homeController", {0, 0, 0});
  root->AddComponent<HomeController>();
  GameObject* bg = Picture(nullptr, "homeBg", "home_bg", 5.62f, 10.0f, {0, 0, 1});
  bg->localScale = {2, 1};  // wide screens show more of it
  Picture(nullptr, "logo", "logo_car", 2.0f, 2.0f, {0, 2.2f, -1});
  auto* title = Label(nullptr, "title", "LaneBlaze", 0.58f, {0, 0.75f, -1}, engine::FontStyle::Bold, Hex(0xf39c12));
  title->outline = Hex(0x1f2a38, 0.95f);
  auto* hint = Label(nullptr, "tapToStart", "Tap to start", 0.3f, {0, -2.2f, -1});
  hint->outline = Hex(0x1f2a38, 0.9f);
}

void RegisterScenes(engine::Engine& engine) {
  engine.RegisterScene(0, BuildHomeScene);
  engine.RegisterScene(1, BuildRaceScene);
}

}  // namespace scenes
