#include "engine/Image.h"

#include <SDL.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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

// What the frame header tells beyond the size: whether the picture comes in several scans
// (progressive), and how much room libjpeg then keeps for the whole picture's coefficients.
struct JpegFrame {
  bool progressive = false;
  std::uint64_t coefficientBytes = 0;
};

std::optional<ImageHeader> Jpeg(Bytes b, JpegFrame* frame = nullptr) {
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
      if (frame) {
        // SOF2, SOF6, SOF10, SOF14: progressive. Each component keeps 2 bytes a sample, in 8x8
        // blocks, at its own sampling against the largest.
        frame->progressive = (m & 3) == 2;
        const std::uint64_t w = Be16(b, at + 5), h = Be16(b, at + 3);
        unsigned hMax = 1, vMax = 1;
        for (unsigned c = 0; c < components; ++c) {
          hMax = std::max(hMax, static_cast<unsigned>(b[at + 9 + 3 * c] >> 4));
          vMax = std::max(vMax, static_cast<unsigned>(b[at + 9 + 3 * c] & 15));
        }
        frame->coefficientBytes = 0;
        for (unsigned c = 0; c < components; ++c) {
          const std::uint64_t hs = std::max(1u, static_cast<unsigned>(b[at + 9 + 3 * c] >> 4));
          const std::uint64_t vs = std::max(1u, static_cast<unsigned>(b[at + 9 + 3 * c] & 15));
          const std::uint64_t cw = (w * hs + hMax - 1) / hMax, ch = (h * vs + vMax - 1) / vMax;
          frame->coefficientBytes += ((cw + 7) / 8) * ((ch + 7) / 8) * 64 * 2;
        }
      }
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

ImageHeader FittedSize(ImageHeader picture, int maxWidth, int maxHeight) {
  if (maxWidth < 1 || maxHeight < 1)
    throw std::invalid_argument("an image box of " + Size(maxWidth, maxHeight));
  const std::int64_t w = picture.width, h = picture.height, bw = maxWidth, bh = maxHeight;
  if (w <= bw && h <= bh) return picture;
  // Whichever side meets the box first sets the scale; the other is rounded to the nearest
  // pixel, in integers so that it never rounds past the box.
  if (w * bh >= h * bw) {
    picture.width = maxWidth;
    picture.height = static_cast<int>(std::max<std::int64_t>(1, (2 * h * bw + w) / (2 * w)));
  } else {
    picture.height = maxHeight;
    picture.width = static_cast<int>(std::max<std::int64_t>(1, (2 * w * bh + h) / (2 * h)));
  }
  return picture;
}

namespace {

// The largest single buffer of one decode.
struct Budget {
  std::size_t largest = 0;
  void Note(std::size_t bytes) { largest = std::max(largest, bytes); }
};

template <typename T>
std::vector<T> Buffer(std::size_t n, Budget& budget) {
  budget.Note(n * sizeof(T));
  return std::vector<T>(n);
}

SurfacePtr NewSurface(int w, int h, Budget& budget) {
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
  if (!s) throw ImageError(std::string("cannot make a surface for the image: ") + SDL_GetError());
  budget.Note(static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h));
  return s;
}

std::uint8_t* Row(SDL_Surface* s, int y) { return static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch; }

// Box filter from in (w x h) down to out (W x H): every input pixel adds into the one output
// cell it falls in, weighted by its alpha so that see-through pixels lend no colour to their
// neighbours. Rows that come in order need one output row of sums; rows that come in any order
// (Adam7 passes) need a sum for every output pixel. A cell holds at most 4096 x 4096 pixels, so
// sums of 8-bit values fit in 32 bits; Sum is 16 bits where a cell is small enough.
template <typename Sum>
class BoxScaler {
 public:
  BoxScaler(int inW, int inH, SDL_Surface* out, bool inOrder, Budget& budget)
      : inW_(inW), inH_(inH), out_(out), inOrder_(inOrder),
        cellOfX_(Buffer<std::uint16_t>(static_cast<std::size_t>(inW), budget)),
        sums_(Buffer<Sum>(static_cast<std::size_t>(out->w) * 4 * static_cast<std::size_t>(inOrder ? 1 : out->h), budget)) {
    for (int x = 0; x < inW; ++x)
      cellOfX_[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(static_cast<std::int64_t>(x) * out->w / inW);
  }

  // Input row y, its pixels at x0, x0 + dx, ... (RGBA8, at their place in a full-width row).
  void Add(int y, const std::uint8_t* rgba, int x0 = 0, int dx = 1) {
    int cellY = CellOfY(y);
    if (inOrder_ && cellY != rowInSums_) {
      if (rowInSums_ >= 0) Flush(rowInSums_);
      rowInSums_ = cellY;
    }
    Sum* sums = sums_.data() + (inOrder_ ? 0 : static_cast<std::size_t>(cellY) * static_cast<std::size_t>(out_->w) * 4);
    for (int x = x0; x < inW_; x += dx) {
      const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
      Sum* c = sums + static_cast<std::size_t>(cellOfX_[static_cast<std::size_t>(x)]) * 4;
      unsigned a = p[3];
      c[0] = static_cast<Sum>(c[0] + (p[0] * a + 127) / 255);
      c[1] = static_cast<Sum>(c[1] + (p[1] * a + 127) / 255);
      c[2] = static_cast<Sum>(c[2] + (p[2] * a + 127) / 255);
      c[3] = static_cast<Sum>(c[3] + a);
    }
  }

  void Finish() {
    if (inOrder_) {
      if (rowInSums_ >= 0) Flush(rowInSums_);
      rowInSums_ = -1;
    } else {
      for (int y = 0; y < out_->h; ++y) Flush(y);
    }
  }

  // The most input pixels one output cell takes.
  static std::int64_t LargestCell(int inW, int inH, int outW, int outH) {
    return ((inW + outW - 1) / outW + 1) * static_cast<std::int64_t>((inH + outH - 1) / outH + 1);
  }

 private:
  int CellOfY(int y) const { return static_cast<int>(static_cast<std::int64_t>(y) * out_->h / inH_); }
  // The first input row or column of output cell i of n, of a side of in pixels.
  static std::int64_t Start(std::int64_t i, std::int64_t n, std::int64_t in) { return (i * in + n - 1) / n; }

  void Flush(int cellY) {
    const int W = out_->w;
    const std::int64_t rows = Start(cellY + 1, out_->h, inH_) - Start(cellY, out_->h, inH_);
    Sum* sums = sums_.data() + (inOrder_ ? 0 : static_cast<std::size_t>(cellY) * static_cast<std::size_t>(W) * 4);
    std::uint8_t* dst = Row(out_, cellY);
    for (int x = 0; x < W; ++x) {
      const std::int64_t n = rows * (Start(x + 1, W, inW_) - Start(x, W, inW_));
      Sum* c = sums + static_cast<std::size_t>(x) * 4;
      const std::uint64_t a = c[3];
      for (int ch = 0; ch < 3; ++ch)
        dst[x * 4 + ch] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (c[ch] * 255ull + a / 2) / a));
      dst[x * 4 + 3] = static_cast<std::uint8_t>((a + static_cast<std::uint64_t>(n) / 2) / static_cast<std::uint64_t>(n));
      c[0] = c[1] = c[2] = c[3] = 0;
    }
  }

  int inW_, inH_;
  SDL_Surface* out_;
  bool inOrder_;
  int rowInSums_ = -1;
  std::vector<std::uint16_t> cellOfX_;
  std::vector<Sum> sums_;
};

