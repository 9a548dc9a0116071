#include "scenes/SoundBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scenes {

namespace {

constexpr int kRate = kSampleRate;
constexpr double kInvRate = 1.0 / kRate;
constexpr double kPi = 3.14159265358979323846;
constexpr double kEffectPeak = 23000.0;  // just under -3 dBFS (23197)
// The car's engine sits 6.5 dB under the effects' peak: under them, yet clearly there. The
// trucks' loop stays 10 dB under, so the player's engine stands out from the traffic.
constexpr double kEnginePeak = 10960.0;  // just under -9.5 dBFS (10976)
constexpr double kTruckPeak = 7335.0;    // -13 dBFS
// The alarm is a dense, steady tone: at an effect's peak it is far louder than a crash. 6 dB
// down it still warns over the engine without shouting over everything else.
constexpr double kAlarmPeak = 11500.0;  // -9 dBFS

// ---- building blocks ------------------------------------------------------------------------

int Samples(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

// Fixed-seed noise (splitmix64), white in [-1, 1).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  double Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  uint64_t state_;
};

// Sine by table with linear interpolation (error about -130 dB), built at compile time by
// rotating a unit vector in 4096 steps (the rounding drift stays near 1e-13).
constexpr int kSineSize = 4096;
constexpr std::array<float, kSineSize + 1> MakeSineTable() {
  // A small angle: these Taylor terms reach double precision.
  const double a = 2.0 * kPi / kSineSize;
  const double c = 1.0 - a * a / 2.0 + a * a * a * a / 24.0 - a * a * a * a * a * a / 720.0;
  const double s = a - a * a * a / 6.0 + a * a * a * a * a / 120.0;
  std::array<float, kSineSize + 1> table{};
  double x = 1.0, y = 0.0;
  for (int i = 0; i <= kSineSize; ++i) {
    table[i] = static_cast<float>(y);
    const double nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
  }
  table[kSineSize / 2] = 0.0f;
  table[kSineSize] = 0.0f;
  return table;
}
constexpr std::array<float, kSineSize + 1> kSineTable = MakeSineTable();

// The phase is in cycles, any value.
double Sin(double phase) {
  // Truncation instead of std::floor, which is a library call on baseline x86-64.
  double frac = phase - static_cast<double>(static_cast<int64_t>(phase));
  if (frac < 0.0) frac += 1.0;
  const double x = frac * kSineSize;
  const int i = static_cast<int>(x);
  const double f = x - i;
  return kSineTable[i] + (kSineTable[i + 1] - kSineTable[i]) * f;
}

// Band-limiting correction for a unit step at phase 0 of an oscillator advancing dt per sample.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}
double Saw(double phase, double dt) { return 2.0 * phase - 1.0 - PolyBlep(phase, dt); }
double Square(double phase, double dt) {
  double half = phase + 0.5;
  if (half >= 1.0) half -= 1.0;
  return (phase < 0.5 ? 1.0 : -1.0) + PolyBlep(phase, dt) - PolyBlep(half, dt);
}

// Phase accumulator in cycles, for oscillators whose pitch moves.
struct Phasor {
  double phase = 0.0;
  double dt = 0.0;
  double Step(double hz) {
    dt = hz * kInvRate;
    double p = phase;
    phase += dt;
    if (phase >= 1.0) phase -= std::floor(phase);
    return p;
  }
};

// Trapezoidal state-variable filter (stable while its cutoff moves).
class Svf {
 public:
  struct Out {
    double low, band, high;
  };
  void Set(double hz, double q) {
    hz = std::clamp(hz, 10.0, 0.45 * kRate);
    double g = std::tan(kPi * hz / kRate);
    k_ = 1.0 / q;
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  Out Run(double x) {
    double v3 = x - ic2_;
    double v1 = a1_ * ic1_ + a2_ * v3;
    double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    return {v2, k_ * v1, x - k_ * v1 - v2};  // band is normalised to unity gain at the centre
  }

 private:
  double k_ = 1.414, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, ic1_ = 0.0, ic2_ = 0.0;
};

// exp(-t / tau) sampled at t = 0, 1/kRate, 2/kRate, ... by one multiply a sample.
class Decay {
 public:
  explicit Decay(double tau) : k_(std::exp(-1.0 / (tau * kRate))) {}
  double Next() {
    const double v = v_;
    v_ *= k_;
    return v;
  }

