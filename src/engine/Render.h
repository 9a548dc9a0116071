#pragma once
// Sprites, text labels, the camera and drawing. SVG art is rasterised at the screen's pixel
// density on worker threads (or read from the art rasterised when the game was built, or from the
// raster cache), and a sprite's first draw waits for its own; text re-renders only when it changes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/Object.h"

struct SDL_Texture;
struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

class Texture {
 public:
  Texture(SDL_Texture* t, int w, int h, bool opaque = false)
      : tex_(t), w_(w), h_(h), opaque_(opaque), generation_(NextGeneration()) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  int width() const { return w_; }
  int height() const { return h_; }
  SDL_Texture* raw() const { return tex_; }
  // Every pixel is fully opaque, so it can be copied without blending.
  bool opaque() const { return opaque_; }
  // Every pixel is the same, so any stretch of it is the picture tiled at its own size.
  bool uniform() const { return uniform_; }
  void MarkUniform() { uniform_ = true; }
  // Names this texture's pixels: no two contents in a run share one, so a frame can tell that
  // a picture it shows was replaced. Code that writes new pixels into raw() calls Changed().
  std::uint64_t generation() const { return generation_; }
  void Changed() { generation_ = NextGeneration(); }

  // A blank (transparent) RGBA32 texture without mip levels, drawn blended. With no renderer it
  // holds no SDL texture but keeps its size, so code and tests without a screen can use it.
  // Throws std::invalid_argument for a side outside 1..kMaxImageSide.
  static std::shared_ptr<Texture> Create(int w, int h);
  // Decodes downloaded image bytes into this texture, by DecodeImage's rules: its pixels and its
  // size become the image's. Throws ImageError and leaves the texture as it was if they do not
  // decode or no texture can be made of them.
  void LoadImage(std::span<const std::uint8_t> bytes);
  // The same with a picture decoded already (on a worker): main thread only.
  void SetImage(SurfacePtr picture);

 private:
  static std::uint64_t NextGeneration();

  SDL_Texture* tex_;
  int w_, h_;
  bool opaque_;
  bool uniform_ = false;
  std::uint64_t generation_;
};

// A picture with its size in world units. Art sprites know their size before their texture
// exists, so layout and bounds work without drawing.
class Sprite {
 public:
  // SVG art from assets/art/<name>.svg, `w` x `h` world units, pivot in 0..1 of its size.
  static std::shared_ptr<Sprite> Art(const std::string& name, float w, float h, Vec2 pivot = {0.5f, 0.5f});
  // A sprite from a texture, with a pivot (0..1) and pixels per unit.
  static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture> tex, Vec2 pivot, float pixelsPerUnit,
                                             std::string name = "texture");

  // Text rendered into a sprite (for pictures that fade or tint as one), `size` high in world units.
  static std::shared_ptr<Sprite> Text(const std::string& text, float size, Color color, Color outline = {0, 0, 0, 0},
                                      Vec2 pivot = {0.5f, 0.5f});

  const std::string& name() const { return name_; }
  Vec2 size() const { return size_; }  // world units
  Vec2 pivot() const { return pivot_; }
  Texture* texture();  // loads art on first use; may be null if it failed
  // Starts making its art in the background, if it has none yet; texture() then waits for it.
  void Prepare();

 private:
  std::string name_;
  Vec2 size_{};
  Vec2 pivot_{0.5f, 0.5f};
  std::shared_ptr<Texture> tex_;
  bool isArt_ = false;
  bool isText_ = false;
  float textSize_ = 0;
  Color textColor_{}, textOutline_{};
  bool loadFailed_ = false;
};
using SpriteRef = std::shared_ptr<Sprite>;

// Draw order: far to near (highest world z first), then by sortingOrder, then scene order.
class SpriteRenderer : public Component {
 public:
  SpriteRef sprite;
  Color color{};
  bool enabled = true;  // drawing flag
  int sortingOrder = 0;
  bool flipX = false;
  // Repeats the sprite to fill this many copies across x and y (for road and ground pieces).
  int tileX = 1, tileY = 1;

  // World-space size (the sprite's size times the object's scale, and the tiling).
  Vec2 boundsSize() const;
};

enum class FontStyle { Bold, Regular, MonoBold };
enum class TextAlign { Left, Center, Right };
struct TextJob;

