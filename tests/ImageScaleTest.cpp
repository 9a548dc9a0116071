// Pictures decoded into a box: the fitted size, the box filter's pixels for each format and
// kind of PNG, and memory in proportion to the box, not to what the header says.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageSamples.h"
#include "engine/Image.h"

namespace {

using engine::DecodeImage;
using engine::DecodeInfo;
using engine::FittedSize;
using engine::ImageFormat;
using engine::ImageHeader;
using engine::SurfacePtr;
using namespace imagetest;

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

TEST(FittedSize, KeepsTheAspectAndRoundsEachSide) {
  const struct {
    int w, h, boxW, boxH;
    const char* want;
  } cases[] = {
      {400, 300, 100, 100, "100x75"},     {300, 400, 100, 100, "75x100"},
      {333, 201, 64, 64, "64x39"},        // 38.63 rounds up
      {5, 3, 2, 2, "2x1"},                // 1.2 rounds down
      {4096, 4096, 960, 1600, "960x960"}, {4096, 4096, 384, 384, "384x384"},
      {1000, 1600, 960, 1600, "960x1536"}, {2000, 1000, 960, 1600, "960x480"},
      {4096, 1, 384, 384, "384x1"},       // never below one pixel
      {1, 4096, 384, 384, "1x384"},
      {480, 800, 960, 1600, "480x800"},   // fits: its own size, never scaled up
      {960, 1600, 960, 1600, "960x1600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Size(c.w, c.h) + " in " + Size(c.boxW, c.boxH));
    ImageHeader fit = FittedSize({ImageFormat::Png, c.w, c.h}, c.boxW, c.boxH);
    EXPECT_EQ(Size(fit.width, fit.height), c.want);
    EXPECT_EQ(fit.format, ImageFormat::Png);
  }
  EXPECT_THROW(FittedSize({ImageFormat::Png, 10, 10}, 0, 10), std::invalid_argument);
  EXPECT_THROW(DecodeImage(EncodePng(Solid(4, 4, {1, 2, 3, 255}), PngKind::Rgba8), 10, -1), std::invalid_argument);
}

Rgba Pixel(const SDL_Surface* s, int x, int y) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::string Describe(Rgba c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x/%02x", c.r, c.g, c.b, c.a);
  return buf;
}

// Within tolerance on every channel; colour does not count where the pixel is see-through.
::testing::AssertionResult Near(Rgba got, Rgba want, int tolerance) {
  auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
  bool bad = off(got.a, want.a) ||
             (want.a != 0 && (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b)));
  if (!bad) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << Describe(got) << ", want " << Describe(want) << " within "
                                       << tolerance;
}

const Rgba kRed{0xe7, 0x4c, 0x3c, 0xff}, kGreen{0x27, 0xae, 0x60, 0xff}, kBlue{0x34, 0x98, 0xdb, 0xff},
    kYellow{0xf1, 0xc4, 0x0f, 0xff}, kHalfYellow{0xf1, 0xc4, 0x0f, 0x80};
const std::array<Rgba, 4> kSeeThrough{kRed, kGreen, kBlue, kHalfYellow}, kOpaque{kRed, kGreen, kBlue, kYellow},
    kGreys{Rgba{0x20, 0x20, 0x20, 0xff}, {0x60, 0x60, 0x60, 0xff}, {0xa0, 0xa0, 0xa0, 0xff}, {0xe0, 0xe0, 0xe0, 0xff}};

struct FormatCase {
  const char* name;
  std::function<Bytes(const Pattern&)> encode;
  std::array<Rgba, 4> colours;
  int tolerance;
};

const FormatCase kFormats[] = {
    {"png rgba8", [](const Pattern& p) { return EncodePng(p, PngKind::Rgba8); }, kSeeThrough, 1},
    {"png palette", [](const Pattern& p) { return EncodePng(p, PngKind::Palette); }, kSeeThrough, 1},
    {"png grey", [](const Pattern& p) { return EncodePng(p, PngKind::Grey); }, kGreys, 1},
    {"png 16-bit", [](const Pattern& p) { return EncodePng(p, PngKind::Rgba16); }, kSeeThrough, 1},
    {"png interlaced", [](const Pattern& p) { return EncodePng(p, PngKind::Interlaced); }, kSeeThrough, 1},
    {"jpeg baseline", [](const Pattern& p) { return EncodeJpeg(p, false); }, kOpaque, 8},
    {"jpeg progressive", [](const Pattern& p) { return EncodeJpeg(p, true); }, kOpaque, 8},
    {"webp lossy", [](const Pattern& p) { return EncodeWebP(p, false); }, kSeeThrough, 10},
    {"webp lossless", [](const Pattern& p) { return EncodeWebP(p, true); }, kSeeThrough, 1},
};

// 301x203 into 64x64 is 64x43, with cells of uneven size; TurboJPEG first decodes it at 2/8.
TEST(DecodeIntoABox, EachFormatKeepsItsQuadrantsAndItsAspect) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    DecodeInfo info;
    SurfacePtr s = DecodeImage(f.encode(Quadrants(301, 203, f.colours)), 64, 64, &info);
    ASSERT_EQ(Size(s->w, s->h), "64x43");
    EXPECT_EQ(s->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
    EXPECT_EQ(Size(info.header.width, info.header.height), "301x203");
    // Away from the split, where cells hold one colour only.
    const int xs[2] = {8, 56}, ys[2] = {6, 37};
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE("quadrant " + std::to_string(q));
      EXPECT_TRUE(Near(Pixel(s.get(), xs[q % 2], ys[q / 2]), f.colours[static_cast<size_t>(q)], f.tolerance));
    }
  }
}

