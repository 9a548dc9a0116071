// The desktop's window: portrait, fitted to the desktop, back at the size the player left it.
#include <SDL_image.h>
#include <SDL_opengl.h>

#include <string>

#include "app/Platform.h"
#include "app/RunPlan.h"
#include "app/WindowState.h"
#include "engine/Log.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The window shows the game's own icon, from its art, rasterised like the rest of it.
void SetWindowIcon(SDL_Window* w, const fs::path& art) {
  SDL_RWops* rw = SDL_RWFromFile((art / "art" / "app_icon.svg").c_str(), "rb");
  SDL_Surface* icon = rw ? IMG_LoadSizedSVG_RW(rw, 128, 128) : nullptr;
  if (rw) SDL_RWclose(rw);
  if (!icon) {
    engine::Log::Warn(std::string("Window: no icon: ") + SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(w, icon);
  SDL_FreeSurface(icon);
}

// Whether an OpenGL renderer rasterises on the CPU: Mesa's llvmpipe and softpipe (under Xvfb, in
// virtual machines and remote desktops), which SDL counts as accelerated.
bool GlOnTheCpu(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::string(info.name).rfind("opengl", 0) != 0 ||
      !SDL_GL_GetCurrentContext())
    return false;
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const GLubyte* driver = getString ? getString(GL_RENDERER) : nullptr;
  if (!driver) return false;
  const std::string gl = reinterpret_cast<const char*>(driver);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (gl.find(soft) != std::string::npos) {
      engine::Log::Info("Window: " + gl + " draws on the CPU: the game draws with SDL's software renderer");
      return true;
    }
  return false;
}

bool SoftwareRenderer(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(r, &info) == 0 &&
         ((info.flags & SDL_RENDERER_SOFTWARE) || (info.name && std::string(info.name) == "software"));
}

}  // namespace

void Display::OpenWindow(const Options& o, const fs::path& assets) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  // Fit a portrait window on the desktop, keeping the game's aspect.
  SDL_DisplayMode dm;
  int ww = o.width, wh = o.height;
  bool haveDesktop = SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.h > 0;
  if (haveDesktop && wh > dm.h * 9 / 10) {
    wh = dm.h * 9 / 10;
    ww = o.width * wh / o.height;
  }
  // The size the player left it at, if this desktop still has room for it.
  SDL_Rect room{0, 0, haveDesktop ? dm.w : 0, haveDesktop ? dm.h : 0};
  SDL_GetDisplayUsableBounds(0, &room);
  bool full = false;
  if (auto kept = WindowState::Load(DataDir(o)); kept && kept->Fits(room.w, room.h)) {
    ww = kept->width;
    wh = kept->height;
    full = kept->fullscreen;
  }
  windowed_ = {ww, wh};
  remembersSize_ = true;
  window_.reset(SDL_CreateWindow("LaneBlaze", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                     (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0)));
  if (!window_) return;
  SDL_SetWindowMinimumSize(window(), WindowState::kMinWidth, WindowState::kMinHeight);
  SetWindowIcon(window(), assets);
  renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  // A GL that rasterises on the CPU draws the same picture at several times the cost of SDL's
  // software renderer.
  if (renderer_ && GlOnTheCpu(renderer())) {
    renderer_.reset();
    // The window's own pixels then, not a GL texture standing for them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_SOFTWARE));
  // Making the renderer may hide the window and show it again (SDL makes it anew for OpenGL,
  // and again when that fails): the player has not left, and the first frame draws anyway.
  SDL_FlushEvent(SDL_WINDOWEVENT);
  if (!renderer_) return;
  SDL_RenderSetLogicalSize(renderer(), o.width, o.height);
  if (SoftwareRenderer(renderer())) DrawOffscreen(o);
}

// Without a GPU (a virtual machine, a remote desktop) the window's renderer draws every layer
// scaled to the window. The game draws instead on a screen of its own size, as headless, where
// the road is composed and copies land on whole pixels; the window shows that screen. The
// window's renderer keeps the logical size, so the pointer maps as before.
void Display::DrawOffscreen(const Options& o) {
  SDL_Texture* t =
      SDL_CreateTexture(renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, o.width, o.height);
  void* pixels = nullptr;
  int pitch = 0;
  SDL_Surface* screen = nullptr;
  SDL_Renderer* draws = nullptr;
  if (t && SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0) {
    // Drawn straight into the texture's pixels: nothing to copy at each present.
    screen = SDL_CreateRGBSurfaceWithFormatFrom(pixels, o.width, o.height, 32, pitch, SDL_PIXELFORMAT_ARGB8888);
    SDL_UnlockTexture(t);
  }
  if (screen) draws = SDL_CreateSoftwareRenderer(screen);
  if (!draws) {
    engine::Log::Warn(std::string("Window: drawing straight into the window: ") + SDL_GetError());
    if (screen) SDL_FreeSurface(screen);
    if (t) SDL_DestroyTexture(t);
    return;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
  // The game's own pictures are made as headless makes them: nearest pixel, to the byte.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetRenderDrawColor(renderer(), 0, 0, 0, 255);
  windowRenderer_ = std::move(renderer_);
  screenTexture_ = t;
  screen_.reset(screen);
  renderer_.reset(draws);
}

void KeepScreenOn() { SDL_DisableScreenSaver(); }

}  // namespace app
