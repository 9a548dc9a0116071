#pragma once
// Overlays that both scenes carry in twin copies, built once here; each scene wires the parts
// into its own controller.
#include "engine/Object.h"
#include "engine/Render.h"
#include "scenes/Build.h"

namespace scenes {

// A full-view dimming picture behind an overlay's panel.
GameObject* Dim(GameObject* parent, float alpha);

struct RatingDialogParts {
  GameObject* dialog = nullptr;  // inactive
  GameObject* stars[5] = {};
  engine::TextLabel* thanks = nullptr;  // inactive
  GameObject* closeBt = nullptr;
  GameObject* closeCaption = nullptr;  // shows `later` before a rating, `done` after
  engine::SpriteRef starOn, starOff, later, done;
};

// The five-star rating dialog at depth z.
RatingDialogParts BuildRatingDialogParts(float z);

struct PromotionIconParts {
  GameObject* group = nullptr;  // "promotionComponents", inactive
  GameObject* buttons[3] = {};  // icon1Bt..icon3Bt
  GameObject* pictures[3] = {};  // icon1..icon3, each with an empty sprite until an image arrives
};

// The row of three promotion icons under `parent`.
PromotionIconParts BuildPromotionIcons(GameObject* parent, Vec3 pos);

// Where the two scenes' reward layers differ; the rest is the same layer.
struct RewardLayerLook {
  float z = 0;
  bool backPanel = false;  // a second panel behind the first, for a busy layer under it
  const char* hint = nullptr;  // a line under the title, or none
  float coinsY = 0;
  const char* videoArt = "btn_primary";
  float videoY = 0;
  const char* iconArt = "video_icon";
  Vec2 iconSize{0.6f, 0.45f};
  Vec3 iconPos{};
  Color captionOutline = Hex(0x000000, 0.35f);
  float waitingY = 0;
};

struct RewardLayerParts {
  GameObject* layer = nullptr;  // "rewardLayer", inactive
  GameObject* coins = nullptr;  // the coins a video earns, shown while one is ready
  GameObject* videoBt = nullptr;
  GameObject* videoIcon = nullptr;
  GameObject* closeBt = nullptr;
  GameObject* waiting = nullptr;  // shown while no video is ready
};

// The layer that offers coins for a rewarded video.
RewardLayerParts BuildRewardLayerParts(const RewardLayerLook& look);

// A notice's fill, tinted frame and text under `notice`; any message wraps onto two lines
// inside the frame and is drawn smaller if it needs more.
engine::TextLabel* Notice(GameObject* notice, const std::string& name, engine::Ref& border);

// Hands the parts to a scene controller's fields of the same names; the thanks text is the
// scene's own to take, as the controllers hold it differently.
template <class Controller>
void WireRatingDialog(Controller& c, const RatingDialogParts& p) {
  c.rateUsDialog = p.dialog;
  c.starRatedSprite = p.starOn;
  c.starNoRateSprite = p.starOff;
  engine::Ref* stars[] = {&c.star1, &c.star2, &c.star3, &c.star4, &c.star5};
  for (int i = 0; i < 5; ++i) *stars[i] = p.stars[i];
  c.laterTextSprite = p.later;
  c.doneTextSprite = p.done;
  c.ratingCloseBtText = p.closeCaption;
  c.ratingCloseBt = p.closeBt;
}

template <class Controller>
void WirePromotionIcons(Controller& c, const PromotionIconParts& p) {
  c.promotionComponents = p.group;
  engine::Ref* buttons[] = {&c.icon1Bt, &c.icon2Bt, &c.icon3Bt};
  engine::Ref* pictures[] = {&c.icon1, &c.icon2, &c.icon3};
  for (int i = 0; i < 3; ++i) {
    *buttons[i] = p.buttons[i];
    *pictures[i] = p.pictures[i];
  }
}

template <class Controller>
void WireRewardLayer(Controller& c, const RewardLayerParts& p) {
  c.rewardLayer = p.layer;
  c.rewardCoinLayer = p.coins;
  c.rewardVideoIcon = p.videoIcon;
  c.rewardVideoBt = p.videoBt;
  c.rewardCloseBt = p.closeBt;
  c.rewardWaitingText = p.waiting;
}

}  // namespace scenes
