#include "engine/Compose.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/Render.h"

namespace engine {

namespace {

// Patches unused for this many frames are dropped; together they never hold more than this.
constexpr long kPatchFrames = 120;
constexpr std::size_t kPatchBytes = 6u << 20;
// Strip pictures are all of one size and kept for reuse: memory stays flat while tiles come and
// go, where freeing and making big pictures again leaves the heap in pieces.
constexpr std::size_t kSpareStrips = 2;

struct IRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  IRect operator&(const IRect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    return {l, t, r - l, b - t};
  }
  bool operator==(const IRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// One copy of this frame.
struct Item {
  SpriteCopy c;
  IRect r;  // screen pixels
  const SpriteRenderer* sr;
  int piece;
  const GameObject* root;
};

IRect Union(const IRect& a, const IRect& b) {
  int l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  int r = std::max(a.x + a.w, b.x + b.w), bo = std::max(a.y + a.h, b.y + b.h);
  return {l, t, r - l, bo - t};
}

// Rows of pieces side by side, and pieces stacked in a column, become one patch each.
void Merge(std::vector<IRect>& rs) {
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < rs.size() && !again; ++i)
      for (size_t j = i + 1; j < rs.size(); ++j) {
        const IRect &a = rs[i], &b = rs[j];
        bool row = a.y == b.y && a.h == b.h && a.x <= b.x + b.w && b.x <= a.x + a.w;
        bool column = a.x == b.x && a.w == b.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
        bool inside = (a & b) == b || (a & b) == a;
        if (row || column || inside) {
          rs[i] = Union(a, b);
          rs.erase(rs.begin() + static_cast<long>(j));
          again = true;
          break;
        }
      }
  }
}

bool SameLook(const SpriteCopy& a, const SpriteCopy& b) {
  return a.tex == b.tex && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a && a.blend == b.blend &&
         a.flip == b.flip && a.hasCenter == b.hasCenter && a.cx == b.cx && a.cy == b.cy;
}

// What a strip was made of: each copy, its rows counted from its strip's anchor.
struct Rec {
  const SpriteRenderer* sr;
  int piece;
  IRect rel;
  SpriteCopy c;
};

// A strip moves with its anchor, the largest copy it holds: the copies that round to the same
// pixel row as the anchor (most of them) always match it.
struct Strip {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  std::pair<const SpriteRenderer*, int> anchor{nullptr, 0};
  int offset = 0;  // strip top minus the anchor's top
  std::vector<Rec> recs;
  std::map<std::pair<const SpriteRenderer*, int>, size_t> index;
};

struct Tile {
  const SpriteRenderer* refLayer = nullptr;
  int span = 0;  // rows from the reference row, as first seen
  std::map<int, Strip> strips;
  std::map<int, long> wanted;  // strips not built yet: the frame each was first wanted
  long seen = 0;
};

struct Patch {
  SDL_Texture* tex = nullptr;
  int w = 0, h = 0;
  long used = 0;
};

bool enabled = true;
std::vector<SDL_Texture*> spare;
int spareW = 0;
long frame = 0;
std::unordered_map<const GameObject*, Tile> tiles;
std::unordered_map<std::string, Patch> patches;
Compose::Stats counts;

std::size_t Bytes(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4; }

void Hold(int w, int h) {
  counts.bytes += Bytes(w, h);
  counts.peakBytes = std::max(counts.peakBytes, counts.bytes);
}

void Release(SDL_Texture*& t, int w, int h) {
  if (!t) return;
  SDL_DestroyTexture(t);
  t = nullptr;
  counts.bytes -= Bytes(w, h);
}

// A strip's picture goes back to the spares, or is freed when there are enough.
void ReleaseStrip(Strip& s) {
  if (!s.tex) return;
  if (spare.size() < kSpareStrips && s.w == spareW) {
    spare.push_back(s.tex);
    s.tex = nullptr;
  } else {
    Release(s.tex, s.w, Compose::kStripHeight);
  }
}

void DropTile(Tile& t) {
  for (auto& [k, s] : t.strips) ReleaseStrip(s);
  t.strips.clear();
  t.wanted.clear();
}

// A software renderer drawing onto a surface at the game's own size: its copies land on whole
// pixels, so a composed picture matches what the layers make.
bool Usable(SDL_Renderer* ren) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(ren, &info) != 0) return false;
  if (!(info.flags & SDL_RENDERER_SOFTWARE) || !(info.flags & SDL_RENDERER_TARGETTEXTURE)) return false;
  if (SDL_RenderGetWindow(ren) || SDL_GetRenderTarget(ren)) return false;
  float sx = 0, sy = 0;
  SDL_RenderGetScale(ren, &sx, &sy);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(ren, &w, &h);
  return sx == 1 && sy == 1 && w == Screen::width && h == Screen::height;
}

