/*
 * Draws the ads as engine objects and turns the player's input into calls to the Sdk. As the Sdk's
 * presenter it builds the ad screen and freezes the game in Open, updates it in Countdown, and
 * removes it and unfreezes in Close. Frame does not take the ad down itself: it reports a close or
 * click to the Sdk. It also keeps one banner node in step with the Sdk's banner list, whether or
 * not a full-screen ad is up.
 */
#include "ads/HouseAd.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ads/Sdk.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Time.h"

namespace ads {

namespace {

using engine::Color;
using engine::Engine;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

// Nearer the camera than any of the game's overlays; the full-screen ad covers the banner.
constexpr float kAdZ = -50;
constexpr float kBannerZ = -40;

// Splits 0xRRGGBB into channels from 0 to 1: 0x2ecc71 gives 46, 204 and 113 over 255, about 0.18,
// 0.80 and 0.44.
Color Hex(unsigned rgb, float a = 1) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}

GameObject* Node(GameObject* parent, const char* name, Vec3 pos) {
  GameObject* o = Engine::Get().Create(name, parent);
  o->localPosition = pos;
  return o;
}

GameObject* Picture(GameObject* parent, const char* name, const char* art, float w, float h, Vec3 pos) {
  GameObject* o = Node(parent, name, pos);
  o->AddComponent<engine::SpriteRenderer>().sprite = engine::Sprite::Art(art, w, h);
  return o;
}

engine::TextLabel& Text(GameObject* parent, const char* name, const std::string& text, float size, Vec3 pos,
                        Color color = Color::White(), engine::FontStyle style = engine::FontStyle::Bold) {
  auto& l = Node(parent, name, pos)->AddComponent<engine::TextLabel>();
  l.SetText(text);
  l.fontSize = size;
  l.color = color;
  l.style = style;
  return l;
}

// Hit finds objects by their colliders. The ad's background gets none, so a tap on it alone is
// neither a close nor a click.
void Tappable(GameObject* o, float w, float h) {
  auto& c = o->AddComponent<engine::Collider>();
  c.size = {w, h};
}

// The "Ad" tag every ad carries, so nobody takes it for the game.
void Badge(GameObject* parent, const char* name, Vec3 pos, float scale) {
  GameObject* b = Picture(parent, name, "ad_badge", 0.62f * scale, 0.36f * scale, pos);
  Text(b, "adBadgeText", "Ad", 0.2f * scale, {0, 0.01f, -0.01f}, Hex(0x1f2a38));
}

// Half the visible width in world units: at 720x1280 and an orthographic size of 5, 5 * 720 / 1280
// = 2.81. The max avoids dividing by a zero height.
float HalfWidth() {
  return engine::Camera::orthographicSize * static_cast<float>(engine::Screen::width) /
         static_cast<float>(std::max(1, engine::Screen::height));
}

}  // namespace

HouseAds::HouseAds() { Sdk::SetPresenter(this); }

HouseAds::~HouseAds() {
  // Unregisters only itself, so a presenter set since then stays in place.
  if (&Sdk::presenter() == this) Sdk::SetPresenter(nullptr);
  if (!Engine::Exists()) return;
  // An ad still up at this point would otherwise leave the game frozen.
  if (open_) Engine::Get().SetFrozen(false);
  if (auto* r = root_.get()) Engine::Get().Destroy(r);
  DestroyBanner();
}