// --- PNG

// Every chunk whole and with its CRC, up to IEND, before libspng sees a byte: a length that
// runs past the end made the old decoder spin for ever, and no decoder should make pixels of a
// file known to be damaged. Bytes after IEND are ignored, as every decoder does.
void CheckPngChunks(Bytes b) {
  size_t at = 8;
  for (;;) {
    if (b.size() - at < 8) throw ImageError("cannot decode the PNG image: it ends without an IEND chunk");
    std::uint32_t len = Be32(b, at);
    std::string type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    for (char c : type)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        throw ImageError("cannot decode the PNG image: a damaged chunk type at byte " + std::to_string(at + 4));
    if (len > 0x7fffffffu || len > b.size() - at - 8 || b.size() - at - 8 - len < 4)
      throw ImageError("cannot decode the PNG image: it is cut short inside its " + type + " chunk");
    auto crc = static_cast<std::uint32_t>(crc32(0, b.data() + at + 4, static_cast<uInt>(len) + 4));
    if (crc != Be32(b, at + 8 + len))
      throw ImageError("cannot decode the PNG image: its " + type + " chunk fails its CRC");
    at += 12 + static_cast<size_t>(len);
    if (type == "IEND") return;
  }
}

// libspng's allocations, counted into the decode's budget (its allocator hooks take no context,
// and a decode runs on one thread from start to end).
thread_local Budget* spngBudget = nullptr;
void* SpngMalloc(size_t n) {
  if (spngBudget) spngBudget->Note(n);
  return std::malloc(n);
}
void* SpngRealloc(void* p, size_t n) {
  if (spngBudget) spngBudget->Note(n);
  return std::realloc(p, n);
}
void* SpngCalloc(size_t count, size_t n) {
  if (spngBudget && count != 0 && n <= SIZE_MAX / count) spngBudget->Note(count * n);
  return std::calloc(count, n);
}
void SpngFree(void* p) { std::free(p); }

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Ancillary chunks are all this game ignores (text, profiles, EXIF); libspng still keeps them,
// so they get a small allowance. Pixel data is not limited by this.
constexpr size_t kPngChunkLimit = 256 * 1024;
constexpr size_t kPngChunkCache = 1024 * 1024;

