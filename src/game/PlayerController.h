#pragma once
// The player's car: steering, speed, HUD, start sequence, countdown and contacts.
#include "engine/Audio.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Render.h"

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

  void AddScore(int scr);
  void PlayEngineSound();
  void StopEngineSound();
  void PlayStartSound();
  void StopStartSound();
  void StartCountDown();
};
