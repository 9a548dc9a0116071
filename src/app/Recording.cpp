/*
 * Stores a run as lines of JSON and reads it back for a replay. The first line names the format
 * and build, the second holds the header, then comes a line for a frame or an idle stretch, and
 * last an end line with the final frame's number. Recorder is used in the order Open, Start,
 * EndFrame or EndIdle, Finish, and writes out what has gathered in frame_. RecordingReader checks
 * the whole file on construction, rewinds and hands out records through Next. Writer and reader
 * share key names, so they have to change together.
 */
#include "app/Recording.h"

#include "ads/Host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "app/BuildVersion.h"
#include "engine/Files.h"
#include "engine/Log.h"

namespace app {

namespace fs = std::filesystem;
using engine::HttpOutcome;
using nlohmann::json;

// Written into the first line of a recording; the reader refuses a file whose text differs from
// it.
const char* BuildVersion() { return LB_BUILD_VERSION; }

namespace {

// A character's position is its six-bit value, A being 0 and / being 63. Encoding indexes this
// string and decoding searches it.
constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The first line is short; a file whose first bytes run on is not a recording.
constexpr std::size_t kMaxFirstLine = 4096;

// These names are part of the file format: OutcomeName writes them and RecordFrom looks them up.
// An outcome added to the enum needs an entry here, or it is recorded as "connection".
constexpr std::array<std::pair<HttpOutcome, std::string_view>, 4> kOutcomes = {{
    {HttpOutcome::Success, "success"},
    {HttpOutcome::ConnectionError, "connection"},
    {HttpOutcome::ProtocolError, "protocol"},
    {HttpOutcome::DataProcessingError, "data"},
}};

std::string OutcomeName(HttpOutcome o) {
  for (auto& [k, n] : kOutcomes)
    if (k == o) return std::string(n);
  return "connection";
}

// Reading: every field of its kind and range, or the line is damaged.
struct Bad {
  // Only the reason; RecordingReader's constructor catches it and puts the file and line in front.
  std::string why;
};

// The reference points into j, so j has to outlive it.
const json& Field(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) throw Bad{std::string("no ") + key};
  return *it;
}
// Whole numbers pass as well, so a dt written as 0 is read as 0.0.
double Num(const json& j, const char* key) {
  const json& v = Field(j, key);
  if (!v.is_number() || !std::isfinite(v.get<double>())) throw Bad{std::string(key) + " is not a number"};
  return v.get<double>();
}
// Both bounds are included. A number written with a fraction, even 2.0, is not a whole number
// here.
int64_t Int(const json& j, const char* key, int64_t lo, int64_t hi) {
  const json& v = Field(j, key);
  if (!v.is_number_integer()) throw Bad{std::string(key) + " is not a whole number"};
  const Bad outOfRange{std::string(key) + " is out of range"};
  // nlohmann keeps a value past the largest int64 as unsigned: compare it as one, never as int64.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // A negative hi is tested before the cast, which would turn it into a huge bound. A lo of zero
    // or less needs no test, as u cannot be below it.
    if (hi < 0 || u > static_cast<uint64_t>(hi) || (lo > 0 && u < static_cast<uint64_t>(lo))) throw outOfRange;
    return static_cast<int64_t>(u);
  }
  // Parsed text gets here only for negative numbers, so a -1 where lo is 0 is refused by the next
  // test.
  const int64_t n = v.get<int64_t>();
  if (n < lo || n > hi) throw outOfRange;
  return n;
}
bool Bool(const json& j, const char* key) {
  const json& v = Field(j, key);
  if (!v.is_boolean()) throw Bad{std::string(key) + " is not true or false"};
  return v.get<bool>();
}
std::string Str(const json& j, const char* key) {
  const json& v = Field(j, key);
  if (!v.is_string()) throw Bad{std::string(key) + " is not text"};
  return v.get<std::string>();
}
std::string Bytes(const json& j, const char* key) {
  auto b = FromBase64(Str(j, key));
  if (!b) throw Bad{std::string(key) + " is not base64"};
  return *b;
}
// A missing list reads as empty, because EndFrame leaves empty lists out. The empty one is static
// so that the returned reference stays valid.
const json& Array(const json& j, const char* key) {
  static const json kNone = json::array();
  auto it = j.find(key);
  if (it == j.end()) return kNone;
  if (!it->is_array()) throw Bad{std::string(key) + " is not a list"};
  return *it;
}
// A missing flag is false, as the writer leaves false ones out; one that is there still has to be
// a boolean.
bool Flag(const json& j, const char* key) { return j.contains(key) && Bool(j, key); }

