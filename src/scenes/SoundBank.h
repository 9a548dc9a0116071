#pragma once
// Every sound of the game, synthesised in code at start-up (oscillators, noise, envelopes and
// simple filters; no sound files). 44.1 kHz mono 16-bit. Effects peak at -3 dBFS and the low-petrol
// alarm at -9 dBFS; the car's engine loop peaks at -9.5 dBFS and the trucks' at -13 dBFS. Every
// effect starts and ends at silence and the loops join seamlessly. Overlaps that would pass full
// scale are the device limiter's to hold.
#include <cstdint>
#include <string_view>
#include <vector>

namespace scenes {

inline constexpr int kSampleRate = 44100;

struct Pcm {
  int sampleRate = kSampleRate;  // mono, 16-bit
  std::vector<int16_t> samples;
  bool loop = false;  // the clip is meant to loop seamlessly
};

enum class Clip {
  Engine,       // player car engine loop
  TruckEngine,  // truck engine loop
  Count1,       // start countdown beep
  Count2,       // last start sound
  StartJingle,  // start of a run
  Boom,         // crash explosion
  Impact,       // side hit thud
  Brake,        // brake squeal after a side hit
  Petrol,       // petrol can pickup
  PetrolLow,    // low petrol warning alarm
  PassRound,    // round passed fanfare
  GameOver,     // game over phrase
  Click,        // button click
  Superman,     // round-bonus fly-over whoosh
  Coin,         // coins earned (rewarded video): a bright two-note ding
};
inline constexpr int kClipCount = 15;

// "engine", "truckEngine", "count1", ... (camelCase of the enum).
std::string_view ClipName(Clip c);
// Deterministic: same output every call.
Pcm Synthesize(Clip c);

}  // namespace scenes
