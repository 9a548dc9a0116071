/*
 * Keeps rasterised SVG pictures on disk so that a later request for the same picture can skip the
 * rasteriser. A key holds a hash of the SVG's bytes and the size asked for; together with the
 * build hash it gives the entry's file name. Store writes a header and tightly packed pixels to a
 * temporary file and renames it into place. Map checks such a file against the key and shows its
 * pixels without copying them, while Load goes through Map and returns a copy. The directory set
 * by SetDir is shared under a lock, but loading and storing use the one they are passed.
 */
#include "engine/RasterCache.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/Files.h"
#include "engine/Log.h"

namespace engine {
namespace RasterCache {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'L', 'B', 'R', 'A', 'S', 'T', 'E', 'R'};
// Map refuses any other number, so raise it when the header's layout or the checksum changes. It
// is not part of the file name: the next Store for the same key replaces the refused entry.
constexpr std::uint32_t kFormat = 1;
// An entry is <16 hex digits>.raster; its temporaries are <entry>.<pid>-XXXXXX (older builds:
// <entry>.XXXXXX).
constexpr std::string_view kSuffix = ".raster";
constexpr std::string_view kTempSep = ".";
constexpr std::size_t kIdDigits = 16;

// A raster depends on the game's build and on the rasteriser that made it.
#ifndef LB_VERSION
#define LB_VERSION "dev"
#endif

// Written and read back as raw memory, in the machine's own byte order. The 8-byte magic and six
// 32-bit fields fill 32 bytes, so the 64-bit fields start aligned and no padding appears.
struct Header {
  char magic[8];
  std::uint32_t format;
  std::uint32_t keyWidth;
  std::uint32_t keyHeight;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pixelFormat;
  std::uint64_t content;
  std::uint64_t build;
  std::uint64_t payloadSize;
  std::uint64_t checksum;
};
static_assert(sizeof(Header) == 64);

// Passing an earlier hash as `h` continues from it, as EntryPath does with the build hash.
std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Asks for the SDL_image linked at run time, so swapping the library also makes old entries
// unreachable.
std::uint64_t BuildHash() {
  static const std::uint64_t hash = [] {
    const SDL_version* img = IMG_Linked_Version();
    std::string v = std::string(LB_VERSION) + "/SDL_image " + std::to_string(img->major) + "." +
                    std::to_string(img->minor) + "." + std::to_string(img->patch);
    return Fnv1a({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
  }();
  return hash;
}

// Pixels are megabytes: four interleaved lanes of 64-bit words keep this far below the cost of
// reading them. The same pass tells whether every RGBA pixel's alpha is full, so a picture is
// read once for both.
std::uint64_t Checksum(const std::uint8_t* p, std::size_t n, bool* opaque = nullptr) {
  std::array<std::uint64_t, 4> lane{0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                    0x27D4EB2F165667C5ull};
  constexpr std::uint64_t kMul = 0x9FB21C651E98DF25ull;
  // RGBA32 keeps alpha as every fourth byte in memory. Building the mask from bytes puts it in the
  // right place on either byte order.
  constexpr std::uint8_t kAlphaBytes[8] = {0, 0, 0, 0xff, 0, 0, 0, 0xff};
  std::uint64_t alphaMask;
  std::memcpy(&alphaMask, kAlphaBytes, 8);
  // A bit survives only if it is set in every word, so one alpha below 255 clears part of the
  // mask.
  std::uint64_t alpha = ~std::uint64_t{0};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, p + i + 8 * k, 8);
      alpha &= w;
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  std::uint64_t h = n;
  for (std::uint64_t l : lane) h = (h ^ l) * kMul;
  bool full = (alpha & alphaMask) == alphaMask;
  // The bytes after the last full block of 32: with n = 40, the last 8. Blocks hold whole pixels,
  // so i % 4 == 3 still falls on alpha.
  for (; i < n; ++i) {
    h = (h ^ p[i]) * 0x100000001b3ull;
    if (i % 4 == 3 && p[i] != 0xff) full = false;
  }
  if (opaque) *opaque = full;
  return h ^ (h >> 32);
}

std::mutex dirLock;
fs::path currentDir;

}  // namespace

Key MakeKey(std::span<const std::uint8_t> svg, int width, int height) { return {Fnv1a(svg), width, height}; }

// Empty when neither variable is set; Map and Store take an empty directory as no cache.
fs::path DefaultDir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return fs::path(xdg) / "laneblaze" / "raster";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / "laneblaze" / "raster";
  return {};
}

