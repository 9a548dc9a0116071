// Damaged downloads: a PNG or JPEG cut short or with flipped bits is refused with an ImageError,
// and every decode ends, whatever the bytes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ImageSamples.h"
#include "engine/Image.h"

namespace {

using engine::DecodeImage;
using engine::ImageError;
using engine::SurfacePtr;
using namespace imagetest;

Bytes Promo(const std::string& name) {
  std::ifstream in(std::filesystem::path(LB_ASSETS_DIR) / ".." / "tests" / "data" / "promo" / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test picture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Why the bytes were refused, or "decoded".
std::string Outcome(const Bytes& b) {
  try {
    SurfacePtr s = DecodeImage(b);
    return "decoded";
  } catch (const ImageError& e) {
    return e.what();
  }
}

struct Sample {
  const char* name;
  std::function<Bytes()> bytes;
};

const Rgba kRed{0xe7, 0x4c, 0x3c, 0xff}, kGreen{0x27, 0xae, 0x60, 0xff}, kBlue{0x34, 0x98, 0xdb, 0xff},
    kClear{0, 0, 0, 0};

// Real files and made ones with chunks before their pixel data (the old decoder spun for ever
// on a cut inside those), each small enough to cut at every byte.
const Sample kPngs[] = {
    {"icon1.png", [] { return Promo("icon1.png"); }},
    {"icon2.png", [] { return Promo("icon2.png"); }},
    {"icon3.png", [] { return Promo("icon3.png"); }},
    {"palette with text and gamma",
     [] { return EncodePng(Quadrants(40, 30, {kRed, kGreen, kBlue, kClear}), PngKind::Palette, {300, true}); }},
    {"rgba with a long text", [] { return EncodePng(Noise(24, 16, 3), PngKind::Rgba8, {2000, false}); }},
    {"interlaced with text", [] { return EncodePng(Noise(33, 20, 4), PngKind::Interlaced, {100, true}); }},
};

TEST(DamagedPng, EveryCutShortCopyIsRefused) {
  for (const auto& sample : kPngs) {
    SCOPED_TRACE(sample.name);
    Bytes png = sample.bytes();
    SCOPED_TRACE(DescribePngChunks(png));
    ASSERT_EQ(Outcome(png), "decoded");
    for (size_t n = 0; n < png.size(); ++n) {
      Bytes cut(png.begin(), png.begin() + static_cast<long>(n));
      std::string outcome = Outcome(cut);
      if (outcome == "decoded") ADD_FAILURE() << "cut to " << n << " of " << png.size() << " bytes, decoded";
    }
  }
}

// With every chunk's CRC checked, no flipped bit inside the file gets as far as the pixels.
TEST(DamagedPng, EveryFlippedBitIsRefused) {
  for (const auto& sample : kPngs) {
    SCOPED_TRACE(sample.name);
    Bytes png = sample.bytes();
    for (size_t at = 0; at < png.size(); ++at) {
      Bytes b = png;
      b[at] ^= static_cast<std::uint8_t>(1u << (at * 5 % 8));
      if (Outcome(b) == "decoded") ADD_FAILURE() << "bit " << at * 5 % 8 << " of byte " << at << " flipped, decoded";
    }
  }
}

TEST(DamagedPng, RefusesEachDamageWithItsReason) {
  const Bytes png = EncodePng(Quadrants(40, 30, {kRed, kGreen, kBlue, kClear}), PngKind::Palette, {300, true});
  const std::vector<Chunk> chunks = PngChunks(png);
  auto chunk = [&](const std::string& type) {
    for (const Chunk& c : chunks)
      if (c.type == type) return c;
    ADD_FAILURE() << "no " << type << " chunk in " << DescribePngChunks(png);
    return Chunk{};
  };
  auto cut = [&](size_t n) { return Bytes(png.begin(), png.begin() + static_cast<long>(n)); };
  auto flip = [&](size_t at) {
    Bytes b = png;
    b[at] ^= 0x10;
    return b;
  };
  auto with = [&](std::function<void(Bytes&)> f) {
    Bytes b = png;
    f(b);
    return b;
  };
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"cut inside a text chunk before the pixels", cut(chunk("tEXt").at + 8 + 100), "cut short inside its tEXt chunk"},
      {"cut inside the palette", cut(chunk("PLTE").at + 9), "cut short inside its PLTE chunk"},
      {"cut in the gamma chunk's CRC", cut(chunk("gAMA").at + 8 + 4 + 2), "cut short inside its gAMA chunk"},
      {"cut inside the pixel data", cut(chunk("IDAT").at + 20), "cut short inside its IDAT chunk"},
      {"cut before the end chunk", cut(chunk("IEND").at), "ends without an IEND chunk"},
      {"cut inside the end chunk", cut(chunk("IEND").at + 6), "ends without an IEND chunk"},
      {"a text chunk's length past the end",
       with([&](Bytes& b) { b[chunk("tEXt").at] = 0x7f; }), "cut short inside its tEXt chunk"},
      {"a flipped bit in the text", flip(chunk("tEXt").at + 8 + 50), "its tEXt chunk fails its CRC"},
      {"a flipped bit in the gamma chunk's CRC", flip(chunk("gAMA").at + 8 + 4), "its gAMA chunk fails its CRC"},
      {"a flipped bit in the pixel data", flip(chunk("IDAT").at + 8 + 10), "its IDAT chunk fails its CRC"},
      {"a flipped bit in the end chunk's CRC", flip(chunk("IEND").at + 9), "its IEND chunk fails its CRC"},
      {"a chunk type that is no name", with([&](Bytes& b) { b[chunk("gAMA").at + 5] = '1'; }), "a damaged chunk type"},
      {"bytes after the end chunk are ignored", with([](Bytes& b) { b.insert(b.end(), {1, 2, 3, 4, 5}); }), "decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome = Outcome(c.bytes);
    EXPECT_NE(outcome.find(c.says), std::string::npos) << outcome;
  }
}

// Scan data first: the markers of a JPEG that come before it.
size_t ScanStart(const Bytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) return i;
  ADD_FAILURE() << "no scan";
  return jpeg.size();
}

TEST(DamagedJpeg, EveryCopyCutInsideItsScanIsRefused) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    Bytes jpeg = EncodeJpeg(Noise(48, 40, 11), progressive);
    ASSERT_EQ(Outcome(jpeg), "decoded");
    for (size_t n = ScanStart(jpeg); n < jpeg.size(); ++n) {
      std::string outcome = Outcome(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(n)));
      EXPECT_NE(outcome.find("cannot decode the JPEG image"), std::string::npos) << "cut to " << n << ": " << outcome;
    }
  }
}

// A flipped bit in a stuffed zero (0xff 0x00) turns it into a marker in the middle of the data,
// which libjpeg takes for a premature end and fills with grey.
TEST(DamagedJpeg, AFlippedBitInItsDataThatTheDecoderNoticesIsRefused) {
  Bytes jpeg = EncodeJpeg(Noise(96, 96, 7), false);
  int flipped = 0;
  for (size_t at = ScanStart(jpeg) + 20; at + 3 < jpeg.size(); ++at) {
    if (jpeg[at] != 0xff || jpeg[at + 1] != 0x00) continue;
    Bytes b = jpeg;
    b[at + 1] = static_cast<std::uint8_t>(1u << (flipped % 8));
    ++flipped;
    std::string outcome = Outcome(b);
    EXPECT_NE(outcome.find("Corrupt JPEG data"), std::string::npos) << "byte " << at + 1 << ": " << outcome;
  }
  EXPECT_GT(flipped, 10);
}

}  // namespace
