/*
 * Assembles one vertical stretch of road as a root object with sprites and wall colliders under
 * it, in coordinates that run from -11.3 to 11.3 around the tile's middle. Ground and scenery are
 * chosen by look and split at y = 0 when the lower and upper looks differ; road surface and walls
 * are chosen by shape. Ground, sea, road and kerbs share one strip helper that repeats a piece to
 * fill a span. Layering rests on sorting orders: ground and sea 0 to 3, scenery 5, road 10, kerbs
 * 11. No state is kept between calls.
 */
#include "scenes/RoadTiles.h"

#include <cmath>

#include "engine/Compose.h"
#include "scenes/Build.h"

namespace scenes {

namespace {

constexpr float kPiece = 2.26f;       // height of one road or ground piece
constexpr float kHalf = kTileHeight / 2;
constexpr float kWallWidth = 0.6f;
constexpr float kKerb = 0.14f;
constexpr float kSceneryHalfWidth = 11.3f;  // covers a 2400 x 1080 screen

const char* LookName(Look l) {
  switch (l) {
    case Look::City: return "city";
    case Look::Coast: return "coast";
    case Look::Desert: return "desert";
    case Look::Night: return "night";
  }
  return "city";
}

// A strip of repeated pieces from y0 to y1 (tile space), stretched a hair to fit exactly.
GameObject* Strip(GameObject* tile, const std::string& name, const std::string& art, float w, float x, float y0,
                  float y1, int tileX = 1) {
  // Rounds to the nearest whole number of pieces, at least one, and the scale below absorbs the
  // remainder. A span of 20.6 gives 9.12, so 9 pieces scaled by about 1.013; 21.6 gives 9.56, so
  // 10 pieces squeezed to about 0.956.
  int n = std::max(1, static_cast<int>(std::lround((y1 - y0) / kPiece)));
  // The pivot is the bottom centre, so the strip grows upward from y0 and scaling it leaves that
  // edge in place.
  GameObject* o = Picture(tile, name, art, w, kPiece, {x, y0, 0}, {0.5f, 0});
  auto* sr = o->GetComponent<engine::SpriteRenderer>();
  sr->tileX = tileX;
  sr->tileY = n;
  o->localScale.y = (y1 - y0) / (n * kPiece);
  return o;
}

// Ground on both sides of the road. With `road` given it stops at the road's edges, so no
// pixel is drawn twice where the asphalt covers it; transition tiles pass none (their road
// pieces have transparent corners).
void Ground(GameObject* tile, Look look, float y0, float y1, int order, const RoadEdges* road = nullptr) {
  std::string art = std::string("ground_") + LookName(look);
  if (road) {
    // Rounding up pushes the surplus outward past the scenery width, while the inner edge stays on
    // the road's edge. On the wide road's left, 9.84 / 2.26 = 4.35 becomes 5 columns, covering
    // -12.76 to -1.46.
    int leftN = static_cast<int>(std::ceil((kSceneryHalfWidth + road->left) / kPiece));
    int rightN = static_cast<int>(std::ceil((kSceneryHalfWidth - road->right) / kPiece));
    Strip(tile, "ground", art, kPiece, road->left - leftN * kPiece / 2, y0, y1, leftN)
        ->GetComponent<engine::SpriteRenderer>()
        ->sortingOrder = order;
    Strip(tile, "ground", art, kPiece, road->right + rightN * kPiece / 2, y0, y1, rightN)
        ->GetComponent<engine::SpriteRenderer>()
        ->sortingOrder = order;
  } else {
    int across = static_cast<int>(std::ceil(2 * kSceneryHalfWidth / kPiece));
    Strip(tile, "ground", art, kPiece, 0, y0, y1, across)->GetComponent<engine::SpriteRenderer>()->sortingOrder = order;
  }
  if (look == Look::Coast) {
    // The sea beyond the beach on the left.
    int seaAcross = static_cast<int>(std::ceil((kSceneryHalfWidth - 2.4f) / kPiece));
    float w = seaAcross * kPiece;
    // The right edge is pinned at the shoreline, x = -2.4; four columns reach out to -11.44. One
    // order above its own ground, the sea covers the sand there.
    GameObject* sea = Strip(tile, "sea", "sea", kPiece, -2.4f - w / 2, y0, y1, seaAcross);
    sea->GetComponent<engine::SpriteRenderer>()->sortingOrder = order + 1;
  }
}

// A fixed pseudo-random layout, the same on every run.
float Hash01(int a, int b) {
  // Unsigned arithmetic wraps, so large products and negative inputs are well defined. The result
  // includes both 0 and 1.
  unsigned h = static_cast<unsigned>(a) * 73856093u ^ static_cast<unsigned>(b) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffff) / 65535.0f;
}

void Scenery(GameObject* tile, Look look, float y0, float y1, int seed) {
  struct Deco {
    const char* art;
    float w, h;
  };
  Deco a{}, b{};
  switch (look) {
    case Look::City: a = {"building_a", 1.2f, 1.6f}; b = {"building_b", 1.0f, 1.3f}; break;
    case Look::Coast: a = {"palm", 0.9f, 0.9f}; b = {"palm", 0.9f, 0.9f}; break;
    case Look::Desert: a = {"cactus", 0.5f, 0.5f}; b = {"rock", 0.6f, 0.5f}; break;
    case Look::Night: a = {"lamp", 0.5f, 0.5f}; b = {"field", 1.0f, 1.0f}; break;
  }
  int i = 0;
  for (float y = y0 + 0.9f; y < y1 - 0.9f; y += 1.9f, ++i) {
    for (int side = 0; side < 2; ++side) {
      const Deco& d = Hash01(seed + i, side) < 0.5f ? a : b;
      // Different hash inputs from the choice above keep a piece's offset from following its kind.
      // The range is -0.5 to 0.5.
      float jitter = Hash01(seed * 7 + i, side + 5) - 0.5f;
      // Half the width is added so that the inner edge, not the centre, sits near -2.05 or 2.25.
      // Jitter moves it by at most 0.15 on the left and 0.1 on the right, which keeps it outside
      // the wide road's kerbs, whose outer edges are at -1.60 and 2.10.
      float x = side == 0 ? -2.05f - d.w / 2 + jitter * 0.3f : 2.25f + d.w / 2 + jitter * 0.2f;
      GameObject* o = Picture(tile, "scenery", d.art, d.w, d.h, {x, y + jitter * 0.6f, -0.05f});
      o->GetComponent<engine::SpriteRenderer>()->sortingOrder = 5;
      if (side == 1 && look == Look::City) o->GetComponent<engine::SpriteRenderer>()->flipX = true;
    }
  }
}

// The node sits at the tile's origin, so the points are given directly in tile coordinates.
void Wall(GameObject* tile, std::vector<Vec2> points) {
  GameObject* w = Node(tile, "wall", {0, 0, 0});
  w->tag = "wall";
  auto& c = w->AddComponent<engine::Collider>();
  c.shape = engine::Collider::Shape::Polygon;
  c.points = std::move(points);
}

void StraightWalls(GameObject* tile, RoadEdges e, float y0, float y1) {
  Wall(tile, {{e.left - kWallWidth, y0}, {e.left, y0}, {e.left, y1}, {e.left - kWallWidth, y1}});
  Wall(tile, {{e.right, y0}, {e.right + kWallWidth, y0}, {e.right + kWallWidth, y1}, {e.right, y1}});
}

void SlantedWalls(GameObject* tile, RoadEdges from, RoadEdges to, float y0, float y1) {
  // The outer faces stay vertical, 0.6 beyond the wider end, so the slanted pieces are at least
  // that thick throughout. Between wide and narrow they lie at -2.06 and 2.56, in line with the
  // straight walls of the wide road.
  float outL = std::min(from.left, to.left) - kWallWidth, outR = std::max(from.right, to.right) + kWallWidth;
  Wall(tile, {{outL, y0}, {from.left, y0}, {to.left, y1}, {outL, y1}});
  Wall(tile, {{from.right, y0}, {outR, y0}, {outR, y1}, {to.right, y1}});
}

void Road(GameObject* tile, RoadEdges e, float y0, float y1) {
  // Exact float comparison works because callers pass copies of the two constants. Edges with any
  // other left value would get the narrow art.
  bool wide = e.left == kWideRoad.left;
  float w = e.right - e.left;
  Strip(tile, "road", wide ? "road_wide" : "road_narrow", w, (e.left + e.right) / 2, y0, y1)
      ->GetComponent<engine::SpriteRenderer>()
      ->sortingOrder = 10;
}

void Kerbs(GameObject* tile, Look look, RoadEdges e, float y0, float y1) {
  std::string art = std::string("kerb_") + LookName(look);
  // Kerbs are centred half their width outside the edges, so they take nothing from the road
  // between the walls.
  for (float x : {e.left - kKerb / 2, e.right + kKerb / 2})
    Strip(tile, "kerb", art, kKerb, x, y0, y1)->GetComponent<engine::SpriteRenderer>()->sortingOrder = 11;
}

}  // namespace