 private:
  double v_ = 1.0;
  double k_;
};

// A moving cutoff is refreshed every few samples: tan() per sample would cost more than the rest.
constexpr int kControlBlock = 16;

double SoftClip(double x) {  // tanh-like, for a little warmth and grit
  x = std::clamp(x, -3.0, 3.0);
  return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
}

// 0 -> 1 over [0, len], smoothstep-shaped (as soft as a raised cosine, without the cos()).
double Rise(double t, double len) {
  if (t <= 0.0) return 0.0;
  if (t >= len) return 1.0;
  const double x = t * (1.0 / len);  // folds to a multiply where len is a constant
  return x * x * (3.0 - 2.0 * x);
}
// 1 -> 0 over the last `len` seconds of a sound `dur` long.
double Fall(double t, double dur, double len) { return Rise(dur - t, len); }

double Midi(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// Effects get tiny fades at the very edges (a safety net under each clip's own envelope, which
// already ends at silence); then the peak is set to `peak` and the result rounded to 16 bits.
Pcm Finish(std::vector<double> buf, double peak, bool loop) {
  if (!loop) {
    const int in = std::min<int>(Samples(0.00025), static_cast<int>(buf.size()) / 4);
    const int out = std::min<int>(Samples(0.002), static_cast<int>(buf.size()) / 4);
    for (int i = 0; i < in; ++i) buf[i] *= Rise(i, in);
    for (int i = 0; i < out; ++i) buf[buf.size() - 1 - i] *= Rise(i, out);
  }
  double max = 0.0;
  for (double v : buf) max = std::max(max, std::abs(v));
  const double gain = max > 0.0 ? peak / max : 0.0;
  Pcm pcm;
  pcm.sampleRate = kRate;
  pcm.loop = loop;
  pcm.samples.resize(buf.size());
  for (std::size_t i = 0; i < buf.size(); ++i) {
    const double v = std::clamp(buf[i] * gain, -32767.0, 32767.0);
    pcm.samples[i] = static_cast<int16_t>(v < 0.0 ? v - 0.5 : v + 0.5);  // round half away
  }
  return pcm;
}

// ---- engines --------------------------------------------------------------------------------

struct EngineSpec {
  int sawHz;  // whole cycles in the 1 s loop
  int subHz;  // the sub-octave square
  double subLevel;
  double noiseLevel;  // white noise before the filter
  double jitter;      // per-cycle amplitude variation (firing irregularity)
  double cutoffHz;
  uint64_t seed;
};

// A 1 s loop: every component repeats exactly in the loop (integer frequencies, noise and jitter
// indexed modulo the loop) and the filter runs over two periods, keeping the second, so its state
// at the end is the state at the start.
std::vector<double> EngineLoop(const EngineSpec& s) {
  const int n = kRate;
  Rng rng(s.seed);
  std::vector<double> noise(n);
  for (double& v : noise) v = rng.Next();
  std::vector<double> amp(s.sawHz);
  for (double& a : amp) a = 1.0 - s.jitter * 0.5 * (rng.Next() + 1.0);

  const double sawDt = static_cast<double>(s.sawHz) / kRate;
  const double subDt = static_cast<double>(s.subHz) / kRate;
  Svf lp;
  lp.Set(s.cutoffHz, 0.8);
  Svf air;  // a breath of filtered noise so the car's loop is not a bare buzz
  air.Set(2500.0, 0.7);
  std::vector<double> out(n);
  // Phases as exact integer tick counts (ticks / kRate cycles), so they wrap exactly.
  int sawTicks = 0, subTicks = 0, cycle = 0;
  for (int i = 0; i < 2 * n; ++i) {
    const int m = i < n ? i : i - n;
    const double sawPhase = sawTicks * kInvRate;
    const double subPhase = subTicks * kInvRate;
    const double a0 = amp[cycle];
    const double a = a0 + (amp[cycle + 1 == s.sawHz ? 0 : cycle + 1] - a0) * sawPhase;
    if ((sawTicks += s.sawHz) >= kRate) {
      sawTicks -= kRate;
      if (++cycle == s.sawHz) cycle = 0;
    }
    if ((subTicks += s.subHz) >= kRate) subTicks -= kRate;
    double x =
        a * Saw(sawPhase, sawDt) + s.subLevel * Square(subPhase, subDt) + s.noiseLevel * noise[m];
    x = SoftClip(1.2 * x);
    const double y = lp.Run(x).low + 0.02 * air.Run(noise[m]).low;
    if (i >= n) out[m] = y;
  }
  return out;
}

// ---- tonal voices ---------------------------------------------------------------------------

// Sine with a few harmonics: the beeps.
std::vector<double> Beep(double hz, double dur, double release, double decayTau) {
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Decay decay(decayTau);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    const double p = hz * t;
    const double tone = Sin(p) + 0.12 * Sin(2.0 * p) + 0.05 * Sin(3.0 * p);
    const double env = Rise(t, 0.003) * Fall(t, dur, release) * decay.Next();
    buf[i] = tone * env;
  }
  return buf;
}

struct Note {
  double start;  // s
  double dur;    // s, including the release
  double hz;
  double gain;
};

// Softened square (band-limited, low-passed, a slightly detuned twin for body, optionally the
// octave below) with a plucked envelope: the start jingle's arpeggio.
void AddSquareNote(std::vector<double>& buf, const Note& note, double decayTau,
                   double octaveBelow = 0.0) {
  const int first = Samples(note.start);
  const int n = std::min<int>(Samples(note.dur), static_cast<int>(buf.size()) - first);
  Phasor a, b, c;
  b.phase = 0.25;
  Svf lp;
  lp.Set(std::min(note.hz * 3.5, 9000.0), 0.7);
  Decay decay(decayTau);
  const double release = std::min(0.4 * note.dur, 0.8);
  double hz = note.hz;
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    if (i % kControlBlock == 0) hz = note.hz * (1.0 + 0.004 * Rise(t, 0.4) * Sin(5.5 * t));
    const double pa = a.Step(hz);
    const double pb = b.Step(hz * 1.003);
    double x = Square(pa, a.dt) + 0.5 * Square(pb, b.dt);
    if (octaveBelow > 0.0) {
      const double pc = c.Step(0.5 * hz);
      x += octaveBelow * Square(pc, c.dt);
    }
    const double env = Rise(t, 0.012) * (0.25 + 0.75 * decay.Next()) * Fall(t, note.dur, release);
    buf[first + i] += note.gain * env * lp.Run(x).low;
  }
}

// Brass-like: two detuned band-limited saws through a low-pass that opens with the attack
// ("blat") and settles; delayed vibrato; an optional pitch bend in cents over the note.
void AddBrassNote(std::vector<double>& buf, const Note& note, double brightness, double bendCents,
                  double vibDepth) {
  const int first = Samples(note.start);
  const int n = std::min<int>(Samples(note.dur), static_cast<int>(buf.size()) - first);
  Phasor a, b;
  b.phase = 0.37;
  Svf lp;
  Decay settle(0.15), blat(0.08);
  const double bendStep = std::exp2(bendCents / 1200.0 / n);
  double bend = 1.0;
  double hz = note.hz;
  for (int i = 0; i < n; ++i, bend *= bendStep) {
    const double t = i * kInvRate;
    const double bright = Rise(t, 0.03) * (0.6 + 0.4 * settle.Next());
    if (i % kControlBlock == 0) {
      lp.Set(note.hz * (1.2 + brightness * bright), 1.1);
      hz = note.hz * bend * (1.0 + vibDepth * Rise(t - 0.12, 0.2) * Sin(5.5 * t));
    }
    const double pa = a.Step(hz * 0.9983);
    const double pb = b.Step(hz * 1.0017);
    const double x = 0.5 * (Saw(pa, a.dt) + Saw(pb, b.dt));
    const double env = Rise(t, 0.018) * (0.8 + 0.2 * blat.Next()) * Fall(t, note.dur, 0.05);
    buf[first + i] += note.gain * env * lp.Run(x).low;
  }
}

// Bell-like ding: fundamental, soft harmonics and a quickly fading inharmonic shimmer.
void AddDing(std::vector<double>& buf, const Note& note, double decayTau) {
  const int first = Samples(note.start);
  const int n = std::min<int>(Samples(note.dur), static_cast<int>(buf.size()) - first);
  Decay decay(decayTau), second(0.08), shimmer(0.03);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    const double p = note.hz * t;
    const double tone = Sin(p) + 0.35 * second.Next() * Sin(2.0 * p) + 0.15 * Sin(3.0 * p) +
                        0.12 * shimmer.Next() * Sin(4.16 * p);
    const double env = Rise(t, 0.002) * decay.Next() * Fall(t, note.dur, 0.015);
    buf[first + i] += note.gain * env * tone;
  }
}

