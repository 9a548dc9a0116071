// A scene's first frame: it makes only the art it shows, and the rest of the scene's art follows
// in the background; its labels' text is drawn ahead on workers, yet a label shows what it says
// when it is drawn; its sounds are made after it, whole.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Headless.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/RasterCache.h"
#include "engine/Render.h"
#include "engine/Tasks.h"
#include "game/GameParams.h"
#include "game/MyAPIController.h"
#include "scenes/SoundBank.h"

namespace {

namespace fs = std::filesystem;
namespace Tasks = engine::Tasks;
using testing_support::TempDir;

std::size_t Entries(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// A platform without threads while it lives: queued work runs only when RunDeferred says so.
struct Unthreaded {
  Unthreaded() {
    Tasks::SetThreaded(false);
    Tasks::RunDeferred(3600);
  }
  ~Unthreaded() {
    Tasks::RunDeferred(3600);
    Tasks::SetThreaded(true);
  }
  Unthreaded(const Unthreaded&) = delete;
  Unthreaded& operator=(const Unthreaded&) = delete;
};

// The off-screen screen as the game sets it up: art rasterised from the sources into a raster
// cache of its own, made ahead of need as the game makes it.
class Screen : public testing_support::OffscreenScreen {
 public:
  explicit Screen(const std::string& tag) : OffscreenScreen(720, 1280, tag, true), cache_(TempDir(tag + "-cache")) {
    MyAPIController::requestsEnabled = false;
    engine::RasterCache::SetDir(cache_);
    engine::Renderer::PrefetchArt(true);
  }
  const std::string& cache() const { return cache_; }
  engine::Engine& engine() { return *eng_; }
  bool Draw() { return engine::Renderer::DrawSceneIfChanged(eng_->objects()); }

 private:
  std::string cache_;
};

TEST(FirstFrameArt, AScenesFirstFrameMakesTheArtItShowsAndTheRestFollowsAfterIt) {
  Unthreaded unthreaded;
  std::size_t shown = 0, all = 0;
  {
    Screen s("first-art");
    s.Load(0);
    Tasks::RunDeferred(3600);
    EXPECT_EQ(Entries(s.cache()), 0u) << "art made while the scene was built, before its first frame";
    ASSERT_TRUE(s.Draw());
    shown = Entries(s.cache());
    EXPECT_GT(shown, 0u);
    Tasks::RunDeferred(3600);
    EXPECT_EQ(Entries(s.cache()), shown) << "art its first frame does not show was made with it";
    // The next frame, the same picture: the rest of the scene's art goes to the background.
    EXPECT_FALSE(s.Draw());
    EXPECT_EQ(Entries(s.cache()), shown);
    Tasks::RunDeferred(3600);
    all = Entries(s.cache());
  }
  // Every picture the scene asked for, as a tool that waits for all of it gets it.
  Screen s("all-art");
  s.Load(0);
  engine::Renderer::FinishArt();
  EXPECT_EQ(all, Entries(s.cache()));
  EXPECT_LT(shown, all);
}

// The screen's pixels as drawn, ARGB8888 rows.
std::vector<std::uint8_t> Pixels() {
  std::vector<std::uint8_t> out;
  SDL_Surface* s = engine::Renderer::ReadPixels();
  if (!s) return out;
  for (int y = 0; y < s->h; ++y) {
    auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
    out.insert(out.end(), row, row + s->w * 4);
  }
  SDL_FreeSurface(s);
  return out;
}

// A label whose text was started on a worker and which then changed is drawn as it is when
// drawn, exactly as one that was never started ahead.
TEST(FirstFrameText, ALabelChangedAfterItsTextWasStartedIsDrawnAsItIsNow) {
  if (engine::Assets::FontFile(0).empty()) GTEST_SKIP() << "no font to draw text with";
  struct Case {
    const char* what;
    std::function<void(engine::TextLabel&)> change;
  } cases[] = {
      {"nothing", [](engine::TextLabel&) {}},
      {"its text", [](engine::TextLabel& l) { l.SetText("GO ON, GO"); }},
      {"its colour", [](engine::TextLabel& l) { l.color = {1, 0.2f, 0.1f, 1}; }},
      {"its size", [](engine::TextLabel& l) { l.fontSize = 0.45f; }},
      {"its style", [](engine::TextLabel& l) { l.style = engine::FontStyle::MonoBold; }},
      {"its outline", [](engine::TextLabel& l) { l.outline = {0, 0, 0, 1}; }},
      {"its alignment", [](engine::TextLabel& l) { l.align = engine::TextAlign::Left; }},
      {"its room", [](engine::TextLabel& l) { l.fitSize = {0.7f, 0.3f}; }},
      {"its room, wrapped", [](engine::TextLabel& l) {
         l.fitSize = {0.9f, 0};
         l.wrap = true;
       }},
  };
  Screen s("label");
  auto make = [&s](const std::string& name) -> std::pair<engine::GameObject*, engine::TextLabel*> {
    engine::GameObject* o = s.engine().Create(name);
    auto& l = o->AddComponent<engine::TextLabel>();
    l.SetText("START THE RACE");
    l.fontSize = 0.3f;
    return {o, &l};
  };
  for (const Case& c : cases) {
    auto [ahead, a] = make(std::string("ahead-") + c.what);
    engine::Renderer::PrepareLabel(*ahead, *a);
    c.change(*a);
    engine::Renderer::DrawScene({ahead});
    std::vector<std::uint8_t> drawnAhead = Pixels();
    engine::Vec2 sizeAhead = a->drawnSize();

    auto [now, b] = make(std::string("now-") + c.what);
    c.change(*b);
    engine::Renderer::DrawScene({now});
    EXPECT_TRUE(Pixels() == drawnAhead) << c.what;
    EXPECT_EQ(b->drawnSize().x, sizeAhead.x) << c.what;
    EXPECT_EQ(b->drawnSize().y, sizeAhead.y) << c.what;
    s.engine().Destroy(ahead);
    s.engine().Destroy(now);
  }
}

// Labels whose text is still being drawn when they go, and when the renderer goes: nothing is
// drawn into what is gone (the address sanitizer build watches).
TEST(FirstFrameText, ALabelGoneBeforeItsTextIsDrawnLeavesNothingBehind) {
  Screen s("label-gone");
  std::vector<engine::GameObject*> labels;
  for (int i = 0; i < 24; ++i) {
    engine::GameObject* o = s.engine().Create("label" + std::to_string(i));
    auto& l = o->AddComponent<engine::TextLabel>();
    l.SetText("A LABEL, NUMBER " + std::to_string(i));
    l.fontSize = 0.2f + 0.02f * static_cast<float>(i);
    l.outline = {0, 0, 0, 1};
    engine::Renderer::PrepareLabel(*o, l);
    labels.push_back(o);
  }
  for (size_t i = 0; i < labels.size(); i += 2) s.engine().Destroy(labels[i]);
  s.engine().Step(1.0 / 60, false);
}

// A race's sounds are made after its first frame, in the background, or on the spot where one
// is needed before its turn; either way each clip is the bank's whole clip.
TEST(FirstFrameSound, ARacesSoundsAreWholeHoweverTheyWereMade) {
  Unthreaded unthreaded;
  testing_support::OffscreenRace race(720, 1280, "sounds", true);
  engine::Engine& eng = engine::Engine::Get();
  EXPECT_EQ(Tasks::RunDeferred(3600), 0) << "work queued while the race was built";
  eng.Step(1.0 / 60, false);
  EXPECT_EQ(Tasks::RunDeferred(3600), 0) << "work queued in the race's first frame";
  eng.Step(1.0 / 60, false);

  std::map<std::string, double> want;
  for (int i = 0; i < scenes::kClipCount; ++i) {
    auto c = static_cast<scenes::Clip>(i);
    want[std::string(scenes::ClipName(c))] =
        static_cast<double>(scenes::Synthesize(c).samples.size()) / scenes::kSampleRate;
  }
  std::vector<engine::AudioSource*> sources;
  for (engine::GameObject* o : eng.objects())
    for (engine::AudioSource* a : o->audioSources()) sources.push_back(a);
  ASSERT_GE(sources.size(), 10u);
  // One needed now, before the background has got to it; the rest after.
  ASSERT_TRUE(sources.front()->clip);
  EXPECT_DOUBLE_EQ(sources.front()->clip->length(), want[sources.front()->clip->name()]);
  Tasks::RunDeferred(3600);
  for (engine::AudioSource* a : sources) {
    ASSERT_TRUE(a->clip) << a->name;
    ASSERT_TRUE(want.count(a->clip->name())) << a->clip->name();
    EXPECT_DOUBLE_EQ(a->clip->length(), want[a->clip->name()]) << a->name;
  }
}

}  // namespace
