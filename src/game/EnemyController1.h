#pragma once
// The base of every road object: a plain traffic car that drives down its lane, scores once
// it has been passed, explodes on walls, trucks and the car in front, and leaves the road.
#include "engine/Object.h"
#include "engine/Physics.h"

class GameController;

class EnemyController1 : public engine::Behaviour {
 public:
  void Referrer(GameController* gctr, engine::GameObject* p);
  void Update() override;
  void OnTriggerEnter(engine::Collider& other) override;

  bool hasMoveLeftRight() const { return _hasMoveLeftRight; }
  void hasMoveLeftRight(bool v) { _hasMoveLeftRight = v; }
  bool inImpact() const { return _inImpact; }
  void inImpact(bool v) { _inImpact = v; }

  engine::TemplateRef boomTemplate;

 protected:
  virtual void AddScore();
  // Frame tick steps shared by the road objects; true when the object was removed.
  bool ScoreAndRemove();
  void MoveWithTraffic();
  void Explode();

  GameController* _gameController = nullptr;
  engine::Ref _player;
  bool _hasMoveLeftRight = false;
  bool _inImpact = false;
  bool _addedScore = false;
};

// A second plain traffic car with the same behaviour.
class EnemyController4 : public EnemyController1 {
 public:
  void Update() override;
};
