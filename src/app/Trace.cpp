/*
 * Builds one JSON object that shows the engine and the game as they are at the moment of the call.
 * It reads the engine singleton, the clock and the static game and car parameters; only the
 * events, the drawn flag and the focus come from the caller. Rows compare well only when each is
 * taken at the same point of its frame.
 */
#include "app/Trace.h"

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Time.h"
#include "game/CarParams.h"
#include "game/GameParams.h"

namespace app {

namespace {
// A list of plain numbers becomes a JSON array, [r, g, b, a], while the lists of string-led pairs
// below become objects.
nlohmann::json ColorJson(const engine::Color& c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

nlohmann::json TraceRow(nlohmann::json events, bool drawn, const std::optional<std::string>& focus) {
  using engine::Time;
  using GP = GameParams;
  nlohmann::json row;
  engine::Engine& e = engine::Engine::Get();
  row["frame"] = Time::frameCount();
  row["real"] = Time::realtime();
  row["time"] = Time::time();
  row["dt"] = Time::unscaledDeltaTime();
  row["timeScale"] = Time::timeScale();
  row["scene"] = e.sceneIndex();
  row["live"] = e.liveCount();
  row["drawn"] = drawn;
  row["focus"] = focus ? nlohmann::json(*focus) : nlohmann::json(nullptr);
  // expire_at goes out as text: a 64-bit value can pass 2^53, where a reader that holds numbers as
  // doubles loses digits.
  row["game"] = {
      {"S", GP::S},
      {"seconds", GP::seconds},
      {"timePerSecond", GP::timePerSecond},
      {"displaySpeed", GP::displaySpeed},
      {"score", GP::score},
      {"isGameOver", GP::isGameOver},
      {"finishStartSound", GP::finishStartSound},
      {"supermanHasFly", GP::supermanHasFly},
      {"playerHasCrash", GP::playerHasCrash},
      {"rateShown", GP::rateShown},
      {"sound", GP::sound},
      {"bestScore", GP::bestScore},
      {"coin", GP::coin},
      {"controlType", GP::controlType},
      {"doRated", GP::doRated},
      {"fbList", GP::fbList},
      {"expire_at", std::to_string(GP::expire_at.ToBinary())},
  };
  row["car"] = {{"speed", CarParams::speed}, {"ENEMY_SPEED", CarParams::ENEMY_SPEED}, {"MAX_SPEED", CarParams::MAX_SPEED}};
  nlohmann::json objects = nlohmann::json::array();
  for (engine::GameObject* o : e.objects()) {
    if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
    engine::Vec3 p = o->position();
    nlohmann::json j = {{"name", o->name},
                        {"tag", o->tag},
                        {"x", p.x},
                        {"y", p.y},
                        {"z", p.z},
                        {"rot", engine::NormalizeDegrees(o->rotation())},
                        {"scale", {o->localScale.x, o->localScale.y}}};
    // The keys from here on depend on the object's components, so a reader must expect them to be
    // absent. "visible" is the renderer's own switch, not whether the sprite is on the screen.
    if (auto* sr = o->GetComponent<engine::SpriteRenderer>()) {
      j["visible"] = sr->enabled;
      j["sprite"] = sr->sprite ? sr->sprite->name() : "";
      j["color"] = ColorJson(sr->color);
    }
    if (auto* c = o->GetComponent<engine::Collider>()) j["collider"] = c->enabled;
    if (auto* l = o->GetComponent<engine::TextLabel>()) {
      j["text"] = l->text();
      // With both a sprite and a label, the color stays the sprite's.
      if (!j.contains("color")) j["color"] = ColorJson(l->color);
    }
    objects.push_back(std::move(j));
  }
  row["objects"] = std::move(objects);
  row["events"] = std::move(events);
  return row;
}

}  // namespace app
