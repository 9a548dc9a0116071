/*
 * Keeps the window's size and full-screen flag as a small JSON file in a given folder. Load takes
 * the file as possibly anything: it checks its kind and size, then the JSON, then each field, and
 * gives nothing at the first check that fails. Save writes a temp file and renames it over the
 * target, so a reader meets either the old contents or the new.
 */
#include "app/WindowState.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/Files.h"
#include "engine/Log.h"

namespace app {

namespace {

using nlohmann::json;

// Three small values; anything longer is not ours.
constexpr std::size_t kMaxBytes = 4096;
constexpr int kMaxSide = 32767;  // what SDL and X11 take for a window side

constexpr std::string_view kFileName = "window.json";
// Save builds its temp names with this and RemoveLeftovers finds them by it, so both must use the
// same one.
constexpr std::string_view kTempSep = ".tmp-";

std::filesystem::path FileIn(const std::filesystem::path& dir) { return dir / kFileName; }

void Ignore(const std::filesystem::path& file, const std::string& why) {
  engine::Log::Warn("Window: ignoring " + file.string() + ": " + why);
}

std::optional<int> Side(const json& doc, const char* key) {
  auto it = doc.find(key);
  // Not get<int>(): it would take true as 1 and 900.5 as 900.
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  // Read as 64 bits so the range test sees the whole number: 4294967297 is refused here, where a
  // narrowing to int first could make it 1.
  auto v = it->get<std::int64_t>();
  if (v < 1 || v > kMaxSide) return std::nullopt;
  return static_cast<int>(v);
}

bool SyncDir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a filesystem that cannot sync folders
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<WindowState> WindowState::Load(const std::filesystem::path& dir) {
  const std::filesystem::path file = FileIn(dir);
  // O_NONBLOCK: a FIFO under our name must not hang the start.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // No file or no folder yet is an ordinary first start and passes without a warning.
    if (errno != ENOENT && errno != ENOTDIR) Ignore(file, std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  struct stat st {};
  // Asked of the open descriptor, not the path, so the answer holds for the very file being read
  // even if the name is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxBytes;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    ok = engine::ReadFully(fd, text.data(), text.size());
  }
  ::close(fd);
  if (!ok) {
    Ignore(file, "not a small regular file");
    return std::nullopt;
  }
  // The false turns exceptions off: damaged text, or an empty file, comes back as a discarded
  // value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Ignore(file, "not a JSON object");
    return std::nullopt;
  }
  auto w = Side(doc, "width"), h = Side(doc, "height");
  auto full = doc.find("fullscreen");
  if (!w || !h || full == doc.end() || !full->is_boolean()) {
    Ignore(file, "no width, height and fullscreen of ours");
    return std::nullopt;
  }
  return WindowState{*w, *h, full->get<bool>()};
}

bool WindowState::Save(const std::filesystem::path& dir) const {
  const std::filesystem::path file = FileIn(dir);
  auto fail = [&file](const std::string& why) {
    engine::Log::Warn("Window: cannot save " + file.string() + ": " + why);
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  const std::string text = json{{"width", width}, {"height", height}, {"fullscreen", fullscreen}}.dump() + "\n";
  // A temp file of this save's own: two games closing at once each rename a whole file.
  std::string tmp = engine::TempTemplate(file, kTempSep);
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  // The contents must be on disk before the rename, or a power cut could leave the final name on
  // an incomplete file.
  bool ok = engine::WriteFully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  // Copied at once, since the close and unlink below may overwrite errno.
  std::string why = ok ? "" : std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = std::strerror(errno);
  }
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
    ok = false;
    why = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(why);
  }
  // The rename is a change to the folder's entries, which need a sync of their own to last.
  if (!SyncDir(dir)) return fail("cannot sync the folder");
  return true;
}

// Both bounds are inclusive: 270x480 fits a room of exactly that size. A room of 0 by 0 refuses
// every size.
bool WindowState::Fits(int roomWidth, int roomHeight) const {
  return width >= kMinWidth && height >= kMinHeight && width <= roomWidth && height <= roomHeight;
}

void WindowState::RemoveLeftovers(const std::filesystem::path& dir) {
  std::string failure =
      engine::RemoveLeftTemps(dir, [](std::string_view name) { return engine::TailAfter(name, kFileName, kTempSep); });
  if (!failure.empty()) engine::Log::Warn("window: " + failure);
}

}  // namespace app
