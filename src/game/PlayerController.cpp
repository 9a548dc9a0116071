/*
 * Runs a round from the player's side: a chain of sequences holds the car through the start
 * signals, starts the clock and the speed ramp, and handles contacts. Update only steers; other
 * timed work lives in sequences, which meet through shared state. CarParams::speed scales
 * steering, engine pitch and the speed text, isImpact hands the car's sideways position from
 * steering to the bump slide, and the car's collider doubles as the sign that it is not wrecked. A
 * crash switches that collider off, which makes running speed ramps stop, and a fresh ramp starts
 * after the respawn.
 */
#include "game/PlayerController.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Report.h"
#include "engine/Time.h"
#include "game/CarParams.h"
#include "game/EnemyController1.h"
#include "game/Format.h"
#include "game/GameController.h"
#include "game/GameParams.h"

using engine::Time;
using engine::Vec3;

void PlayerController::Awake() {
  OnMessage("PlayEngineSound", [this] { PlayEngineSound(); });
  OnMessage("StopEngineSound", [this] { StopEngineSound(); });
  OnMessage("PlayStartSound", [this] { PlayStartSound(); });
  OnMessage("StopStartSound", [this] { StopStartSound(); });
  OnMessage("StartCountDown", [this] { StartCountDown(); });
}

void PlayerController::Start() {
  // Sounds are matched by position alone, so the order of the AudioSource components must follow
  // this list. With fewer sources the remaining pointers stay null.
  auto sounds = gameObject().GetComponents<engine::AudioSource>();
  engine::AudioSource** slots[] = {&count1Sound, &count2Sound, &runSound,  &petrolImpactSound,
                                   &impactSound, &bakeSound,   &startSound};
  for (size_t i = 0; i < std::size(slots) && i < sounds.size(); ++i) *slots[i] = sounds[i];
  CarParams::ENEMY_SPEED = 0;
  CarParams::speed = 0;
  ShowSteerHint();
  StartSequence(PrepareRunning());
}

std::string PlayerController::SteerHintText() {
  // A pad steers in either mode, so it wins over the mode's own way.
  if (engine::Input::ControllerConnected()) return "Use the left stick to steer";
  if (GameParams::controlType == GameParams::TOUCH)
    // Touch mode with a mouse: held on a half of the screen it steers as a finger does, and so do the keys.
    return engine::Input::HasTouchScreen() ? "Hold left or right to steer"
                                           : "Hold the mouse on either half, or press \u2190 or \u2192";
  return engine::Input::HasAccelerometer() ? "Tilt to steer" : "Press \u2190 or \u2192 to steer";
}

void PlayerController::ShowSteerHint() {
  // Without a hint object this returns before the flag is saved, so the hint still counts as not
  // shown.
  if (GameParams::hintShown || !steerHint) return;
  if (steerHintText) steerHintText->SetText(SteerHintText());
  steerHint->SetActive(true);
  steerHintUp_ = true;
  GameParams::hintShown = true;
  GameParams::SaveHintShown();
}

// The new generation number makes a caption sequence that is still running stop at its next frame.
void PlayerController::ShowCountdown(int step) { StartSequence(CountdownSched(step, ++countdownGeneration_)); }

engine::Sequence PlayerController::CountdownSched(int step, int generation) {
  // Big at once, then shrinking and fading: gone well before the next beep, a second later.
  constexpr double kShowTime = 0.6;
  constexpr double kHoldShare = 0.3;
  if (!countdownText) co_return;
  auto* sr = countdownText->GetComponent<engine::SpriteRenderer>();
  if (!sr) co_return;
  sr->sprite = countdownSprites.at(static_cast<size_t>(step));
  countdownText->SetActive(true);
  double t0 = Time::time();
  while (Time::Before(t0 + kShowTime)) {
    float k = engine::Clamp01(static_cast<float>((Time::time() - t0) / kShowTime));
    // Eases from 1 down to 0.6, fastest at the start: halfway, k = 0.5 gives 1 - 0.4 * 0.5 * 1.5 =
    // 0.7.
    float scale = 1.0f - 0.4f * k * (2.0f - k);
    countdownText->localScale = {scale, scale};
    // Opaque for the first 0.18 seconds, then a straight fade: k = 0.65 gives 1 - 0.35 / 0.7 =
    // 0.5.
    sr->color.a = k < kHoldShare ? 1.0f : 1.0f - (k - static_cast<float>(kHoldShare)) / (1.0f - static_cast<float>(kHoldShare));
    co_await engine::NextFrame();
    // A replaced sequence leaves without hiding the object, because the newer caption is using it.
    // The null test must come before the next pass touches `sr`, which belongs to that object.
    if (!countdownText || generation != countdownGeneration_) co_return;
  }
  countdownText->SetActive(false);
}

