// The promotion view on a real engine: how the picture is fitted to the screen and slides in,
// its touch rules, the way to the store, and that it opens once per run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Render.h"
#include "engine/Time.h"
#include "engine/Url.h"
#include "game/AdmobUtils.h"
#include "game/MyAPIController.h"
#include "game/PromotionInterstitialController.h"
#include "scenes/Scenes.h"

namespace {

using engine::Vec2;
using engine::Vec3;
using nlohmann::json;
using Strings = std::vector<std::string>;

// At this step the slide of 0.35 s takes 21 frames, and the 30 frames that tests wait for it make
// half a second.
constexpr double kDt = 1.0 / 60.0;

// Tests build a bare engine holding one controller and step it by hand, so they can look at the
// view between two frames. Much of the state in use is static (time, input, screen, camera, ads,
// links, events), so it is put right around each test and does not leak into the next.
class PromotionView : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Time::Reset();
    engine::Input::Reset();
    AdmobUtils::Reset();
    engine::Log::SetQuiet(true);
    engine::Url::SetHeadless(true);  // the market link fails as on a desktop with no store app
    engine::Url::SetListener([this](const std::string& u, bool ok) { urls.push_back(u + (ok ? "" : " (failed)")); });
    engine::Events::SetListener([this](const json& e) {
      if (e.contains("click")) clicks.push_back(e["click"]);
      if (e.contains("ad") && e["ad"] != "sdk") ads.push_back(e["ad"]);
    });
    // With requests off the controller fetches nothing itself, and the picture and the model come
    // from Client.
    MyAPIController::requestsEnabled = false;
  }
  void TearDown() override {
    // The engine goes first, while the listeners still have a live fixture to write to. They
    // capture this, so they must be detached before the fixture is destroyed.
    eng.reset();
    engine::Url::SetListener(nullptr);
    engine::Url::SetHeadless(false);
    engine::Events::SetListener(nullptr);
    engine::Log::SetQuiet(false);
    MyAPIController::requestsEnabled = true;
    // The fitting test changes the screen and the camera, which are static. These are the values
    // the other tests count on.
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Camera::orthographicSize = 5;
    engine::Input::Reset();
    AdmobUtils::Reset();
  }

  // A controller that has its picture (of w x h pixels) and, unless told otherwise, a package.
  MyAPIController& Client(int w = 480, int h = 800, const char* package = "com.velmora.skyhopper") {
    // The template, picture and model are filled in before the first frame, so no frame runs
    // without them. A null package leaves packageName as the model made it. The returned reference
    // must not be used after the engine is replaced.
    auto& c = eng->Create("myAPIController")->AddComponent<MyAPIController>();
    c.promotionTemplate = scenes::PromotionViewTemplate();
    c.promotionInterstitialTexture = engine::Texture::Create(w, h);
    c.apiData->promotionApps = std::make_unique<PromotionAppsModel>();
    c.apiData->promotionApps->interstitial = std::make_unique<PromotionAppModel>();
    if (package) c.apiData->promotionApps->interstitial->packageName = package;
    Frame();
    return c;
  }
  // BeginFrame comes after the step, so that a press or release made by the test just before this
  // call is still there when the engine looks at it.
  void Frame() {
    eng->Step(kDt, false);
    engine::Input::BeginFrame();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Call this while the view is open, since the result is dereferenced. The reference is good
  // until the view is closed.
  PromotionInterstitialController& View() {
    engine::GameObject* v = eng->Find("promotionView");
    EXPECT_NE(v, nullptr);
    return *v->GetComponent<PromotionInterstitialController>();
  }
  // The offset is in world units and is added before the conversion to screen pixels, so it does
  // not depend on the screen's size.
  static Vec2 At(const engine::Ref& o, Vec2 offset = {0, 0}) {
    Vec3 p = o->position();
    return engine::Camera::WorldToScreen({p.x + offset.x, p.y + offset.y, p.z});
  }
  // Press and release get a frame each, so the engine handles the press before it sees the finger
  // lifted. The view may be gone on return.
  void Tap(Vec2 down, Vec2 up) {
    engine::Input::Press(down);
    Frame();
    engine::Input::Release(up);
    Frame();
  }

  // This is a pointer so that a test with several cases can start each on a new engine, with a
  // controller that has not shown its view.
  std::unique_ptr<engine::Engine> eng = std::make_unique<engine::Engine>();
  Strings urls, clicks, ads;
};

