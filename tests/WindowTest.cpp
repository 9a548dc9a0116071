// Window input through SDL's own event queue and the renderer's logical-size mapping, on SDL's
// dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "app/DesktopInput.h"
#include "engine/Input.h"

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
