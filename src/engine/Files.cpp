/*
 * Moves whole buffers through a file descriptor and clears away temporary files whose writer is
 * gone. TempTemplate puts the writer's pid in the name; on a later start RemoveLeftTemps takes the
 * tail its caller cuts out, for instance with TailAfter, and PidOf reads that pid back.
 */
#include "engine/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace engine {

bool WriteFully(int fd, const void* from, std::size_t n, const std::function<bool()>& failNow) {
  const auto* p = static_cast<const std::uint8_t*>(from);
  while (n > 0) {
    ssize_t put = failNow && failNow() ? -1 : ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    // A write may take only part of the buffer: if 6 of 10 bytes went out, the next round sends
    // the last 4.
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadFully(int fd, void* to, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(to);
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string TempTemplate(const std::filesystem::path& path, std::string_view sep) {
  return path.string() + std::string(sep) + std::to_string(::getpid()) + "-XXXXXX";
}

namespace {

// mkstemp's six letters.
bool IsRandomPart(std::string_view s) {
  if (s.size() != 6) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return false;
  return true;
}

// The writer's pid of a <pid>-XXXXXX tail: none for a tail of another form or a number that is
// no pid (kill(0) would reach our whole group).
std::optional<pid_t> PidOf(std::string_view tail) {
  auto dash = tail.find('-');
  // At most ten digits are let through, enough for INT_MAX (2147483647), so the sum below cannot
  // overflow a long long before the range check.
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || !IsRandomPart(tail.substr(dash + 1)))
    return std::nullopt;
  long long pid = 0;
  for (char c : tail.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

constexpr auto kStale = std::chrono::minutes(10);

}  // namespace

std::string RemoveLeftTemps(const std::filesystem::path& dir,
                            const std::function<std::optional<std::string_view>(std::string_view)>& tail) {
  if (dir.empty()) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};  // no folder, no litter
  std::string failure;
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const auto rest = tail(name);
    if (!rest) continue;
    // A symbolic link is judged itself, not its target, and so is skipped.
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    bool remove = false;
    // Signal 0 delivers nothing and only asks whether the process exists. A pid taken over by
    // another process keeps the file for now.
    if (auto pid = PidOf(*rest)) {
      // EPERM: alive, only someone else's.
      remove = ::kill(*pid, 0) != 0 && errno == ESRCH;
    } else if (IsRandomPart(*rest)) {
      remove = std::chrono::seconds(std::time(nullptr) - st.st_mtim.tv_sec) > kStale;
    }
    if (!remove) continue;
    // ENOENT means the file is already gone, which is the aim. Other failures do not stop the
    // sweep.
    if (::unlinkat(dfd, e->d_name, 0) != 0 && errno != ENOENT && failure.empty())
      failure = "cannot remove " + (dir / e->d_name).string() + ": " + std::strerror(errno);
  }
  ::closedir(d);
  return failure;
}

// The tail is never empty: for file "save" and separator ".tmp", "save.tmp7-abcdef" gives
// "7-abcdef" and "save.tmp" gives none. The result points into `name` and lives no longer than its
// text.
std::optional<std::string_view> TailAfter(std::string_view name, std::string_view file, std::string_view sep) {
  if (name.size() <= file.size() + sep.size() || !name.starts_with(file) || name.substr(file.size(), sep.size()) != sep)
    return std::nullopt;
  return name.substr(file.size() + sep.size());
}

}  // namespace engine