// A picture has 100 pixels to the unit and the screen is twice the camera size high. In the first
// case that is 12.8 high and 7.2 wide, so a picture 4.8 wide is scaled by 6.84 / 4.8 = 1.425. Its
// centre starts at half the screen plus half the picture, 3.6 + 3.42 = 7.02. At exactly 3:5 a
// 480x800 picture gets 1.52 by width and by height alike, while a square 400x400 one gets 1.824 or
// 3.04.
TEST_F(PromotionView, ThePictureIsFittedToTheScreenAndStartsJustBeyondItsRightEdge) {
  struct Case {
    const char* name;
    int sw, sh;
    float ortho;
    int pw, ph;
    float scale, startX;
  };
  const std::vector<Case> cases = {
      // Taller than 3:5: by width, 0.95 x 7.2 = 6.84 across.
      {"720x1280, size 6.4", 720, 1280, 6.4f, 480, 800, 6.84f / 4.8f, 3.6f + 3.42f},
      // Wider: by height, 0.95 x 12.8 / 8.
      {"768x1024, size 6.4", 768, 1024, 6.4f, 480, 800, 1.52f, 4.8f + 1.52f * 4.8f / 2},
      // Exactly 3:5 fits by width (a square picture tells the two fits apart).
      {"600x1000, size 6.4", 600, 1000, 6.4f, 400, 400, 0.95f * 7.68f / 4, 3.84f + 0.95f * 7.68f / 2},
      // The game's own camera.
      {"720x1280, size 5", 720, 1280, 5, 480, 800, 0.95f * 5.625f / 4.8f, 2.8125f + 0.95f * 5.625f / 2},
      {"a 600x1000 picture", 720, 1280, 5, 600, 1000, 0.95f * 5.625f / 6, 2.8125f + 0.95f * 5.625f / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eng.reset();
    eng = std::make_unique<engine::Engine>();
    engine::Screen::width = c.sw;
    engine::Screen::height = c.sh;
    engine::Camera::orthographicSize = c.ortho;
    Client(c.pw, c.ph);
    // No frame is stepped after this call, so the position read below is the start of the slide.
    MyAPIController::ShowPromotionInterstitial();
    PromotionInterstitialController& v = View();
    EXPECT_NEAR(v.interAd->localScale.x, c.scale, 1e-5);
    EXPECT_NEAR(v.interAd->localScale.y, c.scale, 1e-5);
    EXPECT_NEAR(v.interAd->position().x, c.startX, 1e-4);
    auto* sr = v.interAd->GetComponent<engine::SpriteRenderer>();
    ASSERT_TRUE(sr && sr->sprite);
    EXPECT_FLOAT_EQ(sr->sprite->size().x, c.pw / 100.0f);
  }
}

// Position is checked against elapsed time. From 5.484 on the 720x1280 screen, 7 of the 21 frames
// should leave two thirds of the way, about 3.656.
TEST_F(PromotionView, ItSlidesInLinearlyAndRestsAtTheCentreAfterAThirdOfASecond) {
  Client();
  MyAPIController::ShowPromotionInterstitial();
  PromotionInterstitialController& v = View();
  const float start = v.interAd->position().x;
  const double t0 = engine::Time::time();
  float last = start;
  // The small margin absorbs rounding in the summed frame times, which could otherwise add another
  // pass after the slide's full time.
  while (engine::Time::time() - t0 < 0.35 - 1e-9) {
    Frame();
    const double t = engine::Time::time() - t0;
    const float x = v.interAd->position().x;
    if (t < 0.35) {
      EXPECT_NEAR(x, start * (1 - t / 0.35), 1e-4) << "at " << t;
    }
    // The comparison is strict, so a frame in which the picture stands still fails.
    EXPECT_LT(x, last);
    last = x;
  }
  Frame();
  // Exact equality is meant: the picture must come to rest on the centre itself, with no rounding
  // left over from the slide.
  EXPECT_EQ(v.interAd->position().x, 0.0f);
  Frames(10);
  EXPECT_EQ(v.interAd->position().x, 0.0f);
}

TEST_F(PromotionView, OpensOnceAHiddenBannerAndOnlyWithAPicture) {
  MyAPIController& c = Client();
  // A call without a picture must not use up the one showing, so the same controller is given a
  // picture afterwards and has to open.
  c.promotionInterstitialTexture = nullptr;
  MyAPIController::ShowPromotionInterstitial();  // no picture yet
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShowing());
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShown());

  c.promotionInterstitialTexture = engine::Texture::Create(480, 800);
  MyAPIController::ShowPromotionInterstitial();
  EXPECT_TRUE(MyAPIController::IsPromotionInterstitialShowing());
  EXPECT_EQ(ads, (Strings{"destroyBanner"}));
  MyAPIController::ShowPromotionInterstitial();  // already shown: nothing
  EXPECT_EQ(c.promotionShowCount, 1);
  Frames(30);

  MyAPIController::DestroyPromotionInterstitial();  // as its close button does
  EXPECT_EQ(clicks, (Strings{"OnCloseClick"}));
  EXPECT_EQ(ads, (Strings{"destroyBanner", "showAdmobBanner"}));
  // Closing takes effect in the state at once, while the object is looked for only after the next
  // frame has been stepped.
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShowing());
  Frame();
  EXPECT_EQ(eng->Find("promotionView"), nullptr);
  // The picture is still there, so what refuses this call is the showing already used.
  MyAPIController::ShowPromotionInterstitial();
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShowing());
  EXPECT_TRUE(MyAPIController::IsPromotionInterstitialShown());
}