// ---- the clips ------------------------------------------------------------------------------

std::vector<double> StartJingle() {
  const double total = 3.5;
  std::vector<double> buf(Samples(total));
  const int notes[8] = {55, 60, 64, 67, 72, 76, 79, 84};  // G3 C4 E4 G4 C5 E5 G5 C6
  const double step = 0.26;
  for (int k = 0; k < 7; ++k) AddSquareNote(buf, {k * step, 0.55, Midi(notes[k]), 0.5}, 0.16);
  const double last = 7 * step;
  AddSquareNote(buf, {last, total - last, Midi(notes[7]), 0.55}, 0.55, 0.6);
  return buf;
}

std::vector<double> Boom() {
  const double dur = 0.8;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Rng rng(0xB00B5);
  Svf lp;
  Phasor thump;
  double brown = 0.0, dcIn = 0.0, dcOut = 0.0;
  const double dcPole = 1.0 - 2.0 * kPi * 20.0 / kRate;  // 20 Hz DC blocker
  Decay burstEnv(0.22), rumbleEnv(0.35), drop(0.04), bodyEnv(0.16);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    if (i % kControlBlock == 0) lp.Set(7000.0 * std::pow(120.0 / 7000.0, t / dur), 0.9);
    const double white = rng.Next();
    brown = 0.997 * brown + 0.03 * white;
    const double burst = lp.Run(white).low * burstEnv.Next();
    const double rumble = brown * rumbleEnv.Next();
    const double body = Sin(thump.Step(55.0 + 45.0 * drop.Next())) * bodyEnv.Next();
    // The noise carries it (a phone's speaker hardly plays the thump), so it leads the mix.
    const double mix = 2.2 * burst + 0.6 * rumble + 0.6 * body;
    dcOut = mix - dcIn + dcPole * dcOut;
    dcIn = mix;
    buf[i] = SoftClip(1.6 * dcOut) * Rise(t, 0.002) * Fall(t, dur, 0.25);
  }
  return buf;
}

