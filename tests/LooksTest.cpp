// Looks, measured on what is drawn: captions inside their buttons on every screen, the first
// race's hint never under an overlay, the focus ring inside the screen, and the hint's words
// for a desktop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Headless.h"
#include "app/ProcessState.h"
#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "app/FocusRing.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/HomeController.h"
#include "game/MyAPIController.h"
#include "game/PlayerController.h"
#include "game/PromotionInterstitialController.h"
#include "scenes/Scenes.h"

namespace {

using engine::GameObject;
using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::IsActive;
using testing_support::RunHeadless;
using namespace testing_support::saved_keys;

const std::pair<int, int> kScreens[] = {{720, 1280}, {1080, 1920}, {1080, 2400}};

using testing_support::Box;
using testing_support::Drawn;


// The game names its buttons so; one that is greyed out, its collider off, is one all the same.
bool IsButton(const GameObject* o) {
  auto* sr = o->GetComponent<engine::SpriteRenderer>();
  return sr && sr->sprite && !o->colliders().empty() && o->name.size() > 2 &&
         o->name.compare(o->name.size() - 2, 2, "Bt") == 0;
}

// What a button carries: its active descendants that draw, short of buttons of their own.
void Carried(const GameObject* o, std::vector<std::pair<const GameObject*, Box>>& out) {
  for (const GameObject* c : o->children()) {
    if (!c->activeInHierarchy() || IsButton(c)) continue;
    if (auto b = Drawn(c)) out.emplace_back(c, *b);
    Carried(c, out);
  }
}

void Buttons(const GameObject* o, std::vector<const GameObject*>& out) {
  if (!o->activeInHierarchy()) return;
  if (IsButton(o)) out.push_back(o);
  for (const GameObject* c : o->children()) Buttons(c, out);
}

// Every active button in the scene keeps what it carries (caption, icon, price) inside its face,
// clear of its edges, and side by side rather than over one another. Returns the buttons with a
// caption that it measured.
std::vector<std::string> ExpectCaptionsFit(const std::string& what) {
  constexpr float kMargin = 0.05f;
  const float eps = 1.5f / engine::Camera::PixelsPerUnit();
  std::vector<const GameObject*> buttons;
  for (const GameObject* o : engine::Engine::Get().objects())
    if (!o->parent()) Buttons(o, buttons);
  std::vector<std::string> captioned;
  for (const GameObject* bt : buttons) {
    std::optional<Box> face = Drawn(bt);
    if (!face) continue;
    std::vector<std::pair<const GameObject*, Box>> items;
    Carried(bt, items);
    // What is carried beside the face (a balance next to its add button) is not on it.
    std::erase_if(items, [&](const auto& item) { return item.second.Apart(*face, eps); });
    bool caption = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const auto& [a, ba] = items[i];
      caption |= a->GetComponent<engine::TextLabel>() != nullptr || a->name.find("Text") != std::string::npos;
      EXPECT_TRUE(ba.Inside(face->Shrunk(kMargin), eps))
          << what << ": " << a->name << " " << ba << " leaves " << bt->name << " " << *face;
      for (size_t j = i + 1; j < items.size(); ++j) {
        const auto& [o, bo] = items[j];
        EXPECT_TRUE(ba.Apart(bo, eps) || ba.Inside(bo, eps) || bo.Inside(ba, eps))
            << what << ": " << a->name << " " << ba << " runs into " << o->name << " " << bo << " on " << bt->name;
      }
    }
    if (caption) captioned.push_back(bt->name);
  }
  return captioned;
}

// The captions on the scene's buttons, each with the size it was drawn at.
std::vector<std::pair<engine::TextLabel*, engine::Vec2>> Captions() {
  std::vector<const GameObject*> buttons;
  for (const GameObject* o : engine::Engine::Get().objects())
    if (!o->parent()) Buttons(o, buttons);
  std::vector<std::pair<engine::TextLabel*, engine::Vec2>> out;
  for (const GameObject* bt : buttons) {
    std::optional<Box> face = Drawn(bt);
    std::vector<std::pair<const GameObject*, Box>> items;
    Carried(bt, items);
    for (auto& [o, box] : items)
      if (auto* l = o->GetComponent<engine::TextLabel>(); l && face && !box.Apart(*face, 0))
        out.emplace_back(l, l->drawnSize());
  }
  return out;
}

