#pragma once
// Sound sources. Each source keeps its logical state (delay, playing, paused, stopped) on the
// engine's clock and drives OpenAL from it, so whether a sound is playing answers the same,
// and deterministically, with or without a sound device.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class AudioClip {
 public:
  AudioClip(std::string name, std::vector<int16_t> samples, int sampleRate);
  // A clip whose samples `make` gives when they are first needed (its length or its buffer), so
  // a scene can be built, and drawn, before its sounds are made.
  AudioClip(std::string name, int sampleRate, std::function<std::vector<int16_t>()> make);
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;
  const std::string& name() const { return name_; }
  double length() const;  // seconds
  unsigned buffer();      // OpenAL buffer, made on first use; 0 when silent

 private:
  void Make() const;
  std::string name_;
  mutable std::function<std::vector<int16_t>()> make_;
  mutable std::vector<int16_t> samples_;
  int rate_;
  mutable double length_ = 0;
  unsigned buffer_ = 0;
};
using AudioClipRef = std::shared_ptr<AudioClip>;

class AudioSource : public Component {
 public:
  explicit AudioSource(std::string name = "") : name(std::move(name)) {}
  ~AudioSource() override;

  std::string name;  // shows in the trace
  AudioClipRef clip;
  bool loop = false;
  float volume = 1;

  // Starts playing after `delay` seconds of real time (from the start).
  void Play(double delay = 0);
  void Pause();
  void Stop();
  // True from Play until the clip ends (never for a loop), is paused or stopped.
  bool isPlaying() const { return state_ == State::Scheduled || state_ == State::Playing; }
  float pitch() const { return pitch_; }
  void SetPitch(float p);

  // Engine side: advances the logical state by a frame of real time.
  void Tick(double realDt);

 private:
  enum class State { Stopped, Scheduled, Playing, Paused };
  void Begin();
  void EnsureSource();
  State state_ = State::Stopped;
  double delayLeft_ = 0;
  double cursor_ = 0;  // seconds into the clip
  float pitch_ = 1;
  unsigned source_ = 0;
};

namespace Audio {
// Opens the sound device; with none, the game runs silent and logs one warning. The device's
// output limiter is asked for, so that sounds that overlap are held under full scale instead of
// clipping (without it OpenAL Soft limits integer output only).
void Init(bool wantDevice);

// An offline device in place of the sound card: OpenAL mixes only when RenderLoopback asks, so
// the real mix can be measured. Same context settings as Init unless `limiter` is turned off.
struct LoopbackFormat {
  int sampleRate = 44100;
  int channels = 2;           // 1 or 2
  bool floatSamples = true;   // float in [-1, 1] (overs show above 1), else int16
  bool limiter = true;
};
// False (and silent) when this OpenAL has no loopback device or refuses the format.
bool InitLoopback(const LoopbackFormat& format);
// Mixes the next `frames` frames, interleaved, as float or int16 by the format; the loopback
// device only (does nothing otherwise).
void RenderLoopback(void* out, int frames);
void Shutdown();
bool Silent();
// Called when a source starts playing (after its delay) or stops sounding (pause, stop).
struct Listener {
  std::function<void(const AudioSource&)> onStart, onStop;
};
void SetListener(Listener l);
void NotifyStart(const AudioSource& s);
void NotifyStop(const AudioSource& s);
// Silences or resumes every source at device level (the app leaving the screen).
void SetDevicePaused(bool paused);
}  // namespace Audio

}  // namespace engine
