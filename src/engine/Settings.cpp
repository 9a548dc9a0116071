#include "engine/Settings.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Files.h"
#include "engine/Log.h"

namespace engine {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileBytes = 1024 * 1024;
// nlohmann has no depth limit of its own; a hostile file must not exhaust memory or the stack.
constexpr std::size_t kMaxDepth = 64;
constexpr int kMaxCorruptCopies = 9999;
constexpr std::string_view kFileName = "settings.json";
constexpr std::string_view kTempSep = ".tmp-";

std::string ErrnoText() { return std::strerror(errno); }

// Builds the document like nlohmann's own DOM parser, but stops at kMaxDepth.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(json& root) : root_(root) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(json::number_integer_t v) { return Put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return Put(v); }
  bool string(json::string_t& v) { return Put(std::move(v)); }
  bool binary(json::binary_t& v) { return Put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& Error() const { return error_; }

 private:
  // Only the innermost open container ever grows, so the pointers in open_ stay valid.
  json* Insert(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool Put(json v) {
    Insert(std::move(v));
    return true;
  }
  bool Open(json container) {
    if (open_.size() >= kMaxDepth) {
      error_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    open_.push_back(Insert(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;
  std::string key_;
  std::string error_;
};

constexpr int kReadRetries = 3;
constexpr auto kReadRetryGap = std::chrono::milliseconds(50);

// Damaged: the file itself is bad, and is moved aside. Passing: the system could not serve the
// read just now (a signal, no descriptors or memory left, a flaky card), so the file may be fine.
enum class ReadResult { Ok, Missing, Damaged, Passing };

ReadResult FailedWith(int err) {
  switch (err) {
    case EINTR:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EIO: return ReadResult::Passing;
    default: return ReadResult::Damaged;
  }
}

using FailCheck = std::function<bool(Settings::Call)>;

ReadResult ReadCapped(const std::filesystem::path& path, const FailCheck& fails, std::string& out,
                      std::string& why) {
  // O_NONBLOCK: a FIFO planted under our name must not hang the game at startup.
  int fd = fails(Settings::Call::OpenToRead)
               ? -1
               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    // ENOTDIR: the folder is not there yet either; Save reports it if it cannot be made.
    if (err == ENOENT || err == ENOTDIR) return ReadResult::Missing;
    why = "cannot be opened: " + ErrnoText();
    return FailedWith(err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    why = "cannot be examined: " + ErrnoText();
    ::close(fd);
    return FailedWith(err);
  }
  if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
    ::close(fd);
    return ReadResult::Damaged;
  }
  out.clear();
  char buf[16384];
  for (;;) {
    ssize_t n = fails(Settings::Call::Read) ? -1 : ::read(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      why = "cannot be read: " + ErrnoText();
      ::close(fd);
      return FailedWith(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxFileBytes) {
      why = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
      ::close(fd);
      return ReadResult::Damaged;
    }
  }
  ::close(fd);
  return ReadResult::Ok;
}

// Makes a rename or a new entry in dir survive a power cut.
bool SyncDir(const std::filesystem::path& dir, std::string& why) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open folder " + dir.string() + ": " + ErrnoText();
    return false;
  }
  // EINVAL: this filesystem cannot sync folders; there is nothing more we can do.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  if (!ok) why = "cannot sync folder " + dir.string() + ": " + ErrnoText();
  ::close(fd);
  return ok;
}

std::optional<int> AsInt(const json& v) {
  constexpr auto kMin = std::numeric_limits<int>::min();
  constexpr auto kMax = std::numeric_limits<int>::max();
  // Not get<int>(): it would turn true into 1 and 2.5 into 2.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(kMax)) return static_cast<int>(u);
  } else if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    if (s >= kMin && s <= kMax) return static_cast<int>(s);
  }
  return std::nullopt;
}

const char* KindName(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return AsInt(v) ? "an integer" : "an integer outside 32 bits";
    case json::value_t::number_float: return "a non-integer number";
    default: return "an unknown value";
  }
}

void WarnWrongKind(const std::string& key, const json& v, const char* wanted) {
  Log::Warn("Settings: \"" + key + "\" holds " + KindName(v) + ", not " + wanted + "; ignoring it");
}

}  // namespace

Settings::Settings(std::filesystem::path dir, FailHook failHook)
    : dir_(std::move(dir)),
      path_(dir_ / kFileName),
      failHook_(std::move(failHook)),
      values_(json::object()) {
  Load();
}

bool Settings::Fails(Call call) const {
  if (!failHook_) return false;
  int err = failHook_(call);
  if (err == 0) return false;
  errno = err;
  return true;
}

