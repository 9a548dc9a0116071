#pragma once
// The player's car: steering, speed, HUD, start sequence, countdown and contacts.
#include <array>
#include <string>

#include "engine/Audio.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Sequence.h"

class GameController;

class PlayerController : public engine::Behaviour {
 public:
  engine::TemplateRef boomTemplate;
  engine::Ref playerShadow;
  engine::Ref petrolText;
  engine::TextLabel* speedText = nullptr;
  engine::TextLabel* timeText = nullptr;
  engine::TextLabel* scoreText = nullptr;
  GameController* gameController = nullptr;
  // The big "3", "2", "1", "GO" of the start sequence, one picture each, shown on one object.
  engine::Ref countdownText;
  std::array<engine::SpriteRef, 4> countdownSprites{};
  // How to steer, over the road during the first start sequence on a data folder.
  engine::Ref steerHint;
  engine::TextLabel* steerHintText = nullptr;

  engine::AudioSource* count1Sound = nullptr;
  engine::AudioSource* count2Sound = nullptr;
  engine::AudioSource* runSound = nullptr;
  engine::AudioSource* petrolImpactSound = nullptr;
  engine::AudioSource* impactSound = nullptr;
  engine::AudioSource* bakeSound = nullptr;
  engine::AudioSource* startSound = nullptr;

  engine::Vec3 v{};
  bool isImpact = false;

  void Awake() override;
  void Start() override;
  void Update() override;

  void OnTriggerEnter(engine::Collider& other) override;

  void AddScore(int scr);
  void PlayEngineSound();
  void StopEngineSound();
  void PlayStartSound();
  void StopStartSound();
  void StartCountDown();

  // The hint's text for the control mode and what the device has.
  static std::string SteerHintText();

 private:
  void CarUpdate();
  void CarTouch();
  void CarTilt();
  void UpdateEngineSound();
  // Sets the speed and refreshes the engine pitch and the speed text.
  void SetSpeed(float s);
  engine::Sequence StartRunning(float overTime);
  void SetVisible(bool b);
  void SetSpeedText();
  void UpdateTimeText();
  void UpdateScoreText();
  engine::Sequence PrepareRunning();
  engine::Sequence CountDown();
  engine::Sequence DestroySched();
  engine::Sequence SlowSpeed(float overTime, float distance);
  engine::Sequence ImpactEnemy(engine::Ref go, float overTime, engine::Vec3 delta);
  engine::Sequence PetrolText(float showTime, engine::Vec3 pos);
  void ShowSteerHint();
  void KeepHintUnderNoOverlay();
  bool steerHintUp_ = false;  // within the hint's time, whether an overlay hides it or not
  // Shows caption `step` (0 for "3" to 3 for "GO"), replacing one still fading.
  void ShowCountdown(int step);
  engine::Sequence CountdownSched(int step, int generation);
  int countdownGeneration_ = 0;
  bool ColliderEnabled() const;
};
