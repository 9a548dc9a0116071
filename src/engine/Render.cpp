#include "engine/Render.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Assets.h"
#include "engine/Compat.h"
#include "engine/Compose.h"
#include "engine/Log.h"
#include "engine/RasterCache.h"
#include "engine/Tasks.h"

namespace engine {

namespace {
SDL_Renderer* renderer = nullptr;
bool softwareRenderer = false;
std::map<std::string, std::shared_ptr<Texture>> artCache;
std::map<std::string, bool> artFailed;  // warn once per file
bool artPrefetch = false;
bool cacheWarned = false;  // a cache that cannot be written is said once a run
std::atomic<std::uint64_t> generations{0};
// What set the pixels of the picture DrawSceneIfChanged last drew, and this frame's.
std::vector<std::uint32_t> drawnSignature, frameSignature;
bool drawnValid = false;

// Text is drawn on workers too. FreeType takes faces opened and closed one at a time, and a
// face drawn by one thread at a time; faces apart draw side by side.
struct Font {
  TTF_Font* ttf = nullptr;
  std::mutex use;
};
std::mutex fontLock;  // the fields below, and opening and closing faces
std::map<std::pair<int, int>, std::unique_ptr<Font>> fonts;
// Each font file mapped once, its faces opened over the mapping: opening a face from a file
// reads it piece by piece, and a frame's text opens several.
struct FontFile {
  void* base = nullptr;
  std::size_t length = 0;
  FontFile() = default;
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  ~FontFile() {
    if (base) ::munmap(base, length);
  }
};
std::map<std::string, FontFile> fontFiles;
bool ttfReady = false;
bool fontWarned = false;
std::string fontWarning;  // said on the main thread, which the log belongs to

void Warn(std::string text) {
  if (!fontWarned) fontWarning = std::move(text);
  fontWarned = true;
}

// The face for a style and size, or null (no font, or no text at all); from any thread.
Font* GetFont(FontStyle style, int px) {
  std::lock_guard lock(fontLock);
  if (!ttfReady) {
    if (TTF_Init() != 0) {
      Warn(std::string("text disabled: ") + TTF_GetError());
      return nullptr;
    }
    ttfReady = true;
  }
  auto key = std::make_pair(static_cast<int>(style), px);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second->ttf ? it->second.get() : nullptr;
  auto font = std::make_unique<Font>();
  std::string file = Assets::FontFile(static_cast<int>(style));
  if (!file.empty()) {
    auto [at, fresh] = fontFiles.try_emplace(file);
    FontFile& f = at->second;
    if (fresh) {
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (64 << 20)) {
        void* base = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (base != MAP_FAILED) {
          f.base = base;
          f.length = static_cast<std::size_t>(st.st_size);
        }
      }
      if (fd >= 0) ::close(fd);
    }
    // Then as SDL_ttf opens a file itself.
    SDL_RWops* rw = f.base ? SDL_RWFromConstMem(f.base, static_cast<int>(f.length)) : SDL_RWFromFile(file.c_str(), "rb");
    if (rw) font->ttf = TTF_OpenFontRW(rw, 1, px);
  }
  if (!font->ttf) Warn("no font found: text labels are not drawn");
  Font* f = font->ttf ? font.get() : nullptr;
  fonts[key] = std::move(font);
  return f;
}

// Main thread.
void SayFontWarning() {
  std::string text;
  {
    std::lock_guard lock(fontLock);
    text.swap(fontWarning);
  }
  if (!text.empty()) Log::Warn(text);
}

Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); }

// Renders text onto a surface; `wrapPx` > 0 breaks lines at that width. Null for empty text
// or no font.
SDL_Surface* RenderTextSurface(const std::string& text, FontStyle style, int px, Color c, Color outline,
                               TextAlign align, int wrapPx = 0) {
  if (text.empty()) return nullptr;
  Font* face = GetFont(style, std::max(px, 4));
  if (!face) return nullptr;
  std::lock_guard lock(face->use);
  TTF_Font* font = face->ttf;
  TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                            : TTF_WRAPPED_ALIGN_CENTER);
  SDL_Color fg{ToByte(c.r), ToByte(c.g), ToByte(c.b), 255};
  int o = outline.a > 0 ? std::max(1, px / 14) : 0;
  // The outline pass widens every glyph by 2o; wrapping both passes narrower by that keeps
  // their line breaks the same and the result within the width.
  int wrap = wrapPx > 0 ? std::max(1, wrapPx - 2 * o) : 0;
  SDL_Surface* surf = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), fg, static_cast<Uint32>(wrap));
  if (!surf || o == 0) return surf;
  TTF_SetFontOutline(font, o);
  SDL_Color oc{ToByte(outline.r), ToByte(outline.g), ToByte(outline.b), ToByte(outline.a)};
  SDL_Surface* back = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), oc, static_cast<Uint32>(wrap));
  TTF_SetFontOutline(font, 0);
  if (!back) return surf;
  SDL_Rect dst{o, o, surf->w, surf->h};
  SDL_SetSurfaceBlendMode(surf, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(surf, nullptr, back, &dst);
  SDL_FreeSurface(surf);
  return back;
}

// Byte offsets of the UTF-8 code point starts of `s`, and its end.
std::vector<size_t> CodePointStarts(const std::string& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(s.size());
  return at;
}

