// The page's window: SDL's canvas, sized by the page's style to the viewport's safe area and drawn
// at the device's pixel ratio; the renderer letterboxes the portrait game in it as a desktop
// window does. Its size is the browser's, so none is kept.
#include <emscripten.h>

#include "app/Platform.h"

namespace app {

void Display::OpenWindow(const Options& o, const std::filesystem::path&) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  window_.reset(SDL_CreateWindow("LaneBlaze", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, o.width / 2,
                                 o.height / 2, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window_) return;
  renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window(), -1, SDL_RENDERER_SOFTWARE));
  if (renderer_) SDL_RenderSetLogicalSize(renderer(), o.width, o.height);
  SDL_GetWindowSize(window(), &windowed_.x, &windowed_.y);
  // The GL renderer remakes the canvas's window, hidden and shown again: that is no page going
  // away, and as the first frame's input it would pause a race opened first.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_WINDOWEVENT);
}

// clang-format off
// Screen Wake Lock: asked for while the game wants the screen on, taken again when the page comes
// back (the browser lets go of it whenever the page is hidden).
EM_JS(void, lb_keep_screen_on, (), {
  if (typeof navigator === 'undefined' || !navigator.wakeLock || document.visibilityState !== 'visible') return;
  if (Module.laneblazeWakeLock || Module.laneblazeWakeLockAsked || Module.laneblazeWakeLockRefused) return;
  Module.laneblazeWakeLockAsked = true;
  navigator.wakeLock.request('screen').then(function (lock) {
    Module.laneblazeWakeLock = lock;
    lock.addEventListener('release', function () { Module.laneblazeWakeLock = null; });
  }).catch(function (e) {
    Module.laneblazeWakeLockRefused = true;  // until the page is shown again
    console.warn('laneblaze: no wake lock: ' + e);
  }).finally(function () { Module.laneblazeWakeLockAsked = false; });
});
// clang-format on

void KeepScreenOn() { lb_keep_screen_on(); }

}  // namespace app