[[noreturn]] void PngFailed(int rc) { throw ImageError(std::string("cannot decode the PNG image: ") + spng_strerror(rc)); }

SurfacePtr DecodePng(Bytes bytes, const ImageHeader& header, const ImageHeader& fit, Budget& budget) {
  CheckPngChunks(bytes);
  struct BudgetScope {
    explicit BudgetScope(Budget& b) { spngBudget = &b; }
    ~BudgetScope() { spngBudget = nullptr; }
  } scope(budget);
  spng_alloc alloc{SpngMalloc, SpngRealloc, SpngCalloc, SpngFree};
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new2(&alloc, 0));
  if (!ctx) throw ImageError("cannot decode the PNG image: out of memory");
  spng_ctx* c = ctx.get();
  int rc = spng_set_png_buffer(c, bytes.data(), bytes.size());
  if (rc == 0) rc = spng_set_image_limits(c, kMaxImageSide, kMaxImageSide);
  if (rc == 0) rc = spng_set_chunk_limits(c, kPngChunkLimit, kPngChunkCache);
  if (rc) PngFailed(rc);
  spng_ihdr ihdr{};
  if ((rc = spng_get_ihdr(c, &ihdr))) PngFailed(rc);
  if (static_cast<std::int64_t>(ihdr.width) != header.width || static_cast<std::int64_t>(ihdr.height) != header.height)
    throw ImageError("the PNG image decodes to " + Size(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)) +
                     " but its header says " + Size(header.width, header.height));
  if ((rc = spng_decode_image(c, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)))
    PngFailed(rc);

  SurfacePtr out = NewSurface(fit.width, fit.height, budget);
  const bool interlaced = ihdr.interlace_method != 0;
  const size_t rowBytes = static_cast<size_t>(header.width) * 4;
  // Where each Adam7 pass puts its first pixel of a row, and the step between them.
  static const int passX0[7] = {0, 4, 0, 2, 0, 1, 0};
  static const int passDx[7] = {8, 8, 4, 4, 2, 2, 1};

  auto rows = [&](auto&& take) {
    // Adam7 has fewer than twice the rows of the picture; a decoder that asks for more is lost.
    for (int left = 2 * header.height + 8;; --left) {
      if (left == 0) throw ImageError("cannot decode the PNG image: its rows do not end");
      spng_row_info info{};
      if ((rc = spng_get_row_info(c, &info))) PngFailed(rc);
      int y = static_cast<int>(info.row_num), pass = interlaced ? info.pass : 6;
      if (y < 0 || y >= header.height || pass < 0 || pass > 6) throw ImageError("cannot decode the PNG image: a row out of place");
      rc = take(y, passX0[pass], passDx[pass]);
      if (rc == SPNG_EOI) return;
      if (rc) PngFailed(rc);
    }
  };

  if (fit.width == header.width && fit.height == header.height) {
    // Each row, or each pass's pixels of it, straight into its place in the surface.
    rows([&](int y, int, int) { return spng_decode_row(c, Row(out.get(), y), rowBytes); });
    return out;
  }
  std::vector<std::uint8_t> row = Buffer<std::uint8_t>(rowBytes, budget);
  auto scale = [&](auto sumType) {
    BoxScaler<decltype(sumType)> scaler(header.width, header.height, out.get(), !interlaced, budget);
    rows([&](int y, int x0, int dx) {
      int r = spng_decode_row(c, row.data(), row.size());
      if (r == 0 || r == SPNG_EOI) scaler.Add(y, row.data(), x0, dx);
      return r;
    });
    scaler.Finish();
  };
  // Sums for the whole output only where rows come out of order; there a 16-bit sum halves them
  // when no cell can overflow it.
  if (interlaced && BoxScaler<std::uint16_t>::LargestCell(header.width, header.height, fit.width, fit.height) * 255 <= 0xffff)
    scale(std::uint16_t{});
  else
    scale(std::uint32_t{});
  return out;
}