// Renders text to fit `fitW` x `fitH` pixels (0: no limit): wrapped at the width if asked, then
// smaller, then cut short with an ellipsis.
SDL_Surface* RenderFitted(const std::string& text, FontStyle style, int px, Color c, Color outline, TextAlign align,
                          int fitW, int fitH, bool wrap) {
  int wrapPx = wrap ? fitW : 0;
  auto fits = [&](const SDL_Surface* s) { return (fitW <= 0 || s->w <= fitW) && (fitH <= 0 || s->h <= fitH); };
  SDL_Surface* s = RenderTextSurface(text, style, px, c, outline, align, wrapPx);
  if (!s || fits(s)) return s;
  const int smallest = std::max(4, px / 2);
  while (!fits(s) && px > smallest) {
    double k = 1;
    if (fitW > 0) k = std::min(k, static_cast<double>(fitW) / s->w);
    if (fitH > 0) k = std::min(k, static_cast<double>(fitH) / s->h);
    px = std::clamp(static_cast<int>(px * k), smallest, px - 1);
    SDL_FreeSurface(s);
    s = RenderTextSurface(text, style, px, c, outline, align, wrapPx);
    if (!s) return nullptr;
  }
  if (fits(s)) return s;
  // The longest start of the text that fits with an ellipsis after it.
  std::vector<size_t> at = CodePointStarts(text);
  SDL_Surface* best = nullptr;
  size_t lo = 0, hi = at.size() - 1;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    std::string cut = text.substr(0, at[mid]);
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\n')) cut.pop_back();
    SDL_Surface* t = RenderTextSurface(cut + "\u2026", style, px, c, outline, align, wrapPx);
    if (t && fits(t)) {
      if (best) SDL_FreeSurface(best);
      best = t;
      lo = mid;
    } else {
      if (t) SDL_FreeSurface(t);
      hi = mid - 1;
    }
  }
  if (!best) best = RenderTextSurface("\u2026", style, px, c, outline, align, 0);
  SDL_FreeSurface(s);
  return best;
}

}  // namespace

// A sprite or a label of the frame, in its drawing order.
struct Drawable {
  float z;
  int order;
  size_t index;
  GameObject* obj;
  SpriteRenderer* sprite;
  TextLabel* label;
};

// Everything a label's picture follows from.
struct LabelLook {
  std::string text;
  FontStyle style = FontStyle::Bold;
  int px = 0;
  Color color{}, outline{};
  TextAlign align = TextAlign::Center;
  int fitW = 0, fitH = 0;
  bool wrap = false;
  bool operator==(const LabelLook&) const = default;
};

// A label's text drawn on a worker; what it draws is the label's once the frame takes it.
struct TextJob {
  LabelLook look;
  SurfacePtr surface;
  Tasks::TaskRef task;
};

namespace {

// Jobs that may still run, so that none outlives the fonts.
std::vector<std::weak_ptr<TextJob>> textJobs;

// A blended texture from a text surface, which it frees.
SDL_Texture* TextTexture(SDL_Surface* surf, int& w, int& h) {
  w = h = 0;
  if (!surf) return nullptr;
  SDL_Texture* tex = renderer ? SDL_CreateTextureFromSurface(renderer, surf) : nullptr;
  w = surf->w;
  h = surf->h;
  SDL_FreeSurface(surf);
  if (tex) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  return tex;
}

// Ground and road pieces have no transparent pixel; copying them without blending is much
// cheaper for a software renderer.
bool IsOpaque(SDL_Surface* s) {
  if (!s->format->Amask) return true;
  if (SDL_LockSurface(s) != 0) return false;
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      Uint32 px = 0;
      std::memcpy(&px, row + x * 4, 4);
      if ((px & s->format->Amask) != s->format->Amask) {
        opaque = false;
        break;
      }
    }
  }
  SDL_UnlockSurface(s);
  return opaque;
}

// A picture of one colour, such as the dim layer behind a dialog.
bool IsUniform(SDL_Surface* s) {
  if (s->format->BytesPerPixel != 4 || SDL_LockSurface(s) != 0) return false;
  Uint32 first = 0;
  std::memcpy(&first, s->pixels, 4);
  bool same = true;
  for (int y = 0; y < s->h && same; ++y) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w && same; ++x) same = std::memcmp(row + x * 4, &first, 4) == 0;
  }
  SDL_UnlockSurface(s);
  return same;
}

// Art rasterised (or read in place from the art shipped with the game or from the raster cache)
// on a worker; the texture is made on the main thread when a sprite first draws it.
struct ArtRaster {
  SurfacePtr surface;                           // rasterised here
  std::unique_ptr<RasterCache::Mapped> mapped;  // or an entry's pixels in its file
  bool opaque = false;
  bool uniform = false;
  std::string cacheWarning;
  Tasks::TaskRef task;
  SDL_Surface* picture() const { return mapped ? mapped->surface() : surface.get(); }
};
std::map<std::string, std::shared_ptr<ArtRaster>> artPending;  // by artCache's key

