// The race's mix rendered offline through OpenAL's own mixer (a loopback device in place of the
// sound card), with the game's clips, gains and pitches: what overlaps in play must not clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "scenes/SoundBank.h"

namespace {

using scenes::Clip;

constexpr int kRate = 44100;
constexpr float kTruckVolume = 0.8f;  // as the traffic sets its trucks' engines
constexpr float kTopPitch = 1.2f;     // the car's engine at full speed

struct Cue {
  Clip clip;
  double at;  // seconds into the render
  float volume = 1;
  float pitch = 1;
  double stop = -1;  // seconds into the render; a loop plays on otherwise
};

// Where a clip is loudest (its largest sample), in seconds at pitch 1.
double PeakTime(const scenes::Pcm& pcm) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    if (std::abs(pcm.samples[i]) > std::abs(pcm.samples[best])) best = i;
  return static_cast<double>(best) / pcm.sampleRate;
}

struct Rendered {
  std::vector<float> samples;  // interleaved, full scale 1
  int channels = 1;
  double Peak() const {
    float m = 0;
    for (float v : samples) m = std::max(m, std::fabs(v));
    return m;
  }
  // The longest run of samples in one channel at full scale (int16 +-32767). A limiter may touch
  // full scale for a sample; clipping flattens a run of them.
  int LongestPinned() const {
    int longest = 0;
    for (int c = 0; c < channels; ++c) {
      int run = 0;
      for (std::size_t i = static_cast<std::size_t>(c); i < samples.size(); i += static_cast<std::size_t>(channels)) {
        run = std::fabs(samples[i]) >= 32767.0f / 32768.0f ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    return longest;
  }
};

double Db(double v) { return 20.0 * std::log10(std::max(v, 1e-9)); }

// Plays each cue through an AudioSource of its own at its time and renders `seconds` of the mix.
Rendered Render(const std::vector<Cue>& cues, double seconds, const engine::Audio::LoopbackFormat& format) {
  Rendered out;
  out.channels = format.channels;
  if (!engine::Audio::InitLoopback(format)) {
    ADD_FAILURE() << "no OpenAL loopback device";
    return out;
  }
  std::vector<std::shared_ptr<engine::AudioClip>> clips(scenes::kClipCount);
  std::vector<std::unique_ptr<engine::AudioSource>> sources;
  struct Step {
    int frame;
    bool start;
    std::size_t source;
  };
  std::vector<Step> steps;
  for (const Cue& c : cues) {
    const scenes::Pcm pcm = scenes::Synthesize(c.clip);
    auto& clip = clips[static_cast<std::size_t>(c.clip)];
    if (!clip) clip = std::make_shared<engine::AudioClip>(std::string(scenes::ClipName(c.clip)), pcm.samples, pcm.sampleRate);
    auto s = std::make_unique<engine::AudioSource>(std::string(scenes::ClipName(c.clip)));
    s->clip = clip;
    s->loop = pcm.loop;
    s->volume = c.volume;
    s->SetPitch(c.pitch);
    steps.push_back({static_cast<int>(std::lround(c.at * kRate)), true, sources.size()});
    if (c.stop >= 0) steps.push_back({static_cast<int>(std::lround(c.stop * kRate)), false, sources.size()});
    sources.push_back(std::move(s));
  }
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });

  const int total = static_cast<int>(std::lround(seconds * kRate));
  std::vector<float> f;
  std::vector<int16_t> i16;
  int done = 0;
  auto renderTo = [&](int frame) {
    const int n = std::min(frame, total) - done;
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n * format.channels);
    if (format.floatSamples) {
      f.resize(count);
      engine::Audio::RenderLoopback(f.data(), n);
      out.samples.insert(out.samples.end(), f.begin(), f.end());
    } else {
      i16.resize(count);
      engine::Audio::RenderLoopback(i16.data(), n);
      for (int16_t v : i16) out.samples.push_back(v / 32768.0f);
    }
    done += n;
  };
  for (const Step& st : steps) {
    renderTo(st.frame);
    if (st.start)
      sources[st.source]->Play();
    else
      sources[st.source]->Stop();
  }
  renderTo(total);
  sources.clear();
  clips.clear();
  engine::Audio::Shutdown();
  return out;
}

