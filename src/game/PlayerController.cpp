#include "game/PlayerController.h"

#include "game/CarParams.h"
#include "game/GameParams.h"

void PlayerController::Awake() {
  OnMessage("PlayEngineSound", [this] { PlayEngineSound(); });
  OnMessage("StopEngineSound", [this] { StopEngineSound(); });
  OnMessage("PlayStartSound", [this] { PlayStartSound(); });
  OnMessage("StopStartSound", [this] { StopStartSound(); });
  OnMessage("StartCountDown", [this] { StartCountDown(); });
}

void PlayerController::Start() {
  auto sounds = gameObject().GetComponents<engine::AudioSource>();
  engine::AudioSource** slots[] = {&count1Sound, &count2Sound, &runSound,  &petrolImpactSound,
                                   &impactSound, &bakeSound,   &startSound};
  for (size_t i = 0; i < std::size(slots) && i < sounds.size(); ++i) *slots[i] = sounds[i];
  CarParams::ENEMY_SPEED = 0;
  CarParams::speed = 0;
}

void PlayerController::Update() {}

void PlayerController::AddScore(int scr) {
  GameParams::score += scr;
  if (scoreText) scoreText->SetText(std::to_string(GameParams::score));
}

void PlayerController::PlayEngineSound() {
  if (GameParams::sound && runSound && !runSound->isPlaying() && CarParams::speed > 0) runSound->Play();
}
void PlayerController::StopEngineSound() {
  if (runSound && runSound->isPlaying()) runSound->Pause();
}
void PlayerController::PlayStartSound() {
  if (GameParams::sound && startSound && !startSound->isPlaying() && !GameParams::finishStartSound)
    GameParams::PlaySound(startSound, 0);
}
void PlayerController::StopStartSound() {
  if (startSound && startSound->isPlaying()) startSound->Pause();
}
void PlayerController::StartCountDown() {}