TEST(DecodeIntoABox, ASolidPictureStaysSolid) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Rgba c = f.colours[3];
    SurfacePtr s = DecodeImage(f.encode(Solid(250, 390, c)), 100, 100);
    ASSERT_EQ(Size(s->w, s->h), "64x100");
    int wrong = 0;
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x)
        if (!Near(Pixel(s.get(), x, y), c, f.tolerance) && wrong++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << Near(Pixel(s.get(), x, y), c, f.tolerance).message();
  }
}

// A cell that is three quarters opaque red and one quarter clear is red at three quarters
// alpha: averaging straight colours would darken it towards the clear pixels' black.
TEST(DecodeIntoABox, SeeThroughPixelsLendNoColour) {
  const Pattern edge{8, 2, [](int x, int) { return x < 3 ? kRed : Rgba{0, 0, 0, 0}; }};
  for (PngKind kind : {PngKind::Rgba8, PngKind::Interlaced, PngKind::Palette}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SurfacePtr s = DecodeImage(EncodePng(edge, kind), 2, 2);
    ASSERT_EQ(Size(s->w, s->h), "2x1");
    EXPECT_TRUE(Near(Pixel(s.get(), 0, 0), {kRed.r, kRed.g, kRed.b, 191}, 0));
    EXPECT_EQ(Pixel(s.get(), 1, 0).a, 0);
  }
}

// Tiny files whose headers say 4096x4096, made once: what a 64 MiB picture would cost.
const Bytes& Big(const std::string& kind) {
  static std::map<std::string, Bytes> made;
  Bytes& b = made[kind];
  if (b.empty()) {
    Pattern p = Solid(4096, 4096, kBlue);
    if (kind == "png") b = EncodePng(p, PngKind::Rgba8);
    if (kind == "png palette") b = EncodePng(p, PngKind::Palette);
    if (kind == "png interlaced") b = EncodePng(p, PngKind::Interlaced);
    if (kind == "jpeg") b = EncodeJpeg(p, false);
    if (kind == "jpeg progressive") b = EncodeJpeg(p, true);
    if (kind == "jpeg dc only") {
      // A progressive JPEG's first scan alone is a whole picture, of its DC terms: a 4096x4096
      // picture in a few KB.
      b = Big("jpeg progressive");
      size_t second = 0;
      for (size_t i = 2, scans = 0; i + 1 < b.size() && !second; ++i)
        if (b[i] == 0xff && b[i + 1] == 0xda && ++scans == 2) second = i;
      b.resize(second);
      b.insert(b.end(), {0xff, 0xd9});
    }
  }
  return b;
}

// The design: a picture costs memory in proportion to its slot. The surface is the picture
// itself; beside it the decode holds at most a row of the full picture, one of sums (a whole
// output of 16-bit sums for an interlaced PNG: twice the surface), or TurboJPEG's n/8
// intermediate (at most 1.5 times the box a side). Twice the surface and a little for libspng's
// inflate window bounds them all; 8 and 16 MiB are the budgets the slots were given.
TEST(DecodeIntoABox, AHugeHeaderCostsMemoryInProportionToTheBox) {
  const std::size_t full = std::size_t{4096} * 4096 * 4;
  const struct {
    int boxW, boxH;
    const char* want;
    std::size_t budget;
  } boxes[] = {{384, 384, "384x384", 8u << 20}, {960, 1600, "960x960", 16u << 20}};
  for (const char* kind : {"png", "png palette", "png interlaced", "jpeg"}) {
    const Bytes& bytes = Big(kind);
    SCOPED_TRACE(std::string(kind) + ", " + std::to_string(bytes.size()) + " bytes");
    EXPECT_LT(bytes.size(), 300u * 1024);
    for (const auto& box : boxes) {
      SCOPED_TRACE(Size(box.boxW, box.boxH));
      DecodeInfo info;
      SurfacePtr s = DecodeImage(bytes, box.boxW, box.boxH, &info);
      ASSERT_EQ(Size(s->w, s->h), box.want);
      EXPECT_EQ(Size(info.header.width, info.header.height), "4096x4096");
      const std::size_t surface = static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h);
      EXPECT_GE(info.largestBuffer, surface);
      EXPECT_LE(info.largestBuffer, 2 * surface + 64 * 1024);
      EXPECT_LT(info.largestBuffer, box.budget);
      EXPECT_LT(info.largestBuffer, full / 8);
      EXPECT_TRUE(Near(Pixel(s.get(), s->w / 2, s->h / 2), kBlue, 8));
    }
  }
}