void PlayerController::Update() {
  KeepHintUnderNoOverlay();
  CarUpdate();
}

void PlayerController::KeepHintUnderNoOverlay() {
  if (!steerHintUp_ || !steerHint || !gameController) return;
  // Every overlay's panel covers the hint's place; it is back when the overlay goes.
  auto up = [](const engine::Ref& o) { return o && o->activeSelf(); };
  const GameController& gc = *gameController;
  steerHint->SetActive(!up(gc.pauseLayer) && !up(gc.rewardLayer) && !up(gc.rateUsDialog));
}

void PlayerController::CarUpdate() {
  if (GameParams::controlType == GameParams::TOUCH)
    CarTouch();
  else
    CarTilt();
}

// Steers at a fixed rate towards the touched half, the exact middle counting as right. The step
// shrinks with the speed ratio, so a standing car cannot move sideways. During a bump it must stay
// out, as SlowSpeed is writing the x position.
void PlayerController::CarTouch() {
  if (engine::Input::TouchCount() == 0 || isImpact) return;
  float x = engine::Input::Touch(0).x;
  int half = engine::Screen::width / 2;
  float direction = x >= static_cast<float>(half) ? 1.0f : -1.0f;
  v = {0.02f * direction, 0, 0};
  float k = static_cast<float>(Time::deltaTime()) * CarParams::MAX_LEFT_RIGHT_SPEED * CarParams::speed /
            CarParams::MAX_SPEED;
  gameObject().Translate(v * k);
}

void PlayerController::CarTilt() {
  if (isImpact) return;
  float ax = engine::Input::AccelX();
  if (ax * ax > 120) ax = ax > 0 ? 1.0f : -1.0f;
  float dx = ax * static_cast<float>(Time::deltaTime()) * CarParams::MAX_LEFT_RIGHT_SPEED_TILT * CarParams::speed /
             CarParams::MAX_SPEED;
  gameObject().Translate({dx, 0, 0});
}

// The speed ramps use this as their permission to go on; a car with no collider at all also counts
// as disabled.
bool PlayerController::ColliderEnabled() const {
  auto* c = gameObject().GetComponent<engine::Collider>();
  return c && c->enabled;
}

// Pitch runs from 0.8 at standstill to 1.2 at full speed; the 65% after a bump gives 1.06.
void PlayerController::UpdateEngineSound() {
  if (runSound && runSound->isPlaying()) runSound->SetPitch(0.8f + 0.4f * CarParams::speed / CarParams::MAX_SPEED);
}

void PlayerController::SetSpeed(float s) {
  CarParams::speed = s;
  UpdateEngineSound();
  SetSpeedText();
}

// Raises the speed in a straight line from zero, so 2.5 seconds into a 5-second ramp the car is at
// half speed. The sound is started directly because PlayEngineSound refuses while the speed is
// still zero.
engine::Sequence PlayerController::StartRunning(float overTime) {
  if (GameParams::sound && runSound && !runSound->isPlaying()) runSound->Play();
  double t0 = Time::time();
  while (Time::Before(t0 + overTime) && ColliderEnabled()) {
    SetSpeed(CarParams::MAX_SPEED * engine::Clamp01(static_cast<float>((Time::time() - t0) / overTime)));
    co_await engine::NextFrame();
  }
  // The loop also ends on a crash, and setting full speed then would move a wrecked car.
  if (ColliderEnabled()) SetSpeed(CarParams::MAX_SPEED);
}

// Switches only the renderers, so the object stays active while the car blinks or is wrecked.
void PlayerController::SetVisible(bool b) {
  if (auto* sr = gameObject().GetComponent<engine::SpriteRenderer>()) sr->enabled = b;
  if (playerShadow)
    if (auto* sr = playerShadow->GetComponent<engine::SpriteRenderer>()) sr->enabled = b;
}

void PlayerController::SetSpeedText() {
  if (!speedText) return;
  // The cast drops the fraction: half speed with a displaySpeed of 181 shows 90.
  auto shown = static_cast<long long>(CarParams::speed / CarParams::MAX_SPEED * GameParams::displaySpeed);
  speedText->SetText(PadDigits(shown, 3) + " km/h");
}