GameObject* BuildTile(const std::string& name, Look lower, Look upper, RoadShape shape, float y, bool active) {
  GameObject* tile = Node(nullptr, name, {0, y, 0});
  tile->SetActive(active);
  // Its pictures never move against each other: drawn from composed strips.
  tile->AddComponent<engine::ComposedLayers>();
  // Stays null for the two shapes whose width changes, which makes the ground run across the full
  // width beneath them.
  const RoadEdges* straight = shape == RoadShape::Wide     ? &kWideRoad
                              : shape == RoadShape::Narrow ? &kNarrowRoad
                                                           : nullptr;
  if (lower == upper) {
    Ground(tile, lower, -kHalf, kHalf, 0, straight);
    // The seed comes from the name's length and first character, so renaming a tile can rearrange
    // its scenery, and names alike in both give the same seed.
    Scenery(tile, lower, -kHalf, kHalf, static_cast<int>(name.size()) * 31 + name[0]);
  } else {
    Ground(tile, lower, -kHalf, 0, 0, straight);
    // Order 2 puts the upper ground above the lower half's ground (0) and sea (1); its own sea
    // then takes 3, still below the scenery.
    Ground(tile, upper, 0, kHalf, 2, straight);
    Scenery(tile, lower, -kHalf, 0, name[0] * 3);
    Scenery(tile, upper, 0, kHalf, name[0] * 5 + 1);
  }
  switch (shape) {
    case RoadShape::Wide:
    case RoadShape::Narrow: {
      RoadEdges e = shape == RoadShape::Wide ? kWideRoad : kNarrowRoad;
      Road(tile, e, -kHalf, kHalf);
      Kerbs(tile, lower, e, -kHalf, 0);
      Kerbs(tile, upper, e, 0, kHalf);
      StraightWalls(tile, e, -kHalf, kHalf);
      break;
    }
    case RoadShape::Narrowing: {
      // Narrows in its top two units, so wide-road traffic has mostly left the screen.
      float top = kHalf - 2.0f;
      Road(tile, kWideRoad, -kHalf, top);
      Picture(tile, "road", "road_narrowing", kWideRoad.right - kWideRoad.left, 2.0f,
              {(kWideRoad.left + kWideRoad.right) / 2, top, 0}, {0.5f, 0})
          ->GetComponent<engine::SpriteRenderer>()
          ->sortingOrder = 10;
      Kerbs(tile, lower, kWideRoad, -kHalf, 0);
      Kerbs(tile, upper, kWideRoad, 0, top);
      StraightWalls(tile, kWideRoad, -kHalf, top);
      // The walls go from wide at y = 9.3 to narrow at 11.3, so they meet a narrow tile placed
      // directly above. No kerb strips are laid along this part.
      SlantedWalls(tile, kWideRoad, kNarrowRoad, top, kHalf);
      break;
    }
    case RoadShape::Widening: {
      // Widens in its lowest unit.
      float bottom = -kHalf + 1.0f;
      Picture(tile, "road", "road_widening", kWideRoad.right - kWideRoad.left, 1.0f,
              {(kWideRoad.left + kWideRoad.right) / 2, -kHalf, 0}, {0.5f, 0})
          ->GetComponent<engine::SpriteRenderer>()
          ->sortingOrder = 10;
      Road(tile, kWideRoad, bottom, kHalf);
      Kerbs(tile, lower, kWideRoad, bottom, 0);
      Kerbs(tile, upper, kWideRoad, 0, kHalf);
      // The reverse of narrowing: narrow at y = -11.3, to meet a narrow tile below, and wide from
      // -10.3 up, where the straight walls take over.
      SlantedWalls(tile, kNarrowRoad, kWideRoad, -kHalf, bottom);
      StraightWalls(tile, kWideRoad, bottom, kHalf);
      break;
    }
  }
  return tile;
}

}  // namespace scenes
