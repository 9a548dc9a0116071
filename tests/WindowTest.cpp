// Window input through SDL's own event queue and the renderer's logical-size mapping, and the
// game's own window (its size between games, its picture while frozen), on SDL's dummy video
// driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GameBinary.h"
#include "Headless.h"
#include "app/DesktopInput.h"
#include "app/Game.h"
#include "engine/Compose.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Render.h"

namespace {

// Checks that mouse clicks given in window pixels come out of the input layer as presses and
// releases at the right game pixel. The fixture opens a window whose renderer has the game's
// logical size; a test then turns a game pixel into a window pixel, queues button events there and
// runs frames. Each frame begins the engine's input state, polls the queue, and leaves its result
// in the static engine::Input, which the tests read. That state outlives a test, so it is reset on
// both sides of one.
constexpr int kGameW = 720, kGameH = 1280;

class WindowInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    engine::Input::Reset();
  }
  void TearDown() override {
    // The renderer goes before the window it draws to, and SDL_Quit comes last because both need
    // SDL running. Null pointers mean nothing was opened or the test already cleaned up.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    engine::Input::Reset();
    SDL_Quit();
  }

  // A window of that size showing the game's screen scaled to fit, as the game opens it.
  void Open(int w, int h, bool fullScreen) {
    window_ = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    if (fullScreen) {
      ASSERT_EQ(SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP), 0);
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_RenderSetLogicalSize(renderer_, kGameW, kGameH), 0);
    // Opening a window queues events of its own; they are gathered and dropped so the first frame
    // sees only what the test pushes.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // Where a game pixel shows in the window: scaled to fit, bars on the long sides.
  SDL_Point WindowPoint(float gx, float gy) {
    // The size is read back from SDL, since full screen may replace the requested one. In a
    // 1000x1000 window the scale is min(1.389, 0.781) = 0.781, so left is 218.75 and top 0, and
    // game pixel (40, 1240) lands on (250, 969).
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    double scale = std::min(static_cast<double>(w) / kGameW, static_cast<double>(h) / kGameH);
    double left = (w - kGameW * scale) / 2, top = (h - kGameH * scale) / 2;
    return {static_cast<int>(std::lround(left + gx * scale)), static_cast<int>(std::lround(top + gy * scale))};
  }

  void PushButton(Uint32 type, SDL_Point p) {
    SDL_Event ev{};
    ev.type = type;
    // SDL maps a button event to logical coordinates only if it carries the ID of the renderer's
    // window.
    ev.button.windowID = SDL_GetWindowID(window_);
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = p.x;
    ev.button.y = p.y;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
  }

  // One frame of window input.
  void Frame(app::DesktopInput& in) {
    engine::Input::BeginFrame();
    // The router lasts one frame, so a change held for a later frame cannot be kept in it.
    app::InputRouter router([](bool) {});
    ASSERT_TRUE(in.Poll(window_, router));
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

struct Size {
  int w, h;
  bool fullScreen;
};

TEST_F(WindowInput, AQuickClickIsAPressThenAReleaseAtTheSameGamePixel) {
  // The first three sizes share the game's shape, at scales 1, 0.5 and 1.5; 1000x1000 puts bars
  // left and right, 400x1200 above and below.
  const Size sizes[] = {{kGameW, kGameH, false}, {360, 640, false}, {1080, 1920, false},
                        {1000, 1000, false},     {400, 1200, false}, {360, 640, true}};
  // The home screen's start button, and a point near a corner.
  const engine::Vec2 points[] = {{360, 900}, {40, 1240}};
  for (const Size& s : sizes) {
    Open(s.w, s.h, s.fullScreen);
    // Within one game pixel after SDL's rounding to whole window pixels, at any scale.
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // The larger ratio is game pixels per window pixel: 360x640 gives 2, so slack is 3.
    float slack = 1.0f + static_cast<float>(std::max(static_cast<double>(kGameW) / w, static_cast<double>(kGameH) / h));
    app::DesktopInput in;
    for (engine::Vec2 g : points) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << (s.fullScreen ? " full screen" : "") << " at " << g.x
                                      << "," << g.y);
      SDL_Point p = WindowPoint(g.x, g.y);
      PushButton(SDL_MOUSEBUTTONDOWN, p);
      PushButton(SDL_MOUSEBUTTONUP, p);

      Frame(in);
      EXPECT_TRUE(engine::Input::PointerPressed());
      EXPECT_FALSE(engine::Input::PointerReleased());
      EXPECT_NEAR(engine::Input::PointerPosition().x, g.x, slack);
      EXPECT_NEAR(engine::Input::PointerPosition().y, g.y, slack);
      EXPECT_EQ(engine::Input::TouchCount(), 1);

      Frame(in);
      EXPECT_FALSE(engine::Input::PointerPressed());
      EXPECT_TRUE(engine::Input::PointerReleased());
      EXPECT_NEAR(engine::Input::PointerPosition().x, g.x, slack);
      EXPECT_NEAR(engine::Input::PointerPosition().y, g.y, slack);
      EXPECT_EQ(engine::Input::TouchCount(), 0);

      // With the queue used up, neither flag may linger into the next point, which shares this
      // DesktopInput.
      Frame(in);
      EXPECT_FALSE(engine::Input::PointerPressed());
      EXPECT_FALSE(engine::Input::PointerReleased());
    }
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    // Cleared so TearDown does not destroy them again after the last size.
    renderer_ = nullptr;
    window_ = nullptr;
  }
}

