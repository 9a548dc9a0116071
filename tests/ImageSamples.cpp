/*
 * Turns pictures given as a rule from coordinates to colour into PNG, JPEG and WebP bytes, held in
 * memory. The PNG encoder asks the rule for a row at a time and joins the rows only for an
 * interlaced image, while JPEG and WebP start from a full RGBA buffer. Encoder failures are thrown
 * as std::runtime_error. The chunk walk at the end reads PNG bytes back, so that a test can aim at
 * a given chunk.
 */
#include "ImageSamples.h"

#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace imagetest {

Pattern Solid(int w, int h, Rgba c) {
  return {w, h, [c](int, int) { return c; }};
}

Pattern Quadrants(int w, int h, std::array<Rgba, 4> colours) {
  // Row half picks 0 or 2, column half adds 0 or 1: at 301x203 the split is x 150, y 101, so pixel
  // (150, 100) takes colours[1].
  return {w, h, [=](int x, int y) { return colours[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)]; }};
}

Pattern Noise(int w, int h, unsigned seed) {
  return {w, h, [seed](int x, int y) {
            // Depends on seed, x and y alone, so a pixel asked for twice has the same colour. The
            // multipliers are odd, which loses no bits; the shifts then carry high bits down into
            // the three bytes used.
            std::uint32_t v = seed ^ (static_cast<std::uint32_t>(x) * 0x9e3779b1u) ^ (static_cast<std::uint32_t>(y) * 0x85ebca77u);
            v ^= v >> 15;
            v *= 0x2c1b3c6du;
            v ^= v >> 12;
            return Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16), 0xff};
          }};
}

namespace {

// Frees the context on every way out of EncodePng, a throw from Check included.
struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

void Check(int rc, const char* what) {
  if (rc) throw std::runtime_error(std::string(what) + ": " + spng_strerror(rc));
}

// Rows are packed with no padding, so callers pass a stride of w * 4.
Bytes Pixels(const Pattern& p) {
  Bytes b(static_cast<std::size_t>(p.w) * static_cast<std::size_t>(p.h) * 4);
  std::size_t i = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      Rgba c = p.at(x, y);
      b[i++] = c.r;
      b[i++] = c.g;
      b[i++] = c.b;
      b[i++] = c.a;
    }
  return b;
}

}  // namespace

