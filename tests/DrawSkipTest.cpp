// Nothing drawn for nothing: a frame whose picture would not change is neither drawn nor
// presented, and any change to what is drawn, however small, shows in the next frame.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/Game.h"
#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Render.h"
#include "engine/Time.h"

namespace {

using engine::Camera;
using engine::Color;
using engine::GameObject;
using engine::Renderer;
using engine::Screen;
using engine::Sprite;
using engine::SpriteRenderer;
using engine::TextLabel;
using engine::Texture;
using json = nlohmann::json;
using Pixels = std::vector<Uint32>;
using testing_support::RunHeadless;

constexpr int kSide = 200;
constexpr float kPpu = 20;  // a 200-pixel screen 10 units tall
constexpr float kPixel = 1 / kPpu;

// Pixels that differ between two pictures of the same size.
int Differ(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

SDL_Surface* Filled(int w, int h, Uint32 left, Uint32 right) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Rect l{0, 0, w / 2, h}, r{w / 2, 0, w - w / 2, h};
  SDL_FillRect(s, &l, left);
  SDL_FillRect(s, &r, right);
  return s;
}

std::vector<std::uint8_t> Png(int w, int h, Uint32 argb) {
  SDL_Surface* s = Filled(w, h, argb, argb);
  std::vector<std::uint8_t> buf(static_cast<size_t>(w * h * 4 + 65536));
  SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
  EXPECT_EQ(IMG_SavePNG_RW(s, rw, 0), 0) << SDL_GetError();
  buf.resize(static_cast<size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return buf;
}

// A small scene on a software renderer: pictures of every kind the game draws, a label when
// a font is found, and the screen's camera.
class Stage {
 public:
  Stage() {
    savedW_ = Screen::width;
    savedH_ = Screen::height;
    savedClear_ = Renderer::clearColor;
    Screen::width = Screen::height = kSide;
    Camera::orthographicSize = 5;
    Camera::center = {0, 0};
    SDL_Init(0);
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    Renderer::Init(renderer_);
    eng_ = std::make_unique<engine::Engine>();

    red = Solid(40, 40, 0xffe03030);
    blue = Solid(40, 40, 0xff3050e0);
    white = Solid(40, 40, 0xffffffff);
    Picture("red", red, {-2, 2, 0});
    Picture("halves", Two(80, 40, 0xffe03030, 0xff3050e0), {2, 2.5f, 0});
    Picture("turner", Solid(80, 20, 0xff30c050), {0, -3, 0})->localRotation = 30;
    Picture("tinted", white, {-2, -0.5f, 0});
    SpriteOf("tinted")->color = {100 / 255.0f, 1, 1, 100 / 255.0f};
    Picture("dyed", white, {0, -1.5f, 0});
    SpriteOf("dyed")->color = {100 / 255.0f, 1, 1, 1};
    GameObject* parent = eng_->Create("parent");
    parent->localPosition = {2, -0.5f, 0};
    Picture("child", Solid(20, 20, 0xffe0e030), {0, 0, 0}, parent);
    Picture("under", Solid(40, 40, 0xff20a0a0), {0, 0.5f, 0});
    Picture("over", Solid(40, 40, 0xffa020a0), {0.5f, 0.5f, 0})->GetComponent<SpriteRenderer>()->sortingOrder = 1;
    Picture("tile", Solid(20, 20, 0xffff00ff), {-4, -4, 0});
    if (HasFont()) {
      GameObject* o = eng_->Create("label");
      o->localPosition = {0, 4, -1};
      auto& l = o->AddComponent<TextLabel>();
      l.SetText("ABC 123");
      l.color = {1, 1, 1, 1};
      l.fontSize = 0.5f;
    }
  }
  ~Stage() {
    eng_.reset();
    red = blue = white = nullptr;
    Renderer::Shutdown();
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
    SDL_Quit();
    Screen::width = savedW_;
    Screen::height = savedH_;
    Renderer::clearColor = savedClear_;
    Camera::orthographicSize = 5;
    Camera::center = {0, 0};
  }

  static bool HasFont() { return !engine::Assets::FontFile(0).empty(); }
  bool Frame() { return Renderer::DrawSceneIfChanged(eng_->objects()); }
  void DrawAll() { Renderer::DrawScene(eng_->objects()); }
  Pixels Read() {
    SDL_Surface* s = Renderer::ReadPixels();
    if (!s) return {};
    Pixels p(static_cast<size_t>(kSide * kSide));
    for (int y = 0; y < kSide; ++y)
      std::memcpy(&p[static_cast<size_t>(y * kSide)], static_cast<const Uint8*>(s->pixels) + y * s->pitch, kSide * 4);
    SDL_FreeSurface(s);
    return p;
  }

  GameObject* Find(const std::string& name) { return eng_->Find(name); }
  SpriteRenderer* SpriteOf(const std::string& name) {
    GameObject* o = Find(name);
    return o ? o->GetComponent<SpriteRenderer>() : nullptr;
  }
  TextLabel* Label() { return Find("label")->GetComponent<TextLabel>(); }
  engine::Engine& eng() { return *eng_; }

  std::shared_ptr<Texture> Solid(int w, int h, Uint32 argb) { return Two(w, h, argb, argb); }
  std::shared_ptr<Texture> Two(int w, int h, Uint32 left, Uint32 right) {
    SDL_Surface* s = Filled(w, h, left, right);
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
    SDL_FreeSurface(s);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return std::make_shared<Texture>(t, w, h);
  }
  GameObject* Picture(const std::string& name, std::shared_ptr<Texture> tex, engine::Vec3 at,
                      GameObject* parent = nullptr) {
    GameObject* o = eng_->Create(name, parent);
    o->localPosition = at;
    auto& sr = o->AddComponent<SpriteRenderer>();
    sr.sprite = engine::Sprite::FromTexture(std::move(tex), {0.5f, 0.5f}, kPpu, name);
    sr.color = {1, 1, 1, 1};
    return o;
  }

  std::shared_ptr<Texture> red, blue, white;

 private:
  int savedW_ = 0, savedH_ = 0;
  Color savedClear_{};
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<engine::Engine> eng_;
};

struct Change {
  const char* what;
  bool needsFont;
  std::function<void(Stage&)> make;
};

TEST(DrawSkip, AStillFrameIsSkippedAndTheSmallestChangeIsDrawnAtOnce) {
  const Change changes[] = {
      {"an object moves one pixel", false, [](Stage& s) { s.Find("red")->localPosition.x += kPixel; }},
      {"its parent moves one pixel", false, [](Stage& s) { s.Find("parent")->localPosition.y -= kPixel; }},
      {"an object turns a degree", false, [](Stage& s) { s.Find("turner")->localRotation += 1; }},
      // Within a pixel of its texture's size a picture is copied at that size: two pixels show.
      {"an object grows two pixels", false, [](Stage& s) { s.Find("red")->localScale = {42 / 40.0f, 1}; }},
      {"an alpha goes up by 1/255", false, [](Stage& s) { s.SpriteOf("tinted")->color.a = 101 / 255.0f; }},
      {"a tint's red goes up by 1/255", false, [](Stage& s) { s.SpriteOf("dyed")->color.r = 101 / 255.0f; }},
      {"a sprite is swapped for another of its size", false,
       [](Stage& s) { s.SpriteOf("red")->sprite = Sprite::FromTexture(s.blue, {0.5f, 0.5f}, kPpu); }},
      {"a texture's picture is replaced", false, [](Stage& s) { s.red->LoadImage(Png(40, 40, 0xff30e030)); }},
      {"a picture is flipped", false, [](Stage& s) { s.SpriteOf("halves")->flipX = true; }},
      {"a piece repeats once more", false, [](Stage& s) { s.SpriteOf("tile")->tileX = 2; }},
      {"a picture is hidden", false, [](Stage& s) { s.SpriteOf("red")->enabled = false; }},
      {"an object is deactivated", false, [](Stage& s) { s.Find("parent")->SetActive(false); }},
      {"an object is destroyed", false, [](Stage& s) { s.eng().Destroy(s.Find("red")); }},
      {"an object is made", false, [](Stage& s) { s.Picture("new", s.blue, {-3.5f, 3.5f, 0}); }},
      {"a sorting order puts one on top", false, [](Stage& s) { s.SpriteOf("under")->sortingOrder = 2; }},
      {"one comes nearer the camera", false, [](Stage& s) { s.Find("under")->localPosition.z = -0.5f; }},
      {"the camera moves one pixel", false, [](Stage&) { Camera::center.x += kPixel; }},
      {"the camera zooms", false, [](Stage&) { Camera::orthographicSize = 5.05f; }},
      {"the clear colour changes", false, [](Stage&) { Renderer::clearColor.b += 1 / 255.0f; }},
      {"a label's text changes one letter", true, [](Stage& s) { s.Label()->SetText("ABC 124"); }},
      {"a label moves one pixel", true, [](Stage& s) { s.Find("label")->localPosition.x -= kPixel; }},
      {"a label's alpha goes down by 1/255", true, [](Stage& s) { s.Label()->color.a = 254 / 255.0f; }},
      {"a label is drawn smaller to fit", true, [](Stage& s) { s.Label()->fitSize = {1.5f, 0}; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    if (c.needsFont && !Stage::HasFont()) continue;  // no font: no label to change
    Stage s;
    ASSERT_TRUE(s.Frame()) << "the first frame draws";
    Pixels before = s.Read();
    EXPECT_FALSE(s.Frame()) << "nothing changed";
    EXPECT_EQ(Differ(s.Read(), before), 0) << "a skipped frame leaves the picture in place";
    c.make(s);
    EXPECT_TRUE(s.Frame()) << "the change is drawn in the next frame";
    Pixels after = s.Read();
    EXPECT_GT(Differ(after, before), 0) << "the picture shows it";
    EXPECT_FALSE(s.Frame()) << "and then stands still again";
    s.DrawAll();
    EXPECT_EQ(Differ(s.Read(), after), 0) << "it is the picture a full draw makes";
  }
}

TEST(DrawSkip, AFrameDrawsAgainWhenItsTargetMayHaveLostThePicture) {
  const Change causes[] = {
      {"the target lost its picture", false, [](Stage&) { Renderer::Invalidate(); }},
      {"another picture was drawn in between", false,
       [](Stage& s) {
         s.Find("red")->localPosition.x += 1;
         s.DrawAll();
         s.Find("red")->localPosition.x -= 1;
       }},
  };
  for (const Change& c : causes) {
    SCOPED_TRACE(c.what);
    Stage s;
    ASSERT_TRUE(s.Frame());
    Pixels before = s.Read();
    c.make(s);
    EXPECT_TRUE(s.Frame());
    EXPECT_EQ(Differ(s.Read(), before), 0);
    EXPECT_FALSE(s.Frame());
  }
}

// Whole headless runs, drawn every frame (--render) unless said otherwise.
std::vector<std::string> Args(std::vector<std::string> a, const std::string& data) {
  a.insert(a.end(), {"--data-dir", data});
  return a;
}

std::string Rated() { return testing_support::DataDirWith({{"adjflakjdfadfjs.rated", 1}}); }

TEST(DrawSkipRun, AStillScreenIsDrawnOnceAndThenSkippedWhileTicksGoOn) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* script;
    double stillAt;  // the frame that makes the screen stand still (drawn)
    double settled;  // from here every frame is skipped
    double changeAt; // up to the next change (drawn)
    const char* shown;  // an object the still screen shows
    double movingTo;  // after the change every frame draws up to here (0: not checked)
  } cases[] = {
      {"the race paused", {"--scene", "1", "--autopilot", "--seconds", "11"}, "9 back\n10 tapobj continueBt\n", 9,
       9.1, 10, "continueBt", 11},
      {"the home scene's exit dialog", {"--scene", "0", "--seconds", "2"}, "0.5 back\n1.5 tapobj noBt\n", 0.5,
       0.5, 1.5, "noBt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("--render");
    auto run = RunHeadless(Args(args, Rated()), c.script);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.rows.empty());
    const json& still = testing_support::RowAtReal(run, c.stillAt);
    EXPECT_TRUE(still["drawn"].get<bool>()) << "the frame it changed in";
    int64_t skipped = 0;
    for (const json& r : run.rows) {
      double t = r["real"].get<double>();
      if (t <= c.settled + 1e-6 || t >= c.changeAt - 1e-6) continue;
      EXPECT_FALSE(r["drawn"].get<bool>()) << "frame " << r["frame"];
      EXPECT_TRUE(testing_support::IsActive(r, c.shown)) << "frame " << r["frame"];
      ++skipped;
    }
    EXPECT_GT(skipped, 30);
    // Frame ticks go on: the clock counts every skipped frame.
    const json& change = testing_support::RowAtReal(run, c.changeAt);
    EXPECT_EQ(change["frame"].get<int64_t>() - still["frame"].get<int64_t>(),
              std::llround((c.changeAt - c.stillAt) * 60));
    EXPECT_TRUE(change["drawn"].get<bool>()) << "the next change";
    if (c.movingTo > 0)
      for (const json& r : run.rows)
        if (r["real"].get<double>() > c.changeAt + 0.1 && r["real"].get<double>() <= c.movingTo + 1e-6) {
          EXPECT_EQ(r["timeScale"].get<double>(), 1.0) << "frame " << r["frame"];
          EXPECT_TRUE(r["drawn"].get<bool>()) << "driving, frame " << r["frame"];
        }
  }
}

Pixels LoadPng(const std::string& file) {
  SDL_Surface* raw = IMG_Load(file.c_str());
  EXPECT_NE(raw, nullptr) << file << ": " << IMG_GetError();
  if (!raw) return {};
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  Pixels p(static_cast<size_t>(s->w * s->h));
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&p[static_cast<size_t>(y * s->w)], static_cast<const Uint8*>(s->pixels) + y * s->pitch,
                static_cast<size_t>(s->w) * 4);
  SDL_FreeSurface(s);
  return p;
}

TEST(DrawSkipRun, AScreenshotOfASkippedFrameIsThatFramesPicture) {
  std::string dir = testing_support::TempDir("skipshots");
  struct Shot {
    const char* what;
    std::vector<std::string> args;
    bool drawn;  // whether the screenshot's own frame drew
  } shots[] = {
      {"drawn only for this screenshot", {"--screenshot", "9.5:" + dir + "/only.png"}, true},
      {"every frame drawn", {"--render", "--screenshot", "9.5:" + dir + "/render.png"}, false},
      {"drawn for an earlier screenshot",
       {"--screenshot", "9.2:" + dir + "/early.png", "--screenshot", "9.5:" + dir + "/again.png"}, false},
  };
  std::vector<Pixels> pictures;
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.what);
    std::vector<std::string> args = {"--scene", "1", "--autopilot", "--seconds", "9.6"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    auto run = RunHeadless(Args(args, Rated()), "9 back\n");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(testing_support::RowAtReal(run, 9.5)["drawn"].get<bool>(), s.drawn);
    std::string file = s.args.back().substr(s.args.back().find(':') + 1);
    pictures.push_back(LoadPng(file));
    ASSERT_FALSE(pictures.back().empty());
    if (pictures.size() > 1) {
      EXPECT_EQ(Differ(pictures.back(), pictures.front()), 0);
    }
  }
  // Without --render nothing is drawn but the screenshots.
  auto run = RunHeadless(Args({"--scene", "1", "--autopilot", "--seconds", "9.6", "--screenshot",
                               "9.5:" + dir + "/none.png"},
                              Rated()),
                         "9 back\n");
  for (const json& r : run.rows)
    EXPECT_EQ(r["drawn"].get<bool>(), std::fabs(r["real"].get<double>() - 9.5) < 1e-6) << "frame " << r["frame"];
}

