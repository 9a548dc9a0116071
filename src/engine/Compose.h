#pragma once
// Road pictures composed into opaque strips, so a frame copies what shows instead of drawing
// ground, scenery, kerbs and road layer on layer. Only for the software renderer on a surface
// (the headless screen, and the screen a software window shows): there every copy lands on
// whole pixels, so a strip holds exactly the pixels the layers would have made.
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

class SpriteRenderer;

// Marks a tree whose pictures keep still against each other (a road tile).
class ComposedLayers : public Component {};

class Compose {
 public:
  // Short strips hold little beyond what shows; a phone's renderer takes textures up to 4096.
  static constexpr int kStripHeight = 512;

  // Whether `o` belongs to a tree marked with ComposedLayers.
  static bool Composes(const GameObject& o);
  // Draws the frame's first pictures (in draw order, all of composed trees) over the clear
  // colour, pixel for pixel as drawing them one by one would. False when it cannot: the caller
  // clears and draws them itself.
  static bool Draw(const std::vector<std::pair<GameObject*, SpriteRenderer*>>& layers, Color clear);
  // Drops every composed picture (before the renderer goes).
  static void Reset();
  static void SetEnabled(bool on);

  struct Stats {
    long framesComposed = 0;
    long stripsBuilt = 0;
    long patchesBuilt = 0;   // small exact pictures where a layer sits a pixel off its strip
    long patchesDrawn = 0;
    std::size_t bytes = 0;      // pixels held now
    std::size_t peakBytes = 0;  // and at most, since the last Reset
  };
  static Stats stats();
};

}  // namespace engine