// Values that are not set are written as null and not left out, since HeaderFrom treats a missing
// key as damage. The settings go in as base64, which keeps arbitrary bytes that JSON text could
// not.
json HeaderJson(const RecordingHeader& h) {
  return {{"seed", h.seed},
          {"width", h.width},
          {"height", h.height},
          {"scene", h.scene},
          {"settings", h.settingsFile ? json(Base64(*h.settingsFile)) : json(nullptr)},
          {"ads", ads::Host::ConfigJson(h.ads)},
          {"appDataUrl", h.appDataUrl},
          {"requests", h.requestsEnabled},
          {"traffic", h.traffic},
          {"fixedDt", h.fixedDt ? json(*h.fixedDt) : json(nullptr)},
          {"autopilot", h.autopilot},
          {"accelerometer", h.hasAccelerometer},
          {"controller", h.controllerConnected},
          {"touchScreen", h.hasTouchScreen},
          {"window", h.window}};
}

// Width, height and scene have the same limits as --size and --scene, so a recording cannot bring
// a value the command line would refuse.
RecordingHeader HeaderFrom(const json& j) {
  if (!j.is_object()) throw Bad{"not an object"};
  RecordingHeader h;
  h.seed = static_cast<uint32_t>(Int(j, "seed", 0, std::numeric_limits<uint32_t>::max()));
  h.width = static_cast<int>(Int(j, "width", 16, 8192));
  h.height = static_cast<int>(Int(j, "height", 16, 8192));
  h.scene = static_cast<int>(Int(j, "scene", 0, 1));
  // Null leaves settingsFile unset, meaning no file was there; an empty text means a file with
  // nothing in it.
  if (!Field(j, "settings").is_null()) h.settingsFile = Bytes(j, "settings");
  try {
    // Its runtime_error becomes a Bad, so the reader reports it as a damaged header with the
    // file's name.
    h.ads = ads::Host::ConfigFrom(Field(j, "ads"));
  } catch (const std::runtime_error& e) {
    throw Bad{e.what()};
  }
  h.appDataUrl = Str(j, "appDataUrl");
  h.requestsEnabled = Bool(j, "requests");
  h.traffic = Bool(j, "traffic");
  if (!Field(j, "fixedDt").is_null()) h.fixedDt = Num(j, "fixedDt");
  h.autopilot = Bool(j, "autopilot");
  h.hasAccelerometer = Bool(j, "accelerometer");
  h.controllerConnected = Bool(j, "controller");
  h.hasTouchScreen = Bool(j, "touchScreen");
  h.window = Bool(j, "window");
  return h;
}

enum class Record { Frame, Idle, End };

// The keys decide the kind: "end" is looked for first, then "idle", and anything else has to be a
// frame. Only an end record sets end, and only the other two fill f.
Record RecordFrom(const json& j, RecordedFrame& f, int64_t& end) {
  if (!j.is_object()) throw Bad{"not an object"};
  auto events = [&](const json& list) {
    for (const json& e : list) {
      auto ev = InputEventFromJson(e);
      if (!ev) throw Bad{"an input event of no known kind"};
      f.input.push_back(*ev);
    }
  };
  if (j.contains("end")) {
    end = Int(j, "end", 0, std::numeric_limits<int64_t>::max());
    return Record::End;
  }
  if (j.contains("idle")) {
    f.idle = true;
    events(Array(j, "idle"));
    return Record::Idle;
  }
  f.frame = Int(j, "f", 1, std::numeric_limits<int64_t>::max());
  f.dt = Num(j, "dt");
  if (f.dt < 0) throw Bad{"dt is negative"};
  events(Array(j, "in"));
  for (const json& h : Array(j, "http")) {
    if (!h.is_object()) throw Bad{"an http outcome is not an object"};
    engine::Http::Recorded r;
    r.n = static_cast<std::size_t>(Int(h, "n", 0, std::numeric_limits<int64_t>::max()));
    r.url = Str(h, "url");
    std::string k = Str(h, "k");
    // A name outside the table makes the line damaged; the replay is not given a default outcome
    // in its place.
    bool known = false;
    for (auto& [o, name] : kOutcomes)
      if (name == k) {
        r.outcome = o;
        known = true;
      }
    if (!known) throw Bad{"an http outcome of no known kind"};
    r.status = static_cast<long>(Int(h, "st", 0, 999));
    r.body = Bytes(h, "body");
    r.error = Str(h, "err");
    r.atOnce = Flag(h, "now");
    f.http.push_back(std::move(r));
  }
  for (const json& a : Array(j, "ad")) {
    // Parsed whole numbers from zero up are held as unsigned, so -1 and 1.5 are both refused here.
    if (!a.is_number_unsigned()) throw Bad{"an ad callback is not a number"};
    f.adRan.push_back(a.get<uint64_t>());
  }
  f.redraw = Flag(j, "redraw");
  f.pointerTaken = Flag(j, "taken");
  return Record::Frame;
}