void HouseAds::Open(AdKind kind, double length) {
  open_ = true;
  kind_ = kind;
  remaining_ = length;
  pressed_ = Target::None;
  if (!Engine::Exists()) return;
  Engine& eng = Engine::Get();
  // Remembered so that Frame can ignore input from the frame in which the ad opened.
  openedFrame_ = engine::Time::frameCount();
  eng.SetFrozen(true);

  const float hw = HalfWidth(), top = engine::Camera::orthographicSize;
  GameObject* root = Node(nullptr, kRoot, {0, 0, kAdZ});
  // The ad has to outlive a scene load, since it stays up until Close.
  eng.DontDestroyOnLoad(root);
  root_ = root;
  // A 1x1 picture stretched over the screen with 0.1 to spare on each side; its z of 0.02 puts it
  // behind the rest of the ad.
  GameObject* bg = Picture(root, "houseAdScreen", "ad_screen", 1, 1, {0, 0, 0.02f});
  bg->localScale = {hw * 2 + 0.2f, top * 2 + 0.2f};

  // The made-up game's picture, as large as the screen's width allows, kept to its shape.
  const float pw = std::min(5.0f, hw * 2 - 0.5f), ph = pw * 1.2f;
  const float py = 0.85f;
  GameObject* pic = Picture(root, kPicture, "ad_promo", pw, ph, {0, py, 0});
  Tappable(pic, pw, ph);
  // The text and button hang from the picture's lower edge, so they move up when a narrow screen
  // shrinks it. At the full width of 5 the height is 6, the edge is at 0.85 - 3 = -2.15 and the
  // button at -3.95.
  const float below = py - ph / 2;
  Text(root, "houseAdTitle", "Harbor Rush", 0.42f, {0, below - 0.5f, 0});
  auto& sub = Text(root, "houseAdText", "Race speedboats through the bay", 0.2f, {0, below - 0.98f, 0},
                   Hex(0xc8d6e5), engine::FontStyle::Regular);
  sub.fitSize = {hw * 2 - 0.4f, 0.4f};
  GameObject* install = Picture(root, kInstall, "btn_primary", 3.2f, 0.8f, {0, below - 1.8f, 0});
  Tappable(install, 3.2f, 0.8f);
  auto& cap = Text(install, "houseAdInstallCaption", "PLAY FREE", 0.26f, {0, 0.03f, -0.01f});
  cap.outline = Hex(0x000000, 0.35f);

  const float barY = top - 0.55f;
  Badge(root, "adBadge", {-hw + 0.55f, barY, -0.01f}, 1.2f);
  GameObject* close = Picture(root, kClose, "btn_close", 0.72f, 0.72f, {hw - 0.55f, barY, -0.02f});
  Tappable(close, 0.9f, 0.9f);  // a little larger than it looks, as small targets should be
  close_ = close;
  if (kind == AdKind::Rewarded) {
    auto& c = Text(root, kCountdown, "", 0.26f, {0, barY, -0.01f});
    c.outline = Hex(0x000000, 0.5f);
    countdown_ = &c.gameObject();
  }
  // Fills in the label, created empty, and dims the close button before the first frame is drawn.
  Countdown(length);
}

void HouseAds::Countdown(double remaining) {
  remaining_ = remaining;
  if (auto* c = countdown_.get()) {
    const bool counting = remaining > 0;
    // Whole seconds, rounded up, as a player reads a countdown: "Reward in 1" up to the end.
    int secs = static_cast<int>(std::ceil(remaining - engine::Time::kEpsilon));
    auto* l = c->GetComponent<engine::TextLabel>();
    // With 2.3 s left this reads 3. Subtracting kEpsilon keeps a hair over 2 from reading 3, and
    // the minimum of 1 covers a remainder smaller than kEpsilon, which would round to 0.
    l->SetText(counting ? "Reward in " + std::to_string(std::max(secs, 1)) : "Reward earned");
    l->color = counting ? Color::White() : Hex(0x2ecc71);
    // Closing early is allowed, but the button says it is not the way to the reward yet.
    if (auto* b = close_.get()) b->GetComponent<engine::SpriteRenderer>()->color = {1, 1, 1, counting ? 0.55f : 1};
  }
  // Outside the label's block, so autoclose also works for an interstitial, which has no countdown
  // label.
  if (remaining <= 0 && Sdk::settings().autoclose) Sdk::OnUserClosed();
}

void HouseAds::Close() {
  open_ = false;
  pressed_ = Target::None;
  if (!Engine::Exists()) return;
  if (auto* r = root_.get()) Engine::Get().Destroy(r);
  // All three refs are cleared together, so a later Countdown finds no label or button to update.
  root_ = close_ = countdown_ = engine::Ref();
  Engine::Get().SetFrozen(false);
}

// Only the first hit counts. The close button is matched by identity, while the picture and the
// install button are matched by name and both mean a click.
HouseAds::Target HouseAds::Hit() const {
  auto hits = Engine::Get().TapTest(engine::Input::PointerPosition());
  if (hits.empty()) return Target::None;
  const GameObject& o = hits.front()->gameObject();
  if (close_ == &o) return Target::Close;
  if (o.name == kPicture || o.name == kInstall) return Target::Click;
  return Target::None;
}