std::vector<double> Impact() {
  const double dur = 0.15;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Rng rng(0x1A4AC7);
  Svf lp1, lp2;  // 24 dB/octave: the scuff stays dull
  lp1.Set(1000.0, 0.6);
  lp2.Set(1000.0, 0.6);
  Phasor low, knock;
  Decay drop(0.025), thudEnv(0.05), knockDrop(0.012), knockEnv(0.03), scuffEnv(0.015);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    // A falling low sine for weight, a body knock and a dull scuff that a phone can play; the
    // soft clip adds the overtones that carry the thud on a small speaker.
    const double thud = Sin(low.Step(55.0 + 110.0 * drop.Next())) * thudEnv.Next();
    const double body = Sin(knock.Step(210.0 + 90.0 * knockDrop.Next())) * knockEnv.Next();
    const double scuff = lp2.Run(lp1.Run(rng.Next()).low).low * scuffEnv.Next();
    const double x = 0.7 * thud + 0.7 * body + 2.0 * scuff;
    buf[i] = SoftClip(1.8 * x) * Rise(t, 0.0015) * Fall(t, dur, 0.04);
  }
  return buf;
}

std::vector<double> Brake() {
  const double dur = 0.35;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Rng rng(0xB4A4E);
  Svf squeal, squeal2, overtone, overtone2, hiss;  // band-passes in pairs: steeper skirts
  hiss.Set(4500.0, 0.6);
  Phasor tone;
  Decay glide(0.12);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    const double hz = (2450.0 + 450.0 * glide.Next()) * (1.0 + 0.012 * Sin(7.3 * t));
    if (i % kControlBlock == 0) {
      squeal.Set(hz, 16.0);
      squeal2.Set(hz, 16.0);
      overtone.Set(2.0 * hz, 12.0);
      overtone2.Set(2.0 * hz, 12.0);
    }
    const double white = rng.Next();
    const double p = tone.Step(hz);
    const double x = 12.0 * squeal2.Run(squeal.Run(white).band).band +
                     3.0 * overtone2.Run(overtone.Run(white).band).band +
                     0.3 * (Sin(p) + 0.2 * Sin(2.0 * p)) + 0.05 * hiss.Run(white).band;
    buf[i] = x * (0.85 + 0.15 * Sin(31.0 * t)) * Rise(t, 0.02) * Fall(t, dur, 0.12);
  }
  return buf;
}