void SetDir(const fs::path& dir) {
  std::lock_guard lock(dirLock);
  currentDir = dir;
}

fs::path Dir() {
  std::lock_guard lock(dirLock);
  return currentDir;
}

fs::path EntryPath(const fs::path& dir, const Key& key) {
  // All 20 bytes, the zero ones at the end included, are hashed, so the array's size affects every
  // entry's name.
  std::array<std::uint8_t, 20> id{};
  std::memcpy(id.data(), &key.content, 8);
  std::memcpy(id.data() + 8, &key.width, 4);
  std::memcpy(id.data() + 12, &key.height, 4);
  std::uint64_t build = BuildHash();
  std::uint64_t h = Fnv1a(id, build);
  char name[40];
  // RemoveLeftovers recognises names by this exact form: 16 lower-case hex digits, then the
  // suffix.
  std::snprintf(name, sizeof name, "%016llx.raster", static_cast<unsigned long long>(h));
  return dir / name;
}

void RemoveLeftovers(const fs::path& dir) {
  std::string failure = RemoveLeftTemps(dir, [](std::string_view name) -> std::optional<std::string_view> {
    // 16 + 7 + 1 = 24 characters come before a temporary's own part. A finished entry has 23, so
    // the length test passes it over, and it also keeps the substr calls in range.
    const std::size_t head = kIdDigits + kSuffix.size() + kTempSep.size();
    if (name.size() <= head || name.substr(kIdDigits, kSuffix.size()) != kSuffix ||
        name.substr(kIdDigits + kSuffix.size(), kTempSep.size()) != kTempSep)
      return std::nullopt;
    for (char c : name.substr(0, kIdDigits))
      if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f')) return std::nullopt;
    return name.substr(head);
  });
  if (!failure.empty()) Log::Warn("raster cache: " + failure);
}

Mapped::~Mapped() {
  // The surface points into the mapping, so it has to go first.
  surface_.reset();
  if (base_) ::munmap(base_, length_);
}

std::unique_ptr<Mapped> Map(const fs::path& dir, const Key& key) {
  if (dir.empty() || key.width < 1 || key.height < 1 || key.width > kMaxImageSide || key.height > kMaxImageSide)
    return nullptr;
  // Whatever sits under an entry's name may be no entry: a FIFO must not block a worker (and the
  // main thread waiting for it), nor a link lead elsewhere.
  int fd = ::open(EntryPath(dir, key).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::unique_ptr<Mapped> entry;
  auto side = [](std::uint32_t v) { return v >= 1 && v <= static_cast<std::uint32_t>(kMaxImageSide); };
  // The largest entry there can be: a file beyond it is no entry, and is never mapped.
  constexpr std::uint64_t kLargest = sizeof(Header) + std::uint64_t{kMaxImageSide} * kMaxImageSide * 4;
  // A FIFO opens without blocking and is turned away here. The lower bound on the size keeps the
  // header copy inside the mapping.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(Header)) &&
      static_cast<std::uint64_t>(st.st_size) <= kLargest) {
    const auto length = static_cast<std::size_t>(st.st_size);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base != MAP_FAILED) {
      // From here the entry owns the mapping, so dropping it on a failed check also unmaps the
      // file.
      entry.reset(new Mapped());
      entry->base_ = base;
      entry->length_ = length;
      Header h{};
      std::memcpy(&h, base, sizeof h);
      // The file's size is checked against the header before any pixel is looked at.
      bool ok = std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.format == kFormat &&
                h.keyWidth == static_cast<std::uint32_t>(key.width) &&
                h.keyHeight == static_cast<std::uint32_t>(key.height) && side(h.width) && side(h.height) &&
                h.pixelFormat == SDL_PIXELFORMAT_RGBA32 && h.content == key.content && h.build == BuildHash() &&
                h.payloadSize == std::uint64_t{h.width} * h.height * 4 && length == sizeof h + h.payloadSize;
      auto* px = static_cast<std::uint8_t*>(base) + sizeof h;
      // Runs only once the sizes agree, so it cannot read past the mapping: a 2 x 3 picture needs
      // 24 bytes of pixels and a file of exactly 88.
      ok = ok && Checksum(px, h.payloadSize, &entry->opaque_) == h.checksum;
      // It grew or shrank since the fstat: not ours.
      struct stat now {};
      ok = ok && ::fstat(fd, &now) == 0 && now.st_size == st.st_size;
      if (ok) {
        const auto w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
        // The surface borrows the mapped pixels, which are read-only: writing to them would crash.
        entry->surface_.reset(SDL_CreateRGBSurfaceWithFormatFrom(px, w, ht, 32, w * 4, SDL_PIXELFORMAT_RGBA32));
      }
      if (!entry->surface_) entry.reset();
    }
  }
  ::close(fd);
  return entry;
}

