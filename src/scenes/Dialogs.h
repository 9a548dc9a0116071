#pragma once
// Overlays that both scenes carry in twin copies, built once here; each scene wires the parts
// into its own controller.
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

}  // namespace scenes
