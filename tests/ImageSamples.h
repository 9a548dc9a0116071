#pragma once
// Pictures made in the tests with each format's own encoder, and the bytes of a PNG by chunk,
// for the decoder's tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A picture as a rule for its pixels, so that a 4096 x 4096 one needs no full-size buffer to
// encode where its encoder takes rows.
struct Pattern {
  int w, h;
  std::function<Rgba(int x, int y)> at;
};

Pattern Solid(int w, int h, Rgba c);
// Top left, top right, bottom left, bottom right; the split at w/2, h/2.
Pattern Quadrants(int w, int h, std::array<Rgba, 4> colours);
// Every pixel its own, from a fixed seed: nothing in it repeats, as in a photograph.
Pattern Noise(int w, int h, unsigned seed);

enum class PngKind {
  Rgba8,       // truecolour with alpha
  Palette,     // PLTE and tRNS (at most 256 colours in the pattern)
  Grey,        // 8-bit grey from the red channel, no alpha
  Rgba16,      // 16-bit truecolour with alpha
  Interlaced,  // Adam7, truecolour with alpha
};

struct PngExtras {
  std::size_t textBytes = 0;  // a tEXt chunk of this many bytes before the pixel data
  bool gamma = false;         // a gAMA chunk
};

Bytes EncodePng(const Pattern& p, PngKind kind, PngExtras extras = {});
Bytes EncodeJpeg(const Pattern& p, bool progressive, int quality = 90);
Bytes EncodeWebP(const Pattern& p, bool lossless);

struct Chunk {
  std::size_t at;  // where its length field starts
  std::uint32_t length;
  std::string type;
};
std::vector<Chunk> PngChunks(const Bytes& png);

std::string DescribePngChunks(const Bytes& png);  // "IHDR 13, tEXt 40, IDAT 120, IEND 0"

}  // namespace imagetest