// Corrects the shared counter itself, not just the text, and does so even when there is no label.
void PlayerController::UpdateTimeText() {
  if (GameParams::seconds < 0) GameParams::seconds = 0;
  if (timeText) timeText->SetText(PadDigits(GameParams::seconds, 3));
}

void PlayerController::UpdateScoreText() {
  if (scoreText) scoreText->SetText(PadDigits(GameParams::score, 6));
}

void PlayerController::AddScore(int scr) {
  GameParams::score += scr;
  UpdateScoreText();
}

// The speed test keeps a resume request from starting the engine during the start signals or while
// the car is wrecked.
void PlayerController::PlayEngineSound() {
  if (GameParams::sound && runSound && !runSound->isPlaying() && CarParams::speed > 0) runSound->Play();
}

void PlayerController::StopEngineSound() {
  if (runSound && runSound->isPlaying()) runSound->Pause();
}

// Once PrepareRunning has set finishStartSound, a late request no longer replays the start sound.
void PlayerController::PlayStartSound() {
  if (GameParams::sound && startSound && !startSound->isPlaying() && !GameParams::finishStartSound)
    GameParams::PlaySound(startSound, 0);
}

void PlayerController::StopStartSound() {
  if (startSound && startSound->isPlaying()) startSound->Pause();
}

// Meant for a clock that has run out, since CountDown ends itself at zero. Calling it while one is
// still running would take seconds off twice as fast.
void PlayerController::StartCountDown() {
  if (timeText) timeText->color = engine::Color::White();
  StartSequence(CountDown());
}

// Counted from the first beep, "2" comes at 0.25 + 3 * 0.25 = 1 second, "1" at 2 and "GO" at 3.
// Traffic gets its speed at "GO", while the clock and the car's own ramp wait one second more.
engine::Sequence PlayerController::PrepareRunning() {
  co_await engine::WaitSeconds(1);
  if (GameParams::sound) {
    GameParams::PlaySound(startSound, 0);
    co_await engine::WaitSeconds(4);
  }
  GameParams::finishStartSound = true;
  // The captions follow the sequence, not the sounds, so they come with sound off too.
  GameParams::PlaySound(count1Sound, 0);
  ShowCountdown(0);
  co_await engine::WaitSeconds(0.25);
  // Three beeps while the car blinks.
  const bool blink[] = {false, true, false, true, false, true, false, true};
  for (int i = 0; i < 8; ++i) {
    // The last entry is true, so the car is left visible when the blinking ends.
    SetVisible(blink[i]);
    if (i == 3 || i == 7) {
      GameParams::PlaySound(count1Sound, 0);
      ShowCountdown(i == 3 ? 1 : 2);
    }
    co_await engine::WaitSeconds(i == 7 ? 1.0 : 0.25);
  }
  GameParams::PlaySound(count2Sound, 0);
  ShowCountdown(3);
  CarParams::ENEMY_SPEED = 12;
  co_await engine::WaitSeconds(1);
  // Cleared before hiding, or KeepHintUnderNoOverlay would switch the hint on again in the next
  // Update.
  steerHintUp_ = false;
  if (steerHint) steerHint->SetActive(false);
  StartSequence(CountDown());
  StartSequence(StartRunning(5));
}

// Tests before waiting, so a round with no time left ends at once. A crash that empties the clock
// in mid-wait ends the round only after that wait, and petrol taken meanwhile still saves it: 0 +
// 7 - 1 leaves 6.
engine::Sequence PlayerController::CountDown() {
  for (;;) {
    if (GameParams::seconds <= 0) {
      if (gameController) gameController->GameOver();
      co_return;
    }
    co_await engine::WaitSeconds(GameParams::timePerSecond);
    GameParams::seconds -= 1;
    UpdateTimeText();
  }
}