std::vector<double> Petrol() {
  const double dur = 0.25;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Phasor ph;
  const double sweep = std::pow(1400.0 / 600.0, 1.0 / n);  // exponential 600 -> 1400 Hz
  double hz = 600.0;
  for (int i = 0; i < n; ++i, hz *= sweep) {
    const double t = i * kInvRate;
    const double p = ph.Step(hz);
    const double tone = Sin(p) + 0.3 * Sin(2.0 * p) + 0.12 * Sin(3.0 * p);
    buf[i] = tone * Rise(t, 0.005) * Fall(t, dur, 0.07);
  }
  return buf;
}

std::vector<double> PetrolLow() {
  const double seg = 0.15;
  const int n = Samples(4 * seg);
  std::vector<double> buf(n);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    const int k = std::min(3, static_cast<int>(t / seg));
    const double ts = t - k * seg;
    const double p = (k % 2 == 0 ? 660.0 : 440.0) * ts;
    // A softened square: odd harmonics with a gentle roll-off.
    const double tone = Sin(p) + 0.3 * Sin(3.0 * p) + 0.14 * Sin(5.0 * p) + 0.07 * Sin(7.0 * p);
    buf[i] = tone * Rise(ts, 0.004) * Fall(ts, seg, 0.015);
  }
  return buf;
}

std::vector<double> PassRound() {
  std::vector<double> buf(Samples(1.1));
  AddBrassNote(buf, {0.0, 0.13, Midi(72), 0.8}, 7.0, 0.0, 0.0);     // C5
  AddBrassNote(buf, {0.14, 0.13, Midi(76), 0.8}, 7.0, 0.0, 0.0);    // E5
  AddBrassNote(buf, {0.28, 0.82, Midi(79), 0.8}, 7.0, 0.0, 0.006);  // G5, held over a soft chord
  AddBrassNote(buf, {0.28, 0.82, Midi(72), 0.3}, 4.0, 0.0, 0.0);
  AddBrassNote(buf, {0.28, 0.82, Midi(76), 0.3}, 4.0, 0.0, 0.0);
  return buf;
}

std::vector<double> GameOver() {
  std::vector<double> buf(Samples(1.2));
  AddBrassNote(buf, {0.0, 0.28, Midi(67), 0.8}, 4.0, 0.0, 0.0);     // G4
  AddBrassNote(buf, {0.3, 0.28, Midi(63), 0.8}, 4.0, 0.0, 0.0);     // Eb4
  AddBrassNote(buf, {0.6, 0.6, Midi(60), 0.8}, 4.0, -60.0, 0.015);  // C4, sagging
  return buf;
}

std::vector<double> Click() {
  const double dur = 0.032;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Rng rng(0xC11C4);
  Svf hp;
  hp.Set(3000.0, 0.7);
  Decay tailEnv(0.007);
  for (int i = 0; i < n; ++i) {
    const double t = i * kInvRate;
    const double tick = (hp.Run(rng.Next()).high + Sin(3200.0 * t)) * Fall(t, 0.002, 0.0016);
    const double tail = (Sin(1650.0 * t) + 0.5 * Sin(620.0 * t)) * tailEnv.Next();
    buf[i] = (0.8 * tick + 0.6 * tail) * Rise(t, 0.0003) * Fall(t, dur, 0.01);
  }
  return buf;
}

