#include "app/Platform.h"

#include <algorithm>
#include <string>

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include "app/RunPlan.h"
#include "app/UsageError.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/RasterCache.h"
#include "engine/Render.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The desktop entry's name: docks match the window to its launcher and icon by it.
constexpr const char* kAppId = "com.velmora.laneblaze";

int64_t Micros(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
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

bool Display::vsync() const {
  SDL_RendererInfo info{};
  SDL_Renderer* shows = windowRenderer_ ? windowRenderer_.get() : renderer();
  return SDL_GetRendererInfo(shows, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

void Display::Present() {
  if (!windowRenderer_) {
    SDL_RenderPresent(renderer());
    return;
  }
  SDL_RenderFlush(renderer());
  // The screen was made on the texture's own pixels, where the software renderer keeps them;
  // a renderer that hands out others gets a copy.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(screenTexture_, nullptr, &pixels, &pitch) == 0) {
    if (pixels != screen_->pixels)
      SDL_ConvertPixels(screen_->w, screen_->h, screen_->format->format, screen_->pixels, screen_->pitch,
                        screen_->format->format, pixels, pitch);
    SDL_UnlockTexture(screenTexture_);
  }
  SDL_RenderClear(windowRenderer_.get());  // the bars beside the picture
  SDL_RenderCopy(windowRenderer_.get(), screenTexture_, nullptr, nullptr);
  SDL_RenderPresent(windowRenderer_.get());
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

int64_t MonotonicMicros() { return Micros(CLOCK_MONOTONIC); }

int64_t ThreadCpuMicros() { return Micros(CLOCK_THREAD_CPUTIME_ID); }

double PerformanceClock::Now() { return static_cast<double>(Micros(CLOCK_MONOTONIC) - start_) / 1e6; }

void PerformanceClock::SleepUntil(double time) {
  int64_t ns = (start_ + static_cast<int64_t>(time * 1e6)) * 1000;
  int flags = TIMER_ABSTIME;
#ifdef __EMSCRIPTEN__
  // Its libc takes every time as relative (the page never paces here).
  ns -= Micros(CLOCK_MONOTONIC) * 1000;
  flags = 0;
  if (ns <= 0) return;
#endif
  const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, flags, &at, nullptr) == EINTR) {
  }
}

void PerformanceClock::SpinUntil(double time) {
  while (Now() < time) {
  }
}

}  // namespace app
