// Downloaded promotion pictures: the header reader, the decoder's refusals, and textures that
// take a decoded picture's pixels and size, with and without a renderer.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Render.h"

namespace {

using engine::DecodeImage;
using engine::ImageError;
using engine::ImageFormat;
using engine::ImageHeader;
using engine::ReadImageHeader;
using engine::SurfacePtr;
using engine::Texture;
using Bytes = std::vector<std::uint8_t>;

// LB_ASSETS_DIR is a build-time define, and the pictures are reached through its parent, so the
// tests do not depend on the folder they are started from.
std::filesystem::path PromoDir() { return std::filesystem::path(LB_ASSETS_DIR) / ".." / "tests" / "data" / "promo"; }

// A missing file is a non-fatal failure: the caller still gets an empty vector and goes on, so the
// "missing test picture" message comes first and its own checks fail after it.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(PromoDir() / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test picture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// RGBA32 names the order of the bytes in memory, R, G, B, A, whatever the machine's endianness.
// SDL_MapRGBA packs the colour for that format, so a given alpha is stored and not dropped.
SurfacePtr Solid(int w, int h, SDL_Color c) {
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
  return s;
}

enum class Encoder { Png, Jpeg };

// Encodes into memory and returns just the bytes written. The buffer holds the raw pixels plus 64
// KB for headers and tables, so a 1x1 picture gets 65540 bytes. If the encoder fails, the test is
// marked failed and the result is empty.
Bytes Encode(SDL_Surface* s, Encoder how) {
  Bytes buf(static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4 + 65536);
  SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
  // The 0 after rw tells SDL_image not to close the stream, because its position is still needed
  // below as the encoded length.
  int rc = how == Encoder::Png ? IMG_SavePNG_RW(s, rw, 0) : IMG_SaveJPG_RW(s, rw, 0, 90);
  Sint64 n = SDL_RWtell(rw);
  SDL_RWclose(rw);
  EXPECT_EQ(rc, 0) << SDL_GetError();
  buf.resize(rc == 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

const SDL_Color kBlue{0x34, 0x98, 0xdb, 0xff};

Bytes Png(int w, int h, SDL_Color c = kBlue) { return Encode(Solid(w, h, c).get(), Encoder::Png); }
Bytes Jpeg(int w, int h, SDL_Color c = kBlue) { return Encode(Solid(w, h, c).get(), Encoder::Jpeg); }

void PutLe16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xff));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A GIF with a two-colour table and one screen-sized frame in colour 0, optionally with colour 0
// made transparent by a control extension. The LZW stream restarts every two pixels, so every
// code stays 3 bits wide.
Bytes Gif(int w, int h, bool transparent = false) {
  // The six signature bytes and the seven of the screen descriptor make 13, followed by six bytes
  // of colours. The tests that patch GIFs count on these offsets.
  Bytes b = Text("GIF89a");
  PutLe16(b, static_cast<unsigned>(w));
  PutLe16(b, static_cast<unsigned>(h));
  // 0x80 announces a global table of two colours; the background index and the aspect byte are
  // zero. Colour 0 is 34 98 db, the same blue as kBlue, and colour 1 is white.
  b.insert(b.end(), {0x80, 0, 0, 0x34, 0x98, 0xdb, 0xff, 0xff, 0xff});
  // A control extension with four bytes of data: the flag 0x01 turns transparency on, the delay is
  // zero and the transparent index is 0. It has to come before the frame it applies to.
  if (transparent) b.insert(b.end(), {'!', 0xf9, 4, 0x01, 0, 0, 0, 0});
  b.push_back(',');
  PutLe16(b, 0);
  PutLe16(b, 0);
  PutLe16(b, static_cast<unsigned>(w));
  PutLe16(b, static_cast<unsigned>(h));
  // No local colour table and no interlacing, then a minimum code size of 2. That makes codes 0 to
  // 3 colours, 4 the clear code and 5 the end code, with codes starting at 3 bits.
  b.insert(b.end(), {0, 2});
  Bytes data;
  unsigned acc = 0, bits = 0;
  // Packs codes from the lowest bit up and moves out whole bytes as they fill. For a 1x1 picture
  // the codes 4, 0, 5 add up to 0x144 in 9 bits, which gives the bytes 0x44 and 0x01, the second
  // one from the flush after the loop.
  auto code = [&](unsigned c) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(static_cast<std::uint8_t>(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  const long pixels = static_cast<long>(w) * h;
  for (long i = 0; i < pixels; ++i) {
    // After a clear, the first colour adds no table entry and the second adds entry 6. A third
    // would add entry 7, and a decoder would then read 4-bit codes, so the table is cleared before
    // that.
    if (i % 2 == 0) code(4);  // clear
    code(0);
  }
  code(5);  // end
  if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
  // GIF data travels in sub-blocks of at most 255 bytes, each led by its length: 600 bytes go out
  // as 255, 255 and 90. The zero-length block after the loop ends the data.
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  b.insert(b.end(), {0, ';'});
  return b;
}

// Gives the offset of the first match at or after from, or b.size() when there is none.
size_t Find(const Bytes& b, std::initializer_list<std::uint8_t> what, size_t from = 0) {
  Bytes w(what);
  auto it = std::search(b.begin() + static_cast<long>(from), b.end(), w.begin(), w.end());
  return static_cast<size_t>(it - b.begin());
}

// Overwrites four bytes in place, highest first: 5000 is written as 00 00 13 88. The vector must
// already reach at + 4.
void PutBe32(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutBe16At(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v & 0xff);
}

// A PNG whose IHDR claims another size; its CRC no longer matches, which only a decoder sees.
Bytes PngClaiming(std::uint32_t w, std::uint32_t h) {
  Bytes b = Png(10, 10);
  // The IHDR data starts at 16, after the 8-byte signature, the chunk's length and its type. Width
  // is at 16 and height at 20.
  PutBe32(b, 16, w);
  PutBe32(b, 20, h);
  return b;
}

const char* kSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
    "<rect width='10' height='10' fill='red'/></svg>";

// Headers are compared as text, so a failing check prints something like "PNG 37x5" against "none"
// and not raw struct bytes.
std::string Describe(const std::optional<ImageHeader>& h) {
  if (!h) return "none";
  return std::string(engine::ImageFormatName(h->format)) + " " + std::to_string(h->width) + "x" +
         std::to_string(h->height);
}

// The bytes come from a function so that they are made inside the loop, under SCOPED_TRACE. A
// failure while encoding or reading a file is then reported with the name of its case.
struct HeaderCase {
  const char* name;
  std::function<Bytes()> bytes;
  std::optional<ImageHeader> want;
};

TEST(ImageHeader, ReadsFormatAndSizeOfEachFormat) {
  const HeaderCase cases[] = {
      {"png 1x1", [] { return Png(1, 1); }, ImageHeader{ImageFormat::Png, 1, 1}},
      {"png 37x5", [] { return Png(37, 5); }, ImageHeader{ImageFormat::Png, 37, 5}},
      {"png 480x800", [] { return Png(480, 800); }, ImageHeader{ImageFormat::Png, 480, 800}},
      {"png 5000x10 (only the decoder refuses it)", [] { return PngClaiming(5000, 10); },
       ImageHeader{ImageFormat::Png, 5000, 10}},
      {"jpeg 1x1", [] { return Jpeg(1, 1); }, ImageHeader{ImageFormat::Jpeg, 1, 1}},
      {"jpeg 37x5", [] { return Jpeg(37, 5); }, ImageHeader{ImageFormat::Jpeg, 37, 5}},
      {"jpeg 480x800", [] { return Jpeg(480, 800); }, ImageHeader{ImageFormat::Jpeg, 480, 800}},
      {"jpeg with fill bytes and a comment before its frame",
       [] {
         Bytes b = Jpeg(37, 5);
         // Inserted right after the two-byte start of image: two fill bytes, a comment marker
         // whose length 5 counts its own two bytes plus "hi!", then ff d0, a restart marker, which
         // has no length field. A reader that expects a length after every marker loses its place
         // here.
         b.insert(b.begin() + 2, {0xff, 0xff, 0xff, 0xfe, 0x00, 0x05, 'h', 'i', '!', 0xff, 0xd0});
         return b;
       },
       ImageHeader{ImageFormat::Jpeg, 37, 5}},
      {"gif 1x1", [] { return Gif(1, 1); }, ImageHeader{ImageFormat::Gif, 1, 1}},
      {"gif 37x5 with a transparent colour", [] { return Gif(37, 5, true); },
       ImageHeader{ImageFormat::Gif, 37, 5}},
      {"gif 480x800", [] { return Gif(480, 800); }, ImageHeader{ImageFormat::Gif, 480, 800}},
      {"webp lossy 480x800", [] { return ReadFile("interstitial.webp"); }, ImageHeader{ImageFormat::WebP, 480, 800}},
      {"webp lossless 192x192", [] { return ReadFile("icon2.webp"); }, ImageHeader{ImageFormat::WebP, 192, 192}},
      {"webp extended with alpha 192x192", [] { return ReadFile("icon3.webp"); },
       ImageHeader{ImageFormat::WebP, 192, 192}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.bytes();
    EXPECT_EQ(Describe(ReadImageHeader(b)), Describe(c.want));
  }
}

// Where each sample's header ends: every shorter prefix is refused, and that much is enough.
TEST(ImageHeader, RefusesEveryCutShortHeader) {
  struct Cut {
    const char* name;
    Bytes bytes;
    size_t headerEnd;
  };
  Bytes jpeg = Jpeg(37, 5);
  // ff c0 marks a baseline frame. If it were not found, sof would be the file's size, and the
  // ASSERT_LE below would stop the test before a span could run past the buffer.
  size_t sof = Find(jpeg, {0xff, 0xc0});
  Bytes gif = Gif(37, 5);
  Bytes lossless = ReadFile("icon2.webp");
  // PNG: 8 bytes of signature, 8 of chunk length and type, 13 of IHDR data and 4 of CRC make 33.
  // JPEG: the marker's 2, then 8 for length, precision, height, width and component count, then 3
  // for each of three components. GIF: 13 + 6 + 10 + 1 = 30. The WebP needs the whole file, as its
  // RIFF size has to fit in the bytes given.
  const Cut cuts[] = {
      {"png", Png(37, 5), 33},                   // signature, IHDR and its CRC
      {"jpeg", jpeg, sof + 2 + 8 + 3 * 3},       // through the frame segment
      {"gif", gif, 13 + 6 + 10 + 1},             // screen, colours, frame, code size
      {"webp", lossless, lossless.size()},       // RIFF says how long it is
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.headerEnd, c.bytes.size());
    for (size_t n = 0; n < c.headerEnd; ++n)
      EXPECT_EQ(ReadImageHeader(std::span(c.bytes.data(), n)), std::nullopt) << "prefix of " << n << " bytes";
    // Together with the loop above this pins the boundary exactly: one byte less is refused, this
    // many are accepted, and the picture data after them is not needed.
    EXPECT_NE(ReadImageHeader(std::span(c.bytes.data(), c.headerEnd)), std::nullopt);
  }
}

struct Patch {
  const char* name;
  std::function<Bytes()> bytes;
};

TEST(ImageHeader, RefusesOtherFormatsAndHeadersAtOddsWithThemselves) {
  // Takes an edit and returns a maker that applies it to a fresh, valid 10x10 picture, so cases
  // cannot affect one another. The edit is captured by copy, because the maker runs long after
  // this call's parameter is gone.
  auto png = [](std::function<void(Bytes&)> f) {
    return [f] {
      Bytes b = Png(10, 10);
      f(b);
      return b;
    };
  };
  // Also hands the edit the offset of the frame marker, found before anything changes. An edit
  // that inserts bytes near the start moves the frame, so those edits leave the offset unused.
  auto jpeg = [](std::function<void(Bytes&, size_t sof)> f) {
    return [f] {
      Bytes b = Jpeg(10, 10);
      f(b, Find(b, {0xff, 0xc0}));
      return b;
    };
  };
  auto gif = [](std::function<void(Bytes&)> f) {
    return [f] {
      Bytes b = Gif(10, 10);
      f(b);
      return b;
    };
  };
  // Offsets used by the edits: the RIFF size is at 4, "WEBP" at 8, the first chunk's tag at 12,
  // its little-endian size at 16 and its data at 20. Adding one to byte 17 therefore makes the
  // chunk 256 bytes longer.
  auto webp = [](const char* file, std::function<void(Bytes&)> f) {
    return [file, f] {
      Bytes b = ReadFile(file);
      f(b);
      return b;
    };
  };
  // From this comma, left is at +1, top at +3, width at +5, height at +7, flags at +9 and the code
  // size at +10. In a 10x10 picture, a left of 1 puts the frame's right edge at 11, one past the
  // screen.
  constexpr size_t kGifFrame = 13 + 6;  // the ',' of the first frame
  const Patch cases[] = {
      {"nothing", [] { return Bytes{}; }},
      {"plain text", [] { return Text("hello, world"); }},
      {"an error page", [] { return Text("<html><body><h1>404 Not Found</h1></body></html>"); }},
      {"an svg document", [] { return Text(kSvg); }},
      {"an xml-declared svg", [] { return Text(std::string("<?xml version='1.0'?>") + kSvg); }},
      {"a bmp", [] { return Bytes{'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}; }},
      {"a tga-looking start", [] { return Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 32, 0}; }},
      {"a single byte of each signature", [] { return Bytes{0x89}; }},
      {"png: IHDR not the first chunk", png([](Bytes& b) { b[15] = 'x'; })},
      {"png: IHDR of 12 bytes", png([](Bytes& b) { PutBe32(b, 8, 12); })},
      {"png: zero width", png([](Bytes& b) { PutBe32(b, 16, 0); })},
      {"png: zero height", png([](Bytes& b) { PutBe32(b, 20, 0); })},
      {"png: width over 2^31", png([](Bytes& b) { PutBe32(b, 16, 0x80000000u); })},
      {"png: 4-bit RGB", png([](Bytes& b) {
         // Byte 24 is the bit depth and 25 the colour type. Each value is legal alone, but PNG
         // allows RGB, type 2, only at 8 or 16 bits.
         b[24] = 4;
         b[25] = 2;
       })},
      {"png: colour type 5", png([](Bytes& b) { b[25] = 5; })},
      {"png: interlace method 2", png([](Bytes& b) { b[28] = 2; })},
      {"png: damaged signature", png([](Bytes& b) { b[4] = '\n'; })},
      {"jpeg: no start of image", jpeg([](Bytes& b, size_t) { b[1] = 0xd9; })},
      {"jpeg: a stray byte between segments", jpeg([](Bytes& b, size_t) { b.insert(b.begin() + 2, 0x00); })},
      {"jpeg: a segment length of 1", jpeg([](Bytes& b, size_t) { b.insert(b.begin() + 2, {0xff, 0xfe, 0x00, 0x01}); })},
      {"jpeg: a segment running past the end", jpeg([](Bytes& b, size_t) {
         // Keeps only the start of image, then adds a comment segment that claims 4096 bytes and
         // has a single one.
         b.resize(2);
         b.insert(b.end(), {0xff, 0xfe, 0x10, 0x00, 'x'});
       })},
      {"jpeg: frame length not matching its components", jpeg([](Bytes& b, size_t sof) { b[sof + 3]++; })},
      {"jpeg: frame without components", jpeg([](Bytes& b, size_t sof) {
         b[sof + 9] = 0;
         // A frame's length must be 8 plus 3 per component. Setting it to 8 makes it agree with
         // the count of zero, so the missing components are the only thing left to refuse.
         PutBe16At(b, sof + 2, 8);
       })},
      {"jpeg: zero height", jpeg([](Bytes& b, size_t sof) { PutBe16At(b, sof + 5, 0); })},
      {"jpeg: zero width", jpeg([](Bytes& b, size_t sof) { PutBe16At(b, sof + 7, 0); })},
      {"jpeg: a scan before any frame", jpeg([](Bytes& b, size_t) { b.insert(b.begin() + 2, {0xff, 0xda, 0x00, 0x02}); })},
      {"jpeg: the end before any frame", jpeg([](Bytes& b, size_t) { b.insert(b.begin() + 2, {0xff, 0xd9}); })},
      {"jpeg: a second start of image", jpeg([](Bytes& b, size_t) { b.insert(b.begin() + 2, {0xff, 0xd8}); })},
      {"gif: version 88a", gif([](Bytes& b) { b[4] = '8'; })},
      {"gif: zero screen width", gif([](Bytes& b) { b[6] = b[7] = 0; })},
      {"gif: first frame wider than the screen", gif([](Bytes& b) { b[kGifFrame + 5] = 11; })},
      {"gif: first frame off the screen's edge", gif([](Bytes& b) { b[kGifFrame + 1] = 1; })},
      {"gif: first frame of zero height", gif([](Bytes& b) { b[kGifFrame + 7] = 0; })},
      {"gif: code size 0", gif([](Bytes& b) { b[kGifFrame + 10] = 0; })},
      {"gif: code size 12", gif([](Bytes& b) { b[kGifFrame + 10] = 12; })},
      {"gif: the trailer before any frame", gif([](Bytes& b) { b[kGifFrame] = ';'; })},
      {"gif: damage before the first frame", gif([](Bytes& b) { b[kGifFrame] = 'x'; })},
      {"gif: an extension running past the end", gif([](Bytes& b) {
         // Cuts the file where the frame would begin and puts a comment extension there, whose
         // sub-block claims 20 bytes but holds one.
         b.resize(kGifFrame);
         b.insert(b.end(), {'!', 0xfe, 20, 'x'});
       })},
      {"webp: RIFF longer than the file", webp("icon2.webp", [](Bytes& b) { b.pop_back(); })},
      {"webp: chunk longer than the RIFF", webp("icon2.webp", [](Bytes& b) { b[17]++; })},
      {"webp: not WEBP inside the RIFF", webp("icon2.webp", [](Bytes& b) { b[8] = 'A'; })},
      {"webp: lossless without its signature", webp("icon2.webp", [](Bytes& b) { b[20] = 0x2e; })},
      {"webp: lossless version 1", webp("icon2.webp", [](Bytes& b) { b[24] |= 0x20; })},
      {"webp: lossy not a key frame", webp("interstitial.webp", [](Bytes& b) { b[20] |= 1; })},
      {"webp: lossy frame not shown", webp("interstitial.webp", [](Bytes& b) { b[20] &= 0xef; })},
      {"webp: lossy without its start code", webp("interstitial.webp", [](Bytes& b) { b[23] = 0; })},
      {"webp: lossy of zero width", webp("interstitial.webp", [](Bytes& b) {
         b[26] = 0;
         // The lossy width is the low 14 bits of bytes 26 and 27. The mask keeps the top two,
         // which are a scaling hint, so only the width becomes zero.
         b[27] &= 0xc0;
       })},
      {"webp: extended header of 9 bytes", webp("icon3.webp", [](Bytes& b) { b[16] = 9; })},
      {"webp: an unknown first chunk", webp("icon3.webp", [](Bytes& b) { std::memcpy(&b[12], "ALPH", 4); })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.bytes();
    EXPECT_EQ(Describe(ReadImageHeader(b)), "none");
  }
}

// Reads one byte of a pixel, with channel 0 to 3 for R, G, B, A; this holds only for a surface in
// RGBA32. Rows are stepped by pitch, which is in bytes and may be more than w * 4.
int Channel(const SDL_Surface* s, int x, int y, int channel) {
  return static_cast<const Uint8*>(s->pixels)[y * s->pitch + x * 4 + channel];
}

struct DecodeCase {
  const char* name;
  std::function<Bytes()> bytes;
  int w, h;
  std::optional<SDL_Color> centre;  // in the middle, within a small tolerance; alpha 0: any colour
};

TEST(DecodeImage, GivesRgba32AtTheHeadersSize) {
  const SDL_Color red{0xe7, 0x4c, 0x3c, 0xff};
  const DecodeCase cases[] = {
      {"png", [&] { return Png(37, 5, red); }, 37, 5, red},
      {"png with a see-through colour", [] { return Png(6, 4, {0x10, 0x20, 0x30, 0x40}); }, 6, 4, SDL_Color{0x10, 0x20, 0x30, 0x40}},
      {"jpeg", [&] { return Jpeg(37, 5, red); }, 37, 5, red},
      {"jpeg with fill bytes and a comment",
       [&] {
         Bytes b = Jpeg(16, 8, red);
         // One fill byte and a comment, without the restart marker that the header test adds. The
         // colour check shows that the decoder copes with them too, beyond finding the size.
         b.insert(b.begin() + 2, {0xff, 0xff, 0xfe, 0x00, 0x05, 'h', 'i', '!'});
         return b;
       },
       16, 8, red},
      {"webp lossy", [] { return ReadFile("interstitial.webp"); }, 480, 800, std::nullopt},
      {"webp lossless", [] { return ReadFile("icon2.webp"); }, 192, 192, std::nullopt},
      {"webp extended", [] { return ReadFile("icon3.webp"); }, 192, 192, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr s = DecodeImage(c.bytes());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
    EXPECT_EQ(s->w, c.w);
    EXPECT_EQ(s->h, c.h);
    // The pictures read from files have no expected colour, so only their format and size are
    // checked.
    if (!c.centre) continue;
    const int want[4] = {c.centre->r, c.centre->g, c.centre->b, c.centre->a};
    for (int ch = 0; ch < 4; ++ch) {
      if (ch < 3 && want[3] == 0) continue;
      // The tolerance of 4 leaves room for JPEG's losses yet still tells straight alpha from
      // premultiplied: the see-through PNG's blue is 0x30, or 48, and multiplied by its alpha of
      // 0x40 it would be 12.
      EXPECT_NEAR(Channel(s.get(), c.w / 2, c.h / 2, ch), want[ch], 4) << "channel " << ch;
    }
  }
}

TEST(DecodeImage, TheCommittedPromotionPicturesDecodeAtTheirSizes) {
  const struct {
    const char* file;
    int w, h;
  } pictures[] = {
      {"interstitial.png", 480, 800}, {"tall.png", 600, 1000}, {"icon1.png", 192, 192},
      {"icon2.png", 192, 192},        {"icon3.png", 192, 192},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    SurfacePtr s = DecodeImage(ReadFile(p.file));
    EXPECT_EQ(s->w, p.w);
    EXPECT_EQ(s->h, p.h);
  }
}

// The bytes of a WebP whose RIFF and first chunk sizes hold no zero byte, so nothing stops a
// content sniffer before the SVG document that follows the lossless header. Over 16 MB.
Bytes WebPHeaderBeforeSvg() {
  // Stored lowest byte first, as 04 03 02 01. The chunk size below, 0x01010101 or 16843009, still
  // fits inside this RIFF size of 16909060, so the header reader finds the sizes consistent.
  const std::uint32_t riff = 0x01020304;
  Bytes b = Text("RIFF");
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(riff >> (8 * i)));
  b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0x01, 0x01, 0x01, 0x01});
  // 0x2f is the lossless signature. The next four bytes read as 0x10024009: the low 14 bits are 9,
  // for a width of 10, the next 14 are 9, for a height of 10, and bit 28 is the alpha flag.
  b.insert(b.end(), {0x2f, 0x09, 0x40, 0x02, 0x10});  // 10x10 with alpha
  std::string svg = kSvg;
  b.insert(b.end(), svg.begin(), svg.end());
  // The RIFF size leaves out its own eight bytes of tag and length, so the file is padded to
  // 16909068. Any shorter and it would be refused for its header and never reach the decoder.
  b.resize(riff + 8, ' ');
  return b;
}

struct RefusalCase {
  const char* name;
  std::function<Bytes()> bytes;
  // A part of the message that must appear; the rest of the text may vary.
  const char* says;
};

TEST(DecodeImage, RefusesWithAClearReason) {
  const RefusalCase cases[] = {
      {"no bytes", [] { return Bytes{}; }, "no image: no bytes"},
      {"plain text", [] { return Text("hello, world"); }, "not a PNG, JPEG, GIF or WebP image"},
      {"an svg document", [] { return Text(kSvg); }, "not a PNG, JPEG, GIF or WebP image"},
      // Before decoding: the patched IHDR would fail its CRC in the decoder, with another reason.
      {"png claiming 5000x10", [] { return PngClaiming(5000, 10); }, "image is 5000x10, over 4096 px"},
      {"png claiming 10x5000", [] { return PngClaiming(10, 5000); }, "image is 10x5000, over 4096 px"},
      {"gif of 4097x1", [] { return Gif(4097, 1); }, "image is 4097x1, over 4096 px"},
      {"png whose pixel data is cut off", [] {
         Bytes b = Png(64, 64);
         // The header at the front survives the cut, so the size check passes and the refusal has
         // to come from decoding.
         b.resize(b.size() / 2);
         return b;
       }, "cannot decode the PNG image"},
      {"jpeg whose header is all there is", [] {
         Bytes b = Jpeg(16, 16);
         b.resize(Find(b, {0xff, 0xda}));
         return b;
       }, "cannot decode the JPEG image"},
      // SDL_image's GIF reader corrupts its heap on a looping code table (the fuzzer's find).
      {"a sound gif", [] { return Gif(37, 5); }, "GIF images are refused"},
      {"a gif whose LZW codes loop", [] { return ReadFile("bad-lzw-loop.gif"); }, "GIF images are refused"},
      {"webp lossless header before an svg document", WebPHeaderBeforeSvg, "cannot decode the WebP image"},
      {"webp whose canvas is not its frame's size", [] {
         // The extended header stores the canvas width minus one, lowest byte first, from byte 24.
         // The original 191 fits in that one byte, so changing it alone gives a canvas of 100.
         Bytes b = ReadFile("icon3.webp");
         b[24] = 99;  // canvas width 100, the frame's 192
         return b;
       }, "cannot decode the WebP image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SurfacePtr s = DecodeImage(c.bytes());
      // Only ImageError is caught. A picture that decodes is reported here with its size, and an
      // exception of another type fails the test through gtest.
      ADD_FAILURE() << "decoded to " << s->w << "x" << s->h;
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Bytes that LoadImage must refuse, leaving the texture as it was.
const Patch kBadImages[] = {
    {"no bytes", [] { return Bytes{}; }},
    {"an svg document", [] { return Text(kSvg); }},
    {"a png claiming 5000x10", [] { return PngClaiming(5000, 10); }},
    {"a png cut off", [] {
       Bytes b = Png(64, 64);
       b.resize(b.size() / 2);
       return b;
     }},
};

TEST(TextureWithoutRenderer, CreateKeepsItsSizeAndHoldsNoSdlTexture) {
  auto t = Texture::Create(480, 800);
  EXPECT_EQ(t->width(), 480);
  EXPECT_EQ(t->height(), 800);
  EXPECT_EQ(t->raw(), nullptr);
  EXPECT_FALSE(t->opaque());
  // The first entry spells out std::pair so that the list's element type can be deduced. 4097 is
  // one past the largest side allowed, and a bad size is std::invalid_argument, not the ImageError
  // that bad bytes give.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {4097, 10}, {10, 4097}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_THROW(Texture::Create(w, h), std::invalid_argument);
  }
}

TEST(TextureWithoutRenderer, LoadImageTakesTheImagesSizeAndOpacity) {
  auto t = Texture::Create(480, 800);
  t->LoadImage(Png(600, 1000));
  EXPECT_EQ(t->width(), 600);
  EXPECT_EQ(t->height(), 1000);
  // Opacity comes from the pixels: kBlue has alpha 0xff throughout. The second load below must
  // turn the flag off again, so it cannot simply stay set from an earlier picture.
  EXPECT_TRUE(t->opaque());
  t->LoadImage(ReadFile("icon1.png"));  // rounded corners
  EXPECT_EQ(t->width(), 192);
  EXPECT_EQ(t->height(), 192);
  EXPECT_FALSE(t->opaque());
}

TEST(TextureWithoutRenderer, AFailedLoadLeavesTheTextureAsItWas) {
  auto t = Texture::Create(480, 800);
  t->LoadImage(Png(600, 1000));
  // The same texture goes through each bad input in turn, so a change left by one failure would
  // also show up in the checks after the next.
  for (const auto& bad : kBadImages) {
    SCOPED_TRACE(bad.name);
    EXPECT_THROW(t->LoadImage(bad.bytes()), ImageError);
    EXPECT_EQ(t->width(), 600);
    EXPECT_EQ(t->height(), 1000);
    EXPECT_TRUE(t->opaque());
  }
}

// A software renderer drawing into a small RGBA surface.
class TextureWithRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    // No SDL subsystem is needed: the software renderer draws straight into a surface, without a
    // window or a video driver.
    SDL_Init(0);
    target_ = Solid(40, 40, {0, 0, 0, 0xff});
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    engine::Renderer::Init(renderer_);
  }
  void TearDown() override {
    // The engine lets go of the renderer before SDL destroys it, and is back to having none, which
    // the TextureWithoutRenderer tests rely on.
    engine::Renderer::Shutdown();
    SDL_DestroyRenderer(renderer_);
  }

  // The texture drawn over the whole target, on red; the colour at the target's centre.
  SDL_Color Drawn(const Texture& t) {
    SDL_SetRenderDrawColor(renderer_, 0xff, 0, 0, 0xff);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, t.raw(), nullptr, nullptr);
    // SDL queues drawing commands. Presenting runs them, and until then the surface still holds
    // the old pixels.
    SDL_RenderPresent(renderer_);
    Uint8 r, g, b, a;
    // The pitch is in bytes and the index in 4-byte pixels. With a pitch of 160 the centre of the
    // 40x40 target is 20 * 160 / 4 + 20 = 820.
    Uint32 px = static_cast<const Uint32*>(target_->pixels)[20 * target_->pitch / 4 + 20];
    SDL_GetRGBA(px, target_->format, &r, &g, &b, &a);
    return {r, g, b, a};
  }

  // Must outlive renderer_, which draws into its pixels. TearDown destroys the renderer first, and
  // the surface goes later with the fixture object.
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
};

// Alpha is left out of the comparison. The vectors of int make a failure print the channels as
// numbers.
void ExpectColour(SDL_Color got, SDL_Color want) {
  EXPECT_EQ((std::vector<int>{got.r, got.g, got.b}), (std::vector<int>{want.r, want.g, want.b}));
}

TEST_F(TextureWithRenderer, CreateMakesABlankBlendedRgba32Texture) {
  auto t = Texture::Create(192, 192);
  ASSERT_NE(t->raw(), nullptr);
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  SDL_QueryTexture(t->raw(), &format, &access, &w, &h);
  EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
  EXPECT_EQ(w, 192);
  EXPECT_EQ(h, 192);
  SDL_BlendMode mode{};
  SDL_GetTextureBlendMode(t->raw(), &mode);
  // Without blending, the texture's transparent pixels would overwrite the red in the draw below
  // instead of letting it show.
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
  ExpectColour(Drawn(*t), {0xff, 0, 0, 0xff});  // nothing shows over the red
}

TEST_F(TextureWithRenderer, LoadImageReplacesTheSdlTextureWithTheImage) {
  auto t = Texture::Create(480, 800);
  const SDL_Color green{0x27, 0xae, 0x60, 0xff};
  t->LoadImage(Png(600, 1000, green));
  ASSERT_NE(t->raw(), nullptr);
  int w = 0, h = 0;
  SDL_QueryTexture(t->raw(), nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 1000);
  EXPECT_EQ(t->width(), 600);
  EXPECT_EQ(t->height(), 1000);
  EXPECT_TRUE(t->opaque());
  ExpectColour(Drawn(*t), green);

  // Half see-through: blended over the red, and no longer opaque.
  t->LoadImage(Png(8, 8, {0, 0, 0xff, 0x80}));
  EXPECT_FALSE(t->opaque());
  SDL_Color mixed = Drawn(*t);
  // Alpha 0x80 is 128 of 255, so 127 parts of the red remain, 0x7f, and the blue adds 128, 0x80.
  // The tolerance of 2 covers rounding in the blend.
  EXPECT_NEAR(mixed.r, 0x7f, 2);
  EXPECT_NEAR(mixed.b, 0x80, 2);
}

TEST_F(TextureWithRenderer, AFailedLoadKeepsTheOldPicture) {
  auto t = Texture::Create(480, 800);
  const SDL_Color green{0x27, 0xae, 0x60, 0xff};
  t->LoadImage(Png(600, 1000, green));
  // Comparing the pointer shows that a failed load keeps the very same SDL texture, and does not
  // rebuild one that looks alike.
  SDL_Texture* before = t->raw();
  for (const auto& bad : kBadImages) {
    SCOPED_TRACE(bad.name);
    EXPECT_THROW(t->LoadImage(bad.bytes()), ImageError);
    EXPECT_EQ(t->raw(), before);
    EXPECT_EQ(t->width(), 600);
    EXPECT_EQ(t->height(), 1000);
    ExpectColour(Drawn(*t), green);
  }
}

}  // namespace

// A plain stretched copy that runs past the screen is drawn in pieces inside it; each case must
// give the very pixels the software renderer gives for the whole copy.
TEST(StretchedCopyPastTheScreen, GivesTheRenderersOwnPixels) {
  SDL_Init(0);
  const int W = 72, H = 64;
  SurfacePtr screen(SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_Renderer* ren = SDL_CreateSoftwareRenderer(screen.get());
  ASSERT_NE(ren, nullptr) << SDL_GetError();
  engine::Renderer::Init(ren);
  // Every pixel of the picture its own colour, so a source pixel off by one shows.
  const int tw = 36, th = 20;
  SurfacePtr pic(SDL_CreateRGBSurfaceWithFormat(0, tw, th, 32, SDL_PIXELFORMAT_RGBA32));
  // The largest values are 35 * 7 = 245 for red and 19 * 12 = 228 for green, so neither wraps
  // round a byte and no two pixels share a colour.
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      static_cast<Uint32*>(pic->pixels)[y * pic->pitch / 4 + x] = SDL_MapRGBA(pic->format, x * 7, y * 12, 90, 255);
  SDL_Texture* picTex = SDL_CreateTextureFromSurface(ren, pic.get());
  ASSERT_NE(picTex, nullptr);
  struct Case {
    const char* what;
    float x, y, w, h;
  };
  // Scales are relative to the 36x20 picture: 72 wide is twice, 144 four times and 108 three
  // times, while 70 is no whole multiple. The cases that are not split must match the renderer
  // just the same.
  const Case cases[] = {
      {"twice as wide, centred, odd start", -17.4f, 4, 72, 20},
      {"twice as wide, even start", -18, 0, 72, 20},
      {"twice both ways, past right and bottom", 31, 29, 72, 40},
      {"four times, past every side", -45.7f, -33.2f, 144, 80},
      {"twice, past the left by one pixel", -1, 3, 72, 40},
      {"three times: not split, drawn as ever", -20, 0, 108, 20},
      {"odd width: not split", -10, 0, 70, 20},
      {"wholly off the screen", -200, 0, 72, 20},
  };
  // The same stretches of a one-colour picture, blended at part alpha, as the dim layer is.
  SurfacePtr flat(SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32));
  // This picture is 16x16, so the same rectangles stretch it by other factors, 72 wide being 4.5
  // times. With a single colour the choice of source pixel cannot show; what can is a pixel
  // blended twice or missed where pieces meet.
  SDL_FillRect(flat.get(), nullptr, SDL_MapRGBA(flat->format, 200, 40, 10, 255));
  SDL_Texture* dim = SDL_CreateTextureFromSurface(ren, flat.get());
  ASSERT_NE(dim, nullptr);
  // Copies the screen's whole buffer, padding included, so the expected pixels survive the second
  // drawing.
  auto pixels = [&] { return std::vector<Uint8>(static_cast<Uint8*>(screen->pixels),
                                                static_cast<Uint8*>(screen->pixels) + screen->pitch * H); };
  for (bool uniform : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (uniform ? ", one colour, blended" : ""));
    SDL_Texture* tex = uniform ? dim : picTex;
    // The draw colour stays set on the renderer, so the second clear below lays down the same
    // background and both drawings start from equal pixels.
    SDL_SetRenderDrawColor(ren, 10, 20, 30, 255);
    SDL_RenderClear(ren);
    SDL_SetTextureBlendMode(tex, uniform ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(tex, uniform ? 150 : 255);
    SDL_FRect dst{c.x, c.y, c.w, c.h};
    SDL_RenderCopyF(ren, tex, nullptr, &dst);
    // The copy may still be queued; without the flush the snapshot could miss it.
    SDL_RenderFlush(ren);
    std::vector<Uint8> want = pixels();
    SDL_RenderClear(ren);
    engine::SpriteCopy copy;
    // Describes the same copy as the direct call above: same rectangle, blending and alpha, so any
    // difference in the pixels comes from how CopyOut draws it.
    copy.tex = tex;
    copy.x = c.x;
    copy.y = c.y;
    copy.w = c.w;
    copy.h = c.h;
    copy.blend = uniform;
    copy.a = uniform ? 150 : 255;
    copy.uniform = uniform;
    copy.scaled = true;
    engine::Renderer::CopyOut(copy, 0, 0);
    SDL_RenderFlush(ren);
    EXPECT_TRUE(pixels() == want);
  }
  // Textures go before their renderer, because SDL_DestroyRenderer frees those still attached to
  // it and would leave these pointers dangling. The screen surface outlives both, until the end of
  // the scope.
  SDL_DestroyTexture(picTex);
  SDL_DestroyTexture(dim);
  engine::Renderer::Shutdown();
  SDL_DestroyRenderer(ren);
}
