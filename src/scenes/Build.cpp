#include "scenes/Build.h"

#include <array>
#include <memory>

#include "engine/Tasks.h"

namespace scenes {

namespace {
// Clips are synthesised once per process and shared by every scene load. The first request
// starts them all at once in the background, so start-up waits for the longest, not the sum.
engine::AudioClipRef ClipFor(Clip c) {
  struct Pending {
    engine::Tasks::TaskRef task;
    engine::AudioClipRef clip;  // written by the task, read once it is done
  };
  static std::array<Pending, kClipCount> pending;
  static const bool started = [] {
    for (int i = 0; i < kClipCount; ++i) {
      Pending& p = pending[static_cast<size_t>(i)];
      p.task = engine::Tasks::Submit([&clip = p.clip, i] {
        Clip which = static_cast<Clip>(i);
        Pcm pcm = Synthesize(which);
        clip = std::make_shared<engine::AudioClip>(std::string(ClipName(which)), std::move(pcm.samples),
                                                   pcm.sampleRate);
      });
    }
    return true;
  }();
  (void)started;
  Pending& p = pending[static_cast<size_t>(c)];
  p.task->Wait();
  return p.clip;
}
}  // namespace

GameObject* Node(GameObject* parent, const std::string& name, Vec3 pos) {
  GameObject* o = engine::Engine::Get().Create(name, parent);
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
  s.clip = ClipFor(clip);
  s.loop = loop;
  s.volume = volume;
  return s;
}

Color Hex(unsigned rgb, float a) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}

}  // namespace scenes
