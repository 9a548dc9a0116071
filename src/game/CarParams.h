#pragma once

// Speeds and bounds shared by the player's car, the road and every road object.
class CarParams {
 public:
  static constexpr float START_MAX_SPEED = 18;
  static inline float MAX_SPEED = START_MAX_SPEED;
  static inline float MAX_LEFT_RIGHT_SPEED = 140;
  static inline float MAX_LEFT_RIGHT_SPEED_TILT = 30;
  static inline float speed = 0;
  static inline float ENEMY_SPEED = 0;
  static inline float ENEMY_MAX_Y_TO_REMOVE = 10;
  static inline float ENEMY_MIN_Y_TO_REMOVE = -6.5f;
  static inline float Y_TO_ADD_SCORE = -3.6f;

  // Back to the values a fresh process starts with (tests and the app's start).
  static void ResetAll() {
    MAX_SPEED = START_MAX_SPEED;
    speed = 0;
    ENEMY_SPEED = 0;
  }
};
