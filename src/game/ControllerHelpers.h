#pragma once
// What the scenes' controllers share: small steps on objects that may be gone already (each
// does nothing on a handle that tests as none), the pointer's hits, the click event and the
// texts and colours both scenes show.
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Render.h"

namespace controls {

inline bool Active(const engine::Ref& r) { return r && r->activeInHierarchy(); }
inline void SetActive(const engine::Ref& r, bool a) {
  if (r) r->SetActive(a);
}
inline void SetLocal(const engine::Ref& r, engine::Vec3 p) {
  if (r) r->localPosition = p;
}
inline void SetLocalY(const engine::Ref& r, float y) {
  if (r) r->localPosition.y = y;
}
inline void Tint(const engine::Ref& r, engine::Color c) {
  if (!r) return;
  if (auto* sr = r->GetComponent<engine::SpriteRenderer>()) sr->color = c;
}
inline void ShowSprite(const engine::Ref& r, const engine::SpriteRef& sprite) {
  if (!r) return;
  if (auto* sr = r->GetComponent<engine::SpriteRenderer>()) sr->sprite = sprite;
}
inline void EnableCollider(const engine::Ref& r, bool on) {
  if (!r) return;
  if (auto* c = r->GetComponent<engine::Collider>()) c->enabled = on;
}
// The text of the label on the object.
inline void SetLabel(const engine::Ref& r, const std::string& text) {
  if (!r) return;
  if (auto* l = r->GetComponent<engine::TextLabel>()) l->SetText(text);
}
inline void SetText(engine::TextLabel* l, const std::string& text) {
  if (l) l->SetText(text);
}

// The objects under the pointer, nearest first.
std::vector<engine::GameObject*> TapHits();
// A trace event naming the click handler that ran.
void Clicked(const char* handler);

// The rating dialog's thanks: after three stars or fewer, and after four or five.
inline constexpr const char* kThanksLow = "Thank you for your rating! We\nwill try to improve the game\nbetter.";
inline constexpr const char* kThanksHigh = "Thank you for your rating!\nRedirecting to Google Play...";

// A notice's text and frame.
inline constexpr engine::Color kSuccessColor{0.2f, 1, 235 / 255.0f, 1};
inline constexpr engine::Color kFailureColor{1, 133 / 255.0f, 133 / 255.0f, 1};

}  // namespace controls