bool Whole(float v) { return std::floor(v) == v && std::fabs(v) < 1e7f; }

const GameObject* RootOf(const GameObject& o) {
  const GameObject* p = &o;
  while (p && !p->GetComponent<ComposedLayers>()) p = p->parent();
  return p;
}

// A target of the screen's format, cleared to the clear colour, set as the render target.
SDL_Texture* Begin(SDL_Renderer* ren, int w, int h, Color clear, SDL_Texture* reuse = nullptr) {
  SDL_Texture* t = reuse ? reuse : SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!t) return nullptr;
  if (SDL_SetRenderTarget(ren, t) != 0) {
    SDL_DestroyTexture(t);
    return nullptr;
  }
  auto byte = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); };
  SDL_SetRenderDrawColor(ren, byte(clear.r), byte(clear.g), byte(clear.b), 255);
  SDL_RenderClear(ren);
  return t;
}

void End(SDL_Renderer* ren, SDL_Texture* t) {
  SDL_SetRenderTarget(ren, nullptr);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
}

void Blit(SDL_Renderer* ren, SDL_Texture* t, const IRect& at, const IRect& part) {
  SDL_Rect src{part.x - at.x, part.y - at.y, part.w, part.h}, dst{part.x, part.y, part.w, part.h};
  SDL_RenderCopy(ren, t, &src, &dst);
}

// The exact picture of `q`: every copy that touches it, in order, over the clear colour.
SDL_Texture* PatchFor(SDL_Renderer* ren, const std::vector<Item>& items, const IRect& q, Color clear) {
  std::string key;
  auto put = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(q.w);
  put(q.h);
  for (const Item& it : items) {
    if ((it.r & q).empty()) continue;
    const SpriteCopy& c = it.c;
    put(c.tex);
    int rel[4] = {it.r.x - q.x, it.r.y - q.y, it.r.w, it.r.h};
    put(rel);
    std::uint8_t look[6] = {c.r, c.g, c.b, c.a, static_cast<std::uint8_t>(c.blend),
                            static_cast<std::uint8_t>(c.flip | (c.hasCenter ? 8 : 0))};
    put(look);
    if (c.flip) {
      put(c.cx);
      put(c.cy);
    }
  }
  auto found = patches.find(key);
  if (found != patches.end()) {
    found->second.used = frame;
    return found->second.tex;
  }
  SDL_Texture* t = Begin(ren, q.w, q.h, clear);
  if (!t) return nullptr;
  for (const Item& it : items)
    if (!(it.r & q).empty()) Renderer::CopyOut(it.c, static_cast<float>(q.x), static_cast<float>(q.y));
  End(ren, t);
  patches[key] = {t, q.w, q.h, frame};
  Hold(q.w, q.h);
  ++counts.patchesBuilt;
  return t;
}

void TrimPatches() {
  std::size_t held = 0;
  for (auto& [k, p] : patches) held += Bytes(p.w, p.h);
  for (auto it = patches.begin(); it != patches.end();) {
    if (frame - it->second.used > kPatchFrames || (held > kPatchBytes && it->second.used != frame)) {
      held -= Bytes(it->second.w, it->second.h);
      Release(it->second.tex, it->second.w, it->second.h);
      it = patches.erase(it);
    } else {
      ++it;
    }
  }
}