// A scene loaded in this process onto an off-screen software screen of w x h pixels, with its
// settings in a fresh folder and the ad stand-in's house ads on it.
class DrawnScene : public testing_support::OffscreenScreen {
 public:
  DrawnScene(int w, int h, int scene) : OffscreenScreen(w, h, "looks", true) {
    engine::Log::SetQuiet(true);
    MyAPIController::requestsEnabled = false;
    eng_->onDraw = [] { engine::Renderer::DrawScene(engine::Engine::Get().objects()); };
    Load(scene);
    houseAds_ = std::make_unique<ads::HouseAds>();
    Step();
  }
  ~DrawnScene() {
    houseAds_.reset();
    engine::Log::SetQuiet(false);
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
  }

  void Step() { eng_->Step(1.0 / 60, true); }
  GameObject* Find(const std::string& name) { return eng_->Find(name); }
  static void Show(const engine::Ref& o) {
    ASSERT_TRUE(o);
    o->SetActive(true);
  }
  HomeController& home() { return Controller<HomeController>("homeController"); }
  GameController& race() { return Controller<GameController>("gameController"); }
  template <class T>
  T& Controller(const std::string& name) {
    return *Find(name)->GetComponent<T>();
  }
  ads::HouseAds& houseAds() { return *houseAds_; }
  // A font is found at run time; without one no label is drawn and nothing can be measured.
  static bool HasFont() { return !engine::Assets::FontFile(0).empty(); }

 private:
  std::unique_ptr<ads::HouseAds> houseAds_;
};

std::string Name(std::pair<int, int> screen) {
  return std::to_string(screen.first) + "x" + std::to_string(screen.second);
}

// Each overlay of a scene is shown by itself (over the menu or the race), so each button is
// measured as the player sees it; every caption of the game is among them.
TEST(LooksCaptions, EveryCaptionFitsItsButtonOnEveryScreen) {
  struct State {
    const char* name;
    int scene;
    void (*show)(DrawnScene&);
    const char* button;  // one captioned button that this state shows
  };
  const State states[] = {
      {"home menu", GameParams::HOME_SCENE, [](DrawnScene&) {}, "startBt"},
      {"home exit confirmation", GameParams::HOME_SCENE,
       [](DrawnScene& s) {
         HomeController& hc = s.home();
         for (const engine::Ref* r : {&hc.exitDialog, &hc.promotionComponents, &hc.icon1Bt, &hc.icon2Bt, &hc.icon3Bt})
           DrawnScene::Show(*r);
       },
       "noBt"},
      {"home free coins", GameParams::HOME_SCENE, [](DrawnScene& s) { DrawnScene::Show(s.home().rewardLayer); },
       "rewardVideoBt"},
      {"home rating, later", GameParams::HOME_SCENE, [](DrawnScene& s) { DrawnScene::Show(s.home().rateUsDialog); },
       "ratingCloseBt"},
      {"home rating, done", GameParams::HOME_SCENE,
       [](DrawnScene& s) {
         HomeController& hc = s.home();
         DrawnScene::Show(hc.rateUsDialog);
         hc.ratingCloseBtText->GetComponent<engine::SpriteRenderer>()->sprite = hc.doneTextSprite;
       },
       "ratingCloseBt"},
      {"promotion view", GameParams::HOME_SCENE,
       [](DrawnScene& s) {
         GameObject* v = engine::Engine::Get().Instantiate(scenes::PromotionViewTemplate(), {0, 0, 0});
         auto* pic = v->GetComponent<PromotionInterstitialController>();
         s.Step();
         pic->SetTexture(engine::Texture::Create(480, 800));
         for (int i = 0; i < 60; ++i) s.Step();  // slid in
       },
       "playNowBt"},
      {"race paused", GameParams::GAME_SCENE, [](DrawnScene& s) { s.race().ShowPauseLayer(true, false); },
       "continueBt"},
      {"race over", GameParams::GAME_SCENE, [](DrawnScene& s) { s.race().ShowPauseLayer(false, false); }, "saveMeBt"},
      {"race free coins", GameParams::GAME_SCENE,
       [](DrawnScene& s) {
         GameController& gc = s.race();
         gc.ShowPauseLayer(true, false);
         gc.ShowRewardLayer(true);
       },
       "rewardVideoBt"},
      {"race rating", GameParams::GAME_SCENE, [](DrawnScene& s) { DrawnScene::Show(s.race().rateUsDialog); },
       "ratingCloseBt"},
      {"house ad", GameParams::HOME_SCENE, [](DrawnScene& s) { s.houseAds().Open(ads::AdKind::Interstitial, 0); },
       "houseAdInstallBt"},
  };
  if (!DrawnScene::HasFont()) GTEST_SKIP() << "no font to measure text with";
  for (auto screen : kScreens)
    for (const State& st : states) {
      const std::string what = Name(screen) + ", " + st.name;
      SCOPED_TRACE(what);
      DrawnScene scene(screen.first, screen.second, st.scene);
      st.show(scene);
      scene.Step();
      scene.Step();
      auto measured = ExpectCaptionsFit(what);
      // Shrinking is for a longer text than today's: each of these fits at its own size.
      auto captions = Captions();
      std::vector<engine::Vec2> fits;
      for (auto& [l, size] : captions) {
        fits.push_back(l->fitSize);
        l->fitSize = {0, 0};
      }
      scene.Step();
      for (size_t i = 0; i < captions.size(); ++i) {
        auto& [l, size] = captions[i];
        EXPECT_NEAR(l->drawnSize().x, size.x, 1e-4f) << l->gameObject().name << " \"" << l->text() << "\" was shrunk";
        l->fitSize = fits[i];
      }
      EXPECT_NE(std::find(measured.begin(), measured.end(), st.button), measured.end()) << st.button << " not measured";
      if (HasFailure()) return;
    }
}