SurfacePtr Load(const fs::path& dir, const Key& key) {
  std::unique_ptr<Mapped> entry = Map(dir, key);
  if (!entry) return nullptr;
  // The mapping ends with `entry` on return, so the caller needs pixels of its own.
  return SurfacePtr(SDL_DuplicateSurface(entry->surface()));
}

// Returns an empty string on success, and also when there is no directory; otherwise the reason
// for the failure.
std::string Store(const fs::path& dir, const Key& key, SDL_Surface* pixels) {
  if (dir.empty()) return {};
  if (!pixels || pixels->format->format != SDL_PIXELFORMAT_RGBA32) return "not an RGBA32 picture";
  std::error_code ec;
  // A failure here is not reported itself: mkostemp then fails and gives the reason.
  fs::create_directories(dir, ec);
  // Our pid in the name tells a later start whether this file is a killed game's litter.
  std::string tmp = TempTemplate(EntryPath(dir, key), kTempSep);
  // mkostemp writes the chosen name over the template, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write in " + dir.string() + ": " + std::strerror(errno);
  const std::size_t row = static_cast<std::size_t>(pixels->w) * 4;
  const std::size_t size = row * static_cast<std::size_t>(pixels->h);
  std::vector<std::uint8_t> payload(size);
  // Drops the padding between rows, since Map takes the pitch to be width * 4.
  for (int y = 0; y < pixels->h; ++y)
    std::memcpy(payload.data() + row * static_cast<std::size_t>(y),
                static_cast<const std::uint8_t*>(pixels->pixels) + static_cast<std::ptrdiff_t>(y) * pixels->pitch, row);
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.keyWidth = static_cast<std::uint32_t>(key.width);
  h.keyHeight = static_cast<std::uint32_t>(key.height);
  h.width = static_cast<std::uint32_t>(pixels->w);
  h.height = static_cast<std::uint32_t>(pixels->h);
  h.pixelFormat = SDL_PIXELFORMAT_RGBA32;
  h.content = key.content;
  h.build = BuildHash();
  h.payloadSize = size;
  h.checksum = Checksum(payload.data(), size);
  bool ok = WriteFully(fd, &h, sizeof h) && WriteFully(fd, payload.data(), size);
  // Saved now because close may overwrite errno.
  int err = errno;
  // Some write errors only show up at close, so a failure here also keeps the file from becoming
  // an entry.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The rename replaces an old entry in one step: a reader finds the old file or the whole new
  // one, and existing mappings keep the old pixels.
  if (ok && std::rename(name.data(), EntryPath(dir, key).c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(name.data());
    return "cannot write " + EntryPath(dir, key).string() + ": " + std::strerror(err);
  }
  return {};
}

}  // namespace RasterCache
}  // namespace engine