class TextLabel : public Component {
 public:
  ~TextLabel() override;
  void SetText(const std::string& t) { text_ = t; }
  const std::string& text() const { return text_; }
  Color color{};
  float fontSize = 0.3f;  // cap height in world units, roughly
  FontStyle style = FontStyle::Bold;
  TextAlign align = TextAlign::Center;
  int sortingOrder = 0;
  bool enabled = true;
  // An outline in this colour (alpha 0: none) keeps text legible over busy art.
  Color outline{0, 0, 0, 0};
  // Keeps the drawn text within this many world units across and up (0: no limit), so a text
  // never runs out of its frame whatever it says. With `wrap` it first breaks into lines at that
  // width; what still does not fit is drawn smaller, down to half size, and then cut short
  // with an ellipsis.
  Vec2 fitSize{0, 0};
  bool wrap = false;
  // The text's size as last drawn, in world units; zero until it is drawn.
  Vec2 drawnSize() const;

 private:
  friend class Renderer;
  std::string text_;
  std::string renderedText_;
  int renderedPx_ = 0;
  FontStyle renderedStyle_ = FontStyle::Bold;
  Color renderedColor_{-1, -1, -1, -1};
  Vec2 renderedFit_{-1, -1};
  bool renderedWrap_ = false;
  SDL_Texture* tex_ = nullptr;
  int texW_ = 0, texH_ = 0;
  Vec2 drawnSize_{0, 0};
  std::shared_ptr<TextJob> job_;  // its text being drawn on a worker for the coming frame
};

class Camera {
 public:
  static inline float orthographicSize = 5;  // half-height in world units
  static inline Vec2 center{0, 0};
  static float PixelsPerUnit();
  static Vec2 ScreenToWorld(Vec2 screen);
  static Vec2 WorldToScreen(Vec3 world);
};

class Screen {
 public:
  static inline int width = 720;
  static inline int height = 1280;
};

// One copy of a sprite's texture onto the screen, in screen pixels, as the renderer makes it.
struct SpriteCopy {
  SDL_Texture* tex = nullptr;
  float x = 0, y = 0, w = 0, h = 0;
  float cx = 0, cy = 0;  // the turning centre, from x, y
  bool hasCenter = false;
  double angle = 0;
  int flip = 0;  // SDL_RendererFlip bits
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  bool blend = true;
  bool scaled = false;  // not at the texture's own size
  bool uniform = false;  // the texture is one colour throughout
  bool cull = false;  // a tiled piece, skipped while it lies off the screen
};

struct Drawable;

class Renderer {
 public:
  // Takes an SDL renderer whose output is the game's screen (Screen::width x height pixels).
  static void Init(SDL_Renderer* r);
  // Makes the art of the sprites a scene makes ahead of their first draw, on worker threads,
  // once a frame has been drawn since they were made: the first frame waits only for its own.
  static void PrefetchArt(bool on);
  // Makes every picture asked for so far and waits for it (a tool filling the raster cache).
  static void FinishArt();
  static void Shutdown();
  static SDL_Renderer* raw();
  static void DrawScene(const std::vector<GameObject*>& objects);
  // Draws as DrawScene does, unless everything that sets the picture's pixels is as it was
  // when this last drew: then the target still holds that picture. Returns whether it drew.
  static bool DrawSceneIfChanged(const std::vector<GameObject*>& objects);
  // The next DrawSceneIfChanged draws whatever the scene holds: the target lost its picture
  // (a window was covered or resized, the app came back) or something else drew on it.
  static void Invalidate();
  // Reads the last drawn picture; only valid right after DrawScene.
  static SDL_Surface* ReadPixels();
  static Color clearColor;
  // The copies a sprite is drawn with, off-screen ones included.
  static void PlaceSprite(GameObject& o, SpriteRenderer& sr, std::vector<SpriteCopy>& out);
  // Makes one copy onto the current target, moved by (-dx, -dy).
  static void CopyOut(const SpriteCopy& c, float dx, float dy);

  // Starts drawing a label's text on a worker, when its next draw draws it anew; the frames
  // do this for every label they show before they draw any.
  static void PrepareLabel(GameObject& o, TextLabel& l);

 private:
  // Draws a frame's drawables, sorted and their art started.
  static void DrawList(const std::vector<Drawable>& list);
  static void DrawLabel(GameObject& o, TextLabel& l);
  static bool LabelStale(const TextLabel& l, int px);
};

}  // namespace engine