void PlayerController::OnTriggerEnter(engine::Collider& other) {
  engine::GameObject& o = other.gameObject();
  const std::string& tag = o.tag;
  engine::GameObject& car = gameObject();
  if (tag == "wall" || tag == "struck_1" || tag == "struck_2") {
    GameParams::playerHasCrash = true;
    // Stops at zero: with 3 seconds left, the penalty of 5 leaves 0, not -2.
    GameParams::seconds = std::max(GameParams::seconds - 5, 0);
    UpdateTimeText();
    engine::Report::Knocked(engine::Report::Knock::Crash);
    if (gameController) gameController->BoomPlayer();
    CarParams::speed = 0;
    engine::Engine::Get().Instantiate(boomTemplate, car.position());
    StartSequence(DestroySched());
    return;
  }
  if (tag == "petrol") {
    GameParams::seconds += 7;
    UpdateTimeText();
    AddScore(1000);
    GameParams::PlaySound(petrolImpactSound, 0);
    Vec3 p = o.position();
    StartSequence(PetrolText(0.3f, {p.x, p.y, -3}));
    return;
  }
  // Traffic already in a bump is ignored, so one car cannot slow the player twice while its flag
  // is set.
  auto* road = o.GetComponent<EnemyController1>();
  if (!road || road->inImpact()) return;
  // The two are pushed apart. A car to the right of the other gets side = -1, hence a rotation of
  // 30, a slide of +0.85 for itself and a shove of -0.7 for the other.
  float side = car.localPosition.x > o.localPosition.x ? -1.0f : 1.0f;
  car.localRotation = side * -30;
  isImpact = true;
  road->inImpact(true);
  engine::Report::Knocked(engine::Report::Knock::SideHit);
  StartSequence(SlowSpeed(0.5f, side * -0.85f));
  // An orb slows and turns the car like traffic but stays where it lies, without the impact sound.
  if (tag != "orb") {
    GameParams::PlaySound(impactSound, 0);
    StartSequence(ImpactEnemy(engine::Ref(&o), 0.5f, {side * 0.7f, 0.7f, 0}));
  }
  GameParams::PlaySound(bakeSound, 0.2f);
}

// The 2.5-second wait outlasts a bump slide of 0.5 seconds and gives older ramps frames in which
// to see the disabled collider, so none of them competes with the ramp started here.
engine::Sequence PlayerController::DestroySched() {
  SetVisible(false);
  if (auto* c = gameObject().GetComponent<engine::Collider>()) c->enabled = false;
  if (runSound && runSound->isPlaying()) runSound->Pause();
  co_await engine::WaitSeconds(2.5);
  // Recentre before the collider comes back, or the car could touch the same wall again.
  gameObject().localPosition.x = 0;
  gameObject().localRotation = 0;
  if (auto* c = gameObject().GetComponent<engine::Collider>()) c->enabled = true;
  SetVisible(true);
  if (GameParams::sound && runSound && !runSound->isPlaying()) runSound->Play();
  StartSequence(StartRunning(5));
}

// Works in two phases of `overTime` each: first a sideways slide at 65% speed with steering
// locked, then a climb back to full speed with steering free. Halfway through the climb the speed
// is 82.5%.
engine::Sequence PlayerController::SlowSpeed(float overTime, float distance) {
  engine::GameObject& car = gameObject();
  double t0 = Time::time();
  float target = CarParams::MAX_SPEED * 0.65f;
  SetSpeed(target);
  float origin = car.localPosition.x;
  float dest = origin + distance;
  while (Time::Before(t0 + overTime)) {
    car.localPosition.x = origin + (dest - origin) * engine::Clamp01(static_cast<float>((Time::time() - t0) / overTime));
    co_await engine::NextFrame();
  }
  // Frames rarely land exactly on the end time, so the final position is set outright before
  // steering is released.
  car.localPosition.x = dest;
  isImpact = false;
  t0 = Time::time();
  car.localRotation = 0;
  while (Time::Before(t0 + overTime) && ColliderEnabled()) {
    float k = engine::Clamp01(static_cast<float>((Time::time() - t0) / overTime));
    SetSpeed(target + (CarParams::MAX_SPEED - target) * k);
    co_await engine::NextFrame();
  }
  if (ColliderEnabled()) SetSpeed(CarParams::MAX_SPEED);
}

// Each frame moves the share deltaTime / overTime, about 1/30 of the way at 60 frames a second
// over 0.5 seconds. The reference is tested every frame because the struck object may be destroyed
// during the shove.
engine::Sequence PlayerController::ImpactEnemy(engine::Ref go, float overTime, Vec3 delta) {
  double t0 = Time::time();
  while (go && Time::Before(t0 + overTime)) {
    go->Translate(delta * (static_cast<float>(Time::deltaTime()) / overTime));
    co_await engine::NextFrame();
  }
}

engine::Sequence PlayerController::PetrolText(float showTime, Vec3 pos) {
  if (!petrolText) co_return;
  petrolText->localPosition = pos;
  petrolText->SetActive(true);
  co_await engine::WaitSeconds(showTime);
  // The text object may have gone during the wait, hence the second test.
  if (petrolText) petrolText->SetActive(false);
}
