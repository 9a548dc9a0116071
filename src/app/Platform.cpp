#include "app/Platform.h"

#include <SDL_image.h>

#include <algorithm>
#include <string>

#include <stdlib.h>

#include "app/RunPlan.h"
#include "app/UsageError.h"
#include "app/WindowState.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/RasterCache.h"
#include "engine/Render.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The desktop entry's name: docks match the window to its launcher and icon by it.
constexpr const char* kAppId = "com.velmora.laneblaze";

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

}  // namespace

SdlSession::SdlSession(const Options& o, bool devices) {
  if (!o.headless) {
    // X11's WM_CLASS and Wayland's app id: SDL 2.26 reads them from the environment (not as
    // hints) when the video starts. A class the player set stays.
    ::setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "LaneBlaze");
  }
  Uint32 flags = (o.headless ? 0 : SDL_INIT_VIDEO | SDL_INIT_SENSOR) |
                 (devices ? SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS : 0);
  if (SDL_Init(flags) != 0) throw UsageError{std::string("cannot start SDL: ") + SDL_GetError(), 1};
  if (!o.headless) SDL_InitSubSystem(SDL_INIT_HAPTIC);  // a vibrator is a bonus: none is fine
}

SdlSession::~SdlSession() { SDL_Quit(); }

Display::Display(const Options& o, const fs::path& assets) {
  if (o.headless) {
    surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (surface_) renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
  } else {
    OpenWindow(o, assets);
  }
  if (!renderer_) throw UsageError{std::string("cannot create a renderer: ") + SDL_GetError(), 1};
  SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
}

void Display::OpenWindow(const Options& o, const fs::path& assets) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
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
  window_.reset(SDL_CreateWindow("LaneBlaze", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                     (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0)));
  if (!window_) return;
  SDL_SetWindowMinimumSize(window(), WindowState::kMinWidth, WindowState::kMinHeight);
  SetWindowIcon(window(), assets);
  renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_SOFTWARE));
  if (renderer_) SDL_RenderSetLogicalSize(renderer(), o.width, o.height);
}

bool Display::vsync() const {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer(), &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

Media::Media(const Display& display, const Options& o) {
  engine::Renderer::Init(display.renderer());
  engine::RasterCache::SetDir(o.cacheDir.empty() ? engine::RasterCache::DefaultDir() : fs::path(o.cacheDir));
  engine::RasterCache::RemoveLeftovers(engine::RasterCache::Dir());  // of games killed mid-store
  engine::Renderer::PrefetchArt(!o.noRender);
  engine::Audio::Init(!o.headless);
}

Media::~Media() {
  engine::Audio::Shutdown();
  engine::Renderer::Shutdown();
}

double PerformanceClock::Now() { return static_cast<double>(SDL_GetPerformanceCounter()) / frequency_; }

void PerformanceClock::SleepUntil(double time) {
  for (double left = time - Now(); left > 0; left = time - Now())
    if (left > 0.002) SDL_Delay(static_cast<Uint32>((left - 0.0015) * 1000));
}

void PerformanceClock::Doze(double time) {
  for (double left = time - Now(); left > 0; left = time - Now())
    SDL_Delay(std::max<Uint32>(1, static_cast<Uint32>(left * 1000)));
}

}  // namespace app