// What a ring part covers: its picture turned by its rotation, about its centre.
Box TurnedBox(const GameObject* o) {
  auto* sr = o->GetComponent<engine::SpriteRenderer>();
  engine::Vec2 size = sr->boundsSize();
  const float a = o->rotation() * 3.14159265f / 180;
  const float hx = 0.5f * (std::fabs(std::cos(a)) * size.x + std::fabs(std::sin(a)) * size.y);
  const float hy = 0.5f * (std::fabs(std::sin(a)) * size.x + std::fabs(std::cos(a)) * size.y);
  engine::Vec3 p = o->position();
  return {p.x - hx, p.y - hy, p.x + hx, p.y + hy};
}

Box Around(const std::vector<GameObject*>& parts) {
  Box all = TurnedBox(parts.front());
  for (const GameObject* p : parts) {
    Box b = TurnedBox(p);
    all = {std::min(all.l, b.l), std::min(all.b, b.b), std::max(all.r, b.r), std::max(all.t, b.t)};
  }
  return all;
}

// The ring goes around a button a little apart from it, and inside the screen: in a corner (the
// house ad's close button) it comes in over the button's edge rather than off the screen.
TEST(LooksFocusRing, TheRingStaysOnTheScreenAndAroundItsButton) {
  for (auto screen : kScreens) {
    SCOPED_TRACE(Name(screen));
    DrawnScene scene(screen.first, screen.second, GameParams::HOME_SCENE);
    scene.houseAds().Open(ads::AdKind::Interstitial, 0);
    scene.Step();
    const float hh = engine::Camera::orthographicSize, hw = hh * screen.first / screen.second;
    const engine::Vec2 c = engine::Camera::center;
    const Box view{c.x - hw, c.y - hh, c.x + hw, c.y + hh};
    app::RingPicture ring;
    for (const char* name : {ads::HouseAds::kClose, ads::HouseAds::kInstall}) {
      SCOPED_TRACE(name);
      GameObject* bt = scene.Find(name);
      ASSERT_NE(bt, nullptr);
      std::vector<GameObject*> parts = ring.Around(bt);
      ASSERT_EQ(parts.size(), 8u);
      for (const GameObject* p : parts)
        EXPECT_TRUE(TurnedBox(p).Inside(view, 1e-4f)) << p->name << " " << TurnedBox(p) << " leaves " << view;
      // Clear of the button where there is room, on every side.
      const engine::Collider* col = bt->colliders().front();
      const engine::Vec3 cc = col->WorldCenter();
      const Box target{cc.x - col->size.x / 2, cc.y - col->size.y / 2, cc.x + col->size.x / 2, cc.y + col->size.y / 2};
      const Box ring = Around(parts);
      const float room = 0.1f;
      EXPECT_NEAR(ring.l, std::max(view.l, target.l - room - 0.04f), 0.04f) << ring << " around " << target;
      EXPECT_NEAR(ring.r, std::min(view.r, target.r + room + 0.04f), 0.04f) << ring << " around " << target;
      EXPECT_NEAR(ring.b, std::max(view.b, target.b - room - 0.04f), 0.04f) << ring << " around " << target;
      EXPECT_NEAR(ring.t, std::min(view.t, target.t + room + 0.04f), 0.04f) << ring << " around " << target;
    }
  }
}