std::vector<double> Superman() {
  const double dur = 1.2;
  const int n = Samples(dur);
  std::vector<double> buf(n);
  Rng rng(0x5E9E4);
  Svf air, whistle, body;
  const double sweep = std::pow(24.0, 1.0 / n);  // exponential 250 Hz -> 6 kHz
  double hz = 250.0;
  for (int i = 0; i < n; ++i, hz *= sweep) {
    const double t = i * kInvRate;
    const double x = t / dur;
    if (i % kControlBlock == 0) {
      air.Set(hz, 1.6);
      whistle.Set(1.5 * hz, 7.0);
      body.Set(0.5 * hz, 0.7);
    }
    const double white = rng.Next();
    const double y =
        air.Run(white).band + 0.5 * whistle.Run(white).band + 0.4 * body.Run(white).low;
    const double swell = x * x * (1.0 - x) * 6.75;  // peaks at two thirds of the way
    buf[i] = y * swell * Fall(t, dur, 0.1);
  }
  return buf;
}

std::vector<double> Coin() {
  std::vector<double> buf(Samples(0.4));
  AddDing(buf, {0.0, 0.085, Midi(83), 0.8}, 0.2);     // B5
  AddDing(buf, {0.075, 0.325, Midi(88), 1.0}, 0.12);  // E6
  return buf;
}

}  // namespace

std::string_view ClipName(Clip c) {
  switch (c) {
    case Clip::Engine: return "engine";
    case Clip::TruckEngine: return "truckEngine";
    case Clip::Count1: return "count1";
    case Clip::Count2: return "count2";
    case Clip::StartJingle: return "startJingle";
    case Clip::Boom: return "boom";
    case Clip::Impact: return "impact";
    case Clip::Brake: return "brake";
    case Clip::Petrol: return "petrol";
    case Clip::PetrolLow: return "petrolLow";
    case Clip::PassRound: return "passRound";
    case Clip::GameOver: return "gameOver";
    case Clip::Click: return "click";
    case Clip::Superman: return "superman";
    case Clip::Coin: return "coin";
  }
  return "";
}

Pcm Synthesize(Clip c) {
  switch (c) {
    case Clip::Engine:
      return Finish(EngineLoop({110, 55, 0.3, 0.0, 0.08, 900.0, 0xE4619E}), kEnginePeak, true);
    case Clip::TruckEngine:
      // 56/28 Hz rather than 55/27.5: the sub-octave must complete whole cycles in the 1 s loop.
      return Finish(EngineLoop({56, 28, 0.3, 0.1, 0.2, 900.0, 0x7A0C4}), kTruckPeak, true);
    case Clip::Count1: return Finish(Beep(880.0, 0.12, 0.04, 10.0), kEffectPeak, false);
    case Clip::Count2: return Finish(Beep(1320.0, 0.45, 0.12, 0.35), kEffectPeak, false);
    case Clip::StartJingle: return Finish(StartJingle(), kEffectPeak, false);
    case Clip::Boom: return Finish(Boom(), kEffectPeak, false);
    case Clip::Impact: return Finish(Impact(), kEffectPeak, false);
    case Clip::Brake: return Finish(Brake(), kEffectPeak, false);
    case Clip::Petrol: return Finish(Petrol(), kEffectPeak, false);
    case Clip::PetrolLow: return Finish(PetrolLow(), kAlarmPeak, false);
    case Clip::PassRound: return Finish(PassRound(), kEffectPeak, false);
    case Clip::GameOver: return Finish(GameOver(), kEffectPeak, false);
    case Clip::Click: return Finish(Click(), kEffectPeak, false);
    case Clip::Superman: return Finish(Superman(), kEffectPeak, false);
    case Clip::Coin: return Finish(Coin(), kEffectPeak, false);
  }
  return {};
}

}  // namespace scenes