Bytes EncodePng(const Pattern& p, PngKind kind, PngExtras extras) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_ctx* c = ctx.get();
  Check(spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1), "buffer");
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(p.w);
  ihdr.height = static_cast<std::uint32_t>(p.h);
  ihdr.bit_depth = kind == PngKind::Rgba16 ? 16 : 8;
  ihdr.color_type = kind == PngKind::Palette ? SPNG_COLOR_TYPE_INDEXED
                    : kind == PngKind::Grey  ? SPNG_COLOR_TYPE_GRAYSCALE
                                             : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = kind == PngKind::Interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  Check(spng_set_ihdr(c, &ihdr), "ihdr");
  std::string text(extras.textBytes, 't');
  spng_text t{};
  if (extras.textBytes) {
    std::snprintf(t.keyword, sizeof t.keyword, "Comment");
    t.type = SPNG_TEXT;
    t.length = text.size();
    t.text = text.data();
    Check(spng_set_text(c, &t, 1), "text");
  }
  if (extras.gamma) Check(spng_set_gama(c, 1.0 / 2.2), "gama");

  // Palette: every colour of the pattern, in the order met.
  std::map<std::uint32_t, std::uint8_t> index;
  // The pattern is read here for its colours and again for its rows, so it must answer alike both
  // times.
  if (kind == PngKind::Palette) {
    spng_plte plte{};
    spng_trns trns{};
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        Rgba v = p.at(x, y);
        // Alpha is part of the key: e7 4c 3c at ff gives 0xe74c3cff, and the same colour at alpha
        // 80 gets an entry of its own.
        std::uint32_t key = static_cast<std::uint32_t>(v.r) << 24 | v.g << 16 | v.b << 8 | v.a;
        if (index.count(key)) continue;
        // Tested before the cast, as index 256 would wrap to 0 in eight bits.
        if (index.size() == 256) throw std::runtime_error("over 256 colours for a palette");
        auto i = static_cast<std::uint8_t>(index.size());
        index[key] = i;
        plte.entries[i] = {v.r, v.g, v.b, 0};
        trns.type3_alpha[i] = v.a;
      }
    plte.n_entries = static_cast<std::uint32_t>(index.size());
    trns.n_type3_entries = plte.n_entries;
    Check(spng_set_plte(c, &plte), "plte");
    Check(spng_set_trns(c, &trns), "trns");
  }
  const std::size_t bpp = kind == PngKind::Palette || kind == PngKind::Grey ? 1 : kind == PngKind::Rgba16 ? 8 : 4;
  auto row = [&](int y) {
    Bytes r(static_cast<std::size_t>(p.w) * bpp);
    for (int x = 0; x < p.w; ++x) {
      Rgba v = p.at(x, y);
      std::uint8_t* o = r.data() + static_cast<std::size_t>(x) * bpp;
      switch (kind) {
        case PngKind::Palette: o[0] = index[static_cast<std::uint32_t>(v.r) << 24 | v.g << 16 | v.b << 8 | v.a]; break;
        case PngKind::Grey: o[0] = v.r; break;
        case PngKind::Rgba16: {
          const std::uint8_t ch[4] = {v.r, v.g, v.b, v.a};
          for (int i = 0; i < 4; ++i) {
            // Times 257 repeats the byte, 0x80 to 0x8080 and 0xff to 0xffff, so full range stays
            // full range.
            std::uint16_t s = static_cast<std::uint16_t>(ch[i] * 257);  // host order, as SPNG_FMT_PNG takes it
            std::memcpy(o + 2 * i, &s, 2);
          }
          break;
        }
        default: o[0] = v.r, o[1] = v.g, o[2] = v.b, o[3] = v.a; break;
      }
    }
    return r;
  };
  if (kind == PngKind::Interlaced) {
    // The encoder interlaces from a whole image.
    Bytes all;
    for (int y = 0; y < p.h; ++y) {
      Bytes r = row(y);
      all.insert(all.end(), r.begin(), r.end());
    }
    Check(spng_encode_image(c, all.data(), all.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "encode");
  } else {
    // With no image given this only sets up the encode; the rows follow one by one.
    Check(spng_encode_image(c, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE), "encode");
    for (int y = 0; y < p.h; ++y) {
      Bytes r = row(y);
      int rc = spng_encode_row(c, r.data(), r.size());
      // libspng answers the last row with SPNG_EOI, which is success there and an error on any
      // earlier row.
      if (rc != 0 && !(rc == SPNG_EOI && y == p.h - 1)) Check(rc, "encode row");
    }
  }
  std::size_t n = 0;
  int err = 0;
  void* png = spng_get_png_buffer(c, &n, &err);
  Check(err, "buffer");
  Bytes out(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + n);
  // The buffer passed to us from libspng and came from malloc, hence free.
  std::free(png);
  return out;
}

Bytes EncodeJpeg(const Pattern& p, bool progressive, int quality) {
  Bytes px = Pixels(p);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, px.data(), p.w, p.w * 4, p.h, TJPF_RGBA, &jpeg, &size, TJSAMP_420, quality,
                       progressive ? TJFLAG_PROGRESSIVE : 0);
  // Copied before tjDestroy, since the message belongs to the handle. The throw waits until buffer
  // and handle are released.
  std::string error = rc ? tjGetErrorStr2(tj) : "";
  Bytes out(jpeg, jpeg + (rc ? 0 : size));
  tjFree(jpeg);
  tjDestroy(tj);
  if (rc) throw std::runtime_error("jpeg: " + error);
  return out;
}

Bytes EncodeWebP(const Pattern& p, bool lossless) {
  Bytes px = Pixels(p);
  std::uint8_t* webp = nullptr;
  std::size_t n = lossless ? WebPEncodeLosslessRGBA(px.data(), p.w, p.h, p.w * 4, &webp)
                           : WebPEncodeRGBA(px.data(), p.w, p.h, p.w * 4, 90, &webp);
  Bytes out(webp, webp + n);
  WebPFree(webp);
  // WebP encoders return 0 on failure, which leaves an empty copy above.
  if (n == 0) throw std::runtime_error("webp: encoding failed");
  return out;
}

std::vector<Chunk> PngChunks(const Bytes& png) {
  std::vector<Chunk> chunks;
  // Chunks start after the 8-byte signature. Each takes 12 bytes (length, type, CRC) besides its
  // data: IHDR at 8 with 13 bytes puts the next at 33. The length is not held against the file's
  // size, so a last chunk cut short is still listed with the length it claims.
  std::size_t at = 8;
  while (png.size() >= at + 12) {
    std::uint32_t len = static_cast<std::uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    chunks.push_back({at, len, std::string(reinterpret_cast<const char*>(&png[at + 4]), 4)});
    at += 12 + static_cast<std::size_t>(len);
  }
  return chunks;
}

std::string DescribePngChunks(const Bytes& png) {
  std::string s;
  for (const Chunk& c : PngChunks(png)) s += (s.empty() ? "" : ", ") + c.type + " " + std::to_string(c.length);
  return s;
}

}  // namespace imagetest