// Plain drawing of every copy, when a composed picture cannot be made.
void DrawPlain(SDL_Renderer* ren, const std::vector<SpriteCopy>& all, Color clear) {
  SDL_SetRenderTarget(ren, nullptr);
  auto byte = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); };
  SDL_SetRenderDrawColor(ren, byte(clear.r), byte(clear.g), byte(clear.b), 255);
  SDL_RenderClear(ren);
  for (const SpriteCopy& c : all) Renderer::CopyOut(c, 0, 0);
}

bool BuildStrip(SDL_Renderer* ren, Strip& s, const std::vector<Item>& items, const IRect& area, Color clear) {
  const Item* anchor = nullptr;
  long best = -1;
  for (const Item& it : items) {
    IRect v = it.r & area;
    // A stretched piece changes its height with the scroll: never the anchor.
    if (v.empty() || it.c.scaled || static_cast<long>(v.w) * v.h <= best) continue;
    best = static_cast<long>(v.w) * v.h;
    anchor = &it;
  }
  if (!anchor) return true;  // nothing there: the clear colour, as a gap
  if (spareW != area.w) {
    for (SDL_Texture* t : spare) Release(t, spareW, Compose::kStripHeight);
    spare.clear();
    spareW = area.w;
  }
  SDL_Texture* reuse = nullptr;
  if (!spare.empty()) {
    reuse = spare.back();
    spare.pop_back();
  }
  s.tex = Begin(ren, area.w, Compose::kStripHeight, clear, reuse);
  if (!s.tex) return false;
  s.w = area.w;
  s.h = area.h;
  s.anchor = {anchor->sr, anchor->piece};
  s.offset = area.y - anchor->r.y;
  int ref = anchor->r.y;
  s.recs.clear();
  s.index.clear();
  for (const Item& it : items) {
    if ((it.r & area).empty()) continue;
    Renderer::CopyOut(it.c, static_cast<float>(area.x), static_cast<float>(area.y));
    s.index[{it.sr, it.piece}] = s.recs.size();
    s.recs.push_back({it.sr, it.piece, {it.r.x, it.r.y - ref, it.r.w, it.r.h}, it.c});
  }
  End(ren, s.tex);
  if (!reuse) Hold(s.w, Compose::kStripHeight);
  ++counts.stripsBuilt;
  return true;
}

}  // namespace

bool Compose::Composes(const GameObject& o) { return RootOf(o) != nullptr; }

void Compose::SetEnabled(bool on) { enabled = on; }

Compose::Stats Compose::stats() { return counts; }

void Compose::Reset() {
  for (auto& [o, t] : tiles) DropTile(t);
  tiles.clear();
  for (SDL_Texture* t : spare) SDL_DestroyTexture(t);
  spare.clear();
  for (auto& [k, p] : patches) Release(p.tex, p.w, p.h);
  patches.clear();
  counts.bytes = 0;
  counts.peakBytes = 0;
}