// The game in a window on SDL's dummy video driver: window events that lose or resize the
// picture make the next frame draw; others do not.
TEST(DrawSkipWindow, AnExposedOrResizedWindowIsRedrawnAndAStillOneIsNot) {
  struct Event {
    int64_t frame;  // pushed at this frame's end, seen by the next
    Uint32 type;
    Uint8 window;
    bool redraws;
  } events[] = {
      {40, SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED, true},
      {50, SDL_WINDOWEVENT, SDL_WINDOWEVENT_MOVED, false},
      {60, SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED, true},
      {70, SDL_WINDOWEVENT, SDL_WINDOWEVENT_ENTER, false},
      {80, SDL_RENDER_TARGETS_RESET, 0, true},
  };
  engine::Engine::frameWatch = [&events](engine::Engine&) {
    for (const Event& e : events)
      if (engine::Time::frameCount() == e.frame) {
        SDL_Event ev{};
        ev.type = e.type;
        if (e.type == SDL_WINDOWEVENT) {
          ev.window.windowID = 1;
          ev.window.event = e.window;
        }
        SDL_PushEvent(&ev);
      }
  };
  std::string dir = testing_support::TempDir("window");
  std::ofstream(dir + "/script.txt") << "0.3 back\n";
  int rc = testing_support::RunGame({"--scene", "1", "--data-dir", Rated(), "--seconds", "1.6", "--fixed-dt", "0.0166666667",
                      "--ads", "fill=0", "--app-data-url", "http://127.0.0.1:9/appdata.json", "--script",
                      dir + "/script.txt", "--trace", dir + "/trace.jsonl"});
  engine::Engine::frameWatch = nullptr;
  ASSERT_EQ(rc, 0);
  std::vector<json> rows;
  std::ifstream in(dir + "/trace.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(json::parse(line));
  ASSERT_GT(rows.size(), 90u);
  for (const json& r : rows) {
    int64_t f = r["frame"].get<int64_t>();
    if (f < 30) continue;  // the pause comes in
    bool want = false;
    for (const Event& e : events) want |= e.frame + 1 == f && e.redraws;
    EXPECT_EQ(r["drawn"].get<bool>(), want) << "frame " << f;
  }
}

}  // namespace