// Cues that start each clip so that its loudest moment lands at `t` (a loop's peak wherever it
// falls: the trucks start together, so their loops add in phase, the worst they can do).
std::vector<Cue> AlignedAt(double t, const std::vector<Cue>& cues) {
  std::vector<Cue> out;
  for (Cue c : cues) {
    const scenes::Pcm pcm = scenes::Synthesize(c.clip);
    c.at = pcm.loop ? 0.0 : t - PeakTime(pcm) / c.pitch;
    out.push_back(c);
  }
  return out;
}

std::vector<Cue> EngineAndTrucks(int trucks) {
  std::vector<Cue> cues{{Clip::Engine, 0, 1, kTopPitch}};
  for (int i = 0; i < trucks; ++i) cues.push_back({Clip::TruckEngine, 0, kTruckVolume});
  return cues;
}

struct Layout {
  const char* name;
  engine::Audio::LoopbackFormat format;
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

const Layout kLayouts[] = {
    {"stereoFloat", {kRate, 2, true, true}},
    {"monoFloat", {kRate, 1, true, true}},
    {"stereoInt16", {kRate, 2, false, true}},
};

class Mix : public testing::TestWithParam<Layout> {
 protected:
  void TearDown() override { engine::Audio::Shutdown(); }
};

// Far more than play can stack: every sound of the race at once, each at its loudest in the same
// instant, over the engine at top pitch and six trucks in phase. The device's limiter must hold
// it: in float nothing passes full scale (float rounding aside), in int16 no wave top is flattened.
TEST_P(Mix, EverySoundAtOnceNeverClips) {
  const Layout& l = GetParam();
  std::vector<Cue> cues = EngineAndTrucks(6);
  for (Clip c : {Clip::Count1, Clip::Count2, Clip::StartJingle, Clip::Boom, Clip::Impact, Clip::Brake, Clip::Petrol,
                 Clip::PetrolLow, Clip::PassRound, Clip::GameOver, Clip::Click, Clip::Superman, Clip::Coin})
    cues.push_back({c, 0});
  const Rendered r = Render(AlignedAt(3.0, cues), 4.0, l.format);
  ASSERT_FALSE(r.samples.empty());
  EXPECT_LE(r.Peak(), 1.00001) << Db(r.Peak()) << " dBFS";
  if (!l.format.floatSamples) {
    EXPECT_LE(r.LongestPinned(), 2);
  }
}

// Seven seconds of a race near its end: the engine at top pitch, two trucks going by, the alarm
// sounding all along, a side hit and its squeal, a petrol can, the bonus fly-over, then a crash.
std::vector<Cue> TypicalRace() {
  std::vector<Cue> cues{{Clip::Engine, 0, 1, kTopPitch, 5.5},
                        {Clip::TruckEngine, 0.5, kTruckVolume, 1, 4.5},
                        {Clip::TruckEngine, 1.3, kTruckVolume, 1, 5.8},
                        {Clip::Impact, 2.0},
                        {Clip::Brake, 2.2},
                        {Clip::Petrol, 3.1},
                        {Clip::Superman, 3.8},
                        {Clip::Boom, 5.5}};
  for (double t = 1.0; t < 6.9; t += 0.6) cues.push_back({Clip::PetrolLow, t});
  return cues;
}

// In ordinary play the limiter has nothing to do: through the stereo output the game opens, the
// mix keeps 1 dB of headroom on its own (OpenAL pans a centred mono source 4.5 dB down per side).
TEST(MixRace, TypicalRaceKeepsHeadroom) {
  const Rendered r = Render(TypicalRace(), 7.0, {kRate, 2, true, false});
  engine::Audio::Shutdown();
  ASSERT_FALSE(r.samples.empty());
  EXPECT_LE(Db(r.Peak()), -1.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mix, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