TEST_F(WindowInput, ChangesWaitInOrderOnePerFrame) {
  Open(360, 640, false);
  app::DesktopInput in;
  // Two quick clicks and the back key, all in one frame.
  PushButton(SDL_MOUSEBUTTONDOWN, WindowPoint(100, 200));
  PushButton(SDL_MOUSEBUTTONUP, WindowPoint(100, 200));
  PushButton(SDL_MOUSEBUTTONDOWN, WindowPoint(600, 1000));
  PushButton(SDL_MOUSEBUTTONUP, WindowPoint(600, 1000));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.windowID = SDL_GetWindowID(window_);
  key.key.keysym.sym = SDLK_ESCAPE;
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&key);

  struct Want {
    bool pressed, released;
    float x, y;
  } frames[] = {{true, false, 100, 200}, {false, true, 100, 200}, {true, false, 600, 1000}, {false, true, 600, 1000}};
  // At scale 0.5 the clicks are pushed at (50, 100) and (300, 500), and the tolerance of 3 is the
  // same slack as above.
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i + 1);
    Frame(in);
    EXPECT_EQ(engine::Input::PointerPressed(), frames[i].pressed);
    EXPECT_EQ(engine::Input::PointerReleased(), frames[i].released);
    EXPECT_NEAR(engine::Input::PointerPosition().x, frames[i].x, 3);
    EXPECT_NEAR(engine::Input::PointerPosition().y, frames[i].y, 3);
    // The back key does not wait behind the pointer.
    EXPECT_EQ(engine::Input::BackPressed(), i == 0);
  }
  // A fifth frame shows that four changes gave exactly four frames of pointer activity.
  Frame(in);
  EXPECT_FALSE(engine::Input::PointerPressed() || engine::Input::PointerReleased());
}

}  // namespace

