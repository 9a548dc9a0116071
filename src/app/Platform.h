#pragma once
// What the run runs on: SDL, the window (or the headless surface) with its renderer, and the
// engine's drawing and sound. Each part is released by its owner, in the reverse order.
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/FramePacer.h"
#include "app/Options.h"

namespace app {

// SDL's subsystems for the run; throws UsageError (exit 1) when SDL cannot start.
class SdlSession {
 public:
  // `devices`: the run hears controllers and keys.
  SdlSession(const Options& o, bool devices);
  ~SdlSession();
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

// A window with its renderer (Window.cpp; a page's canvas in web/Window.cpp), or headless an
// off-screen surface drawn in software; throws UsageError (exit 1) when no renderer can be made.
class Display {
 public:
  Display(const Options& o, const std::filesystem::path& assets);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  SDL_Window* window() const { return window_.get(); }
  // What the game draws with: the window's renderer, or a screen of the game's size in memory.
  SDL_Renderer* renderer() const { return renderer_.get(); }
  // Shows the picture just drawn in the window.
  void Present();
  // The game draws on a screen in memory and the window shows it (a software renderer).
  bool drawsOffscreen() const { return windowRenderer_ != nullptr; }
  SDL_Point windowed() const { return windowed_; }  // the window's size out of full screen
  // The window's size is the player's to keep for the next start (a desktop's; a page's is the
  // browser's).
  bool remembersSize() const { return remembersSize_; }
  bool vsync() const;

 private:
  void OpenWindow(const Options& o, const std::filesystem::path& assets);
  void DrawOffscreen(const Options& o);

  struct Free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  // Released in the reverse order: the renderer, the screen, the window's renderer (and the
  // texture it shows the screen with), the window, the surface.
  std::unique_ptr<SDL_Surface, Free> surface_;  // headless target
  std::unique_ptr<SDL_Window, Free> window_;
  std::unique_ptr<SDL_Renderer, Free> windowRenderer_;  // when the game draws off-screen
  SDL_Texture* screenTexture_ = nullptr;
  std::unique_ptr<SDL_Surface, Free> screen_;  // the game's screen in a software window
  std::unique_ptr<SDL_Renderer, Free> renderer_;
  SDL_Point windowed_{0, 0};
  bool remembersSize_ = false;
};

// Keeps the screen from dimming or locking for one more while (asked each frame it should stay on).
void KeepScreenOn();

// The engine's renderer, art cache and sound, started on a display and shut down with the run.
class Media {
 public:
  Media(const Display& display, const Options& o);
  ~Media();
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;
};

// CLOCK_MONOTONIC in microseconds: the times --frame-times writes.
int64_t MonotonicMicros();
// The CPU time this thread has used, in microseconds.
int64_t ThreadCpuMicros();

// CLOCK_MONOTONIC, slept on to an absolute deadline, so a wake-up that comes late is not added
// to the next wait. (SDL's counter reads another clock, and SDL_Delay counts whole milliseconds.)
class PerformanceClock : public FramePacer::Clock {
 public:
  double Now() override;
  void SleepUntil(double time) override;
  void SpinUntil(double time) override;

 private:
  int64_t start_ = MonotonicMicros();  // keeps the seconds small, and so fine-grained
};

}  // namespace app