// Some decoders hold the whole picture whatever the scale (libjpeg a progressive JPEG's
// coefficients, 48 MiB at 4096x4096; libwebp a lossless picture), so such a picture is taken only
// when that costs about its box: for an icon at most 2 MiB (at 4:2:0, 3 bytes a pixel).
TEST(DecodeIntoABox, APictureItsDecoderHoldsWholeIsTakenOnlyNearItsBox) {
  for (const char* kind : {"jpeg progressive", "jpeg dc only"}) {
    SCOPED_TRACE(kind);
    for (auto [w, h] : {std::pair{384, 384}, {960, 1600}}) {
      try {
        SurfacePtr s = DecodeImage(Big(kind), w, h);
        ADD_FAILURE() << "decoded to " << Size(s->w, s->h);
      } catch (const engine::ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("progressive JPEG of 4096x4096 is too large"), std::string::npos)
            << e.what();
      }
    }
  }
  const struct {
    const char* name;  // as the refusal says it
    bool webp;
    int w, h;
    bool taken;
  } cases[] = {
      {"progressive JPEG", false, 832, 832, true}, {"progressive JPEG", false, 1024, 1024, false},
      {"progressive JPEG", false, 384, 384, true}, {"lossless WebP", true, 700, 700, true},
      {"lossless WebP", true, 2048, 2048, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + Size(c.w, c.h));
    const Pattern p = Solid(c.w, c.h, kBlue);
    const Bytes bytes = c.webp ? EncodeWebP(p, true) : EncodeJpeg(p, true);
    bool taken = true;
    try {
      SurfacePtr s = DecodeImage(bytes, 384, 384);
      EXPECT_EQ(s->w, 384);
    } catch (const engine::ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("a ") + c.name + " of"), std::string::npos) << e.what();
      taken = false;
    }
    EXPECT_EQ(taken, c.taken);
  }
}

// A small JPEG whose frame was made to say 4096x4096 used to decode, grey past its data, into
// 64 MiB; now its data runs out and it is refused, having cost no more than its box.
TEST(DecodeIntoABox, AJpegWhoseFrameClaimsMoreThanItsDataIsRefusedAtTheBoxsCost) {
  Bytes b = EncodeJpeg(Noise(40, 24, 9), false, 60);
  for (size_t i = 2; i + 8 < b.size(); ++i)
    if (b[i] == 0xff && b[i + 1] == 0xc0) {
      b[i + 5] = b[i + 7] = 0x10;  // height and width 0x1000
      b[i + 6] = b[i + 8] = 0x00;
      break;
    }
  ASSERT_LT(b.size(), 2048u);
  DecodeInfo info;
  try {
    SurfacePtr s = DecodeImage(b, 384, 384, &info);
    ADD_FAILURE() << "decoded to " << Size(s->w, s->h);
  } catch (const engine::ImageError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot decode the JPEG image"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Size(info.header.width, info.header.height), "4096x4096");
  EXPECT_GT(info.largestBuffer, 0u);
  EXPECT_LE(info.largestBuffer, 2u * 384 * 384 * 4 + 64 * 1024);
}

TEST(DecodeIntoABox, APictureThatFitsIsDecodedAtItsOwnSize) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    DecodeInfo info;
    SurfacePtr s = DecodeImage(f.encode(Quadrants(40, 24, f.colours)), 40, 24, &info);
    ASSERT_EQ(Size(s->w, s->h), "40x24");
    // The surface, or libspng's row buffers beside it; nothing of the picture's size twice.
    EXPECT_GE(info.largestBuffer, std::size_t{40} * 24 * 4);
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(Near(Pixel(s.get(), q % 2 ? 30 : 10, q / 2 ? 18 : 6), f.colours[static_cast<size_t>(q)], f.tolerance));
  }
}

}  // namespace