// Cut is text that runs into the end of the file without a newline; End is the end with nothing
// before it. Long leaves the rest of the line unread, so reading cannot go on after it.
enum class Got { Line, Cut, Long, End };

// Records are shallow; a deeper line is damage, and is not built into memory.
json Parse(const std::string& line) {
  // The outermost bracket has depth 0, so depth 9, the tenth bracket inside another, is too deep.
  // From then on the callback returns false and the parser drops what it reads.
  int depth = 0;
  bool tooDeep = false;
  json j = json::parse(
      line,
      [&](int d, json::parse_event_t e, json&) {
        if (e == json::parse_event_t::object_start || e == json::parse_event_t::array_start) depth = d;
        if (depth > 8) tooDeep = true;
        return !tooDeep;
      },
      false);
  if (tooDeep) throw Bad{"nested too deep"};
  // Text that is not JSON does not throw: it comes back as a discarded value, which callers have
  // to test for.
  return j;
}

// One line without its newline, at most `cap` bytes.
Got ReadLine(std::istream& in, std::string& line, std::size_t cap) {
  line.clear();
  std::streambuf* sb = in.rdbuf();
  for (;;) {
    int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) return line.empty() ? Got::End : Got::Cut;
    if (c == '\n') return Got::Line;
    // Tested before the byte is added, and the newline is not counted: with a cap of 4096, a line
    // of exactly 4096 bytes is accepted and one more byte gives Long.
    if (line.size() >= cap) return Got::Long;
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

// Nothing is returned when the file cannot be opened or is not a regular file. An empty file gives
// an empty string, which the recording's header keeps apart from that.
std::optional<std::string> ReadSettingsFile(const std::filesystem::path& dir) {
  constexpr std::size_t kCap = 16u << 20;
  // Not blocking: a FIFO under the name must not hang the start (the store moves it aside).
  int fd = ::open((dir / "settings.json").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // Asked of the open descriptor and not of the path, so the answer is about the very file read
  // below.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Read as it comes: a buffer made at the cap's size would keep all of it for the run.
  std::string bytes;
  std::array<char, 64 * 1024> chunk;
  while (bytes.size() < kCap) {
    // The smaller of the two sizes keeps the last read from going past the cap.
    ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), kCap - bytes.size()));
    // A signal interrupted the read before it got any bytes; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Appending can leave the string with much more room than it uses.
  bytes.shrink_to_fit();
  return bytes;
}

std::string Base64(const std::string& bytes) {
  std::string out;
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char, as a byte above 127 could otherwise be sign-extended and spoil the
  // bits of its neighbours.
  auto u = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  // Three bytes become four groups of six bits, highest first: "Man" is 0x4D616E, whose groups 19,
  // 22, 5 and 46 give "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = u(i) << 16 | u(i + 1) << 8 | u(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kB64[(v >> s) & 63];
  }
  // One byte left over fills two characters, the second with four zero bits: "M" gives "TQ==". Two
  // bytes left fill three, so "Ma" gives "TWE=".
  if (i + 1 == bytes.size()) {
    uint32_t v = u(i) << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = u(i) << 16 | u(i + 1) << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// The inverse of Base64, with no allowance for line breaks or missing padding. Empty text is valid
// and gives an empty string.
std::optional<std::string> FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      auto at = kB64.find(c);
      // Padding only at the very end, at most two.
      if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        // Padding adds six zero bits, so v has 24 bits in every group and the shifts below stay
        // the same.
        ++pad;
        at = 0;
      } else if (at == std::string_view::npos || pad) {
        return std::nullopt;
      }
      v = v << 6 | static_cast<uint32_t>(at);
    }
    out += static_cast<char>(v >> 16);
    // One padding sign drops the last byte and two drop the last two: "TQ==" gives 0x4D0000, of
    // which only the first byte, "M", is kept.
    if (pad < 2) out += static_cast<char>((v >> 8) & 255);
    if (pad < 1) out += static_cast<char>(v & 255);
  }
  return out;
}