// The first race's hint sits where the pause panel's top bar does: an overlay hides it, and it
// is back when the overlay goes, for the rest of its time.
TEST(LooksHint, NoOverlayComesUpOverTheHint) {
  // Paused at 2 s and went on at 3 s; the free-coins layer over the pause from 4.5 s to 5 s.
  const std::string script =
      "2 back\n3 tapobj continueBt\n4 back\n4.5 tapobj addCoinBt\n5 tapobj rewardCloseBt\n5.5 tapobj continueBt\n";
  auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "7"}, script,
                         DataDirWith({{kRated, 1}, {kHintShown, 0}}));
  ASSERT_EQ(run.exitCode, 0);
  int together = 0;
  for (const json& row : run.rows)
    if (IsActive(row, "steerHint"))
      for (const char* overlay : {"pauseLayer", "rewardLayer", "rateUsDialog"})
        if (IsActive(row, overlay)) ++together;
  EXPECT_EQ(together, 0) << "frames with the hint under an overlay";
  struct Moment {
    double real;
    bool pause, hint;
  } moments[] = {{1.9, false, true}, {2.5, true, false}, {3.5, false, true}, {4.7, true, false}, {5.2, true, false},
                 {6.0, false, true}};
  for (const Moment& m : moments) {
    SCOPED_TRACE("at " + std::to_string(m.real) + " s");
    const json& row = testing_support::RowAtReal(run, m.real);
    EXPECT_EQ(IsActive(row, "pauseLayer"), m.pause);
    EXPECT_EQ(IsActive(row, "steerHint"), m.hint);
  }
}

// Every way the hint can read, for each mode and device.
std::vector<std::string> HintTexts() {
  std::vector<std::string> texts;
  for (int mode : {GameParams::TOUCH, GameParams::TILT})
    for (int device = 0; device < 8; ++device) {
      GameParams::controlType = mode;
      engine::Input::SetHasAccelerometer(device & 1);
      engine::Input::SetControllerConnected(device & 2);
      engine::Input::SetHasTouchScreen(device & 4);
      std::string t = PlayerController::SteerHintText();
      if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
    }
  engine::Input::SetHasAccelerometer(false);
  engine::Input::SetControllerConnected(false);
  engine::Input::SetHasTouchScreen(false);
  return texts;
}

// Each of them reads whole at its own size inside the hint's frame, which stays on the road's
// side of the progress column and under the HUD on every screen.
TEST(LooksHint, EveryHintReadsWholeInsideItsFrame) {
  if (!DrawnScene::HasFont()) GTEST_SKIP() << "no font to measure text with";
  const std::vector<std::string> texts = HintTexts();
  ASSERT_EQ(texts.size(), 5u);
  for (auto screen : kScreens) {
    DrawnScene scene(screen.first, screen.second, GameParams::GAME_SCENE);
    PlayerController& pc = *scene.race().player->GetComponent<PlayerController>();
    ASSERT_TRUE(pc.steerHint && pc.steerHint->activeSelf()) << "a fresh folder's race shows the hint";
    engine::TextLabel& label = *pc.steerHintText;
    // The same text with no shrinking: only broken into lines at the frame's width.
    engine::TextLabel& whole = engine::Engine::Get().Create("wholeHint", pc.steerHint.get())->AddComponent<engine::TextLabel>();
    whole.fontSize = label.fontSize;
    whole.style = label.style;
    whole.wrap = true;
    whole.fitSize = {label.fitSize.x, 0};
    whole.enabled = true;
    const float border = 3.0f / 128;
    for (const std::string& text : texts) {
      SCOPED_TRACE(Name(screen) + ": " + text);
      label.SetText(text);
      whole.SetText(text);
      scene.Step();
      auto frame = Drawn(scene.Find("steerHintBorder"));
      auto drawn = Drawn(&label.gameObject());
      ASSERT_TRUE(frame && drawn);
      EXPECT_TRUE(drawn->Inside(frame->Shrunk(border), 0)) << *drawn << " in " << *frame;
      EXPECT_LE(whole.drawnSize().x, label.fitSize.x + 1e-4f);
      EXPECT_LE(whole.drawnSize().y, label.fitSize.y + 1e-4f) << "shrunk to fit";
      EXPECT_NEAR(label.drawnSize().y, whole.drawnSize().y, 1e-4f) << "drawn smaller than its own size";
      auto column = Drawn(scene.Find("miniPath"));
      ASSERT_TRUE(column);
      EXPECT_TRUE(frame->Apart(*column, 0)) << *frame << " over the progress column " << *column;
      const float hw = engine::Camera::orthographicSize * screen.first / screen.second;
      EXPECT_TRUE(frame->Inside({-hw, -5, hw, 4.4f}, 0)) << *frame << " leaves the view or meets the HUD";
    }
  }
}

}  // namespace