void HouseAds::Frame() {
  if (!Engine::Exists()) return;
  // Runs before the early return, so banners appear and disappear with no full-screen ad open.
  SyncBanner();
  // The press or back key that led to the show belongs to the game, not to the ad.
  if (!open_ || engine::Time::frameCount() == openedFrame_) return;
  // Back closes the ad even while the countdown runs, and the return skips the pointer handling
  // for that frame.
  if (engine::Input::BackPressed()) {
    Sdk::OnUserClosed();
    return;
  }
  // The press is handled before the release, so a quick tap with both in one frame still counts.
  if (engine::Input::PointerPressed()) pressed_ = Hit();
  if (engine::Input::PointerReleased()) {
    // A tap counts only if it starts and ends on the same target: pressing the close button and
    // letting go over the picture does nothing. A release with no press on a target stays None.
    Target t = pressed_ == Target::None ? Target::None : Hit();
    Target was = pressed_;
    pressed_ = Target::None;
    if (t != was) return;
    if (t == Target::Close)
      Sdk::OnUserClosed();
    else if (t == Target::Click)
      Sdk::OnUserClicked();
  }
}

void HouseAds::DestroyBanner() {
  if (auto* b = banner_.get()) Engine::Get().Destroy(b);
  banner_ = engine::Ref();
}

void HouseAds::SyncBanner() {
  std::shared_ptr<BannerView> shown;
  for (auto& b : Sdk::Banners())
    if (b->IsVisible()) shown = b;  // the newest visible one
  if (!shown) {
    DestroyBanner();
    return;
  }
  const AdSize size = shown->GetAdSize();
  const bool top = shown->GetPosition() == AdPosition::Top;
  // The node is rebuilt only when the size or edge changes. Another banner with the same size and
  // edge reuses it, as the picture drawn is the same.
  if (banner_ && size.width == bannerW_ && size.height == bannerH_ && top == bannerTop_) return;
  DestroyBanner();
  bannerW_ = size.width;
  bannerH_ = size.height;
  bannerTop_ = top;

  const float ppu = engine::Camera::PixelsPerUnit();
  // The ad size is taken as pixels: 320x50 at 100 pixels per unit becomes 3.2 by 0.5 units.
  const float w = static_cast<float>(size.width) / ppu, h = static_cast<float>(size.height) / ppu;
  const float edge = engine::Camera::orthographicSize;
  // The node sits at the banner's centre, half its height in from the edge: with an edge at 5 and
  // a height of 0.5, y is 4.75 or -4.75.
  GameObject* b = Node(nullptr, kBanner, {0, top ? edge - h / 2 : -edge + h / 2, kBannerZ});
  Engine::Get().DontDestroyOnLoad(b);
  banner_ = b;
  Picture(b, "adBannerBg", "ad_banner", 1, 1, {0, 0, 0.01f})->localScale = {w, h};
  // Icon, name and call to action in proportion to the banner's height, from its left edge.
  const float icon = h * 0.74f, left = -w / 2;
  Picture(b, "adBannerIcon", "ad_icon", icon, icon, {left + h * 0.5f, 0, 0});
  const float textLeft = left + h * 1.0f;
  auto& name = Text(b, "adBannerText", "Harbor Rush", h * 0.24f, {textLeft, h * 0.16f, 0}, Hex(0x1f2a38));
  name.align = engine::TextAlign::Left;
  Badge(b, "adBannerBadge", {textLeft + h * 0.28f, -h * 0.2f, -0.01f}, h * 0.9f);
  // The button takes at most 32% of the width, and on wide banners 2.4 times the height. For 3.2
  // by 0.5 that is min(1.024, 1.2) = 1.024, with a gap of 0.1 to the right edge.
  const float bw = std::min(w * 0.32f, h * 2.4f);
  GameObject* cta = Picture(b, "adBannerCta", "btn_primary", bw, h * 0.56f, {w / 2 - bw / 2 - h * 0.2f, 0, 0});
  Text(cta, "adBannerCtaText", "PLAY", h * 0.2f, {0, 0.01f, -0.01f});
}

}  // namespace ads
