#pragma once
// Downloaded pictures, read safely. The format and size come from the header alone, and only a
// picture of a known format no larger than kMaxImageSide reaches a decoder: the one decoder for
// that format, never SDL_image's guess from the content (which would take SVG, TGA, XPM, ...).
// Needs no renderer, so it also runs on a worker thread and in the fuzzer.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

struct SDL_Surface;

namespace engine {

enum class ImageFormat { Png, Jpeg, Gif, WebP };

const char* ImageFormatName(ImageFormat format);  // "PNG", "JPEG", "GIF", "WebP"

struct ImageHeader {
  ImageFormat format;
  int width;
  int height;
  friend bool operator==(const ImageHeader&, const ImageHeader&) = default;
};

// A phone's renderer refuses textures over this many pixels a side.
inline constexpr int kMaxImageSide = 4096;

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The format and pixel size from the header only: PNG (signature and IHDR), JPEG (the first
// frame marker), GIF (the logical screen, and a first frame that fits in it), WebP (RIFF with a
// VP8, VP8L or VP8X chunk first). None for anything else: other formats, headers cut short or at
// odds with themselves, a side of zero. Any bytes are safe to pass.
std::optional<ImageHeader> ReadImageHeader(std::span<const std::uint8_t> bytes);

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Decodes to an RGBA32 surface of the header's size. Throws ImageError, saying why, for no bytes,
// an unknown format, a side over kMaxImageSide (before any decoding), any GIF (SDL_image's GIF
// reader is not safe on damaged files), bytes that do not decode, and a picture whose decoded
// size is not its header's.
SurfacePtr DecodeImage(std::span<const std::uint8_t> bytes);

}  // namespace engine
