/*
 * Plays sounds through OpenAL while tracking playback state separately, so the game behaves the
 * same without a sound device. One device and context live in shared variables, opened by Init or
 * InitLoopback, and the silent flag guards the calls on buffers, sources and the listener. A clip
 * makes its samples and buffer on demand. A source moves from Play through an optional delay to
 * Begin, and Tick must run every frame to count that delay down and notice the clip's end.
 */
#include "engine/Audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <vector>

#include "engine/Log.h"

namespace engine {

namespace {
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
bool silent = true;
bool devicePaused = false;
Audio::Listener listener;
LPALCRENDERSAMPLESSOFT renderSamples = nullptr;  // set while a loopback device is open

// The limiter is what keeps a pile of overlapping sounds from clipping: OpenAL Soft turns it on
// by itself only for integer output, and a desktop device may well mix to float.
std::vector<ALCint> ContextAttributes(ALCdevice* dev, bool limiter, std::vector<ALCint> attrs = {}) {
  if (alcIsExtensionPresent(dev, "ALC_SOFT_output_limiter")) {
    attrs.push_back(ALC_OUTPUT_LIMITER_SOFT);
    attrs.push_back(limiter ? ALC_TRUE : ALC_FALSE);
  }
  // OpenAL reads attributes as key and value pairs up to a zero, so this must come last.
  attrs.push_back(0);
  return attrs;
}

// Takes ownership of dev: on failure it is closed here, and callers must not close it again. A
// null dev skips context creation and falls into the same failure path.
bool MakeContext(ALCdevice* dev, const std::vector<ALCint>& attrs) {
  device = dev;
  if (device) context = alcCreateContext(device, attrs.data());
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
    return false;
  }
  silent = false;
  return true;
}
}  // namespace

namespace Audio {

void Init(bool wantDevice) {
  Shutdown();
  if (!wantDevice) return;
  ALCdevice* dev = alcOpenDevice(nullptr);
  if (!MakeContext(dev, dev ? ContextAttributes(dev, true) : std::vector<ALCint>{0}))
    Log::Warn("no sound device: the game runs silent");
}

bool InitLoopback(const LoopbackFormat& format) {
  Shutdown();
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
      alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !supported || !render) return false;
  const ALCint channels = format.channels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT;
  const ALCint type = format.floatSamples ? ALC_FLOAT_SOFT : ALC_SHORT_SOFT;
  ALCdevice* dev = open(nullptr);
  if (!dev) return false;
  // MakeContext does not own the device yet, so a refused format has to close it here.
  if (!supported(dev, format.sampleRate, channels, type)) {
    alcCloseDevice(dev);
    return false;
  }
  auto attrs = ContextAttributes(dev, format.limiter,
                                 {ALC_FREQUENCY, format.sampleRate, ALC_FORMAT_CHANNELS_SOFT, channels,
                                  ALC_FORMAT_TYPE_SOFT, type});
  if (!MakeContext(dev, attrs)) return false;
  // Set only once the context exists. Init leaves it null, so RenderLoopback does nothing on a
  // real sound device.
  renderSamples = render;
  return true;
}

void RenderLoopback(void* out, int frames) {
  if (renderSamples && device && frames > 0) renderSamples(device, out, frames);
}

void Shutdown() {
  if (context) {
    // A context must not be current when destroyed, and it must be gone before its device closes.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  if (device) alcCloseDevice(device);
  context = nullptr;
  device = nullptr;
  renderSamples = nullptr;
  silent = true;
  devicePaused = false;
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
  // A new context starts at full gain and Shutdown clears the flag, so the two agree without a
  // call here.
  if (silent || paused == devicePaused) return;
  devicePaused = paused;
  // OpenAL Soft's device pause is an extension; muting the listener is enough and portable.
  alListenerf(AL_GAIN, paused ? 0.0f : 1.0f);
}

}  // namespace Audio

// Length is samples over rate: 22050 samples at 44100 last 0.5 seconds. A zero or negative rate
// becomes 44100, which also keeps the division valid.
AudioClip::AudioClip(std::string name, std::vector<int16_t> samples, int sampleRate)
    : name_(std::move(name)), samples_(std::move(samples)), rate_(sampleRate > 0 ? sampleRate : 44100) {
  length_ = static_cast<double>(samples_.size()) / rate_;
}

AudioClip::AudioClip(std::string name, int sampleRate, std::function<std::vector<int16_t>()> make)
    : name_(std::move(name)), make_(std::move(make)), rate_(sampleRate > 0 ? sampleRate : 44100) {}

// Runs the maker at most once, since clearing it turns later calls into no-ops and frees whatever
// it captured. It is const so that length() can trigger it, hence the mutable fields.
void AudioClip::Make() const {
  if (!make_) return;
  samples_ = make_();
  make_ = nullptr;
  length_ = static_cast<double>(samples_.size()) / rate_;
}

double AudioClip::length() const {
  Make();
  return length_;
}

AudioClip::~AudioClip() {
  if (buffer_ && !silent) alDeleteBuffers(1, &buffer_);
}

unsigned AudioClip::buffer() {
  if (silent) return 0;
  Make();
  if (!buffer_ && !samples_.empty()) {
    alGenBuffers(1, &buffer_);
    // The size is in bytes, two per 16-bit sample: 1000 samples give 2000.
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
  // With a delay, Begin comes only later, so the old sound would otherwise be heard on through the
  // wait.
  if (wasSounding && source_ && !silent) alSourceStop(source_);
  cursor_ = 0;
  if (delay > 0) {
    state_ = State::Scheduled;
    delayLeft_ = delay;
    return;
  }
  Begin();
}

// Reached straight from Play or from Tick when the delay runs out. Loop, pitch and volume are
// applied here, so values set before the start take effect. The listener is told even when silent.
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
  // Read before the state is overwritten. A paused source has already reported its stop, so it
  // does not report a second one.
  bool sounding = state_ == State::Playing;
  state_ = State::Stopped;
  cursor_ = 0;
  if (source_ && !silent) alSourceStop(source_);
  if (sounding) Audio::NotifyStop(*this);
}

void AudioSource::Tick(double realDt) {
  if (state_ == State::Scheduled) {
    // With a 0.1 second delay and 0.04 second frames, 0.06, 0.02 and then -0.02 remain, so the
    // third tick starts the sound. The overshoot is not carried into the clip.
    delayLeft_ -= realDt;
    if (delayLeft_ <= 1e-6) Begin();
    return;
  }
  if (state_ != State::Playing || loop || !clip) return;
  // Pitch scales progress: at pitch 2 a one-second clip ends after half a second of real time.
  cursor_ += realDt * pitch_;
  if (cursor_ >= clip->length() - 1e-6) {
    // A clip that runs out changes state without calling NotifyStop, unlike Pause and Stop.
    state_ = State::Stopped;
    cursor_ = 0;
  }
}

}  // namespace engine
