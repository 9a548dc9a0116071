#pragma once
// The base of every road object: a plain traffic car that drives down its lane, scores once
// it has been passed, explodes on walls, trucks and the car in front, and leaves the road.
#include "engine/Object.h"
#include "engine/Audio.h"
#include "engine/Physics.h"
#include "engine/Sequence.h"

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
  // Moves by -speed: the object lies still on the road surface.
  void MoveWithRoad();
  void Explode();
  // Removal outside the band from -6.5 to 10; true when the object was removed.
  bool RemoveOutsideBand();
  // The one lane change starts once the object is at or below the player's y + `above`.
  bool LaneChangeDue(float above) const;
  // When the lane change is due: marks it started and gives the target the race controller's
  // offset leads to, held `inset` inside the road's bounds.
  bool OffsetLaneChange(float above, float inset, float& target);
  // Slides to `target` over `overTime` while the player's car has not hit the object.
  engine::Sequence SlideTo(float target, float overTime);
  // The truck's share: 100 points once, an engine that hums between y -5 and 3.
  void TruckScore();
  void TruckEngine(engine::AudioSource* engine);
  void ExplodeWithoutPoints();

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
