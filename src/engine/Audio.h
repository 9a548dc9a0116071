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
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;
  const std::string& name() const { return name_; }
  double length() const { return length_; }  // seconds
  unsigned buffer();                          // OpenAL buffer, made on first use; 0 when silent

 private:
  std::string name_;
  std::vector<int16_t> samples_;
  int rate_;
  double length_;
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
// Opens the sound device; with none, the game runs silent and logs one warning.
void Init(bool wantDevice);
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
