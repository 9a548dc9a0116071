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

}  // namespace scenes
