#pragma once
// Rasterised art kept on disk between runs, so a start reads pixels instead of rasterising SVG.
// An entry is keyed by the art's bytes, its pixel size and the build, and carries a header (magic,
// format version, size, key) and a checksum of its pixels: anything that does not match is
// treated as missing and rebuilt. Entries are written to a file of their own and renamed into
// place, so a game running beside another never reads half an entry. Safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "engine/Image.h"

namespace engine {
namespace RasterCache {

struct Key {
  std::uint64_t content = 0;  // hash of the SVG bytes
  int width = 0, height = 0;  // pixels
  friend bool operator==(const Key&, const Key&) = default;
};

Key MakeKey(std::span<const std::uint8_t> svg, int width, int height);

// $XDG_CACHE_HOME/laneblaze/raster, or ~/.cache/laneblaze/raster; empty when neither is known.
std::filesystem::path DefaultDir();
// Where entries live from now on; empty turns the cache off.
void SetDir(const std::filesystem::path& dir);
std::filesystem::path Dir();

// Removes the temporary files that games killed while storing an entry left in `dir`; never one
// that a running game may still rename. A file that cannot be removed costs a warning.
void RemoveLeftovers(const std::filesystem::path& dir);

// The entry's file in `dir`.
std::filesystem::path EntryPath(const std::filesystem::path& dir, const Key& key);
// An entry read in place: its file stays mapped while this lives, so a texture is made of its
// pixels without a copy of their own, and the pages come from the file as they are read. Entries
// are only ever replaced by a rename, never written over, so a mapped one stays whole.
class Mapped {
 public:
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  ~Mapped();
  // RGBA32 over the file's pixels: read only.
  SDL_Surface* surface() const { return surface_.get(); }
  // Every pixel is fully opaque (found while its checksum is checked).
  bool opaque() const { return opaque_; }

 private:
  friend std::unique_ptr<Mapped> Map(const std::filesystem::path&, const Key&);
  Mapped() = default;
  void* base_ = nullptr;
  std::size_t length_ = 0;
  SurfacePtr surface_;
  bool opaque_ = false;
};

// The entry, or null when it is missing, damaged, cut short or not this key's. The picture's own
// size may differ from the size asked for in the key (the art's aspect decides), so it is kept
// beside it. Anything else under the entry's name (a FIFO, a link, a folder, a device, a file of
// another size than its header says) is missing too, found without blocking and before any
// memory is taken for the picture.
std::unique_ptr<Mapped> Map(const std::filesystem::path& dir, const Key& key);
// The same as a picture of its own (RGBA32).
SurfacePtr Load(const std::filesystem::path& dir, const Key& key);
// Writes the surface's pixels (RGBA32) as the key's entry. Returns an empty string, or why it
// could not.
std::string Store(const std::filesystem::path& dir, const Key& key, SDL_Surface* pixels);

}  // namespace RasterCache
}  // namespace engine
