#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "scenes/SoundBank.h"

namespace {

using scenes::Clip;

struct Expect {
  Clip clip;
  double seconds;
  bool loop;
};

constexpr Expect kExpect[] = {
    {Clip::Engine, 1.0, true},     {Clip::TruckEngine, 1.0, true},  {Clip::Count1, 0.12, false},
    {Clip::Count2, 0.45, false},   {Clip::StartJingle, 3.5, false}, {Clip::Boom, 0.8, false},
    {Clip::Impact, 0.15, false},   {Clip::Brake, 0.35, false},      {Clip::Petrol, 0.25, false},
    {Clip::PetrolLow, 0.6, false}, {Clip::PassRound, 1.1, false},   {Clip::GameOver, 1.2, false},
    {Clip::Click, 0.032, false},   {Clip::Superman, 1.2, false},    {Clip::Coin, 0.4, false},
};
static_assert(std::size(kExpect) == scenes::kClipCount);
static_assert(
    [] {
      for (int i = 0; i < scenes::kClipCount; ++i) {
        if (kExpect[i].clip != static_cast<Clip>(i)) return false;
      }
      return true;
    }(),
    "kExpect lists every clip once, in enum order");

void PrintTo(const Expect& e, std::ostream* os) { *os << scenes::ClipName(e.clip); }

int Peak(const scenes::Pcm& pcm) {
  int peak = 0;
  for (int16_t s : pcm.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

class SoundBankClip : public testing::TestWithParam<Expect> {};

TEST_P(SoundBankClip, DurationLevelAndEdges) {
  const Expect e = GetParam();
  const scenes::Pcm pcm = scenes::Synthesize(e.clip);
  ASSERT_EQ(pcm.sampleRate, 44100);
  ASSERT_FALSE(pcm.samples.empty());
  EXPECT_EQ(pcm.loop, e.loop);
  const double seconds = static_cast<double>(pcm.samples.size()) / pcm.sampleRate;
  EXPECT_NEAR(seconds, e.seconds, 0.1 * e.seconds);

  const int peak = Peak(pcm);
  if (e.loop) {
    // About 10 dB below the effects' -3 dBFS (7335), within 1 dB.
    EXPECT_GE(peak, 6537);
    EXPECT_LE(peak, 7335);
  } else {
    EXPECT_LE(peak, 23197);  // -3 dBFS
    EXPECT_GT(peak, 11613);  // -9 dBFS
    // Starts and ends at silence (no step when the clip starts or stops: under 1 % of full
    // scale), and has faded out rather than been cut: its last millisecond stays under 5 %.
    EXPECT_LE(std::abs(pcm.samples.front()), 328);
    EXPECT_LE(std::abs(pcm.samples.back()), 328);
    const std::size_t ms = 44;
    for (std::size_t i = pcm.samples.size() - ms; i < pcm.samples.size(); ++i) {
      ASSERT_LE(std::abs(pcm.samples[i]), 1638) << "sample " << i << " of " << pcm.samples.size();
    }
  }
}

TEST_P(SoundBankClip, Deterministic) {
  const Expect e = GetParam();
  EXPECT_EQ(scenes::Synthesize(e.clip).samples, scenes::Synthesize(e.clip).samples);
}

INSTANTIATE_TEST_SUITE_P(AllClips, SoundBankClip, testing::ValuesIn(kExpect),
                         [](const testing::TestParamInfo<Expect>& info) {
                           return std::string(scenes::ClipName(info.param.clip));
                         });

class SoundBankLoop : public testing::TestWithParam<Clip> {};

// The jump over the join (last sample to first) is no larger than the waveform's own steps, and
// the slope carries on too (second difference over the join against the largest inside).
TEST_P(SoundBankLoop, JoinsSeamlessly) {
  const std::vector<int16_t> s = scenes::Synthesize(GetParam()).samples;
  ASSERT_GE(s.size(), 3u);
  int maxStep = 0;
  for (std::size_t i = 1; i < s.size(); ++i) maxStep = std::max(maxStep, std::abs(s[i] - s[i - 1]));
  const int join = std::abs(s.front() - s.back());
  EXPECT_LE(join, 1.5 * maxStep) << "join " << join << ", largest inner step " << maxStep;
  const int curvature = std::abs(s[1] - 2 * s[0] + s.back());
  int maxCurvature = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    maxCurvature = std::max(maxCurvature, std::abs(s[i] - 2 * s[i - 1] + s[i - 2]));
  }
  EXPECT_LE(curvature, 1.5 * maxCurvature);
}

INSTANTIATE_TEST_SUITE_P(Engines, SoundBankLoop, testing::Values(Clip::Engine, Clip::TruckEngine),
                         [](const testing::TestParamInfo<Clip>& info) {
                           return std::string(scenes::ClipName(info.param));
                         });

TEST(SoundBank, NamesAreUniqueAndNonEmpty) {
  std::set<std::string> names;
  for (int i = 0; i < scenes::kClipCount; ++i) {
    const std::string_view name = scenes::ClipName(static_cast<Clip>(i));
    EXPECT_FALSE(name.empty()) << "clip " << i;
    names.emplace(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(scenes::kClipCount));
  EXPECT_EQ(scenes::ClipName(Clip::TruckEngine), "truckEngine");
  EXPECT_EQ(scenes::ClipName(Clip::Coin), "coin");
}

}  // namespace