void Settings::Load() {
  std::string text;
  std::string why;
  ReadResult result = ReadResult::Passing;
  for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kReadRetryGap);
    result = ReadCapped(path_, [this](Call c) { return Fails(c); }, text, why);
    if (result != ReadResult::Passing) break;
  }
  switch (result) {
    case ReadResult::Missing: return;
    case ReadResult::Damaged: MoveAside(why); return;
    case ReadResult::Passing:
      // The file may hold the player's progress: never write over what we could not read.
      savesRefused_ = true;
      Log::Error("Settings: " + path_.string() + " " + why + " (tried " +
                 std::to_string(kReadRetries + 1) +
                 " times); running on defaults and saving nothing this run");
      return;
    case ReadResult::Ok: break;
  }
  json parsed;
  bool ok = false;
  try {
    DepthLimitedBuilder builder(parsed);
    ok = json::sax_parse(text, &builder);
    if (!ok) why = "cannot be parsed: " + builder.Error();
  } catch (const std::exception& e) {
    why = std::string("cannot be parsed: ") + e.what();
  }
  if (ok && !parsed.is_object()) {
    ok = false;
    why = std::string("holds ") + KindName(parsed) + ", not an object";
  }
  if (!ok) {
    MoveAside(why);
    return;
  }
  values_ = std::move(parsed);
}

void Settings::MoveAside(const std::string& reason) {
  for (int n = 1; n <= kMaxCorruptCopies; ++n) {
    std::filesystem::path aside = path_;
    aside += ".corrupt-" + std::to_string(n);
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0 || errno != ENOENT) continue;
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
      Log::Error("Settings: " + path_.string() + " " + reason + ", and cannot be moved aside: " +
                 ErrnoText() + "; starting from defaults");
      return;
    }
    Log::Warn("Settings: " + path_.string() + " " + reason + "; moved it to " + aside.string() +
              " and starting from defaults");
    return;
  }
  Log::Error("Settings: " + path_.string() + " " + reason +
             ", and every corrupt-copy name is taken; starting from defaults");
}

bool Settings::HasKey(const std::string& key) const { return values_.contains(key); }

std::optional<int> Settings::GetInt(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  auto value = AsInt(*it);
  if (!value) WarnWrongKind(key, *it, "an int");
  return value;
}

std::optional<std::string> Settings::GetString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (!it->is_string()) {
    WarnWrongKind(key, *it, "a string");
    return std::nullopt;
  }
  return it->get<std::string>();
}

void Settings::SetInt(const std::string& key, int value) { values_[key] = value; }

void Settings::SetString(const std::string& key, const std::string& value) { values_[key] = value; }

void Settings::DeleteKey(const std::string& key) { values_.erase(key); }

bool Settings::TakeFailureNotice() {
  if (!SaveFailing() || failureNoticed_) return false;
  failureNoticed_ = true;
  return true;
}

bool Settings::Save() {
  if (savesRefused_) return false;  // said once, when loading
  auto fail = [this](const std::string& why) {
    if (failedSaves_++ == 0) Log::Error("Settings: cannot save " + path_.string() + ": " + why);
    lastSaveFailed_ = true;
    return false;
  };

  std::error_code ec;
  bool created = std::filesystem::create_directories(dir_, ec);
  if (ec) return fail("cannot create folder " + dir_.string() + ": " + ec.message());
  std::string why;
  // A new folder is itself an entry in its parent.
  if (created && !SyncDir(dir_ / "..", why)) return fail(why);

  // Invalid UTF-8 from a caller is replaced rather than failing the whole save.
  std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

  // A temp file of this save's own (a new name, created exclusively, mode 0600): two games on one
  // folder must never write into one file, and the last rename then wins with a whole file. Its
  // name carries our pid, so that a later start can tell the litter of a killed game.
  std::string tmpName = TempTemplate(path_, kTempSep);
  int fd = Fails(Call::CreateTemp) ? -1 : ::mkostemp(tmpName.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a temp file next to it: " + ErrnoText());
  const std::filesystem::path tmp = tmpName;

  const char* step = nullptr;
  if (!WriteFully(fd, text.data(), text.size(), [this] { return Fails(Call::Write); })) {
    step = "write";
  } else if (Fails(Call::SyncFile) || ::fsync(fd) != 0) {
    step = "sync";
  }
  if (step) {
    std::string err = ErrnoText();
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::string("cannot ") + step + " " + tmp.string() + ": " + err);
  }
  // close can report a deferred write error (e.g. on network filesystems).
  if (::close(fd) != 0 || Fails(Call::CloseFile)) {
    std::string err = ErrnoText();
    ::unlink(tmp.c_str());
    return fail("cannot close " + tmp.string() + ": " + err);
  }
  if (Fails(Call::Rename) || ::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::string err = ErrnoText();
    ::unlink(tmp.c_str());
    return fail("cannot rename " + tmp.string() + ": " + err);
  }
  if (!SyncDir(dir_, why)) return fail(why);
  if (std::exchange(lastSaveFailed_, false))
    Log::Info("Settings: saved " + path_.string() + " after " + std::to_string(failedSaves_) + " failed saves");
  return true;
}

const std::filesystem::path& Settings::FilePath() const { return path_; }

void Settings::RemoveLeftovers(const std::filesystem::path& dir) {
  std::string failure = RemoveLeftTemps(dir, [](std::string_view name) { return TailAfter(name, kFileName, kTempSep); });
  if (!failure.empty()) Log::Warn("Settings: " + failure);
}

}  // namespace engine
