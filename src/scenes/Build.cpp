#include "scenes/Build.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Tasks.h"

namespace scenes {

namespace {
// Clips are made once per process and shared by every scene load. A scene is built and drawn
// before its sounds exist: they are synthesised in the background from the second frame on (the
// first sound a player can hear follows a tap), and a clip needed before its turn is made where
// it is needed.
struct Synthesis {
  engine::Tasks::TaskRef task;   // once started; main thread
  bool made = false;             // its samples went to the clip
  std::vector<int16_t> samples;  // the task's result
};
std::array<std::shared_ptr<Synthesis>, kClipCount> synthesis;
std::array<engine::AudioClipRef, kClipCount> clips;
bool synthesisStarted = false;

void StartSynthesis() {
  if (synthesisStarted) return;
  synthesisStarted = true;
  for (int i = 0; i < kClipCount; ++i) {
    const std::shared_ptr<Synthesis>& s = synthesis[static_cast<size_t>(i)];
    if (!s || s->made || s->task) continue;
    s->task = engine::Tasks::Submit([s = s.get(), which = static_cast<Clip>(i)] { s->samples = Synthesize(which).samples; });
  }
}

engine::AudioClipRef ClipFor(Clip c) {
  auto i = static_cast<size_t>(c);
  if (!clips[i]) {
    auto s = std::make_shared<Synthesis>();
    synthesis[i] = s;
    clips[i] = std::make_shared<engine::AudioClip>(std::string(ClipName(c)), kSampleRate, [s, c] {
      s->made = true;
      if (!s->task) return Synthesize(c).samples;
      s->task->Wait();
      return std::move(s->samples);
    });
  }
  if (!synthesisStarted) {
    // Posted work runs at the start of the next frame, and what that posts at the start of the
    // one after: by then the scene's first frame has been drawn.
    engine::Engine& eng = engine::Engine::Get();
    eng.Post([&eng] { eng.Post(StartSynthesis); });
  }
  return clips[i];
}
}  // namespace

GameObject* Node(GameObject* parent, const std::string& name, Vec3 pos) {
  GameObject* o = engine::Engine::Get().Create(name, parent);
  // Relative to the parent, so moving the parent carries the node along.
  o->localPosition = pos;
  return o;
}

GameObject* Picture(GameObject* parent, const std::string& name, const std::string& art, float w, float h, Vec3 pos,
                    Vec2 pivot) {
  GameObject* o = Node(parent, name, pos);
  o->AddComponent<engine::SpriteRenderer>().sprite = engine::Sprite::Art(art, w, h, pivot);
  return o;
}

engine::TextLabel* Label(GameObject* parent, const std::string& name, const std::string& text, float size, Vec3 pos,
                         engine::FontStyle style, Color color, engine::TextAlign align) {
  GameObject* o = Node(parent, name, pos);
  auto& l = o->AddComponent<engine::TextLabel>();
  l.SetText(text);
  l.fontSize = size;
  l.style = style;
  l.color = color;
  l.align = align;
  return &l;
}

engine::Collider& BoxCollider(GameObject* o, float w, float h, Vec2 offset) {
  auto& c = o->AddComponent<engine::Collider>();
  c.shape = engine::Collider::Shape::Box;
  c.size = {w, h};
  c.offset = offset;
  return c;
}

GameObject* Button(GameObject* parent, const std::string& name, const std::string& art, float w, float h, Vec3 pos,
                   const std::string& caption, float captionSize) {
  GameObject* b = Picture(parent, name, art, w, h, pos);
  BoxCollider(b, w, h);
  if (!caption.empty()) Caption(b, name + "Caption", caption, captionSize, {0, 0.03f, -0.01f}, CaptionRoom(w));
  return b;
}

engine::TextLabel* Caption(GameObject* button, const std::string& name, const std::string& text, float size, Vec3 pos,
                           float room, Color color) {
  auto* l = Label(button, name, text, size, pos, engine::FontStyle::Bold, color);
  l->outline = Hex(0x000000, 0.35f);
  // The button's art has a darker bottom edge: the caption keeps to its face above it.
  constexpr float kFaceHeight = 0.62f;
  l->fitSize = {room, kFaceHeight};
  return l;
}

engine::AudioSource& Sound(GameObject* o, const std::string& name, Clip clip, bool loop, float volume) {
  auto& s = o->AddComponent<engine::AudioSource>(name);
  // May block until this clip has been synthesised.
  s.clip = ClipFor(clip);
  s.loop = loop;
  s.volume = volume;
  return s;
}

Color Hex(unsigned rgb, float a) {
  // Takes 0xRRGGBB and ignores higher bits: 0xFF8000 gives 1, about 0.502 and 0. Opacity comes
  // from a alone.
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}

}  // namespace scenes
