/*
 * Repeats the raw read and write calls until all n bytes have moved, since either may transfer
 * fewer bytes than asked.
 */
#include "engine/Files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace engine {

bool WriteFully(int fd, const void* from, std::size_t n, const std::function<bool()>& failNow) {
  const auto* p = static_cast<const std::uint8_t*>(from);
  while (n > 0) {
    ssize_t put = failNow && failNow() ? -1 : ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as failure too; going on would loop without progress.
    if (put <= 0) return false;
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

}  // namespace engine
