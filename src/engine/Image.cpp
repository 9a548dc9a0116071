#include "engine/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstring>
#include <string>

namespace engine {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t Be16(Bytes b, size_t at) { return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t Be32(Bytes b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint32_t Le16(Bytes b, size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8); }
std::uint32_t Le24(Bytes b, size_t at) { return Le16(b, at) | static_cast<std::uint32_t>(b[at + 2]) << 16; }
std::uint32_t Le32(Bytes b, size_t at) { return Le24(b, at) | static_cast<std::uint32_t>(b[at + 3]) << 24; }

bool Starts(Bytes b, size_t at, const char* tag) {
  size_t n = std::strlen(tag);
  return b.size() >= at && b.size() - at >= n && std::memcmp(b.data() + at, tag, n) == 0;
}

std::optional<ImageHeader> Sized(ImageFormat f, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || w > INT_MAX || h > INT_MAX) return std::nullopt;
  return ImageHeader{f, static_cast<int>(w), static_cast<int>(h)};
}

std::optional<ImageHeader> Png(Bytes b) {
  // Signature, then IHDR as the first chunk, its 13 bytes and its CRC all present.
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() < 33 || std::memcmp(b.data(), sig, 8) != 0) return std::nullopt;
  if (Be32(b, 8) != 13 || !Starts(b, 12, "IHDR")) return std::nullopt;
  std::uint32_t w = Be32(b, 16), h = Be32(b, 20);
  unsigned depth = b[24], colour = b[25];
  bool depthOk = false;
  switch (colour) {
    case 0: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: depthOk = depth == 8 || depth == 16; break;
    default: break;
  }
  if (!depthOk || b[26] != 0 || b[27] != 0 || b[28] > 1) return std::nullopt;
  return Sized(ImageFormat::Png, w, h);
}

bool IsFrameMarker(std::uint8_t m) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
}

std::optional<ImageHeader> Jpeg(Bytes b) {
  if (b.size() < 2 || b[0] != 0xff || b[1] != 0xd8) return std::nullopt;
  size_t at = 2;
  while (at < b.size()) {
    // Every segment starts with 0xff; more 0xff before the marker are fill. Anything else
    // between segments is damage, and a decoder that skips it might land elsewhere.
    if (b[at] != 0xff) return std::nullopt;
    while (at < b.size() && b[at] == 0xff) ++at;
    if (at >= b.size()) return std::nullopt;
    std::uint8_t m = b[at++];
    if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) continue;  // TEM, RSTn: no length
    // A stuffed zero, a second SOI, the end, or a scan: no frame came first.
    if (m == 0x00 || m == 0xd8 || m == 0xd9 || m == 0xda) return std::nullopt;
    if (b.size() - at < 2) return std::nullopt;
    size_t len = Be16(b, at);
    if (len < 2 || len > b.size() - at) return std::nullopt;
    if (IsFrameMarker(m)) {
      // Length, precision, height, width, component count, then three bytes per component.
      if (len < 8) return std::nullopt;
      unsigned components = b[at + 7];
      if (components == 0 || len != 8 + 3 * components) return std::nullopt;
      return Sized(ImageFormat::Jpeg, Be16(b, at + 5), Be16(b, at + 3));
    }
    at += len;
  }
  return std::nullopt;
}

std::optional<ImageHeader> Gif(Bytes b) {
  if (b.size() < 13 || !(Starts(b, 0, "GIF87a") || Starts(b, 0, "GIF89a"))) return std::nullopt;
  std::uint32_t w = Le16(b, 6), h = Le16(b, 8);
  size_t at = 13;
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  // The first frame must fit the screen and its LZW data must be able to start (a decoder that
  // cannot start it may move on to a frame of any size).
  while (at < b.size()) {
    std::uint8_t block = b[at++];
    if (block == '!') {  // extension: a label, then sub-blocks up to an empty one
      if (at >= b.size()) return std::nullopt;
      ++at;
      for (;;) {
        if (at >= b.size()) return std::nullopt;
        size_t n = b[at++];
        if (n == 0) break;
        if (n > b.size() - at) return std::nullopt;
        at += n;
      }
      continue;
    }
    if (block != ',') return std::nullopt;  // the trailer or damage before any frame
    if (b.size() - at < 9) return std::nullopt;
    std::uint32_t left = Le16(b, at), top = Le16(b, at + 2);
    std::uint32_t fw = Le16(b, at + 4), fh = Le16(b, at + 6);
    std::uint8_t flags = b[at + 8];
    at += 9;
    if (fw == 0 || fh == 0 || left + fw > w || top + fh > h) return std::nullopt;
    if (flags & 0x80) {
      size_t table = 3u << ((flags & 7) + 1);
      if (table > b.size() - at) return std::nullopt;
      at += table;
    }
    if (at >= b.size() || b[at] < 2 || b[at] > 8) return std::nullopt;  // LZW minimum code size
    return Sized(ImageFormat::Gif, w, h);
  }
  return std::nullopt;
}