void RasterArt(ArtRaster& job, const std::string& path, const std::filesystem::path& shipped,
               const std::filesystem::path& cacheDir, int pw, int ph) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return;
  std::vector<std::uint8_t> svg;
  Sint64 size = SDL_RWsize(rw);
  if (size > 0 && size < (64 << 20)) {
    svg.resize(static_cast<size_t>(size));
    if (SDL_RWread(rw, svg.data(), 1, svg.size()) != svg.size()) svg.clear();
  }
  SDL_RWclose(rw);
  if (svg.empty()) return;
  RasterCache::Key key = RasterCache::MakeKey(svg, pw, ph);
  // What the game's build made of this art comes first, then what an earlier start made.
  for (const std::filesystem::path* dir : {&shipped, &cacheDir})
    if ((job.mapped = RasterCache::Map(*dir, key))) {
      job.opaque = job.mapped->opaque();
      job.uniform = IsUniform(job.mapped->surface());
      return;
    }
  SDL_RWops* mem = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
  if (!mem) return;
  job.surface.reset(IMG_LoadSizedSVG_RW(mem, pw, ph));  // leaves the stream open
  SDL_RWclose(mem);
  if (!job.surface) return;
  job.cacheWarning = RasterCache::Store(cacheDir, key, job.surface.get());
  job.opaque = IsOpaque(job.surface.get());
  job.uniform = IsUniform(job.surface.get());
}

std::shared_ptr<ArtRaster> StartArt(const std::string& key, const std::string& name, int pw, int ph) {
  auto it = artPending.find(key);
  if (it != artPending.end()) return it->second;
  auto job = std::make_shared<ArtRaster>();
  ArtRaster* raw = job.get();  // the task lives inside the job, so it never outlives it
  job->task = Tasks::Submit(
      [raw, path = Assets::Art(name).string(), shipped = Assets::Rasters(), dir = RasterCache::Dir(), pw, ph] {
        RasterArt(*raw, path, shipped, dir, pw, ph);
      });
  artPending[key] = job;
  return job;
}

// Art a scene asked for as it was built. It is made in the background once a frame has been
// drawn since, so the first frame's own art has the workers to itself.
struct ArtWant {
  std::string key, name;
  int pw = 0, ph = 0;
  long asked = 0;  // framesDrawn when it was asked for
};
std::vector<ArtWant> artWanted;
long framesDrawn = 0;

void StartWanted(bool all) {
  if (artWanted.empty()) return;
  std::vector<ArtWant> later;
  for (ArtWant& w : artWanted) {
    if (!all && w.asked >= framesDrawn)
      later.push_back(std::move(w));
    else if (!artCache.count(w.key))
      StartArt(w.key, w.name, w.pw, w.ph);
  }
  artWanted.swap(later);
}

// The art's size in pixels at the screen's density, and its key in artCache.
std::string ArtKey(const std::string& name, Vec2 size, int& pw, int& ph) {
  float ppu = Camera::PixelsPerUnit();
  pw = std::max(1, static_cast<int>(std::lround(size.x * ppu)));
  ph = std::max(1, static_cast<int>(std::lround(size.y * ppu)));
  return name + "@" + std::to_string(pw) + "x" + std::to_string(ph);
}


void DrawSprite(GameObject& o, SpriteRenderer& sr) {
  static std::vector<SpriteCopy> copies;
  copies.clear();
  Renderer::PlaceSprite(o, sr, copies);
  float W = static_cast<float>(Screen::width), H = static_cast<float>(Screen::height);
  for (const SpriteCopy& c : copies) {
    if (c.cull && (c.y + c.h < 0 || c.y > H || c.x + c.w < 0 || c.x > W)) continue;
    Renderer::CopyOut(c, 0, 0);
  }
}

}  // namespace

Color Renderer::clearColor{0.08f, 0.09f, 0.11f, 1};

std::uint64_t Texture::NextGeneration() { return ++generations; }

Texture::~Texture() {
  if (tex_ && renderer) SDL_DestroyTexture(tex_);
}

std::shared_ptr<Texture> Texture::Create(int w, int h) {
  if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
    throw std::invalid_argument("texture size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range");
  SDL_Texture* t = nullptr;
  if (renderer) {
    t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t) {
      // A new texture's pixels are whatever the driver had; blank means transparent.
      std::vector<Uint8> clear(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
      SDL_UpdateTexture(t, nullptr, clear.data(), w * 4);
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    } else {
      Log::Warn(std::string("cannot make a texture: ") + SDL_GetError());
    }
  }
  return std::make_shared<Texture>(t, w, h, false);
}

void Texture::LoadImage(std::span<const std::uint8_t> bytes) { SetImage(DecodeImage(bytes)); }

