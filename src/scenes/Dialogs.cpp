/*
 * Builds the overlays that the home and race scenes have in common and returns handles to their
 * parts, leaving it to the caller to store them in its controller. The rating dialog, the
 * promotion row and the reward layer are created inactive, so they stay hidden until their root
 * object is activated. Inside an overlay a smaller z is nearer: the dim lies at 0.05, the panel at
 * 0 and the contents from -0.01.
 */
#include "scenes/Dialogs.h"

#include <string>

#include "game/GameParams.h"

namespace scenes {

GameObject* Dim(GameObject* parent, float alpha) {
  GameObject* d = Picture(parent, "dim", "dim", 1, 1, {0, 0, 0.05f});
  d->localScale = {24, 14};  // covers the view also when the layer shrinks to a narrow one
  d->GetComponent<engine::SpriteRenderer>()->color = {1, 1, 1, alpha};
  return d;
}

RatingDialogParts BuildRatingDialogParts(float z) {
  RatingDialogParts p;
  GameObject* dlg = Node(nullptr, "rateUsDialog", {0, 0, z});
  dlg->SetActive(false);
  p.dialog = dlg;
  Dim(dlg, 0.6f);
  Picture(dlg, "ratingPanel", "dialog", 4.8f, 3.6f, {0, 0, 0});
  Label(dlg, "ratingTitle", "Enjoying LaneBlaze?", 0.24f, {0, 1.45f, -0.01f});
  Label(dlg, "ratingHint", "Tap a star to rate the game", 0.16f, {0, 0.92f, -0.01f}, engine::FontStyle::Regular,
        Hex(0xbdc3c7));
  p.starOn = engine::Sprite::Art("star_on", 0.7f, 0.7f);
  p.starOff = engine::Sprite::Art("star_off", 0.7f, 0.7f);
  for (int i = 0; i < 5; ++i) {
    std::string name = "star";
    name += std::to_string(i + 1);
    // The row is centred on 0: the first star is at -1.6, the last at -1.6 + 0.8 * 4 = 1.6. Stars
    // 0.7 wide leave gaps of 0.1, so neighbouring colliders do not overlap.
    p.stars[i] = Picture(dlg, name, "star_off", 0.7f, 0.7f, {-1.6f + 0.8f * i, 0.32f, -0.01f});
    BoxCollider(p.stars[i], 0.7f, 0.7f);
  }
  p.thanks = Label(dlg, "ratingThanksText", "", 0.15f, {0, -0.42f, -0.01f}, engine::FontStyle::Regular);
  p.thanks->gameObject().SetActive(false);
  p.closeBt = Button(dlg, "ratingCloseBt", "btn_secondary", 2.4f, 0.8f, {0, -1.3f, -0.01f});
  // The close button's caption is a picture: "later" before a rating, "done" after.
  p.later = engine::Sprite::Text("LATER", 0.22f, Hex(0xffffff), Hex(0x000000, 0.35f));
  p.done = engine::Sprite::Text("DONE", 0.22f, Hex(0xffffff), Hex(0x000000, 0.35f));
  p.closeCaption = Node(p.closeBt, "ratingCloseBtText", {0, 0.03f, -0.01f});
  p.closeCaption->AddComponent<engine::SpriteRenderer>().sprite = p.later;
  return p;
}

PromotionIconParts BuildPromotionIcons(GameObject* parent, Vec3 pos) {
  PromotionIconParts p;
  p.group = Node(parent, "promotionComponents", pos);
  p.group->SetActive(false);
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i + 1);
    // Centres fall at -1.2, 0 and 1.2, which leaves 0.3 between frames 0.9 wide.
    p.buttons[i] = Button(p.group, "icon" + n + "Bt", "icon_frame", 0.9f, 0.9f, {-1.2f + 1.2f * i, 0, 0});
    p.pictures[i] = Node(p.buttons[i], "icon" + n, {0, 0, -0.01f});
    p.pictures[i]->AddComponent<engine::SpriteRenderer>();
  }
  return p;
}

RewardLayerParts BuildRewardLayerParts(const RewardLayerLook& look) {
  const Color accent = Hex(0xf39c12), muted = Hex(0xbdc3c7);
  RewardLayerParts p;
  GameObject* layer = Node(nullptr, "rewardLayer", {0, 0, look.z});
  layer->SetActive(false);
  p.layer = layer;
  Dim(layer, 0.6f);
  // At 0.005 it lies between the front panel and the dim.
  if (look.backPanel) Picture(layer, "rewardPanelBack", "dialog", 4.8f, 3.6f, {0, 0, 0.005f});
  Picture(layer, "rewardPanel", "dialog", 4.8f, 3.6f, {0, 0, 0});
  Label(layer, "rewardTitle", "FREE COINS", 0.28f, {0, 1.45f, -0.01f}, engine::FontStyle::Bold, accent);
  if (look.hint) Label(layer, "rewardHint", look.hint, 0.16f, {0, 0.8f, -0.01f}, engine::FontStyle::Regular, muted);
  p.coins = Node(layer, "rewardCoinLayer", {0, look.coinsY, -0.01f});
  Picture(p.coins, "rewardCoin", "coin", 0.5f, 0.5f, {-0.35f, 0, 0});
  Label(p.coins, "rewardCoinText", "+" + std::to_string(GameParams::COINS_PER_VIDEO_ADS), 0.3f, {0.2f, 0.02f, 0});
  // Wide enough for the icon and the whole caption side by side.
  p.videoBt = Button(layer, "rewardVideoBt", look.videoArt, 3.2f, 0.8f, {0, look.videoY, -0.01f});
  p.videoIcon = Picture(p.videoBt, "rewardVideoIcon", look.iconArt, look.iconSize.x, look.iconSize.y, look.iconPos);
  // With 2.2 of room around x 0.36 the caption keeps to -0.74 to 1.46, inside the button's
  // half-width of 1.6. An icon 0.6 wide at -1.15 ends at -0.85, clear of it.
  Caption(p.videoBt, "rewardVideoCaption", "WATCH VIDEO", 0.19f, {0.36f, 0.03f, -0.01f}, 2.2f)->outline =
      look.captionOutline;
  p.closeBt = Button(layer, "rewardCloseBt", "btn_close", 0.6f, 0.6f, {2.1f, 1.5f, -0.02f});
  p.waiting = &Label(layer, "rewardWaitingText", "Loading video...", 0.18f, {0, look.waitingY, -0.01f},
                     engine::FontStyle::Regular, muted)
                   ->gameObject();
  return p;
}

// The label is the return value and the frame goes out through `border`, so the caller can reach
// both later. The text gets 4.0 x 0.68 of the 4.4 x 0.8 frame.
engine::TextLabel* Notice(GameObject* notice, const std::string& name, engine::Ref& border) {
  constexpr float kW = 4.4f, kH = 0.8f;
  Picture(notice, name + "Fill", "notice_fill", kW, kH, {0, 0, 0});
  border = Picture(notice, name + "Border", "notice_frame", kW, kH, {0, 0, -0.01f});
  engine::TextLabel* text = Label(notice, name + "Text", "", 0.19f, {0, 0, -0.02f});
  text->fitSize = {kW - 0.4f, kH - 0.12f};
  text->wrap = true;
  return text;
}

}  // namespace scenes