// Play now and the picture lead to the same handler, yet pressing one and releasing on the other
// must do nothing. What counts is the same object at both ends, not the same action.
TEST_F(PromotionView, ATapActsOnlyWhenPressedAndReleasedOnTheSameObject) {
  struct Case {
    const char* name;
    const char* press;  // closeBt, playNowBt, picture (its lower left, clear of the buttons)
    const char* release;
    Strings clicks;
    bool store;
  };
  const std::vector<Case> cases = {
      {"close, released elsewhere", "closeBt", "outside", {}, false},
      {"close", "closeBt", "closeBt", {"OnCloseClick"}, false},
      {"play now", "playNowBt", "playNowBt", {"OnAdClick"}, true},
      {"picture", "picture", "picture", {"OnAdClick"}, true},
      {"play now, released on the picture", "playNowBt", "picture", {}, false},
      {"picture, released outside", "picture", "outside", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine brings a new controller whose showing is unused, and the recorded events are
    // emptied so that a case sees its own alone.
    eng.reset();
    eng = std::make_unique<engine::Engine>();
    clicks.clear();
    urls.clear();
    ads.clear();
    Client();
    MyAPIController::ShowPromotionInterstitial();
    Frames(30);  // slid in
    PromotionInterstitialController& v = View();
    // The view may be gone after the release: keep references, not the behaviour.
    const engine::Ref closeBt = v.closeBt, playNowBt = v.playNowBt, interAd = v.interAd;
    const Vec2 closeScale = closeBt->localScale;
    auto point = [&](const std::string& what) {
      if (what == "closeBt") return At(closeBt);
      if (what == "playNowBt") return At(playNowBt);
      // The picture reaches about 2.67 units sideways and 4.45 up and down from its centre, so
      // this point is well inside it.
      if (what == "picture") return At(interAd, {-1.5f, -1.2f});
      // The picture covers 95% of the width, which leaves a margin of 18 pixels on either side of
      // a 720 pixel screen.
      return Vec2{2, 2};  // the screen's corner, off the picture
    };
    // Both points are worked out before the press, since the button changes size while held and
    // may no longer exist by the release.
    const Vec2 down = point(c.press), up = point(c.release);
    engine::Input::Press(down);
    Frame();
    if (std::string(c.press) == "closeBt") {
      EXPECT_FLOAT_EQ(closeBt->localScale.x, closeScale.x * 1.01f);
    }
    engine::Input::Release(up);
    Frame();
    // The reference tests false once the button is destroyed with its view, so the return to
    // normal size is checked where the view survived.
    if (closeBt) {
      EXPECT_FLOAT_EQ(closeBt->localScale.x, closeScale.x);
    }
    EXPECT_EQ(clicks, c.clicks);
    // Seven frames are about 0.117 s, enough for the delayed link to have been opened.
    Frames(7);  // past the store's 0.1 s
    if (c.store) {
      EXPECT_EQ(urls, (Strings{"market://details?id=com.velmora.skyhopper (failed)",
                               "https://play.google.com/store/apps/details?id=com.velmora.skyhopper"}));
      EXPECT_EQ(ads, (Strings{"destroyBanner", "showAdmobBanner"}));
    } else {
      EXPECT_TRUE(urls.empty());
    }
    // Going to the store closes the view as the close button does. In the remaining cases it must
    // still be up.
    const bool gone = c.store || c.clicks == Strings{"OnCloseClick"};
    EXPECT_EQ(MyAPIController::IsPromotionInterstitialShowing(), !gone);
  }
}

// The tap is still reported as a click, but with no package there is nothing to open. The ten
// frames waited are longer than the store's delay, so a late link would be caught.
TEST_F(PromotionView, WithoutAPackageATapOnThePictureKeepsTheView) {
  Client(480, 800, nullptr);
  MyAPIController::ShowPromotionInterstitial();
  Frames(30);
  PromotionInterstitialController& v = View();
  Tap(At(v.interAd, {-1.5f, -1.2f}), At(v.interAd, {-1.5f, -1.2f}));
  Frames(10);
  EXPECT_EQ(clicks, (Strings{"OnAdClick"}));
  EXPECT_TRUE(urls.empty());
  EXPECT_TRUE(MyAPIController::IsPromotionInterstitialShowing());
}

}  // namespace
