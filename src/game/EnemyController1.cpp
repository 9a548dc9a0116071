/*
 * Moves road objects down the screen, gives their points at most once and destroys them when they
 * leave the band or explode. A car's frame checks score and removal first and moves only if the
 * car was not removed. Derived cars reuse these steps and add a lane change, which
 * _hasMoveLeftRight keeps from starting twice and _inImpact cuts short. Referrer has to come
 * first: without a player no points are given, and without player and controller no lane change
 * starts.
 */
#include "game/EnemyController1.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/CarParams.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/PlayerController.h"

void EnemyController1::Referrer(GameController* gctr, engine::GameObject* p) {
  _gameController = gctr;
  _player = p;
}

// The flag is set before the player is looked up, so a car passed while there is no player does
// not score later.
void EnemyController1::AddScore() {
  if (_addedScore) return;
  _addedScore = true;
  if (auto* p = _player.get())
    if (auto* pc = p->GetComponent<PlayerController>()) pc->AddScore(50);
}

bool EnemyController1::RemoveOutsideBand() {
  float y = gameObject().localPosition.y;
  if (y <= CarParams::ENEMY_MIN_Y_TO_REMOVE || y >= CarParams::ENEMY_MAX_Y_TO_REMOVE) {
    engine::Engine::Get().Destroy(&gameObject());
    return true;
  }
  return false;
}

// Scoring goes first, so a long frame that carries the car past both -3.6 and -6.5 still gives the
// points before removal.
bool EnemyController1::ScoreAndRemove() {
  if (gameObject().localPosition.y <= CarParams::Y_TO_ADD_SCORE) AddScore();
  return RemoveOutsideBand();
}

void EnemyController1::MoveWithRoad() {
  gameObject().localPosition.y -= CarParams::speed * static_cast<float>(engine::Time::deltaTime());
}

bool EnemyController1::LaneChangeDue(float above) const {
  engine::GameObject* p = _player.get();
  // With the player at y -3 and `above` 4.5, the change is due from y 1.5 downwards.
  return !_hasMoveLeftRight && p && gameObject().localPosition.y <= p->localPosition.y + above;
}

bool EnemyController1::OffsetLaneChange(float above, float inset, float& target) {
  if (!LaneChangeDue(above) || !_gameController) return false;
  _hasMoveLeftRight = true;
  float x = gameObject().localPosition.x;
  auto r = _gameController->TargetDistanceMove(x);
  // The offset is signed. From x 1.0 a value of 0.9 leads to 1.9, which a maxX of 1.65 with no
  // inset cuts to 1.65.
  target = std::clamp(x + r.value, r.minX + inset, r.maxX - inset);
  return true;
}

engine::Sequence EnemyController1::SlideTo(float target, float overTime) {
  engine::GameObject& go = gameObject();
  float startX = go.localPosition.x;
  double time = engine::Time::time();
  while (engine::Time::Before(time + overTime) && !_inImpact) {
    float t = engine::Clamp01(static_cast<float>((engine::Time::time() - time) / overTime));
    go.localPosition.x = startX + (target - startX) * t;
    co_await engine::NextFrame();
  }
  // A car the player has hit stays where the knock takes it.
  if (!_inImpact) go.localPosition.x = target;
}

void EnemyController1::TruckScore() {
  if (_addedScore) return;
  _addedScore = true;
  if (auto* p = _player.get())
    if (auto* pc = p->GetComponent<PlayerController>()) pc->AddScore(100);
}

void EnemyController1::TruckEngine(engine::AudioSource* engine) {
  if (!GameParams::sound || !engine) return;
  float y = gameObject().localPosition.y;
  // A time scale of 0 is the pause, so the hum stops then as well.
  bool hum = engine::Time::timeScale() != 0 && y >= -5 && y <= 3;
  if (hum && !engine->isPlaying())
    engine->Play();
  else if (!hum && engine->isPlaying())
    engine->Stop();
}

void EnemyController1::ExplodeWithoutPoints() {
  engine::Engine::Get().Instantiate(boomTemplate, gameObject().position());
  engine::Engine::Get().Destroy(&gameObject());
}

void EnemyController1::MoveWithTraffic() {
  gameObject().localPosition.y -=
      (CarParams::speed - CarParams::ENEMY_SPEED) * static_cast<float>(engine::Time::deltaTime());
}

void EnemyController1::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
}

void EnemyController1::Explode() {
  AddScore();
  engine::Engine::Get().Instantiate(boomTemplate, gameObject().position());
  engine::Engine::Get().Destroy(&gameObject());
}

void EnemyController1::OnTriggerEnter(engine::Collider& other) {
  const std::string& tag = other.gameObject().tag;
  if (tag == "wall" || tag == "struck_1" || tag == "struck_2") return Explode();
  // Of two cars that meet, the lower one explodes: at y 1 against y 2 this car goes, at y 2
  // against y 1 it stays.
  if (tag.rfind("enemy", 0) == 0 && gameObject().localPosition.y < other.gameObject().localPosition.y) Explode();
}

void EnemyController4::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
}