// Writing.

Recorder::~Recorder() { Close(); }

// Also gives up the lock taken in Open. The -1 means that nothing is being recorded, which Write
// and Finish test, so a second call does nothing.
void Recorder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// An empty finalName means the file already has its lasting name; otherwise Finish renames it. On
// false, failure_ holds the reason and nothing is open.
bool Recorder::Open(const fs::path& file, const fs::path& finalName) {
  Close();
  file_ = file;
  finalName_ = finalName;
  failure_.clear();
  // Not truncated before the lock is ours: the file may be another run's recording in progress.
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    failure_ = std::strerror(errno);
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // A filesystem without locks records as before; only a lock held by another run refuses.
    if (errno == EWOULDBLOCK) {
      failure_ = "another run is recording into it";
      Close();
      return false;
    }
  }
  struct stat st {};
  // An older recording is emptied here, or its tail would remain behind a shorter new one. Pipes
  // and devices cannot be truncated, so they are left out of this.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
    failure_ = std::strerror(errno);
    Close();
    return false;
  }
  return true;
}

// Closing turns later writes into no-ops, so the message appears once and the run carries on.
void Recorder::Fail() {
  std::fprintf(stderr, "laneblaze: cannot write the recording '%s'; the run goes on without it\n",
               engine::ValidUtf8(file_.string()).c_str());
  Close();
  // Our own file under a name of its own is of no use to anyone half written.
  std::error_code ec;
  if (!finalName_.empty()) fs::remove(file_, ec);
}

void Recorder::Write(const json& line) {
  if (fd_ < 0) return;
  // One write a line, straight to the file: a crash loses at most the line being written.
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  // dump escapes newlines inside strings, so this is the only one in the record and the reader can
  // split on it.
  text += '\n';
  if (!engine::WriteFully(fd_, text.data(), text.size())) Fail();
}

// Has to come right after Open, as the reader expects these two lines before the first record.
void Recorder::Start(const RecordingHeader& h) {
  Write({{"laneblaze", "recording"}, {"format", kRecordingFormat}, {"build", BuildVersion()}});
  Write(HeaderJson(h));
}

namespace {
json EventsJson(const std::vector<InputEvent>& events) {
  json list = json::array();
  for (const InputEvent& e : events) list.push_back(ToJson(e));
  return list;
}
}  // namespace

void Recorder::EndFrame(int64_t frame, double dt) {
  // A quiet frame is just this, for example {"dt":0.016,"f":12}. The number is written with enough
  // digits to read back as the same double.
  json j = {{"f", frame}, {"dt", dt}};
  if (!frame_.input.empty()) j["in"] = EventsJson(frame_.input);
  if (!frame_.http.empty()) {
    json list = json::array();
    for (const auto& r : frame_.http) {
      json h = {{"n", r.n},          {"url", r.url},   {"k", OutcomeName(r.outcome)},
                {"st", r.status},    {"body", Base64(r.body)}, {"err", r.error}};
      if (r.atOnce) h["now"] = true;
      list.push_back(std::move(h));
    }
    j["http"] = std::move(list);
  }
  if (!frame_.adRan.empty()) j["ad"] = frame_.adRan;
  if (frame_.redraw) j["redraw"] = true;
  if (frame_.pointerTaken) j["taken"] = true;
  Write(j);
  // Emptied for the next frame, which would otherwise record these events a second time.
  frame_ = {};
  frames_ = frame;
}

// Writes a record if there are events, or if input is true even though the list is empty;
// otherwise the file does not grow.
void Recorder::EndIdle(bool input) {
  if (input || !frame_.input.empty()) Write({{"idle", EventsJson(frame_.input)}});
  frame_.input.clear();  // what else came in waits for the next frame, as it does in the game
}

void Recorder::Finish() {
  if (fd_ < 0) return;
  Write({{"end", frames_}});
  // Writing the end line may itself have failed, and Fail has then closed the file and perhaps
  // removed it, so there is nothing to rename.
  if (fd_ < 0) return;
  if (!finalName_.empty()) {
    std::error_code ec;
    // Done before Close, while the lock is held, so another run cannot empty the file under its
    // old name first. An earlier file called finalName_ is replaced.
    fs::rename(file_, finalName_, ec);
    if (ec)
      std::fprintf(stderr, "laneblaze: cannot keep the recording as '%s': %s\n",
                   engine::ValidUtf8(finalName_.string()).c_str(), ec.message().c_str());
  }
  Close();
}

