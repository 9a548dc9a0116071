#include "game/EnemyController1.h"

#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/CarParams.h"
#include "game/PlayerController.h"

void EnemyController1::Referrer(GameController* gctr, engine::GameObject* p) {
  _gameController = gctr;
  _player = p;
}

void EnemyController1::AddScore() {
  if (_addedScore) return;
  _addedScore = true;
  if (auto* p = _player.get())
    if (auto* pc = p->GetComponent<PlayerController>()) pc->AddScore(50);
}

bool EnemyController1::ScoreAndRemove() {
  float y = gameObject().localPosition.y;
  if (y <= CarParams::Y_TO_ADD_SCORE) AddScore();
  if (y <= CarParams::ENEMY_MIN_Y_TO_REMOVE || y >= CarParams::ENEMY_MAX_Y_TO_REMOVE) {
    engine::Engine::Get().Destroy(&gameObject());
    return true;
  }
  return false;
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
  if (tag.rfind("enemy", 0) == 0 && gameObject().localPosition.y < other.gameObject().localPosition.y) Explode();
}

void EnemyController4::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
}
