#pragma once
// The one static store of the game: constants, the state of the current run and the saved
// progress, with the settings keys it is stored under.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/RoundParams.h"

namespace engine {
class Settings;
class AudioSource;
}  // namespace engine

// A date in its 64-bit binary form: bits 0-61 count 100 ns ticks since 0001-01-01, bits 62-63
// hold the kind (0 unspecified, 1 UTC, 2 local; 3 also reads as local).
struct StoredDate {
  enum Kind { Unspecified = 0, Utc = 1, Local = 2 };
  int64_t ticks = 0;
  Kind kind = Unspecified;

  static constexpr int64_t kTickMask = (int64_t{1} << 62) - 1;
  int64_t ToBinary() const;
  static StoredDate FromBinary(int64_t binary);
  bool operator==(const StoredDate&) const = default;
};

class GameParams {
 public:
  static constexpr int VERSION_CODE = 25;
  static constexpr int HOME_SCENE = 0;
  static constexpr int GAME_SCENE = 1;
  static constexpr int TOUCH = 0;
  static constexpr int TILT = 1;
  static const std::array<RoundParams, 4> round0;
  static const std::array<RoundParams, 4> round1;
  static constexpr float S_TO_PASS = 1300;
  static constexpr float Y_DISTANCE = 22.6f;
  static constexpr float MINI_CAR_START_Y = -3.31f;
  static constexpr float MINI_DELTA = 0.005623077f;
  static constexpr float MAP_MIN_Y = -5.6f;
  static constexpr int COINS_PER_VIDEO_ADS = 5;

  // Run state.
  static inline float S = 0;
  static inline int seconds = 100;
  static inline float timePerSecond = 0.8f;
  static inline float displaySpeed = 400;
  static inline int score = 0;
  static inline bool isGameOver = false;
  static inline bool finishStartSound = false;
  static inline bool supermanHasFly = false;
  static inline bool playerHasCrash = false;
  static inline bool rateShown = false;

  // Saved progress. The key and the fresh value of each are in the one table in GameParams.cpp.
  static bool sound;
  static int bestScore;
  static int coin;
  static int controlType;
  static bool doRated;
  static std::vector<std::string> fbList;
  static StoredDate expire_at;
  // The steering hint of the first race has been shown on this data folder.
  static bool hintShown;

  static constexpr const char* SOUND_KEY = "adjflakjdfadfjs.sound";
  static constexpr const char* BEST_KEY = "adjflakjdfadfjs.best";
  static constexpr const char* COIN_KEY = "adjflakjdfadfjs.coin";
  static constexpr const char* CONTROL_TYPE_KEY = "adjflakjdfadfjs.controltype";
  static constexpr const char* DO_RATED_KEY = "adjflakjdfadfjs.rated";
  static constexpr const char* FB_KEY = "adjflakjdfadfjs.FB";
  static constexpr const char* EXPIRE_KEY = "adjflakjdfadfjs.expire";
  static constexpr const char* HINT_SHOWN_KEY = "laneblaze.hintShown";  // int: 1 shown

  // Starts `au` after `delay` seconds, if the sound is on.
  static void PlaySound(engine::AudioSource* au, float delay);

  // Adds to the balance, saturating at the largest int so a full purse never wraps.
  static void AddCoins(int n);

  static void GetSaveData();
  static void SaveSound();
  static void SaveBestScore();
  static void SaveCoin();
  static void SaveControlType();
  static void SaveDoRated();
  static void SaveFbList();
  static void SaveExpire();
  static void SaveHintShown();

  // The store the saved progress lives in; the app sets it before the first scene.
  static void UseStore(engine::Settings* store);
  static engine::Settings* Store();

  // Back to the values a fresh process starts with (tests).
  static void ResetAll();
  // Leaving or restarting a run.
  static void ResetRun();
};
