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
  double peakDb;  // the clip's level: its peak lies within 1 dB under this
};

constexpr Expect kExpect[] = {
    {Clip::Engine, 1.0, true, -9.5},      {Clip::TruckEngine, 1.0, true, -13},  {Clip::Count1, 0.12, false, -3},
    {Clip::Count2, 0.45, false, -3},      {Clip::StartJingle, 3.5, false, -3},  {Clip::Boom, 0.8, false, -3},
    {Clip::Impact, 0.15, false, -3},      {Clip::Brake, 0.35, false, -3},       {Clip::Petrol, 0.25, false, -3},
    {Clip::PetrolLow, 0.6, false, -9},    {Clip::PassRound, 1.1, false, -3},    {Clip::GameOver, 1.2, false, -3},
    {Clip::Click, 0.032, false, -3},      {Clip::Superman, 1.2, false, -3},     {Clip::Coin, 0.4, false, -3},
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

  const double peak = Peak(pcm);
  EXPECT_LE(peak, 32768 * std::pow(10.0, e.peakDb / 20));
  EXPECT_GE(peak, 32768 * std::pow(10.0, (e.peakDb - 1) / 20));
  if (!e.loop) {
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

// RMS over the whole clip (a loop's whole period), dBFS.
double RmsDb(Clip c) {
  const scenes::Pcm pcm = scenes::Synthesize(c);
  double sum = 0;
  for (int16_t s : pcm.samples) sum += (s / 32768.0) * (s / 32768.0);
  return 10 * std::log10(sum / static_cast<double>(pcm.samples.size()));
}

struct Balance {
  Clip louder, quieter;
  double minDb, maxDb;  // how far the first's RMS stands over the second's
};
void PrintTo(const Balance& b, std::ostream* os) {
  *os << scenes::ClipName(b.louder) << " over " << scenes::ClipName(b.quieter);
}

constexpr Balance kBalance[] = {
    // The alarm warns over the engine without drowning it, and stays near a crash's level.
    {Clip::PetrolLow, Clip::Engine, 2, 7},
    {Clip::PetrolLow, Clip::Boom, 0, 4},
    // The car's engine is clearly present, under the effects and over a passing truck.
    {Clip::Boom, Clip::Engine, 0.5, 5},
    {Clip::Petrol, Clip::Engine, 4, 10},
    {Clip::Engine, Clip::TruckEngine, 2, 6},
};

class SoundBankBalance : public testing::TestWithParam<Balance> {};

TEST_P(SoundBankBalance, LevelsSitTogether) {
  const Balance b = GetParam();
  const double over = RmsDb(b.louder) - RmsDb(b.quieter);
  EXPECT_GE(over, b.minDb);
  EXPECT_LE(over, b.maxDb);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SoundBankBalance, testing::ValuesIn(kBalance),
                         [](const testing::TestParamInfo<Balance>& info) {
                           return std::string(scenes::ClipName(info.param.louder)) + "Over" +
                                  std::string(scenes::ClipName(info.param.quieter));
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