// A decoder that holds `held` bytes for the whole picture, whatever the scale: refused when that
// is far beyond what the picture is shown at.
void CheckWholePicture(const char* what, std::uint64_t held, const ImageHeader& own, const ImageHeader& fit) {
  const std::uint64_t shown = 4 * static_cast<std::uint64_t>(fit.width) * static_cast<std::uint64_t>(fit.height);
  if (held > std::max(kWholePictureFloor, 2 * shown))
    throw ImageError(std::string(what) + " of " + Size(own.width, own.height) + " is too large to be shown at " +
                     Size(fit.width, fit.height) + ": its decoder would hold " + std::to_string(held >> 10) +
                     " KiB for the whole picture");
}

// --- JPEG

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

SurfacePtr DecodeJpeg(Bytes bytes, const ImageHeader& header, const ImageHeader& fit, Budget& budget) {
  std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
  if (!tj) throw ImageError(std::string("cannot decode the JPEG image: ") + tjGetErrorStr2(nullptr));
  auto failed = [&] { return ImageError(std::string("cannot decode the JPEG image: ") + tjGetErrorStr2(tj.get())); };
  int w = 0, h = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp, &colourspace))
    throw failed();
  if (w != header.width || h != header.height)
    throw ImageError("the JPEG image decodes to " + Size(w, h) + " but its header says " + Size(header.width, header.height));
  // A progressive picture is put together from all its scans, so libjpeg holds every coefficient
  // of it at full size whatever the scale (48 MiB for 4096x4096): only one that costs about its
  // box is taken.
  JpegFrame frame;
  Jpeg(bytes, &frame);
  if (frame.progressive) CheckWholePicture("a progressive JPEG", frame.coefficientBytes, header, fit);

  // The smallest of libjpeg's own scales (n/8) that still covers the box: it skips most of the
  // inverse DCT's work and memory, and the box filter does the rest.
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  int sw = w, sh = h;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    int fw = TJSCALED(w, f), fh = TJSCALED(h, f);
    if (fw >= fit.width && fh >= fit.height && static_cast<std::int64_t>(fw) * fh < static_cast<std::int64_t>(sw) * sh) {
      sw = fw;
      sh = fh;
    }
  }
  // A warning is corrupt or missing data: refused rather than shown half grey.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  SurfacePtr out = NewSurface(fit.width, fit.height, budget);
  if (sw == fit.width && sh == fit.height) {
    if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), Row(out.get(), 0), sw,
                      out->pitch, sh, TJPF_RGBA, flags))
      throw failed();
    return out;
  }
  std::vector<std::uint8_t> scaled = Buffer<std::uint8_t>(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4, budget);
  if (tjDecompress2(tj.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), scaled.data(), sw, sw * 4, sh,
                    TJPF_RGBA, flags))
    throw failed();
  BoxScaler<std::uint32_t> scaler(sw, sh, out.get(), true, budget);
  for (int y = 0; y < sh; ++y) scaler.Add(y, scaled.data() + static_cast<size_t>(y) * static_cast<size_t>(sw) * 4);
  scaler.Finish();
  return out;
}

