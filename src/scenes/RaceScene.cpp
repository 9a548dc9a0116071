/*
 * Builds the race scene: road, player car, HUD, captions, overlays and the templates for objects
 * made during play. BuildRaceScene creates the GameController first and the car with its
 * PlayerController before the HUD and captions, because the builders store handles to what they
 * make in those controllers' fields. The overlays, bonus texts and captions are created up front
 * and left inactive, while explosions and round banners are templates whose build function makes a
 * new object. Depth decides what covers what, a smaller z being nearer.
 */
#include <memory>

#include "engine/Engine.h"
#include "game/BoomController.h"
#include "game/GameController.h"
#include "game/PassRoundController.h"
#include "game/StartBoxController.h"
#include "game/GameParams.h"
#include "game/PlayerController.h"
#include "scenes/Build.h"
#include "scenes/Dialogs.h"
#include "scenes/RoadTiles.h"
#include "scenes/Scenes.h"
#include "scenes/Traffic.h"

namespace scenes {

namespace {

using engine::FontStyle;
using engine::TextAlign;
using engine::TextLabel;

// The car is at -2 and the countdown at -4.2, so the HUD lies over both. The pause layer covers
// the HUD, and the rating and reward overlays cover the pause layer.
constexpr float kHudZ = -5;
constexpr float kLayerZ = -6;
constexpr float kOverlayZ = -8;
const Color kPanelText = Hex(0xffffff);
const Color kAccent = Hex(0xf39c12);

// The pause panel's height before the layer stretches it, and its centre.
constexpr float kPanelBaseHeight = 0.76f;
constexpr float kPanelCentreY = -0.3f;


// The stages form a ring of city, coast, desert, night and city again, with a joining tile between
// neighbours that takes both looks. City roads are wide and the others narrow, so the joins on
// either side of the city change width. A new stage needs its own pair of tiles and a join whose
// shape fits both neighbours.
void BuildRoad(GameController& gc) {
  using L = Look;
  using R = RoadShape;
  gc.one1 = BuildTile("one1", L::City, L::City, R::Wide, 0, true);
  gc.one2 = BuildTile("one2", L::City, L::City, R::Wide, kTileHeight, true);
  gc.two1 = BuildTile("two1", L::Coast, L::Coast, R::Narrow, 0, false);
  gc.two2 = BuildTile("two2", L::Coast, L::Coast, R::Narrow, 0, false);
  gc.three1 = BuildTile("three1", L::Desert, L::Desert, R::Narrow, 0, false);
  gc.three2 = BuildTile("three2", L::Desert, L::Desert, R::Narrow, 0, false);
  gc.four1 = BuildTile("four1", L::Night, L::Night, R::Narrow, 0, false);
  gc.four2 = BuildTile("four2", L::Night, L::Night, R::Narrow, 0, false);
  gc.one2two = BuildTile("one2two", L::City, L::Coast, R::Narrowing, 0, false);
  gc.two2three = BuildTile("two2three", L::Coast, L::Desert, R::Narrow, 0, false);
  gc.three2four = BuildTile("three2four", L::Desert, L::Night, R::Narrow, 0, false);
  gc.four2one = BuildTile("four2one", L::Night, L::City, R::Widening, 0, false);
}

GameObject* BuildPlayer(GameController& gc) {
  GameObject* car = Picture(nullptr, "player", "player_car", 0.5f, 1.0f, {0, -2.5f, -2});
  car->tag = "Player";
  // The box is 0.06 smaller than the picture each way, so an overlap of up to 0.03 at an edge is
  // not a contact.
  BoxCollider(car, 0.44f, 0.94f);
  GameObject* shadow = Picture(car, "playerShadow", "car_shadow", 0.5f, 1.0f, {0.05f, -0.06f, 0.02f});
  // As a child the shadow follows the car. Its larger z and lower sorting order both place it
  // behind the car's picture.
  shadow->GetComponent<engine::SpriteRenderer>()->sortingOrder = -1;
  auto& pc = car->AddComponent<PlayerController>();
  pc.playerShadow = shadow;
  pc.gameController = &gc;
  // The car's sound sources, in the order its controller takes them.
  Sound(car, "count1Sound", Clip::Count1);
  Sound(car, "count2Sound", Clip::Count2);
  Sound(car, "runSound", Clip::Engine, true);
  Sound(car, "petrolImpactSound", Clip::Petrol);
  Sound(car, "impactSound", Clip::Impact);
  Sound(car, "bakeSound", Clip::Brake);
  Sound(car, "startSound", Clip::StartJingle);
  gc.player = car;
  return car;
}

// A reading is left-aligned, 0.2 to the right of its icon's centre, so a longer number grows away
// from the icon. The speed icon, 0.32 wide at -1.28, ends at -1.12 and its text starts at -1.08.
void BuildHud(GameController& gc, PlayerController& pc) {
  GameObject* hud = Node(nullptr, "hud", {0, 0, kHudZ});
  GameObject* band = Picture(hud, "hudBand", "hud_band", 5.62f, 0.6f, {0, 4.7f, 0});
  band->GetComponent<engine::SpriteRenderer>()->tileX = 4;  // wide screens too
  gc.hud = hud;
  gc.hudBand = band;
  Picture(hud, "speedIcon", "hud_speed_icon", 0.32f, 0.32f, {-1.28f, 4.7f, -0.01f});
  pc.speedText = Label(hud, "speedText", "000 km/h", 0.16f, {-1.08f, 4.7f, -0.01f}, FontStyle::MonoBold,
                       kPanelText, TextAlign::Left);
  Picture(hud, "fuelIcon", "hud_fuel_icon", 0.32f, 0.32f, {0.38f, 4.7f, -0.01f});
  pc.timeText = Label(hud, "timeText", "100", 0.16f, {0.58f, 4.7f, -0.01f}, FontStyle::MonoBold, kPanelText,
                      TextAlign::Left);
  // Both controllers hold the same label, so a text set through one replaces what the other has
  // set.
  gc.timeText = pc.timeText;
  Picture(hud, "scoreIcon", "hud_score_icon", 0.32f, 0.32f, {1.42f, 4.7f, -0.01f});
  pc.scoreText = Label(hud, "scoreText", "000000", 0.16f, {1.62f, 4.7f, -0.01f}, FontStyle::MonoBold, kPanelText,
                       TextAlign::Left);

  GameObject* label = Picture(nullptr, "promotionAdsLabel", "promo_label", 1.3f, 0.5f, {-2.16f, 4.75f, kHudZ - 0.1f});
  // Text on a flat tag: it names the promotion and is not pressed like a button.
  auto* tag = Label(label, "promotionAdsText", "MORE GAMES", 0.1f, {-0.1f, 0, -0.01f}, FontStyle::Bold, Hex(0x76d7c4));
  tag->fitSize = {1.0f, 0.4f};
  gc.promotionAdsLabel = label;

  // The progress column; the layout moves it to the screen's left edge.
  gc.miniPath = Picture(nullptr, "miniPath", "mini_path", 0.4f, 7.9f, {-2.6f, 0.35f, kHudZ});
  gc.flagBottom = Picture(nullptr, "flagBottom", "flag_start", 0.35f, 0.35f, {-2.6f, -3.31f, kHudZ - 0.1f});
  gc.flagAbove = Picture(nullptr, "flagAbove", "flag_finish", 0.35f, 0.35f, {-2.6f, 4.0f, kHudZ - 0.1f});
  // Path, flags and car are each 0.1 nearer than the last, so the car stays visible where it
  // passes a flag.
  gc.miniCar = Picture(nullptr, "miniCar", "mini_car", 0.3f, 0.45f, {-2.6f, GameParams::MINI_CAR_START_Y, kHudZ - 0.2f});
}

void BuildRoundBonus(GameController& gc, PlayerController& pc) {
  GameObject* s = Picture(nullptr, "superman", "flyer_courier", 1.0f, 1.4f, {0.25f, -4.25f, -4.5f}, {0.5f, 0});
  s->SetActive(false);
  gc.superman = s;
  auto* t = Label(nullptr, "supermanText", "NO-CRASH BONUS\n+1000", 0.3f, {0.25f, 1.2f, -4.5f}, FontStyle::Bold,
                  Hex(0xf1c40f));
  t->outline = Hex(0x1f2a38, 0.9f);
  t->gameObject().SetActive(false);
  gc.supermanText = &t->gameObject();

  auto* petrol = Label(nullptr, "petrolText", "+7", 0.3f, {0, 0, -3}, FontStyle::Bold, Hex(0x2ecc71));
  petrol->outline = Hex(0x1f2a38, 0.9f);
  petrol->gameObject().SetActive(false);
  pc.petrolText = &petrol->gameObject();
}

// The start's captions and the first race's steering hint: over the road and its objects,
// under the HUD and the layers.
void BuildStartCaptions(PlayerController& pc) {
  const Color outline = Hex(0x1f2a38, 0.9f);
  const char* texts[] = {"3", "2", "1", "GO"};
  // The loop runs over the controller's array, which must hold no more than the four entries of
  // `texts`. Index 3, GO, takes the accent colour.
  for (size_t i = 0; i < pc.countdownSprites.size(); ++i)
    pc.countdownSprites[i] = engine::Sprite::Text(texts[i], 1.5f, i == 3 ? kAccent : kPanelText, outline);
  GameObject* caption = Node(nullptr, "countdownText", {0, 0.7f, -4.2f});
  caption->AddComponent<engine::SpriteRenderer>().sprite = pc.countdownSprites[0];
  caption->SetActive(false);
  pc.countdownText = caption;

  // Centred on the road rather than the screen, so it stays clear of the progress column; room
  // for the longest way to steer on two lines at full size.
  constexpr float kW = 3.8f, kH = 0.72f;
  // The box covers x -1.65 to 2.15, while the progress column, 0.4 wide at -2.6, ends at -2.4.
  GameObject* hint = Node(nullptr, "steerHint", {0.25f, 2.8f, -4.3f});
  Picture(hint, "steerHintFill", "notice_fill", kW, kH, {0, 0, 0});
  Picture(hint, "steerHintBorder", "notice_frame", kW, kH, {0, 0, -0.01f})->GetComponent<engine::SpriteRenderer>()->color =
      kAccent;
  pc.steerHintText = Label(hint, "steerHintText", "", 0.16f, {0, 0.01f, -0.02f});
  pc.steerHintText->fitSize = {kW - 0.3f, kH - 0.12f};
  pc.steerHintText->wrap = true;
  hint->SetActive(false);
  pc.steerHint = hint;
}

// One layer serves both the pause and the game-over state. Parts of the two share places, such as
// PAUSED at y 2.1 and the score panel at 2.0, so the controller has to choose which parts show as
// well as activate the layer.
void BuildPauseLayer(GameController& gc) {
  GameObject* layer = Node(nullptr, "pauseLayer", {0, 0, kLayerZ});
  layer->SetActive(false);
  gc.pauseLayer = layer;
  Dim(layer, 0.55f);
  // The panel is stretched to 8 or 11.5 times its height by the layer's state; at this height
  // and centre both stay clear of the HUD band (from y 4.4) and inside the view.
  GameObject* bg = Picture(layer, "pauseBg", "panel", 4.8f, kPanelBaseHeight, {0, kPanelCentreY, 0});
  // Scale 8 makes the panel 0.76 * 8 = 6.08 high, from y -3.34 to 2.74. Scale 11.5 makes it 8.74
  // high, from -4.67 to 4.07. Changing the base height or the centre moves both.
  bg->localScale.y = 8;
  gc.pauseBg = bg;
  gc.pauseText = &Label(layer, "pauseText", "PAUSED", 0.42f, {0, 2.1f, -0.01f}, FontStyle::Bold, kAccent)->gameObject();
  gc.gameoverText =
      &Label(layer, "gameoverText", "GAME OVER", 0.42f, {0, 3.4f, -0.01f}, FontStyle::Bold, kAccent)->gameObject();

  GameObject* scoreObj = Picture(layer, "scoreObj", "score_panel", 3.8f, 1.5f, {0, 2.0f, -0.01f});
  gc.scoreObj = scoreObj;
  Label(scoreObj, "scoreCaption", "SCORE", 0.18f, {-0.95f, 0.32f, -0.01f}, FontStyle::Bold, Hex(0xbdc3c7));
  Label(scoreObj, "bestCaption", "BEST", 0.18f, {0.95f, 0.32f, -0.01f}, FontStyle::Bold, Hex(0xbdc3c7));
  gc.scoreText = Label(scoreObj, "pauseScoreText", "000000", 0.3f, {-0.95f, -0.18f, -0.01f}, FontStyle::MonoBold);
  gc.bestText = Label(scoreObj, "bestText", "000000", 0.3f, {0.95f, -0.18f, -0.01f}, FontStyle::MonoBold, kAccent);

  // This button covers y 0.35 to 1.15 and the play-again button 0.22 to 1.02, so the two must not
  // be shown together.
  gc.continueBt = Button(layer, "continueBt", "btn_primary", 2.4f, 0.8f, {0, 0.75f, -0.02f}, "CONTINUE");
  gc.againBt = Button(layer, "againBt", "btn_primary", 3.2f, 0.8f, {0, 0.62f, -0.02f}, "PLAY AGAIN");
  // The game-over buttons are wide for the price, which doubles with every continue; a long
  // one is drawn smaller rather than out of its button.
  GameObject* saveMe = Button(layer, "saveMeBt", "btn_primary", 3.2f, 0.8f, {0, -0.42f, -0.02f});
  // Across the button's half-width of 1.6, the caption has x -1.52 to 0.08, the coin 0.15 to 0.51,
  // and the price starts at 0.58 with 0.92 of room, ending at 1.5.
  Caption(saveMe, "saveMeCaption", "SAVE ME", 0.22f, {-0.72f, 0.03f, -0.01f}, 1.6f);
  Picture(saveMe, "saveMeCoin", "coin", 0.36f, 0.36f, {0.33f, 0.02f, -0.01f});
  gc.saveMeCoinText = Label(saveMe, "saveMeCoinText", "5", 0.22f, {0.58f, 0.03f, -0.01f}, FontStyle::Bold,
                            kPanelText, TextAlign::Left);
  gc.saveMeCoinText->fitSize = {0.92f, 0.6f};
  gc.saveMeBt = saveMe;
  gc.exitBt = Button(layer, "exitBt", "btn_secondary", 2.4f, 0.8f, {-1.0f, -0.56f, -0.02f}, "HOME");

  GameObject* addCoin = Button(layer, "addCoinBt", "btn_round", 0.8f, 0.8f, {1.85f, -0.56f, -0.02f});
  // The balance sits between the home button and this one; a long one is drawn smaller.
  Picture(addCoin, "totalCoinIcon", "coin", 0.36f, 0.36f, {-1.38f, 0, 0});
  gc.totalCoinText = Label(addCoin, "totalCoinText", "5", 0.24f, {-1.15f, 0.02f, 0}, FontStyle::Bold, kPanelText,
                           TextAlign::Left);
  // Seen from the layer, the home button ends at x 0.2, the coin covers 0.29 to 0.65, and the text
  // runs from 0.7 to 1.4 at most, just short of the round button's edge at 1.45.
  gc.totalCoinText->fitSize = {0.7f, 0.6f};
  gc.addCoinBt = addCoin;

  WirePromotionIcons(gc, BuildPromotionIcons(layer, {0, -1.65f, -0.02f}));

  GameObject* notice = Node(layer, "noticeObj", {0, -2.75f, -0.03f});
  notice->SetActive(false);
  gc.noticeText = Notice(notice, "notice", gc.noticeBorder);
  gc.noticeObj = notice;
}


void BuildRewardLayer(GameController& gc) {
  RewardLayerLook look;
  look.z = kOverlayZ;
  // Twice the translucent panel: the pause layer's captions would show through one.
  look.backPanel = true;
  look.hint = "Watch a video to the end";
  look.coinsY = 0.15f;
  // Greys under the game's tint: gold while a video is ready, grey while not.
  look.videoArt = "btn_tint";
  look.videoY = -0.7f;
  look.iconArt = "video_icon_tint";
  look.iconSize = {0.55f, 0.42f};
  look.iconPos = {-1.15f, 0.03f, -0.01f};
  look.captionOutline = Hex(0x000000, 0.55f);
  look.waitingY = -1.4f;
  RewardLayerParts parts = BuildRewardLayerParts(look);
  WireRewardLayer(gc, parts);
  GameObject* layer = parts.layer;
  // The layer has its own notice because the pause layer's, near depth -6, lies behind this one at
  // -8. It covers y -2.75 to -1.95, just below the panel's edge at -1.8.
  GameObject* notice = Node(layer, "rewardNoticeObj", {0, -2.35f, -0.02f});
  notice->SetActive(false);
  gc.rewardNoticeText = Notice(notice, "rewardNotice", gc.rewardNoticeBorder);
  gc.rewardNoticeObj = notice;
}

// No scene object is created here: the template keeps `build`, and an object is made when that is
// called. The lambdas passed in below capture nothing, so they can run long after the scene is
// built.
engine::TemplateRef Template(const std::string& name, std::function<GameObject*()> build) {
  auto t = std::make_shared<engine::Template>();
  t->name = name;
  t->build = std::move(build);
  return t;
}

engine::TemplateRef BoomTemplate() {
  return Template("boom", [] {
    GameObject* o = Picture(nullptr, "boom", "explosion", 1.25f, 1.25f, {0, 0, -2.5f});
    o->AddComponent<BoomController>();
    return o;
  });
}

engine::TemplateRef RoundBanner() {
  return Template("passRoundText", [] {
    GameObject* o = Node(nullptr, "passRoundText", {0, 0, -4});
    // The coin count is part of the text, unlike the reward layer's, which is read from
    // GameParams, so a different amount has to be changed here too.
    o->AddComponent<engine::SpriteRenderer>().sprite =
        engine::Sprite::Text("ROUND CLEAR!\n+3 COINS", 0.34f, Hex(0xf1c40f), Hex(0x1f2a38, 0.95f));
    o->AddComponent<PassRoundController>();
    return o;
  });
}

void BuildRatingDialog(GameController& gc) {
  RatingDialogParts p = BuildRatingDialogParts(kOverlayZ);
  WireRatingDialog(gc, p);
  gc.ratingThanksText = &p.thanks->gameObject();
}

}  // namespace

void BuildRaceScene() {
  engine::Camera::orthographicSize = 5;
  engine::Camera::center = {0, 0};
  GameObject* root = Node(nullptr, "gameController", {0, 0, 0});
  auto& gc = root->AddComponent<GameController>();
  Sound(root, "boomSound", Clip::Boom);
  Sound(root, "petrolLowSound", Clip::PetrolLow);
  Sound(root, "passRoundSound", Clip::PassRound);
  Sound(root, "gameoverSound", Clip::GameOver);
  Sound(root, "clickSound", Clip::Click);
  Sound(root, "supermanSound", Clip::Superman);

  BuildRoad(gc);
  Picture(nullptr, "startBox", "start_line", 3.42f, 0.4f, {0.25f, -1.9f, -1})->AddComponent<StartBoxController>();
  GameObject* car = BuildPlayer(gc);
  // The dereference relies on BuildPlayer having added the controller. The HUD, bonus and caption
  // builders below fill its fields.
  auto& pc = *car->GetComponent<PlayerController>();
  pc.boomTemplate = BoomTemplate();
  // Traffic shares the car's explosion template, so the template has to be set before this line.
  // With `trafficEnabled` false, `enemys` stays as the controller created it.
  if (trafficEnabled) gc.enemys = TrafficTemplates(pc.boomTemplate);
  gc.passRoundText = RoundBanner();
  BuildHud(gc, pc);
  BuildRoundBonus(gc, pc);
  BuildStartCaptions(pc);
  BuildPauseLayer(gc);
  BuildRatingDialog(gc);
  BuildRewardLayer(gc);
}

}  // namespace scenes
