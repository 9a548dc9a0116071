#pragma once
// Small helpers that scene content is built from.
#include <string>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "scenes/SoundBank.h"

namespace scenes {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

GameObject* Node(GameObject* parent, const std::string& name, Vec3 pos);
// An object showing an art sprite of w x h world units.
GameObject* Picture(GameObject* parent, const std::string& name, const std::string& art, float w, float h, Vec3 pos,
                    Vec2 pivot = {0.5f, 0.5f});
engine::TextLabel* Label(GameObject* parent, const std::string& name, const std::string& text, float size, Vec3 pos,
                         engine::FontStyle style = engine::FontStyle::Bold, Color color = Color::White(),
                         engine::TextAlign align = engine::TextAlign::Center);
// A pressable button: art, a box collider over it and an optional caption that fits it.
GameObject* Button(GameObject* parent, const std::string& name, const std::string& art, float w, float h, Vec3 pos,
                   const std::string& caption = "", float captionSize = 0.22f);
// A caption on a button, centred at `pos`, `room` world units across: a text longer than that
// (a translation, another font) is drawn smaller rather than past the button's edge.
engine::TextLabel* Caption(GameObject* button, const std::string& name, const std::string& text, float size, Vec3 pos,
                           float room, Color color = Color::White());
// The room across a caption has on a button `w` wide with nothing else on it.
constexpr float CaptionRoom(float w) { return w - 0.2f; }
engine::Collider& BoxCollider(GameObject* o, float w, float h, Vec2 offset = {0, 0});
// A sound source playing one of the synthesised clips.
engine::AudioSource& Sound(GameObject* o, const std::string& name, Clip clip, bool loop = false, float volume = 1);
// Colour from 0xRRGGBB.
Color Hex(unsigned rgb, float a = 1);

}  // namespace scenes