// --- WebP

const char* WebPStatusName(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature this decoder lacks (animation?)";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "cut short";
  }
  return "unknown error";
}

SurfacePtr DecodeWebP(Bytes bytes, const ImageHeader& header, const ImageHeader& fit, Budget& budget) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw ImageError("cannot decode the WebP image: this libwebp does not match its header");
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) throw ImageError(std::string("cannot decode the WebP image: ") + WebPStatusName(status));
  if (config.input.width != header.width || config.input.height != header.height)
    throw ImageError("the WebP image decodes to " + Size(config.input.width, config.input.height) +
                     " but its header says " + Size(header.width, header.height));
  // A lossless picture is decoded whole (its pixels refer back to any earlier ones), and so is
  // an alpha plane, before any scaling.
  const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  if (config.input.format == 2) CheckWholePicture("a lossless WebP", 4 * pixels, header, fit);
  else if (config.input.has_alpha) CheckWholePicture("a WebP with alpha", pixels, header, fit);
  SurfacePtr out = NewSurface(fit.width, fit.height, budget);
  // libwebp's own scaler averages over the area, as the box filter does, into our surface.
  if (fit.width != header.width || fit.height != header.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = fit.width;
    config.options.scaled_height = fit.height;
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = Row(out.get(), 0);
  config.output.u.RGBA.stride = out->pitch;
  config.output.u.RGBA.size = static_cast<size_t>(out->pitch) * static_cast<size_t>(out->h);
  status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw ImageError(std::string("cannot decode the WebP image: ") + WebPStatusName(status));
  return out;
}

}  // namespace

SurfacePtr DecodeImage(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight, DecodeInfo* info) {
  if (maxWidth < 1 || maxHeight < 1) throw std::invalid_argument("an image box of " + Size(maxWidth, maxHeight));
  if (info) *info = DecodeInfo{};
  if (bytes.empty()) throw ImageError("no image: no bytes");
  std::optional<ImageHeader> header = ReadImageHeader(bytes);
  if (!header) throw ImageError("not a PNG, JPEG, GIF or WebP image, or its header is damaged");
  if (info) info->header = *header;
  // The sides bound the pixel count, and so every buffer below, before any is taken.
  if (header->width > kMaxImageSide || header->height > kMaxImageSide)
    throw ImageError("image is " + Size(header->width, header->height) + ", over " + std::to_string(kMaxImageSide) +
                     " px");
  // SDL_image 2.6's GIF reader follows loops in a damaged LZW code table until it writes past
  // its own stack (heap corruption on a 400-byte file), and no GIF reader here is made for
  // outside input. A GIF is recognised, and refused.
  if (header->format == ImageFormat::Gif)
    throw ImageError("GIF images are refused: this SDL_image's GIF reader is unsafe on damaged files");
  const ImageHeader fit = FittedSize(*header, maxWidth, maxHeight);
  Budget budget;
  struct Report {
    DecodeInfo* info;
    Budget& budget;
    ~Report() {
      if (info) info->largestBuffer = budget.largest;
    }
  } report{info, budget};
  switch (header->format) {
    case ImageFormat::Png: return DecodePng(bytes, *header, fit, budget);
    case ImageFormat::Jpeg: return DecodeJpeg(bytes, *header, fit, budget);
    case ImageFormat::WebP: return DecodeWebP(bytes, *header, fit, budget);
    case ImageFormat::Gif: break;
  }
  throw ImageError("not a PNG, JPEG or WebP image");
}

}  // namespace engine
