#pragma once
// A run's recording: what it started from, then each frame's time step and everything from
// outside that reached the game in it, so a headless replay can play the run again frame for
// frame.
//
// JSON lines. The first line names the format and the build:
//   {"laneblaze":"recording","format":1,"build":"1.0 (commit 0123abcd4567)"}
// the second what the run started from (seed, size, settings file, ads, app data, devices), then
// one line per frame, written and flushed as the run goes:
//   {"f":N,"dt":S,"in":[input events],"http":[outcomes],"ad":[posted callbacks run],
//    "redraw":true,"taken":true}
// ("redraw": the window lost its picture; "taken": a script took this frame's pointer change
// from the autopilot), an {"idle":[input events]} line for a window pass in the background that
// ran no frame, and {"end":N} when the run ended cleanly. Bodies and the settings file are base64.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/Host.h"
#include "app/InputEvent.h"
#include "app/UsageError.h"
#include "engine/Http.h"

namespace app {

constexpr int kRecordingFormat = 1;
// A line longer than this is damage, not a frame: it would take the memory of a whole run.
constexpr std::size_t kMaxRecordingLine = 64u << 20;

// The project's version and the commit it was configured from.
const char* BuildVersion();

std::string Base64(const std::string& bytes);
// None for text that is not base64.
std::optional<std::string> FromBase64(const std::string& text);

// The bytes of the settings file in `dir` as a run starts (at most 16 MiB); none when there is
// none. They stay in the header all run, so they hold no more memory than the file's size.
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& dir);

struct RecordingHeader {
  uint32_t seed = 1;
  int width = 720, height = 1280;
  int scene = 0;
  std::optional<std::string> settingsFile;  // its bytes; none when there was none
  ads::Host::Config ads;
  std::string appDataUrl;
  bool requestsEnabled = false;
  bool traffic = true;
  std::optional<double> fixedDt;
  bool autopilot = false;
  bool hasAccelerometer = false, controllerConnected = false, hasTouchScreen = false;
  bool window = false;
};

struct RecordedFrame {
  bool idle = false;  // a pass that ran no frame
  int64_t frame = 0;
  double dt = 0;
  std::vector<InputEvent> input;
  std::vector<engine::Http::Recorded> http;
  std::vector<uint64_t> adRan;  // posted SDK callbacks by their number, in the order they ran
  bool redraw = false;
  bool pointerTaken = false;
};

// Writes one recording to a file as the run goes. A file that cannot be written costs a warning
// line and the recording, never the run. The file is locked (flock) while it is written, so two
// runs never write into one file; what a crash cut short stays as it was written.
class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Writes into `file`; when `finalName` is given the file is renamed to it once the run ends
  // cleanly. Returns false when the file cannot be opened or another run is recording into it,
  // leaving the file as it was; failure() says why, and the caller says so.
  bool Open(const std::filesystem::path& file, const std::filesystem::path& finalName = {});
  bool open() const { return fd_ >= 0; }
  const std::string& failure() const { return failure_; }
  void Start(const RecordingHeader& h);

  void Input(const InputEvent& e) { frame_.input.push_back(e); }
  void Http(const engine::Http::Recorded& r) { frame_.http.push_back(r); }
  void AdRan(uint64_t n) { frame_.adRan.push_back(n); }
  void Redraw() { frame_.redraw = true; }
  void PointerTaken() { frame_.pointerTaken = true; }

  void EndFrame(int64_t frame, double dt);
  // A pass without a frame; written only when `input` is true: what it delivered, or input of an
  // earlier pass that it cleared.
  void EndIdle(bool input);
  // The end marker, and the rename.
  void Finish();

 private:
  void Write(const nlohmann::json& line);
  void Fail();
  void Close();

  std::filesystem::path file_, finalName_;
  int fd_ = -1;  // holds the lock
  std::string failure_;
  RecordedFrame frame_;
  int64_t frames_ = 0;
};

using RecordingError = UsageError;

// Reads a recording. The constructor checks the whole file, a line at a time, before anything
// runs: a file that is not a recording, one from another build or format, or one with a damaged
// line before its last is a RecordingError. A last line cut short (a crash) is left out.
class RecordingReader {
 public:
  explicit RecordingReader(const std::filesystem::path& file);

  const RecordingHeader& header() const { return header_; }
  int64_t frames() const { return frames_; }
  // The file ends without its end marker: the run was cut.
  bool cut() const { return cut_; }

  // The next frame or idle pass; none after the last whole one.
  std::optional<RecordedFrame> Next();

 private:
  std::filesystem::path file_;
  std::ifstream in_;
  RecordingHeader header_;
  int64_t frames_ = 0;
  int64_t records_ = 0, read_ = 0;  // whole records, and how many Next has given
  int64_t lastFrame_ = 0;
  bool cut_ = false;
};

}  // namespace app