void Texture::SetImage(SurfacePtr surf) {
  if (!surf) throw ImageError("no picture");
  bool opaque = IsOpaque(surf.get());
  SDL_Texture* t = nullptr;
  if (renderer) {
    t = SDL_CreateTextureFromSurface(renderer, surf.get());
    if (!t) throw ImageError(std::string("cannot make a texture of the image: ") + SDL_GetError());
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  if (tex_ && renderer) SDL_DestroyTexture(tex_);
  tex_ = t;
  w_ = surf->w;
  h_ = surf->h;
  opaque_ = opaque;
  Changed();
}

std::shared_ptr<Sprite> Sprite::Art(const std::string& name, float w, float h, Vec2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->name_ = name;
  s->size_ = {w, h};
  s->pivot_ = pivot;
  s->isArt_ = true;
  if (artPrefetch && renderer) {
    int pw = 0, ph = 0;
    std::string key = ArtKey(name, s->size_, pw, ph);
    if (!artCache.count(key)) artWanted.push_back({std::move(key), name, pw, ph, framesDrawn});
  }
  return s;
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture> tex, Vec2 pivot, float pixelsPerUnit,
                                            std::string name) {
  auto s = std::make_shared<Sprite>();
  s->name_ = std::move(name);
  s->pivot_ = pivot;
  if (tex && pixelsPerUnit > 0) s->size_ = {tex->width() / pixelsPerUnit, tex->height() / pixelsPerUnit};
  s->tex_ = std::move(tex);
  return s;
}

std::shared_ptr<Sprite> Sprite::Text(const std::string& text, float size, Color color, Color outline, Vec2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->name_ = text;
  s->pivot_ = pivot;
  s->isText_ = true;
  s->textSize_ = size;
  s->textColor_ = color;
  s->textOutline_ = outline;
  s->size_ = {0.62f * size * static_cast<float>(text.size()), 1.3f * size};  // until it is rendered
  return s;
}

Texture* Sprite::texture() {
  if (isText_ && !tex_ && !loadFailed_ && renderer) {
    int w = 0, h = 0;
    float ppu = Camera::PixelsPerUnit();
    int px = std::max(4, static_cast<int>(std::lround(textSize_ * ppu)));
    SDL_Texture* t =
        TextTexture(RenderTextSurface(name_, FontStyle::Bold, px, textColor_, textOutline_, TextAlign::Center), w, h);
    SayFontWarning();
    if (!t) {
      loadFailed_ = true;
      return nullptr;
    }
    tex_ = std::make_shared<Texture>(t, w, h);
    size_ = {w / ppu, h / ppu};
  }
  if (tex_ || !isArt_ || loadFailed_ || !renderer) return tex_.get();
  int pw = 0, ph = 0;
  std::string key = ArtKey(name_, size_, pw, ph);
  auto it = artCache.find(key);
  if (it != artCache.end()) {
    tex_ = it->second;
    return tex_.get();
  }
  std::shared_ptr<ArtRaster> job = StartArt(key, name_, pw, ph);
  job->task->Wait();
  artPending.erase(key);
  if (!job->cacheWarning.empty() && !cacheWarned) {
    Log::Warn("raster cache: " + job->cacheWarning);
    cacheWarned = true;
  }
  std::string path = Assets::Art(name_).string();
  SDL_Surface* surf = job->picture();
  if (!surf) {
    if (!artFailed[path]) Log::Warn("cannot load art " + path);
    artFailed[path] = true;
    loadFailed_ = true;
    return nullptr;
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, surf);
  if (!t) {
    loadFailed_ = true;
    return nullptr;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  tex_ = std::make_shared<Texture>(t, surf->w, surf->h, job->opaque);
  if (job->uniform) tex_->MarkUniform();
  artCache[key] = tex_;
  return tex_.get();
}

void Sprite::Prepare() {
  if (tex_ || !isArt_ || loadFailed_ || !renderer) return;
  int pw = 0, ph = 0;
  std::string key = ArtKey(name_, size_, pw, ph);
  if (!artCache.count(key)) StartArt(key, name_, pw, ph);
}

Vec2 SpriteRenderer::boundsSize() const {
  if (!sprite) return {0, 0};
  Vec2 s = gameObject().lossyScale();
  return {sprite->size().x * std::fabs(s.x) * tileX, sprite->size().y * std::fabs(s.y) * tileY};
}

TextLabel::~TextLabel() {
  if (tex_ && renderer) SDL_DestroyTexture(tex_);
  if (job_) job_->task->Cancel();
}

Vec2 TextLabel::drawnSize() const { return drawnSize_; }

float Camera::PixelsPerUnit() { return static_cast<float>(Screen::height) / (2.0f * orthographicSize); }

Vec2 Camera::ScreenToWorld(Vec2 s) {
  float ppu = PixelsPerUnit();
  return {(s.x - Screen::width * 0.5f) / ppu + center.x, (Screen::height * 0.5f - s.y) / ppu + center.y};
}

Vec2 Camera::WorldToScreen(Vec3 w) {
  float ppu = PixelsPerUnit();
  return {(w.x - center.x) * ppu + Screen::width * 0.5f, Screen::height * 0.5f - (w.y - center.y) * ppu};
}

void Renderer::PlaceSprite(GameObject& o, SpriteRenderer& sr, std::vector<SpriteCopy>& out) {
  Sprite* s = sr.sprite.get();
  if (!s) return;
  Texture* tex = s->texture();
  if (!tex || !tex->raw()) return;  // a texture made while no renderer was up
  float ppu = Camera::PixelsPerUnit();
  Vec2 scale = o.lossyScale();
  float cw = s->size().x * std::fabs(scale.x) * ppu;  // one copy, in pixels
  float ch = s->size().y * std::fabs(scale.y) * ppu;
  if (cw <= 0 || ch <= 0) return;
  float tw = cw * sr.tileX, th = ch * sr.tileY;
  Vec2 sp = Camera::WorldToScreen(o.position());
  Vec2 pivot = s->pivot();
  float left = sp.x - pivot.x * tw, top = sp.y - (1 - pivot.y) * th;
  SpriteCopy c;
  c.tex = tex->raw();
  c.r = ToByte(sr.color.r);
  c.g = ToByte(sr.color.g);
  c.b = ToByte(sr.color.b);
  c.a = ToByte(sr.color.a);
  c.blend = !(tex->opaque() && sr.color.a >= 1);
  c.uniform = tex->uniform();
  c.flip = SDL_FLIP_NONE;
  if ((scale.x < 0) != sr.flipX) c.flip |= SDL_FLIP_HORIZONTAL;
  if (scale.y < 0) c.flip |= SDL_FLIP_VERTICAL;
  c.angle = -o.rotation();
  if (sr.tileX == 1 && sr.tileY == 1) {
    c.x = left;
    c.y = top;
    c.w = cw;
    c.h = ch;
    c.cx = pivot.x * cw;
    c.cy = (1 - pivot.y) * ch;
    c.hasCenter = true;
    auto near = [](float want, int have) { return std::fabs(want - have) <= std::max(1.0f, 0.01f * have); };
    if (c.angle == 0 && near(cw, tex->width()) && near(ch, tex->height())) {
      // Within a pixel or a percent of the texture's own size: an unscaled copy at whole pixels.
      c.x = std::round(left);
      c.y = std::round(top);
      c.w = static_cast<float>(tex->width());
      c.h = static_cast<float>(tex->height());
    }
    c.scaled = c.w != static_cast<float>(tex->width()) || c.h != static_cast<float>(tex->height());
    out.push_back(c);
    return;
  }
  // Tiled pieces are never rotated. Copies go at the texture's own pixel size, so they need no
  // scaling; the last copy of a run stretches to end exactly where the run ends, so runs of
  // neighbouring objects meet without a gap.
  c.cull = true;
  float stepX = std::fabs(cw - tex->width()) < 2 ? static_cast<float>(tex->width()) : std::round(cw);
  float stepY = std::fabs(ch - tex->height()) < 2 ? static_cast<float>(tex->height()) : std::round(ch);
  float x0 = std::round(left), y0 = std::round(top);
  float xEnd = std::round(left + tw), yEnd = std::round(top + th);
  // A last copy within a pixel of the step is not worth a scaled copy.
  auto end = [](float a, float step, float runEnd, bool last) {
    return last && std::fabs(runEnd - a - step) > 1 ? runEnd : a + step;
  };
  for (int j = 0; j < sr.tileY; ++j) {
    float ya = y0 + j * stepY, yb = end(ya, stepY, yEnd, j == sr.tileY - 1);
    for (int i = 0; i < sr.tileX; ++i) {
      float xa = x0 + i * stepX, xb = end(xa, stepX, xEnd, i == sr.tileX - 1);
      c.x = xa;
      c.y = ya;
      c.w = xb - xa;
      c.h = yb - ya;
      c.scaled = c.w != static_cast<float>(tex->width()) || c.h != static_cast<float>(tex->height());
      out.push_back(c);
    }
  }
}

namespace {

// One axis of a stretch by a power of two: each source pixel becomes `k` target pixels, so any
// nearest-pixel stretch takes source pixel (X - start) / k for target pixel X. The run splits into
// whole source pixels inside [0, size) and at most one cut pixel at each end.
struct AxisRun {
  int cells = 0;
  int src[3]{}, srcLen[3]{}, dst[3]{}, dstLen[3]{};
};
bool SplitAxis(int start, int len, int texLen, int size, AxisRun& run) {
  if (texLen <= 0 || len % texLen) return false;
  int k = len / texLen;
  if (k < 1 || (k & (k - 1))) return false;  // a step of 1/k is exact in 16.16 fixed point only for powers of two
  int lo = std::max(start, 0), hi = std::min(start + len, size);
  if (lo >= hi) return true;
  int i0 = (lo - start) / k, i1 = (hi - 1 - start) / k;  // first and last source pixel that shows
  auto add = [&](int src, int srcLen, int dst, int dstLen) {
    run.src[run.cells] = src;
    run.srcLen[run.cells] = srcLen;
    run.dst[run.cells] = dst;
    run.dstLen[run.cells] = dstLen;
    ++run.cells;
  };
  int first = i0, last = i1;  // the whole pixels run from first to last
  if (start + k * i0 < lo) {
    add(i0, 1, lo, std::min(start + k * (i0 + 1), hi) - lo);
    first = i0 + 1;
  }
  bool tail = last >= first && start + k * (last + 1) > hi;
  if (tail) --last;
  if (last >= first) add(first, last - first + 1, start + k * first, k * (last - first + 1));
  if (tail) add(i1, 1, start + k * i1, hi - (start + k * i1));
  return true;
}

// The target's own rectangle, when the software renderer draws into the whole of it and a copy to
// `f` (in whole pixels as that renderer takes them) runs past it.
bool RunsPastTarget(const SDL_FRect& f, SDL_Rect& whole, SDL_Rect& d) {
  if (!softwareRenderer || SDL_RenderIsClipEnabled(renderer)) return false;
  SDL_RenderGetViewport(renderer, &whole);
  d = {static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.w), static_cast<int>(f.h)};
  return whole.x == 0 && whole.y == 0 && (d.x < 0 || d.y < 0 || d.x + d.w > whole.w || d.y + d.h > whole.h);
}

// A stretched copy of a one-colour picture past the target (the dim layer, 3072x1792 pixels,
// whose temporary picture set the drawn run's peak memory) as copies of it at its own size over
// the part that shows. Each pixel meets the screen through the same blit as before.
bool CopyUniformInside(SDL_Texture* t, const SDL_FRect& f) {
  SDL_Rect whole, d, show;
  if (!RunsPastTarget(f, whole, d)) return false;
  int tw = 0, th = 0;
  SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
  if (tw < 1 || th < 1) return false;
  if (!SDL_IntersectRect(&whole, &d, &show)) return true;
  for (int y = show.y; y < show.y + show.h; y += th)
    for (int x = show.x; x < show.x + show.w; x += tw) {
      SDL_Rect piece{x, y, std::min(tw, show.x + show.w - x), std::min(th, show.y + show.h - y)};
      SDL_Rect src{0, 0, piece.w, piece.h};
      SDL_RenderCopy(renderer, t, &src, &piece);
    }
  return true;
}

// A plain stretched copy that runs past the target makes the software renderer stretch the
// whole of it into a temporary picture first: 7 MB a frame for the home's doubled background,
// which is what set the drawn run's peak memory. By powers of two the copy splits into pieces
// inside the target that take the same source pixels, so it needs no temporary.
bool CopyStretchInside(SDL_Texture* t, const SDL_FRect& f) {
  SDL_Rect vp, d;
  if (!RunsPastTarget(f, vp, d)) return false;
  int tw = 0, th = 0;
  SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
  AxisRun cols, rows;
  if (!SplitAxis(d.x, d.w, tw, vp.w, cols) || !SplitAxis(d.y, d.h, th, vp.h, rows)) return false;
  for (int j = 0; j < rows.cells; ++j)
    for (int i = 0; i < cols.cells; ++i) {
      SDL_Rect src{cols.src[i], rows.src[j], cols.srcLen[i], rows.srcLen[j]};
      SDL_Rect dst{cols.dst[i], rows.dst[j], cols.dstLen[i], rows.dstLen[j]};
      SDL_RenderCopy(renderer, t, &src, &dst);
    }
  return true;
}

}  // namespace

void Renderer::CopyOut(const SpriteCopy& c, float dx, float dy) {
  SDL_Texture* t = c.tex;
  SDL_SetTextureColorMod(t, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t, c.a);
  SDL_SetTextureBlendMode(t, c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_FRect dst{c.x - dx, c.y - dy, c.w, c.h};
  // Only an unmixed copy: a blended stretch blends as it samples, and may round otherwise.
  bool plain = !c.blend && (c.r & c.g & c.b & c.a) == 255;
  bool straight = c.scaled && c.angle == 0 && c.flip == SDL_FLIP_NONE;
  if (straight && c.uniform && CopyUniformInside(t, dst)) return;
  if (straight && plain && CopyStretchInside(t, dst)) return;
  // A plain copy unless it must turn or flip: the software renderer's rotating path is slow.
  if (c.angle == 0 && c.flip == SDL_FLIP_NONE) {
    SDL_RenderCopyF(renderer, t, nullptr, &dst);
  } else {
    SDL_FPoint center{c.cx, c.cy};
    SDL_RenderCopyExF(renderer, t, nullptr, &dst, c.angle, c.hasCenter ? &center : nullptr,
                      static_cast<SDL_RendererFlip>(c.flip));
  }
}

void Renderer::Init(SDL_Renderer* r) {
  renderer = r;
  SDL_RendererInfo info{};
  softwareRenderer = r && SDL_GetRendererInfo(r, &info) == 0 && info.name && std::string(info.name) == "software";
  Invalidate();
}

void Renderer::PrefetchArt(bool on) { artPrefetch = on; }

void Renderer::FinishArt() {
  StartWanted(true);
  for (auto& [key, job] : artPending) job->task->Wait();
}

void Renderer::Shutdown() {
  Compose::Reset();
  // Nothing of this run's art may still be in the making when the next run starts: what has not
  // started never will, what has is waited for.
  for (auto& [key, job] : artPending)
    if (!job->task->Cancel()) job->task->Wait();
  artPending.clear();
  artWanted.clear();
  framesDrawn = 0;
  artPrefetch = false;
  cacheWarned = false;
  artCache.clear();
  artFailed.clear();
  // Text being drawn on a worker needs its font to the end.
  for (const std::weak_ptr<TextJob>& j : textJobs)
    if (std::shared_ptr<TextJob> job = j.lock(); job && !job->task->Cancel()) job->task->Wait();
  textJobs.clear();
  std::lock_guard lock(fontLock);
  for (auto& [k, f] : fonts)
    if (f->ttf) TTF_CloseFont(f->ttf);
  fonts.clear();
  fontFiles.clear();
  if (ttfReady) TTF_Quit();
  ttfReady = false;
  fontWarning.clear();
  renderer = nullptr;
  Invalidate();
}

void Renderer::Invalidate() { drawnValid = false; }

SDL_Renderer* Renderer::raw() { return renderer; }

namespace {

// What a label is drawn with now, at `px` pixels high.
LabelLook LookOf(const GameObject& o, const TextLabel& l, int px) {
  float ppu = Camera::PixelsPerUnit();
  Vec2 scale = o.lossyScale();
  LabelLook t;
  t.text = l.text();
  t.style = l.style;
  t.px = px;
  t.color = l.color;
  t.outline = l.outline;
  t.align = l.align;
  t.fitW = l.fitSize.x > 0 ? static_cast<int>(l.fitSize.x * ppu * std::fabs(scale.x)) : 0;
  t.fitH = l.fitSize.y > 0 ? static_cast<int>(l.fitSize.y * ppu * std::fabs(scale.y)) : 0;
  t.wrap = l.wrap;
  return t;
}

SDL_Surface* RenderLook(const LabelLook& t) {
  return RenderFitted(t.text, t.style, t.px, t.color, t.outline, t.align, t.fitW, t.fitH, t.wrap);
}

int LabelPx(const GameObject& o, const TextLabel& l) {
  return std::max(1, static_cast<int>(std::lround(l.fontSize * Camera::PixelsPerUnit() *
                                                  std::fabs(o.lossyScale().y) * 1.35f)));
}

}  // namespace

// Its outline and alignment, once drawn, stay as they were.
bool Renderer::LabelStale(const TextLabel& l, int px) {
  return l.text_ != l.renderedText_ || px != l.renderedPx_ || l.style != l.renderedStyle_ ||
         l.color.r != l.renderedColor_.r || l.color.g != l.renderedColor_.g || l.color.b != l.renderedColor_.b ||
         l.fitSize.x != l.renderedFit_.x || l.fitSize.y != l.renderedFit_.y || l.wrap != l.renderedWrap_;
}

void Renderer::PrepareLabel(GameObject& o, TextLabel& l) {
  int px = LabelPx(o, l);
  if (!renderer || !LabelStale(l, px)) return;
  LabelLook look = LookOf(o, l, px);
  if (l.job_ && l.job_->look == look) return;
  if (l.job_) l.job_->task->Cancel();
  auto job = std::make_shared<TextJob>();
  job->look = std::move(look);
  // The task holds the job, so a label gone before its text is done leaves it nothing to free.
  job->task = Tasks::Submit([job] { job->surface.reset(RenderLook(job->look)); });
  std::erase_if(textJobs, [](const std::weak_ptr<TextJob>& j) { return j.expired(); });
  textJobs.push_back(job);
  l.job_ = std::move(job);
}

void Renderer::DrawLabel(GameObject& o, TextLabel& l) {
  float ppu = Camera::PixelsPerUnit();
  int px = LabelPx(o, l);
  if (LabelStale(l, px)) {
    if (l.tex_) SDL_DestroyTexture(l.tex_);
    LabelLook look = LookOf(o, l, px);
    SDL_Surface* surf = nullptr;
    std::shared_ptr<TextJob> job = std::move(l.job_);
    if (job && job->look == look) {
      job->task->Wait();
      surf = job->surface.release();
    } else {
      if (job) job->task->Cancel();
      surf = renderer ? RenderLook(look) : nullptr;
    }
    SayFontWarning();
    l.tex_ = renderer ? TextTexture(surf, l.texW_, l.texH_) : nullptr;
    l.drawnSize_ = {l.texW_ / ppu, l.texH_ / ppu};
    l.renderedText_ = l.text_;
    l.renderedPx_ = px;
    l.renderedStyle_ = l.style;
    l.renderedColor_ = l.color;
    l.renderedFit_ = l.fitSize;
    l.renderedWrap_ = l.wrap;
  }
  if (!l.tex_) return;
  SDL_SetTextureAlphaMod(l.tex_, ToByte(l.color.a));
  Vec2 sp = Camera::WorldToScreen(o.position());
  float w = static_cast<float>(l.texW_), h = static_cast<float>(l.texH_);
  float left = l.align == TextAlign::Left ? sp.x : l.align == TextAlign::Right ? sp.x - w : sp.x - w / 2;
  SDL_FRect dst{std::round(left), std::round(sp.y - h / 2), w, h};
  SDL_RenderCopyExF(renderer, l.tex_, nullptr, &dst, -o.rotation(), nullptr, SDL_FLIP_NONE);
}

namespace {

// The frame's drawables, far to near.
std::vector<Drawable> SortedDrawables(const std::vector<GameObject*>& objects) {
  std::vector<Drawable> list;
  list.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    GameObject* o = objects[i];
    if (o->IsDestroyed() || (o->spriteRenderers().empty() && o->textLabels().empty()) || !o->activeInHierarchy())
      continue;
    float z = o->position().z;
    for (SpriteRenderer* sr : o->spriteRenderers())
      if (sr->enabled && sr->sprite && sr->color.a > 0) list.push_back({z, sr->sortingOrder, i, o, sr, nullptr});
    for (TextLabel* tl : o->textLabels())
      if (tl->enabled && !tl->text().empty() && tl->color.a > 0) list.push_back({z, tl->sortingOrder, i, o, nullptr, tl});
  }
  std::stable_sort(list.begin(), list.end(), [](const Drawable& a, const Drawable& b) {
    if (a.z != b.z) return a.z > b.z;
    return a.order < b.order;
  });
  return list;
}

// Everything a frame's pixels follow from, in drawing order, word by word. Frames with equal
// signatures draw the same picture. Exact values, not a hash: no two pictures can pass for one.
class Signature {
 public:
  explicit Signature(std::vector<std::uint32_t>& words) : w_(words) { w_.clear(); }
  void Word(std::uint32_t v) { w_.push_back(v); }
  void Int(int v) { Word(static_cast<std::uint32_t>(v)); }
  void Float(float v) { Word(compat::BitCast<std::uint32_t>(v)); }
  void Long(std::uint64_t v) {
    Word(static_cast<std::uint32_t>(v));
    Word(static_cast<std::uint32_t>(v >> 32));
  }
  void Ptr(const void* p) { Long(reinterpret_cast<std::uintptr_t>(p)); }
  void Vec(Vec2 v) {
    Float(v.x);
    Float(v.y);
  }
  void Tint(Color c) {
    Float(c.r);
    Float(c.g);
    Float(c.b);
    Float(c.a);
  }
  void Text(const std::string& s) {
    Word(static_cast<std::uint32_t>(s.size()));
    for (size_t i = 0; i < s.size(); i += 4) {
      std::uint32_t v = 0;
      std::memcpy(&v, s.data() + i, std::min<size_t>(4, s.size() - i));
      Word(v);
    }
  }
  // Where and how an object puts its picture.
  void Placement(const GameObject& o) {
    Vec3 p = o.position();
    Float(p.x);
    Float(p.y);
    Float(p.z);
    Float(o.rotation());
    Vec(o.lossyScale());
  }

 private:
  std::vector<std::uint32_t>& w_;
};

// The art and the text a frame shows are started all at once, to be made side by side rather
// than one after the other as the frame reaches each.
void StartFrameArt(const std::vector<Drawable>& list) {
  for (const Drawable& d : list)
    if (d.sprite)
      d.sprite->sprite->Prepare();
    else
      Renderer::PrepareLabel(*d.obj, *d.label);
}

void Sign(const std::vector<Drawable>& list, std::vector<std::uint32_t>& words) {
  StartFrameArt(list);
  Signature s(words);
  s.Int(Screen::width);
  s.Int(Screen::height);
  s.Float(Camera::orthographicSize);
  s.Vec(Camera::center);
  s.Tint(Renderer::clearColor);
  for (const Drawable& d : list) {
    if (d.sprite) {
      SpriteRenderer& sr = *d.sprite;
      Sprite& sp = *sr.sprite;
      // Art loads here the first time, as it would when drawn; a text sprite learns its size.
      Texture* tex = sp.texture();
      s.Ptr(&sr);
      s.Long(tex && tex->raw() ? tex->generation() : 0);
      s.Int(tex ? tex->width() : 0);
      s.Int(tex ? tex->height() : 0);
      s.Vec(sp.size());
      s.Vec(sp.pivot());
      s.Placement(*d.obj);
      s.Tint(sr.color);
      s.Int(sr.flipX);
      s.Int(sr.tileX);
      s.Int(sr.tileY);
    } else {
      TextLabel& l = *d.label;
      s.Ptr(&l);
      s.Placement(*d.obj);
      s.Text(l.text());
      s.Tint(l.color);
      s.Tint(l.outline);
      s.Float(l.fontSize);
      s.Int(static_cast<int>(l.style));
      s.Int(static_cast<int>(l.align));
      s.Vec(l.fitSize);
      s.Int(l.wrap);
    }
  }
}

}  // namespace

void Renderer::DrawScene(const std::vector<GameObject*>& objects) {
  if (!renderer) return;
  StartWanted(false);
  std::vector<Drawable> list = SortedDrawables(objects);
  StartFrameArt(list);
  DrawList(list);
}

void Renderer::DrawList(const std::vector<Drawable>& list) {
  // The road's pictures come first; they may come from composed strips, which clear as well.
  std::vector<std::pair<GameObject*, SpriteRenderer*>> still;
  while (still.size() < list.size() && list[still.size()].sprite && Compose::Composes(*list[still.size()].obj))
    still.emplace_back(list[still.size()].obj, list[still.size()].sprite);
  size_t first = 0;
  if (!still.empty() && Compose::Draw(still, clearColor)) {
    first = still.size();
  } else {
    SDL_SetRenderDrawColor(renderer, ToByte(clearColor.r), ToByte(clearColor.g), ToByte(clearColor.b), 255);
    SDL_RenderClear(renderer);
  }
  for (size_t i = first; i < list.size(); ++i) {
    auto& d = list[i];
    if (d.sprite)
      DrawSprite(*d.obj, *d.sprite);
    else
      Renderer::DrawLabel(*d.obj, *d.label);
  }
  // Whatever it drew, it may not be the picture DrawSceneIfChanged last drew.
  Invalidate();
  ++framesDrawn;
}

bool Renderer::DrawSceneIfChanged(const std::vector<GameObject*>& objects) {
  if (!renderer) return false;
  StartWanted(false);
  std::vector<Drawable> list = SortedDrawables(objects);
  Sign(list, frameSignature);  // which starts the frame's art
  if (drawnValid && frameSignature == drawnSignature) return false;
  DrawList(list);
  drawnSignature.swap(frameSignature);
  drawnValid = true;
  return true;
}

SDL_Surface* Renderer::ReadPixels() {
  if (!renderer) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, Screen::width, Screen::height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0) {
    SDL_FreeSurface(s);
    return nullptr;
  }
  return s;
}

}  // namespace engine
