#include "engine/Engine.h"
#include "game/DemoEnemyController.h"
#include "game/HomeController.h"
#include "scenes/Build.h"
#include "scenes/Dialogs.h"
#include "scenes/Scenes.h"

namespace scenes {

namespace {

using engine::FontStyle;
using engine::TextAlign;

// Far to near: backdrop, demo traffic, menu, then the overlays. The coin balance sits over the
// reward layer, so a granted video shows in it, and under the rating dialog.
constexpr float kTrafficZ = 0.5f;
constexpr float kMenuZ = -1;
constexpr float kExitZ = -6;
constexpr float kRewardZ = -7;
constexpr float kCoinZ = -7.5f;
constexpr float kRatingZ = -8;
constexpr float kNoticeZ = -9;
const Color kAccent = Hex(0xf39c12);
const Color kDark = Hex(0x1f2a38);


void BuildBackdrop() {
  GameObject* bg = Picture(nullptr, "homeBg", "home_bg", 5.62f, 10.0f, {0, 0, 1});
  bg->localScale = {2, 1};  // wide screens show more of it
  // The demo cars drive along the backdrop's road, which leans to the right as it recedes.
  GameObject* road = Node(nullptr, "demoTraffic", {0.1f, 0, kTrafficZ});
  // Turning the parent lets the cars be placed in road terms: x is the offset across the road and
  // y the distance along it. The first car, at (-0.45, -3.4), ends up near (-1.4, -3.1) in the
  // scene.
  road->localRotation = -17.94f;
  struct Car {
    const char* art;
    float x, y;
  };
  // The sides alternate and neighbours are 2.3 to 2.5 apart along the road, well over a car's
  // length of 1.
  const Car cars[] = {{"enemy_normal_a", -0.45f, -3.4f}, {"enemy_medium_b", 0.45f, -0.9f},
                      {"enemy_normal_b", -0.4f, 1.6f},   {"enemy_hard_a", 0.4f, 3.9f}};
  for (const Car& c : cars) {
    GameObject* car = Picture(road, "demoCar", c.art, 0.5f, 1.0f, {c.x, c.y, 0});
    car->AddComponent<DemoEnemyController>();
  }
}

void BuildTitle() {
  Picture(nullptr, "logo", "logo_car", 1.3f, 1.3f, {0, 3.4f, kMenuZ});
  auto* title = Label(nullptr, "title", "LaneBlaze", 0.46f, {0, 2.4f, kMenuZ}, FontStyle::Bold, kAccent);
  title->outline = Hex(0x1f2a38, 0.95f);
}

void BuildCoinBalance(HomeController& hc) {
  GameObject* bar = Picture(nullptr, "coinBar", "home_coin_bar", 2.0f, 0.6f, {1.65f, 4.55f, kCoinZ});
  Picture(bar, "coinIcon", "coin", 0.4f, 0.4f, {-0.7f, 0, -0.01f});
  // A long balance is drawn smaller rather than under the add-coin button.
  hc.totalCoinText = Label(bar, "totalCoinText", "0", 0.24f, {-0.42f, 0.01f, -0.01f}, FontStyle::MonoBold,
                           Color::White(), TextAlign::Left);
  hc.totalCoinText->fitSize = {1.0f, 0.5f};
  // Not a child of the bar, so it has to be moved or hidden separately. The extra 0.02 draws it
  // over the bar's right end, which it overlaps.
  hc.addCoinBt = Button(nullptr, "addCoinBt", "btn_round", 0.7f, 0.7f, {2.35f, 4.55f, kCoinZ - 0.02f});
  hc.coinBar = bar;
}

void BuildPromotionLabel(HomeController& hc) {
  GameObject* label = Picture(nullptr, "promotionAdsLabel", "promo_label", 1.3f, 0.5f, {-2.16f, 4.75f, kMenuZ - 0.1f});
  // Text on a flat tag: it names the promotion and is not pressed like a button.
  auto* tag = Label(label, "promotionAdsText", "MORE GAMES", 0.1f, {-0.1f, 0, -0.01f}, FontStyle::Bold, Hex(0x76d7c4));
  tag->fitSize = {1.0f, 0.4f};
  hc.promotionAdsLabel = label;
}

void BuildModePanel(HomeController& hc) {
  auto* caption = Label(nullptr, "controlModeText", "Touch Mode", 0.24f, {0, 1.8f, kMenuZ});
  caption->outline = Hex(0x1f2a38, 0.9f);
  hc.controlModeText = caption;
  // The panel slides its pages under a fixed window; the touch page rests at 0, the tilt page
  // one slide to the right of it.
  GameObject* window = Node(nullptr, "controlPanel", {0, 0.95f, kMenuZ});
  GameObject* frame = Node(window, "controlFrameObj", {0, 0, 0});
  Picture(frame, "touchPage", "home_page_touch", 2.8f, 1.3f, {0, 0, 0});
  Picture(frame, "tiltPage", "home_page_tilt", 2.8f, 1.3f, {-HomeController::TILT_PAGE_X, 0, 0});
  hc.controlFrameObj = frame;
  hc.arrowLeftBt = Button(nullptr, "arrowLeftBt", "home_arrow_left", 0.55f, 0.8f, {-2.05f, 0.95f, kMenuZ - 0.05f});
  hc.arrowRightBt = Button(nullptr, "arrowRightBt", "home_arrow_right", 0.55f, 0.8f, {2.05f, 0.95f, kMenuZ - 0.05f});

  auto modeButton = [](const std::string& name, const std::string& text, float x) {
    GameObject* b = Button(nullptr, name, "home_mode_bt", 1.3f, 0.7f, {x, -0.1f, kMenuZ});
    // Dark on the light face needs no outline.
    Caption(b, name + "Caption", text, 0.2f, {0, 0.03f, -0.01f}, CaptionRoom(1.3f), kDark)->outline = {0, 0, 0, 0};
    return b;
  };
  hc.touchBt = modeButton("touchBt", "TOUCH", -0.75f);
  hc.tiltBt = modeButton("tiltBt", "TILT", 0.75f);
}

void BuildMenuButtons(HomeController& hc) {
  GameObject* start = Button(nullptr, "startBt", "btn_primary", 2.4f, 0.8f, {0, -1.13f, kMenuZ});
  auto* startText = Caption(start, "startText", "START", 0.3f, {0, 0.03f, -0.01f}, CaptionRoom(2.4f));
  hc.startText = &startText->gameObject();
  hc.startBt = start;

  GameObject* rate = Button(nullptr, "rateBt", "btn_secondary", 2.4f, 0.8f, {0, -2.08f, kMenuZ});
  auto* rateText = Caption(rate, "rateText", "RATE US", 0.26f, {0, 0.03f, -0.01f}, CaptionRoom(2.4f));
  hc.rateText = &rateText->gameObject();
  hc.rateBt = rate;

  hc.hand = Picture(nullptr, "hand", "home_hand", 0.6f, 0.6f, {-1.5f, -1.13f, kMenuZ - 0.1f});

  hc.soundOn = engine::Sprite::Art("home_sound_on", 0.8f, 0.8f);
  hc.soundOff = engine::Sprite::Art("home_sound_off", 0.8f, 0.8f);
  hc.soundBt = Button(nullptr, "soundBt", "home_sound_on", 0.8f, 0.8f, {0, -3.1f, kMenuZ});
}

void BuildExitDialog(HomeController& hc) {
  GameObject* dlg = Node(nullptr, "exitDialog", {0, 0, kExitZ});
  dlg->SetActive(false);
  hc.exitDialog = dlg;
  Dim(dlg, 0.6f);
  Picture(dlg, "exitPanel", "dialog", 4.8f, 3.6f, {0, 0, 0});
  Label(dlg, "exitTitle", "Leaving so soon?", 0.26f, {0, 1.45f, -0.01f}, FontStyle::Bold, kAccent);
  Label(dlg, "exitMessage", "Do you want to quit LaneBlaze?", 0.18f, {0, 0.85f, -0.01f}, FontStyle::Regular);

  PromotionIconParts promo = BuildPromotionIcons(dlg, {0, 0.05f, -0.01f});
  for (GameObject* b : promo.buttons) b->SetActive(false);
  WirePromotionIcons(hc, promo);
  // Staying is the inviting choice.
  hc.noBt = Button(dlg, "noBt", "btn_primary", 1.9f, 0.8f, {-1.1f, -1.1f, -0.02f}, "NO");
  hc.yesBt = Button(dlg, "yesBt", "btn_secondary", 1.9f, 0.8f, {1.1f, -1.1f, -0.02f}, "YES");
}

void BuildRewardLayer(HomeController& hc) {
  RewardLayerLook look;
  look.z = kRewardZ;
  look.coinsY = 0.55f;
  look.videoY = -0.45f;
  look.iconPos = {-1.15f, 0.02f, -0.01f};
  look.waitingY = -1.2f;
  WireRewardLayer(hc, BuildRewardLayerParts(look));
}


void BuildNotice(HomeController& hc) {
  // Below the dialogs' panels and above the banner; a notice slides from here to the right.
  GameObject* rest = Node(nullptr, "noticeRest", {0, -2.55f, kNoticeZ});
  GameObject* notice = Node(rest, "noticeObj", {0, 0, 0});
  notice->SetActive(false);
  hc.noticeText = Notice(notice, "notice", hc.noticeBorder);
  hc.noticeObj = notice;
}

void BuildRatingDialog(HomeController& hc) {
  RatingDialogParts p = BuildRatingDialogParts(kRatingZ);
  WireRatingDialog(hc, p);
  hc.ratingThanksText = p.thanks;
}

}  // namespace

void BuildHomeScene() {
  engine::Camera::orthographicSize = 5;
  engine::Camera::center = {0, 0};
  GameObject* root = Node(nullptr, "homeController", {0, 0, 0});
  // Must come before the builders that take hc. Its fields are still unfilled at the moment it is
  // added.
  auto& hc = root->AddComponent<HomeController>();
  Sound(root, "btClick", Clip::Click);
  BuildBackdrop();
  BuildTitle();
  BuildPromotionLabel(hc);
  BuildCoinBalance(hc);
  BuildModePanel(hc);
  BuildMenuButtons(hc);
  BuildExitDialog(hc);
  BuildRewardLayer(hc);
  BuildRatingDialog(hc);
  BuildNotice(hc);
  BuildAppDataClient();
}

void RegisterScenes(engine::Engine& engine) {
  // The functions are handed over, not called, so a scene's objects are not created here. The
  // numbers identify the scenes: 0 is home, 1 is the race.
  engine.RegisterScene(0, BuildHomeScene);
  engine.RegisterScene(1, BuildRaceScene);
}

}  // namespace scenes
