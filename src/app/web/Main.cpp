// The page's entry: the options from the address's query, one run of the game, and its frames
// from the browser's animation frame. main returns at once; the page keeps the runtime alive.
#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/Run.h"
#include "app/RunPlan.h"
#include "app/ScriptPlayer.h"
#include "app/UsageError.h"
#include "app/web/UrlOptions.h"

namespace {

// The page's own folders, in IndexedDB (page.js mounts and loads them before main runs).
constexpr const char* kDataDir = "/laneblaze/data";
constexpr const char* kCacheDir = "/laneblaze/cache";
constexpr const char* kTraceFile = "/tmp/trace.jsonl";

struct Page {
  std::unique_ptr<app::RunPlan> plan;
  std::unique_ptr<app::Run> run;
  bool idle = false;
  bool shown = false;  // a frame has been drawn
};
Page* page = nullptr;

std::string Taken(char* s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

// clang-format off
// A part of the page's address: 0 its query, 1 its host name.
EM_JS(char*, lb_page_address, (int part), {
  var s = part ? location.hostname : location.search;
  var n = lengthBytesUTF8(s) + 1;
  var p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
});
// The first picture on the screen, for the page's figures (time from navigation).
EM_JS(void, lb_page_first_frame, (), {
  if (typeof performance !== 'undefined' && performance.mark) performance.mark('laneblaze-first-frame');
  if (Module.laneblazeShown) Module.laneblazeShown();
});
EM_JS(void, lb_page_ended, (int code, const char* why), {
  if (Module.laneblazeEnded) Module.laneblazeEnded(code, why ? UTF8ToString(why) : "");
});
// clang-format on

void End(int code, const std::string& why) {
  emscripten_cancel_main_loop();
  if (page) {
    page->run.reset();
    page->plan.reset();
  }
  lb_page_ended(code, why.c_str());
}

void Frame() {
  try {
    // Back from the background: the first frame has a normal step, not the time away.
    if (page->idle) page->run->RestartClock();
    app::Run::Pass pass = page->run->Frame();
    page->idle = pass == app::Run::Pass::Idle;
    if (!page->shown && page->run->drawn()) {
      page->shown = true;
      lb_page_first_frame();
    }
    if (pass == app::Run::Pass::Done) End(page->run->Finish(), "");
  } catch (const app::UsageError& e) {
    End(e.exitCode, e.message);
  } catch (const std::exception& e) {
    End(1, e.what());
  }
}

}  // namespace

// The page's own events, from page.js.
extern "C" {
// The page hidden or shown again: the app's background and foreground, as a desktop window's
// focus. Hidden, one pass runs at once: the browser runs no more animation frames, and the run
// must go to the background (pause, silence, save) before the page may be frozen or closed.
EMSCRIPTEN_KEEPALIVE void lb_page_visibility(int hidden) {
  if (!page || !page->run) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = hidden ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
  if (SDL_Window* w = page->run->display().window()) e.window.windowID = SDL_GetWindowID(w);
  SDL_PushEvent(&e);
  if (hidden) Frame();
}
// The back button or gesture, as the history's popstate: the back key.
EMSCRIPTEN_KEEPALIVE void lb_page_back() {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLK_AC_BACK;
    e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
    SDL_PushEvent(&e);
  }
}

// Where a tap on the active object `name` lands, in the game's pixels, as "x,y"; "" when there
// is none. The browser tests tap the game's buttons by name, as the scripts' tapobj does.
EMSCRIPTEN_KEEPALIVE const char* lb_page_tap_point(const char* name) {
  static std::string out;
  out.clear();
  if (page && page->run && name)
    if (std::optional<engine::Vec2> p = app::TapPoint(name)) out = std::to_string(p->x) + "," + std::to_string(p->y);
  return out.c_str();
}
}

int main() {
#ifdef LB_WEB_TEST_BUILD
  const bool trusted = true;
#else
  const bool trusted = app::IsLocalHost(Taken(lb_page_address(1)));
#endif
  std::vector<std::string> ignored;
  std::vector<std::string> args = app::ArgsFromQuery(Taken(lb_page_address(0)), trusted, kTraceFile, &ignored);
  for (const std::string& name : ignored) std::fprintf(stderr, "laneblaze: option '%s' is not taken here\n", name.c_str());
  for (const char* a : {"--data-dir", kDataDir, "--cache-dir", kCacheDir, "--assets", "/assets"}) args.push_back(a);
  page = new Page;
  try {
    page->plan = std::make_unique<app::RunPlan>(app::MakePlan(app::ParseOptions(args)));
    page->run = std::make_unique<app::Run>(*page->plan);
  } catch (const app::UsageError& e) {
    End(e.exitCode, e.message);
    return 0;
  } catch (const std::exception& e) {
    End(1, e.what());
    return 0;
  }
  // 0: the browser's own frame timing (requestAnimationFrame); no blocking loop.
  emscripten_set_main_loop(Frame, 0, 0);
  return 0;
}