std::optional<ImageHeader> WebP(Bytes b) {
  if (b.size() < 20 || !Starts(b, 0, "RIFF") || !Starts(b, 8, "WEBP")) return std::nullopt;
  // The RIFF payload must be all there (bytes after it are ignored, as libwebp does), and so
  // must the first chunk.
  std::uint32_t riff = Le32(b, 4);
  if (riff < 12 || riff > b.size() - 8) return std::nullopt;
  size_t end = 8 + static_cast<size_t>(riff);
  std::uint32_t chunk = Le32(b, 16);
  if (chunk > end - 20) return std::nullopt;
  Bytes d = b.subspan(20, chunk);
  if (Starts(b, 12, "VP8 ")) {
    // Frame tag: a shown key frame, profile 0..3, first partition inside the chunk; start code.
    if (d.size() < 10) return std::nullopt;
    std::uint32_t tag = Le24(d, 0);
    if ((tag & 1) != 0 || ((tag >> 1) & 7) > 3 || ((tag >> 4) & 1) == 0 || (tag >> 5) >= d.size())
      return std::nullopt;
    if (d[3] != 0x9d || d[4] != 0x01 || d[5] != 0x2a) return std::nullopt;
    return Sized(ImageFormat::WebP, Le16(d, 6) & 0x3fff, Le16(d, 8) & 0x3fff);
  }
  if (Starts(b, 12, "VP8L")) {
    if (d.size() < 5 || d[0] != 0x2f) return std::nullopt;
    std::uint32_t bits = Le32(d, 1);
    if ((bits >> 29) != 0) return std::nullopt;  // version
    return Sized(ImageFormat::WebP, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  if (Starts(b, 12, "VP8X")) {
    if (d.size() != 10) return std::nullopt;
    return Sized(ImageFormat::WebP, Le24(d, 4) + 1, Le24(d, 7) + 1);
  }
  return std::nullopt;
}

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
  }
  return "?";
}

std::optional<ImageHeader> ReadImageHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  switch (bytes[0]) {
    case 0x89: return Png(bytes);
    case 0xff: return Jpeg(bytes);
    case 'G': return Gif(bytes);
    case 'R': return WebP(bytes);
    default: return std::nullopt;
  }
}

void SurfaceDeleter::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

SurfacePtr DecodeImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw ImageError("no image: no bytes");
  std::optional<ImageHeader> header = ReadImageHeader(bytes);
  if (!header) throw ImageError("not a PNG, JPEG, GIF or WebP image, or its header is damaged");
  const char* name = ImageFormatName(header->format);
  if (header->width > kMaxImageSide || header->height > kMaxImageSide)
    throw ImageError("image is " + Size(header->width, header->height) + ", over " + std::to_string(kMaxImageSide) +
                     " px");
  // SDL_image 2.6's GIF reader follows loops in a damaged LZW code table until it writes past
  // its own stack (heap corruption on a 400-byte file). Downloads are outside input: a GIF is
  // recognised, and refused.
  if (header->format == ImageFormat::Gif)
    throw ImageError("GIF images are refused: this SDL_image's GIF reader is unsafe on damaged files");
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw ImageError("image file is too large");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) throw ImageError(std::string("cannot read the image: ") + SDL_GetError());
  // The loader of the sniffed format itself: IMG_LoadTyped_RW takes its type only as a hint
  // and still lets every content sniffer have a go (an "<svg" anywhere in the first 4 KB of a
  // WebP file would be drawn as SVG).
  SDL_Surface* raw = nullptr;
  switch (header->format) {
    case ImageFormat::Png: raw = IMG_LoadPNG_RW(rw); break;
    case ImageFormat::Jpeg: raw = IMG_LoadJPG_RW(rw); break;
    case ImageFormat::Gif: break;
    case ImageFormat::WebP: raw = IMG_LoadWEBP_RW(rw); break;
  }
  SDL_RWclose(rw);
  if (!raw) throw ImageError(std::string("cannot decode the ") + name + " image: " + SDL_GetError());
  SurfacePtr decoded(raw);
  if (decoded->w != header->width || decoded->h != header->height)
    throw ImageError(std::string("the ") + name + " image decodes to " + Size(decoded->w, decoded->h) +
                     " but its header says " + Size(header->width, header->height));
  SurfacePtr rgba(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGBA32, 0));
  if (!rgba) throw ImageError(std::string("cannot convert the ") + name + " image: " + SDL_GetError());
  return rgba;
}

}  // namespace engine
