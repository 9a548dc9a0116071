// The road drawn from composed strips is the picture its layers make, pixel for pixel.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "engine/Compose.h"
#include "engine/Engine.h"
#include "engine/Render.h"
#include "game/GameParams.h"
#include "scenes/RoadTiles.h"
#include "scenes/Scenes.h"

namespace {

using engine::Compose;
using engine::GameObject;

const char* kTiles[] = {"one1",   "one2",   "two1",    "two2",      "three1",     "three2",
                        "four1",  "four2",  "one2two", "two2three", "three2four", "four2one"};

class RaceDrawing : public testing_support::OffscreenRace {
 public:
  RaceDrawing(int w, int h) : OffscreenRace(w, h, "compose") { eng_->Step(1.0 / 60, false); }
  ~RaceDrawing() { Compose::SetEnabled(true); }
  GameObject* Tile(const std::string& name) {
    for (GameObject* o : eng_->objects())
      if (!o->parent() && o->name == name) return o;
    return nullptr;
  }
  // Only these two tiles, the upper one right above the lower, whose centre is at `y`.
  void Road(const std::string& lower, const std::string& upper, float y) {
    for (const char* t : kTiles) Tile(t)->SetActive(t == lower || t == upper);
    Tile(lower)->localPosition.y = y;
    Tile(upper)->localPosition.y = y + scenes::kTileHeight;
  }
  std::vector<Uint32> Draw(bool composed) {
    Compose::SetEnabled(composed);
    engine::Renderer::DrawScene(eng_->objects());
    SDL_Surface* s = engine::Renderer::ReadPixels();
    std::vector<Uint32> px(static_cast<const Uint32*>(s->pixels),
                           static_cast<const Uint32*>(s->pixels) + s->w * s->h);
    SDL_FreeSurface(s);
    return px;
  }
  // Draws with strips, then layer by layer, and tells where the two first differ.
  void ExpectSame(const std::string& what) {
    std::vector<Uint32> a = Draw(true), b = Draw(false);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) {
        int w = engine::Screen::width;
        FAIL() << what << ": pixel " << i % w << "," << i / w << " is " << std::hex << a[i] << ", layers make "
               << b[i];
      }
  }
};

// Each kind of seam, every look, a narrowing and a widening road; the seam passes through the
// view in uneven steps, so every fraction of a pixel comes up and strips are reused a while.
TEST(Compose, ScrollingRoadMatchesItsLayers) {
  struct Screen {
    int w, h, frames;
  };
  const Screen screens[] = {{720, 1280, 40}, {1080, 1920, 12}, {1080, 2400, 12}};
  const std::pair<const char*, const char*> pairs[] = {
      {"one1", "one2"},        {"one2", "one2two"},  {"one2two", "two1"},   {"two2", "two2three"},
      {"two2three", "three1"}, {"three2", "three2four"}, {"three2four", "four1"}, {"four2", "four2one"},
      {"four2one", "one1"}};
  for (const Screen& sc : screens) {
    RaceDrawing race(sc.w, sc.h);
    Compose::Stats before = Compose::stats();
    for (auto [lower, upper] : pairs) {
      float y = -4.0f;
      for (int f = 0; f < sc.frames; ++f) {
        race.Road(lower, upper, y);
        race.ExpectSame(std::to_string(sc.w) + "x" + std::to_string(sc.h) + " " + lower + "/" + upper + " at " +
                        std::to_string(y));
        if (HasFatalFailure()) return;
        // Standing still now and then, else an uneven step of about 12 to 40 px.
        if (f % 9 != 4) y -= 13.0f / (sc.frames + 3) * (0.7f + 0.05f * static_cast<float>(f % 7)) + 0.0037f;
      }
    }
    Compose::Stats after = Compose::stats();
    EXPECT_GT(after.framesComposed, before.framesComposed) << "the strips were never used";
    EXPECT_GT(after.patchesDrawn, before.patchesDrawn) << "no layer ever sat a pixel off its strip";
  }
}

// A layer that changes its look or its place after its strip was made shows at once; one that
// turns cannot be composed and is drawn as it always was.
TEST(Compose, ChangedLayersShowAtOnce) {
  RaceDrawing race(720, 1280);
  struct Change {
    const char* what;
    void (*apply)(GameObject& scenery);
  };
  const Change changes[] = {
      {"tinted", [](GameObject& s) { s.GetComponent<engine::SpriteRenderer>()->color = {1, 0.4f, 0.4f, 1}; }},
      {"moved", [](GameObject& s) { s.localPosition.x += 0.3f; }},
      {"hidden", [](GameObject& s) { s.GetComponent<engine::SpriteRenderer>()->enabled = false; }},
      {"turned", [](GameObject& s) { s.localRotation += 10; }},
      {"faded", [](GameObject& s) { s.GetComponent<engine::SpriteRenderer>()->color.a = 0.5f; }},
  };
  float y = -2.3f;
  for (const Change& c : changes) {
    race.Road("one1", "one2", y);
    race.ExpectSame(std::string(c.what) + ", before");
    GameObject* scenery = nullptr;
    for (GameObject* o : race.Tile("one1")->children())
      if (o->name == "scenery" && o->position().y > y - 4 && o->position().y < y + 4) scenery = o;
    ASSERT_NE(scenery, nullptr);
    c.apply(*scenery);
    race.ExpectSame(std::string(c.what) + ", after");
    y -= 0.61f;
  }
}

// A scene's first frame would make every strip in view at once; it draws its layers instead and
// the strips follow, one a frame, with the same picture all along.
TEST(Compose, StripsFollowTheFirstFrameOneAFrame) {
  RaceDrawing race(720, 1280);
  race.Road("one1", "one2", -4.0f);
  Compose::Stats first = Compose::stats();
  race.ExpectSame("the first frame");
  Compose::Stats now = Compose::stats();
  EXPECT_EQ(now.stripsBuilt, first.stripsBuilt) << "the first frame made strips";
  EXPECT_EQ(now.framesComposed, first.framesComposed);
  int frames = 1;
  for (; frames < 12 && Compose::stats().framesComposed == first.framesComposed; ++frames) {
    long before = Compose::stats().stripsBuilt;
    race.ExpectSame("frame " + std::to_string(frames + 1));
    if (HasFatalFailure()) return;
    EXPECT_LE(Compose::stats().stripsBuilt - before, 1) << "frame " << frames + 1;
  }
  EXPECT_GT(Compose::stats().framesComposed, first.framesComposed) << "the strips never came";
  EXPECT_GT(frames, 2) << "every strip in view was made at once";
}

// What the strips and patches hold stays bounded however far the road runs.
TEST(Compose, MemoryStaysFlatOverALongRun) {
  RaceDrawing race(720, 1280);
  const std::pair<const char*, const char*> pairs[] = {{"one1", "one2"}, {"one2", "one2two"}, {"one2two", "two1"}};
  // The strips in view, the next to come and two spares, and the patches' own cap twice over
  // (a frame's new patches come before the old ones go).
  const size_t rows = 1280 + 2 * Compose::kStripHeight + 3 * Compose::kStripHeight;
  const size_t bound = rows * 720 * 4 + 2 * (6u << 20);
  for (int lap = 0; lap < 3; ++lap)
    for (auto [lower, upper] : pairs)
      for (float y = 0; y > -22.6f; y -= 0.173f) {
        race.Road(lower, upper, y);
        race.Draw(true);
        ASSERT_LE(Compose::stats().bytes, bound) << lower << "/" << upper << " at " << y;
      }
  EXPECT_LE(Compose::stats().peakBytes, bound);
}

}  // namespace
