// A scene's first frame: its sounds are made after it, whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Headless.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Tasks.h"
#include "scenes/SoundBank.h"

namespace {

namespace Tasks = engine::Tasks;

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
