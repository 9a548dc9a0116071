#pragma once
// Downloaded pictures, read safely. The format and size come from the header alone, and only a
// picture of a known format no larger than kMaxImageSide reaches a decoder: the one decoder for
// that format, never a loader that guesses from the content (SDL_image's would take SVG, TGA,
// XPM, ...).
// Needs no renderer, so it also runs on a worker thread and in the fuzzer.
#include <cstddef>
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
// Some decoders hold the whole picture's worth whatever it is scaled to (libjpeg a progressive
// JPEG's coefficients, libwebp a lossless picture's pixels or an alpha plane): such a picture is
// taken only when that costs at most twice the surface it is shown at, or this much.
inline constexpr std::uint64_t kWholePictureFloor = 2u << 20;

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

struct DecodeInfo {
  ImageHeader header{};           // the picture's own format and size, from its header
  std::size_t largestBuffer = 0;  // the largest single buffer the decode allocated, in bytes
};

// Decodes to a straight (not premultiplied) RGBA32 surface that fits within maxWidth x
// maxHeight: a larger picture is scaled down as it decodes, keeping its aspect (each side
// rounded, at least 1 px) and never holding the whole full-size picture; one that fits keeps
// its own size. Each format goes to its own library's decoder for untrusted input, from memory:
// PNG to libspng, JPEG to TurboJPEG, WebP to libwebp.
//
// Throws ImageError, saying why, for no bytes, an unknown format, a side over kMaxImageSide
// (before any decoding), any GIF, a PNG whose chunks are cut short or fail their CRC (before any
// pixel is made), a JPEG the decoder warns about (corrupt or cut-short data), bytes that do not
// decode, a picture that a decoder would hold whole far beyond the box (see kWholePictureFloor), and a
// picture whose decoded size is not its header's. A box side under 1 is the
// caller's mistake: std::invalid_argument.
//
// info->largestBuffer counts what this code allocates (row buffers, the accumulator, a scaled
// intermediate, the surface) and, for PNG, libspng's own allocations too; libjpeg-turbo's and
// libwebp's working memory is out of its sight.
SurfacePtr DecodeImage(std::span<const std::uint8_t> bytes, int maxWidth = kMaxImageSide,
                       int maxHeight = kMaxImageSide, DecodeInfo* info = nullptr);

// The size a w x h picture takes in a maxWidth x maxHeight box by DecodeImage's rule.
ImageHeader FittedSize(ImageHeader picture, int maxWidth, int maxHeight);

}  // namespace engine