// The whole game in a window on the dummy driver, as a player starts it, with its data and cache
// in folders of its own; the app-data request goes nowhere but 127.0.0.1.
namespace game_window {

using testing_support::TempDir;

struct Started {
  int exitCode = 0;
  std::vector<std::string> warnings;
};

SDL_Window* GameWindow() {
  static SDL_Window* found = nullptr;
  if (found && SDL_GetWindowID(found) != 0 && SDL_GetWindowFromID(SDL_GetWindowID(found)) == found) return found;
  found = nullptr;
  for (Uint32 id = 1; id < 10000 && !found; ++id) found = SDL_GetWindowFromID(id);
  return found;
}

// Runs the game in a window; `watch` sees the end of each frame with its number, from 1.
Started RunWindow(const std::string& data, const std::function<void(engine::Engine&, SDL_Window*, int)>& watch) {
  static const std::string cache = TempDir("window-cache");
  Started out;
  int id = engine::Log::AddListener([&out](engine::LogLevel l, const std::string& t) {
    if (l != engine::LogLevel::Info) out.warnings.push_back(t);
  });
  int frame = 0;
  engine::Engine::frameWatch = [&](engine::Engine& e) {
    if (SDL_Window* w = GameWindow()) watch(e, w, ++frame);
  };
  out.exitCode = testing_support::RunGame({"--data-dir", data, "--cache-dir", cache, "--scene", "0", "--app-data-url",
                            "http://127.0.0.1:9/laneblaze/appdata"});
  engine::Engine::frameWatch = nullptr;
  engine::Log::RemoveListener(id);
  return out;
}

void WriteText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

nlohmann::json ReadJson(const std::string& file) {
  std::ifstream in(file);
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

struct Shape {
  int w, h;
  bool full;
};

Shape ShapeOf(SDL_Window* w) {
  Shape s{};
  SDL_GetWindowSize(w, &s.w, &s.h);
  s.full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
  return s;
}

// The dummy desktop is 1024x768; the game's first window fits it at 9/10 of its height.
TEST(GameWindow, ComesBackAtTheSizeAndFullScreenItWasLeftAtWhenTheDesktopHasRoom) {
  SDL_DisplayMode dm{};
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &dm), 0);
  SDL_Quit();
  const int defaultH = dm.h * 9 / 10, defaultW = kGameW * defaultH / kGameH;
  struct Case {
    const char* name;
    const char* file;  // window.json as the last game left it; null: none
    Shape opened;
  } cases[] = {
      {"no file", nullptr, {defaultW, defaultH, false}},
      {"kept", R"({"width": 400, "height": 700, "fullscreen": false})", {400, 700, false}},
      {"kept full screen", R"({"width": 400, "height": 700, "fullscreen": true})", {dm.w, dm.h, true}},
      {"larger than this desktop", R"({"width": 1200, "height": 2000, "fullscreen": false})", {defaultW, defaultH, false}},
      {"smaller than legible", R"({"width": 100, "height": 150, "fullscreen": false})", {defaultW, defaultH, false}},
      {"damaged", R"({"width": 400, "height": 7)", {defaultW, defaultH, false}},
      {"foreign", R"({"adjflakjdfadfjs.coin": 40})", {defaultW, defaultH, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = TempDir("window-data");
    if (c.file) WriteText(data + "/window.json", c.file);
    std::optional<Shape> opened;
    Started run = RunWindow(data, [&](engine::Engine& e, SDL_Window* w, int frame) {
      if (frame == 1) opened = ShapeOf(w);
      if (frame == 3) e.Quit();
    });
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->w, c.opened.w);
    EXPECT_EQ(opened->h, c.opened.h);
    EXPECT_EQ(opened->full, c.opened.full);
    for (const std::string& line : run.warnings) EXPECT_EQ(line.find("icon"), std::string::npos) << line;
    // Never among the saved progress.
    nlohmann::json settings = ReadJson(data + "/settings.json");
    if (settings.is_object()) {
      for (const char* key : {"width", "height", "fullscreen"}) EXPECT_FALSE(settings.contains(key));
    }
  }
}

TEST(GameWindow, RemembersTheSizeItWasLeftAtAndNeverShrinksBelowLegible) {
  struct Case {
    const char* name;
    int w, h;        // asked for by the player's resize
    bool toFull;     // then F11
    nlohmann::json kept;
  } cases[] = {
      {"resized", 450, 740, false, {{"width", 450}, {"height", 740}, {"fullscreen", false}}},
      {"resized, then full screen", 450, 740, true, {{"width", 450}, {"height", 740}, {"fullscreen", true}}},
      {"shrunk to nothing", 10, 10, false, {{"width", 270}, {"height", 480}, {"fullscreen", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = TempDir("window-data");
    Started run = RunWindow(data, [&](engine::Engine& e, SDL_Window* w, int frame) {
      if (frame == 2) SDL_SetWindowSize(w, c.w, c.h);
      if (frame == 4 && c.toFull) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = SDL_GetWindowID(w);
        key.key.keysym.sym = SDLK_F11;
        SDL_PushEvent(&key);
      }
      if (frame == 8) {
        if (c.toFull) {
          EXPECT_TRUE(ShapeOf(w).full);
        }
        e.Quit();
      }
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadJson(data + "/window.json"), c.kept);

    // And the next game opens at it.
    std::optional<Shape> opened;
    RunWindow(data, [&](engine::Engine& e, SDL_Window* w, int frame) {
      if (frame == 1) opened = ShapeOf(w);
      e.Quit();
    });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->full, c.toFull);
    if (!c.toFull) {
      EXPECT_EQ(opened->w, c.kept["width"].get<int>());
      EXPECT_EQ(opened->h, c.kept["height"].get<int>());
    }
  }
}

// What the window shows once the game has stopped (it has lost the focus) and the system
// touched its picture: read on SDL's timer thread while the game waits, then the window closes.
TEST(GameWindow, AFrozenWindowRedrawsItsPictureWhenUncoveredResizedOrRestoredWithoutTicking) {
  struct Case {
    const char* name;
    Uint8 leave;   // the window event that stops the game
    Uint8 touch;   // what the system does to the window then
    int w, h;      // the window's size after it (0: unchanged)
    bool ghost;    // the covering window's picture is left in it
  } cases[] = {
      {"uncovered", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_EXPOSED, 0, 0, true},
      {"resized", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_NONE, 360, 640, false},
      {"restored", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      int w = 0, h = 0;
      Uint8 r = 0, g = 0, b = 0;
      int framesAfter = 0;
    } seen;
    int stoppedAt = 0;
    auto push = [](SDL_Window* w, Uint8 event) {
      SDL_Event ev{};
      ev.type = SDL_WINDOWEVENT;
      ev.window.windowID = SDL_GetWindowID(w);
      ev.window.event = event;
      SDL_PushEvent(&ev);
    };
    Started run = RunWindow(TempDir("window-data"), [&](engine::Engine&, SDL_Window* w, int frame) {
      if (stoppedAt) {
        ++seen.framesAfter;
        return;
      }
      if (frame < 10) return;
      stoppedAt = frame;
      push(w, c.leave);
      if (c.touch != SDL_WINDOWEVENT_NONE) push(w, c.touch);
      if (c.w) SDL_SetWindowSize(w, c.w, c.h);
      if (c.ghost) {
        SDL_Surface* s = SDL_GetWindowSurface(w);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 0, 0));
      }
      SDL_AddTimer(
          1500,
          [](Uint32, void* param) -> Uint32 {
            auto* seen = static_cast<Seen*>(param);
            SDL_Window* w = GameWindow();
            if (SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr) {
              seen->w = s->w;
              seen->h = s->h;
              SDL_LockSurface(s);
              const auto* row = static_cast<const Uint8*>(s->pixels) + (s->h / 2) * s->pitch;
              Uint32 px = 0;
              std::memcpy(&px, row + (s->w / 2) * s->format->BytesPerPixel, std::min<int>(4, s->format->BytesPerPixel));
              SDL_UnlockSurface(s);
              SDL_GetRGB(px, s->format, &seen->r, &seen->g, &seen->b);
            }
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return 0;
          },
          &seen);
    });
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_NE(stoppedAt, 0);
    EXPECT_EQ(seen.framesAfter, 0) << "the game stays frozen";
    if (c.w) {
      EXPECT_EQ(seen.w, c.w);
      EXPECT_EQ(seen.h, c.h);
    }
    // The home's picture, not a black window nor the ghost.
    EXPECT_FALSE(seen.r == 0 && seen.g == 0 && seen.b == 0);
    EXPECT_FALSE(seen.r == 255 && seen.g == 0 && seen.b == 0);
  }
}

// SDL's dummy driver has no GPU, so the game's window is a software one: the race draws on a
// screen of the game's size with its road composed, the picture a headless run of the same seed
// makes, and a window of that size shows exactly that picture.
TEST(GameWindow, ASoftwareWindowComposesTheRoadAndShowsWhatAHeadlessRunDraws) {
  constexpr long kFrame = 380;  // the road starts to move after five seconds
  const std::vector<std::string> same{"--scene", "1", "--autopilot", "--seed", "7", "--fixed-dt", "0.0166666667",
                                      "--ads", "fill=0", "--app-data-url", "http://127.0.0.1:9/laneblaze/appdata"};
  struct Seen {
    long composedBefore = -1, composedAfter = -1;
    int w = 0, h = 0;
    long differing = -1;
    SDL_Surface* drawn = nullptr;
  } seen;
  auto rgbDiffer = [](SDL_Surface* a, SDL_Surface* b) {
    long n = 0;
    for (int y = 0; y < a->h; ++y)
      for (int x = 0; x < a->w; ++x) {
        Uint32 pa = 0, pb = 0;
        std::memcpy(&pa, static_cast<const Uint8*>(a->pixels) + y * a->pitch + x * 4, 4);
        std::memcpy(&pb, static_cast<const Uint8*>(b->pixels) + y * b->pitch + x * 4, 4);
        Uint8 r1, g1, b1, r2, g2, b2;
        SDL_GetRGB(pa, a->format, &r1, &g1, &b1);
        SDL_GetRGB(pb, b->format, &r2, &g2, &b2);
        n += r1 != r2 || g1 != g2 || b1 != b2;
      }
    return n;
  };
  engine::Engine::frameWatch = [&](engine::Engine&) {
    SDL_Window* w = GameWindow();
    long frame = static_cast<long>(engine::Time::frameCount());
    if (!w) return;
    if (frame == 2) {
      SDL_SetWindowSize(w, kGameW, kGameH);
      seen.composedBefore = engine::Compose::stats().framesComposed;
    }
    if (frame != kFrame) return;
    seen.composedAfter = engine::Compose::stats().framesComposed;
    SDL_Surface* shown = SDL_GetWindowSurface(w);
    seen.drawn = engine::Renderer::ReadPixels();
    if (shown && seen.drawn) {
      seen.w = shown->w;
      seen.h = shown->h;
      SDL_LockSurface(shown);
      if (shown->w == seen.drawn->w && shown->h == seen.drawn->h) seen.differing = rgbDiffer(seen.drawn, shown);
      SDL_UnlockSurface(shown);
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  };
  std::vector<std::string> window = same;
  window.insert(window.end(), {"--data-dir", TempDir("window-data")});
  int rc = testing_support::RunGame(window);
  engine::Engine::frameWatch = nullptr;
  EXPECT_EQ(rc, 0);
  ASSERT_NE(seen.drawn, nullptr) << "the race ran " << kFrame << " frames";
  EXPECT_GT(seen.composedAfter - seen.composedBefore, 30) << "the road is composed";
  EXPECT_EQ(seen.w, kGameW);
  EXPECT_EQ(seen.h, kGameH);
  EXPECT_EQ(seen.differing, 0) << "pixels the window shows unlike its screen's";

  const std::string shot = TempDir("window-headless") + "/frame.png";
  std::vector<std::string> headless = same;
  headless.insert(headless.end(), {"--headless", "--frames", std::to_string(kFrame), "--screenshot",
                                   std::to_string((static_cast<double>(kFrame) - 0.5) / 60) + ":" + shot});
  ASSERT_EQ(testing_support::RunGame(headless), 0);
  SDL_Surface* loaded = IMG_Load(shot.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* expected = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(expected->w, seen.drawn->w);
  ASSERT_EQ(expected->h, seen.drawn->h);
  EXPECT_EQ(rgbDiffer(expected, seen.drawn), 0) << "pixels of the window's screen unlike the headless run's";
  SDL_FreeSurface(expected);
  SDL_FreeSurface(seen.drawn);
}

// Under Xvfb SDL's first choice is OpenGL on Mesa's llvmpipe, which draws on the CPU though SDL
// counts it as a GPU. The window takes SDL's software renderer there and draws on a screen of the
// game's size, so a screenshot from it is the picture a headless run makes (it held the window's
// scaled picture in its corner, the rest blank).
TEST(GameWindow, AGlDriverThatDrawsOnTheCpuShowsWhatAHeadlessRunDraws) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  const std::string dir = TempDir("gl-window");
  const std::vector<std::string> same{"--scene", "1", "--autopilot", "--seed", "7", "--fixed-dt", "0.0166666667",
                                      "--ads", "fill=0", "--app-data-url", "http://127.0.0.1:9/laneblaze/appdata",
                                      "--seconds", "2"};
  std::vector<std::string> window = same;
  window.insert(window.end(), {"--screenshot", "1.5:" + dir + "/window.png"});
  // A real X11 window brings the desktop's libraries (D-Bus, Mesa), whose own leaks are not the
  // game's: the sanitizer build leaves them be here.
  testing_support::ProcessRun run = testing_support::RunGameBinaryThrough(
      {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"}, {"SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0"},
      window, 60);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> headless = same;
  headless.insert(headless.end(), {"--headless", "--screenshot", "1.5:" + dir + "/headless.png"});
  ASSERT_EQ(testing_support::RunGame(headless), 0);
  SDL_Surface* shown = IMG_Load((dir + "/window.png").c_str());
  SDL_Surface* drawn = IMG_Load((dir + "/headless.png").c_str());
  ASSERT_TRUE(shown && drawn) << IMG_GetError();
  SDL_Surface* a = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_Surface* b = SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(shown);
  SDL_FreeSurface(drawn);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->w, b->w);
  ASSERT_EQ(a->h, b->h);
  long differing = 0;
  for (int y = 0; y < a->h; ++y)
    differing += std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                             static_cast<Uint8*>(b->pixels) + y * b->pitch, static_cast<size_t>(a->w) * 4) != 0;
  EXPECT_EQ(differing, 0) << "rows of the window's screenshot unlike the headless run's; the run said: " << run.err;
  SDL_FreeSurface(a);
  SDL_FreeSurface(b);
}

}  // namespace game_window