// Reading.

RecordingReader::RecordingReader(const fs::path& file) : file_(file) {
  const std::string name = "'" + file.string() + "'";
  std::error_code ec;
  // Opening a folder as a stream can succeed and fail only on reading, so it is told apart here.
  if (fs::is_directory(file, ec)) throw RecordingError{"cannot read recording " + name + ": it is a folder"};
  in_.open(file, std::ios::binary);
  if (!in_) throw RecordingError{"cannot read recording " + name};

  std::string line;
  json first;
  // If the line is missing, too long or not JSON, first is not an object and the next test rejects
  // the file.
  if (ReadLine(in_, line, kMaxFirstLine) == Got::Line) try {
      first = Parse(line);
    } catch (const Bad&) {
    }
  if (!first.is_object() || first.value("laneblaze", json()) != "recording")
    throw RecordingError{name + " is not a LaneBlaze recording"};
  // A missing key reads as null, which differs from the expected value and shows as null in the
  // message.
  if (first.value("format", json()) != kRecordingFormat)
    throw RecordingError{name + " is a recording of another format (" + first.value("format", json()).dump() +
                         "; this build reads " + std::to_string(kRecordingFormat) + ")"};
  if (first.value("build", json()) != BuildVersion())
    throw RecordingError{name + " was recorded by LaneBlaze " + first.value("build", json()).dump() +
                         "; this is " + BuildVersion() + ", and a replay needs the build that made it"};

  Got got = ReadLine(in_, line, kMaxRecordingLine);
  if (got != Got::Line) throw RecordingError{"the recording " + name + " ends before its first frame"};
  try {
    header_ = HeaderFrom(Parse(line));
  } catch (const Bad& b) {
    throw RecordingError{"the recording " + name + " has a damaged header: " + b.why};
  }

  // Every record is checked before anything runs, so a replay never stops half way.
  int64_t lineNo = 2;
  bool ended = false;
  for (;;) {
    got = ReadLine(in_, line, kMaxRecordingLine);
    ++lineNo;
    if (got == Got::End) break;
    if (got == Got::Cut) break;  // a crash cut the last line: it is left out
    const std::string where = "line " + std::to_string(lineNo) + " of the recording " + name;
    if (got == Got::Long) throw RecordingError{where + " is longer than any frame could be"};
    // Only an unfinished line may follow the end record, as Cut has already left the loop.
    if (ended) throw RecordingError{where + " comes after its end"};
    RecordedFrame f;
    int64_t end = 0;
    try {
      json j = Parse(line);
      if (j.is_discarded()) throw Bad{"not JSON"};
      Record r = RecordFrom(j, f, end);
      if (r == Record::End) {
        // The end line repeats the last frame's number: after frame 300 it has to be {"end":300}.
        if (end != lastFrame_) throw Bad{"the end does not match the frames"};
        ended = true;
        continue;
      }
      if (r == Record::Frame) {
        // Numbers have to rise by one, so a lost, doubled or swapped frame line is noticed.
        if (f.frame != lastFrame_ + 1) throw Bad{"frame " + std::to_string(f.frame) + " out of order"};
        lastFrame_ = f.frame;
        ++frames_;
      }
    } catch (const Bad& b) {
      throw RecordingError{where + " is damaged: " + b.why};
    }
    // Counts frames and idle stretches but not the end line, which went round by continue. Next
    // hands out exactly this many.
    ++records_;
  }
  // Without an end line the recording stopped early; the whole records before that point are still
  // replayed.
  cut_ = !ended;

  in_.clear();
  in_.seekg(0);
  // Steps over the first line and the header, so Next starts at the first record.
  for (int i = 0; i < 2; ++i) ReadLine(in_, line, kMaxRecordingLine);
}

// Reads and parses the line again, so a long recording is not held in memory as frames.
std::optional<RecordedFrame> RecordingReader::Next() {
  // Stopping at the checked count keeps the end line or a cut last line from being read as a
  // record.
  if (read_ >= records_) return std::nullopt;
  std::string line;
  if (ReadLine(in_, line, kMaxRecordingLine) != Got::Line) return std::nullopt;
  RecordedFrame f;
  int64_t end = 0;
  try {
    if (RecordFrom(Parse(line), f, end) == Record::End) return std::nullopt;
  } catch (const Bad&) {
    return std::nullopt;  // the file changed under us since it was checked
  }
  ++read_;
  return f;
}

}  // namespace app
