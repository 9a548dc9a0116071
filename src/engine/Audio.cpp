#include "engine/Audio.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "engine/Log.h"

namespace engine {

namespace {
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
bool silent = true;
bool devicePaused = false;
Audio::Listener listener;
}  // namespace

namespace Audio {

void Init(bool wantDevice) {
  Shutdown();
  if (!wantDevice) return;
  device = alcOpenDevice(nullptr);
  if (device) context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    Log::Warn("no sound device: the game runs silent");
    return;
  }
  silent = false;
}

void Shutdown() {
  if (context) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  if (device) alcCloseDevice(device);
  context = nullptr;
  device = nullptr;
  silent = true;
}

bool Silent() { return silent; }
void SetListener(Listener l) { listener = std::move(l); }
void NotifyStart(const AudioSource& s) {
  if (listener.onStart) listener.onStart(s);
}
void NotifyStop(const AudioSource& s) {
  if (listener.onStop) listener.onStop(s);
}

void SetDevicePaused(bool paused) {
  if (silent || paused == devicePaused) return;
  devicePaused = paused;
  // OpenAL Soft's device pause is an extension; muting the listener is enough and portable.
  alListenerf(AL_GAIN, paused ? 0.0f : 1.0f);
}

}  // namespace Audio

AudioClip::AudioClip(std::string name, std::vector<int16_t> samples, int sampleRate)
    : name_(std::move(name)), samples_(std::move(samples)), rate_(sampleRate > 0 ? sampleRate : 44100) {
  length_ = static_cast<double>(samples_.size()) / rate_;
}

AudioClip::~AudioClip() {
  if (buffer_ && !silent) alDeleteBuffers(1, &buffer_);
}

unsigned AudioClip::buffer() {
  if (silent) return 0;
  if (!buffer_ && !samples_.empty()) {
    alGenBuffers(1, &buffer_);
    alBufferData(buffer_, AL_FORMAT_MONO16, samples_.data(), static_cast<ALsizei>(samples_.size() * 2), rate_);
  }
  return buffer_;
}

AudioSource::~AudioSource() {
  // A sound that goes with its object stops being heard, and says so.
  if (state_ == State::Playing) Audio::NotifyStop(*this);
  if (source_ && !silent) {
    alSourceStop(source_);
    alDeleteSources(1, &source_);
  }
}

void AudioSource::EnsureSource() {
  if (silent || source_ || !clip) return;
  alGenSources(1, &source_);
  alSourcei(source_, AL_BUFFER, static_cast<ALint>(clip->buffer()));
}

void AudioSource::SetPitch(float p) {
  pitch_ = p;
  if (source_ && !silent) alSourcef(source_, AL_PITCH, p);
}

void AudioSource::Play(double delay) {
  if (!clip) return;
  bool wasSounding = state_ == State::Playing;
  if (wasSounding && source_ && !silent) alSourceStop(source_);
  cursor_ = 0;
  if (delay > 0) {
    state_ = State::Scheduled;
    delayLeft_ = delay;
    return;
  }
  Begin();
}

void AudioSource::Begin() {
  state_ = State::Playing;
  cursor_ = 0;
  EnsureSource();
  if (source_ && !silent) {
    alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source_, AL_PITCH, pitch_);
    alSourcef(source_, AL_GAIN, volume);
    alSourceRewind(source_);
    alSourcePlay(source_);
  }
  Audio::NotifyStart(*this);
}

void AudioSource::Pause() {
  if (state_ == State::Playing) {
    state_ = State::Paused;
    if (source_ && !silent) alSourcePause(source_);
    Audio::NotifyStop(*this);
  } else if (state_ == State::Scheduled) {
    // A pause before the sound began: nothing was heard, so nothing resumes.
    state_ = State::Stopped;
  }
}

void AudioSource::Stop() {
  bool sounding = state_ == State::Playing;
  state_ = State::Stopped;
  cursor_ = 0;
  if (source_ && !silent) alSourceStop(source_);
  if (sounding) Audio::NotifyStop(*this);
}

void AudioSource::Tick(double realDt) {
  if (state_ == State::Scheduled) {
    delayLeft_ -= realDt;
    if (delayLeft_ <= 1e-6) Begin();
    return;
  }
  if (state_ != State::Playing || loop || !clip) return;
  cursor_ += realDt * pitch_;
  if (cursor_ >= clip->length() - 1e-6) {
    state_ = State::Stopped;
    cursor_ = 0;
  }
}

}  // namespace engine