bool Compose::Draw(const std::vector<std::pair<GameObject*, SpriteRenderer*>>& layers, Color clear) {
  SDL_Renderer* ren = Renderer::raw();
  if (!enabled || !ren || !Usable(ren)) return false;
  const int W = Screen::width, H = Screen::height;
  const IRect screen{0, 0, W, H};

  static std::vector<Item> items, live;
  static std::vector<SpriteCopy> copies, all;
  items.clear();
  live.clear();
  all.clear();
  for (auto& [o, sr] : layers) {
    copies.clear();
    Renderer::PlaceSprite(*o, *sr, copies);
    const GameObject* root = RootOf(*o);
    for (size_t p = 0; p < copies.size(); ++p) {
      const SpriteCopy& c = copies[p];
      // Only whole-pixel copies land the same wherever the picture is made.
      if (c.angle != 0 || !Whole(c.x) || !Whole(c.y) || !Whole(c.w) || !Whole(c.h)) return false;
      IRect r{static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.w), static_cast<int>(c.h)};
      if (r.empty()) continue;
      all.push_back(c);
      // A stretched blended copy blends with other rounding when it crosses the edge of what
      // it is drawn on, so it goes straight onto the screen, last; nothing composed may cover it.
      if (c.scaled && c.blend) {
        live.push_back({c, r, sr, static_cast<int>(p), root});
        continue;
      }
      for (const Item& l : live)
        if (!(l.r & r).empty()) return false;
      items.push_back({c, r, sr, static_cast<int>(p), root});
    }
  }
  ++frame;

  // Each tile's reference row: where its first copy is now. Copies that keep their distance to
  // it match the strip they were composed into.
  struct Now {
    int ref = 0;
    const SpriteRenderer* refLayer = nullptr;
    int span = 0;
  };
  std::unordered_map<const GameObject*, Now> now;
  for (const Item& it : items) {
    auto [at, fresh] = now.try_emplace(it.root);
    if (fresh) {
      at->second.ref = it.r.y;
      at->second.refLayer = it.sr;
    }
    if (it.sr == at->second.refLayer) at->second.span = std::max(at->second.span, it.r.y + it.r.h - at->second.ref);
  }
  for (auto it = tiles.begin(); it != tiles.end();) {
    auto n = now.find(it->first);
    if (n == now.end() || n->second.refLayer != it->second.refLayer) {
      DropTile(it->second);
      it = tiles.erase(it);
    } else {
      ++it;
    }
  }

  std::map<std::pair<const SpriteRenderer*, int>, const Item*> byId;
  for (const Item& it : items) byId[{it.sr, it.piece}] = &it;

  // Strips in view or next to come (the road comes down from the top); the rest go.
  struct Shown {
    Strip* strip;
    IRect area;  // the whole strip on the screen
    int ref;     // its anchor's top
  };
  std::vector<Shown> shown;
  // A strip is built a frame after it is first wanted, one a frame: a scene's first frame, which
  // would make every strip in view at once, draws its layers instead (the same picture), and the
  // strips follow over the next frames.
  bool built = false, missing = false;
  for (auto& [root, n] : now) {
    Tile& t = tiles[root];
    if (!t.refLayer) {
      t.refLayer = n.refLayer;
      t.span = n.span;
    }
    t.seen = frame;
    for (int k = 0; k * kStripHeight < t.span; ++k) {
      IRect area{0, n.ref + k * kStripHeight, W, std::min(kStripHeight, t.span - k * kStripHeight)};
      auto found = t.strips.find(k);
      if (found != t.strips.end()) {
        auto a = byId.find(found->second.anchor);
        if (a == byId.end() || !found->second.tex) {
          ReleaseStrip(found->second);
          t.strips.erase(found);
          found = t.strips.end();
        } else {
          area.y = a->second->r.y + found->second.offset;
        }
      }
      bool visible = !(area & screen).empty();
      bool next = area.y + area.h <= 0 && area.y + area.h > -kStripHeight;
      if (!visible && !next) {
        if (found != t.strips.end()) {
          ReleaseStrip(found->second);
          t.strips.erase(found);
        }
        t.wanted.erase(k);
        continue;
      }
      if (found == t.strips.end()) {
        auto [since, fresh] = t.wanted.try_emplace(k, frame);
        if (fresh || since->second == frame || built) {
          missing = missing || visible;
          continue;
        }
        t.wanted.erase(since);
        built = true;
        Strip& st = t.strips[k];
        if (!BuildStrip(ren, st, items, area, clear)) {
          t.strips.erase(k);
          DrawPlain(ren, all, clear);
          return true;
        }
        if (!st.tex) {
          t.strips.erase(k);
          continue;
        }
        found = t.strips.find(k);
      }
      if (visible) shown.push_back({&found->second, area, area.y - found->second.offset});
    }
    for (auto it = t.strips.begin(); it != t.strips.end();) {
      if (it->first * kStripHeight >= t.span) {
        ReleaseStrip(it->second);
        it = t.strips.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (missing) {
    DrawPlain(ren, all, clear);
    TrimPatches();
    return true;
  }

  // Where a copy differs from what its strip holds (it sits a pixel off, or is new or gone),
  // an exact patch goes over it. Patches are cut to the strip, so they repeat frame to frame.
  std::vector<IRect> repairs;
  std::vector<char> matched;
  for (Shown& sh : shown) {
    IRect vis = sh.area & screen;
    for (int pass = 0; pass < 2; ++pass) {
      Strip& s = *sh.strip;
      size_t before = repairs.size();
      matched.assign(s.recs.size(), 0);
      long area = 0;
      int last = -1;
      bool inOrder = true;
      for (const Item& it : items) {
        if ((it.r & vis).empty()) continue;
        auto f = s.index.find({it.sr, it.piece});
        IRect q = it.r;
        if (f != s.index.end()) {
          const Rec& rec = s.recs[f->second];
          IRect placed{rec.rel.x, rec.rel.y + sh.ref, rec.rel.w, rec.rel.h};
          matched[f->second] = 1;
          if (placed == it.r && SameLook(rec.c, it.c)) {
            if (static_cast<int>(f->second) < last) inOrder = false;
            last = static_cast<int>(f->second);
            continue;
          }
          q = Union(q, placed);
        }
        q = q & sh.area;
        repairs.push_back(q);
        area += static_cast<long>(q.w) * q.h;
      }
      for (size_t i = 0; i < s.recs.size(); ++i) {
        if (matched[i]) continue;
        const Rec& rec = s.recs[i];
        IRect placed{rec.rel.x, rec.rel.y + sh.ref, rec.rel.w, rec.rel.h};
        if ((placed & vis).empty()) continue;
        IRect q = placed & sh.area;
        repairs.push_back(q);
        area += static_cast<long>(q.w) * q.h;
      }
      // Layered otherwise, or patched all over: compose the strip afresh instead. Patches of a
      // piece a pixel off repeat, so they are cheap once made.
      if (pass == 0 && (!inOrder || area > 2 * static_cast<long>(sh.area.w) * sh.area.h)) {
        repairs.resize(before);
        ReleaseStrip(s);
        if (!BuildStrip(ren, s, items, sh.area, clear) || !s.tex) {
          DrawPlain(ren, all, clear);
          return true;
        }
        sh.ref = sh.area.y - s.offset;
        continue;
      }
      break;
    }
  }

  for (const Shown& sh : shown) Blit(ren, sh.strip->tex, sh.area, sh.area & screen);

  // Rows no strip covers: the clear colour, and whatever copies reach into them.
  std::vector<std::pair<int, int>> rows;
  for (const Shown& sh : shown) {
    IRect v = sh.area & screen;
    rows.emplace_back(v.y, v.y + v.h);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<IRect> gaps;
  int y = 0;
  for (auto [a, b] : rows) {
    if (a > y) gaps.push_back({0, y, W, a - y});
    y = std::max(y, b);
  }
  if (y < H) gaps.push_back({0, y, W, H - y});
  if (!gaps.empty()) {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(ren, &mode);
    SDL_SetRenderDrawBlendMode(ren, SDL_BLENDMODE_NONE);
    auto byte = [](float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); };
    SDL_SetRenderDrawColor(ren, byte(clear.r), byte(clear.g), byte(clear.b), 255);
    for (const IRect& g : gaps) {
      SDL_Rect r{g.x, g.y, g.w, g.h};
      SDL_RenderFillRect(ren, &r);
      for (const Item& it : items)
        if (IRect q = it.r & g; !q.empty()) repairs.push_back(q);
    }
    SDL_SetRenderDrawBlendMode(ren, mode);
  }

  repairs.erase(std::remove_if(repairs.begin(), repairs.end(), [&](const IRect& q) { return (q & screen).empty(); }),
                repairs.end());
  Merge(repairs);
  for (const IRect& q : repairs) {
    if (q.empty() || (q & screen).empty()) continue;
    SDL_Texture* t = PatchFor(ren, items, q, clear);
    if (!t) {
      DrawPlain(ren, all, clear);
      return true;
    }
    Blit(ren, t, q, q & screen);
    ++counts.patchesDrawn;
  }
  for (const Item& l : live) Renderer::CopyOut(l.c, 0, 0);
  TrimPatches();
  ++counts.framesComposed;
  return true;
}

}  // namespace engine
