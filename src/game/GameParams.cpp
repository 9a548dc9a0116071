/*
 * Keeps the game's saved progress in static fields and moves it to and from a settings store. A
 * table entry ties each saved value's key, field and fresh value together; overloads of Load and
 * Save pick the stored form from the field's type, and ForEachSaved walks the entries for loading
 * and resetting. UseStore has to come before GetSaveData, since without a store loading does
 * nothing and saves are dropped. The round tables, the packing of dates and the sound gate live
 * here too.
 */
#include "game/GameParams.h"

#include <charconv>
#include <limits>
#include <tuple>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace {
// Borrowed, not owned: nothing here deletes it, so the store must outlive the last load or save.
engine::Settings* store = nullptr;

// Reading a save must never crash the game: with no store the fields keep their values.
bool Write(const char* key, int value) {
  if (!store) return false;
  store->SetInt(key, value);
  // Each value is saved as soon as it is set; no later flush is needed.
  return store->Save();
}
bool Write(const char* key, const std::string& value) {
  if (!store) return false;
  store->SetString(key, value);
  return store->Save();
}

// Bars inside an entry are not escaped, so such an entry would come back from Split in pieces.
std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += '|';
    out += list[i];
  }
  return out;
}

// Gives one part more than the text has bars: "a||b" yields a, an empty part and b.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

// One saved value: the key it is stored under, its field and what a fresh data folder holds.
template <class T>
struct Saved {
  const char* key;
  T* field;
  T fresh;
};

using GP = GameParams;
constexpr Saved<bool> kSound{GP::SOUND_KEY, &GP::sound, true};
constexpr Saved<int> kBest{GP::BEST_KEY, &GP::bestScore, 0};
constexpr Saved<int> kCoin{GP::COIN_KEY, &GP::coin, 5};
constexpr Saved<int> kControlType{GP::CONTROL_TYPE_KEY, &GP::controlType, GP::TOUCH};
// Holds a vector, so it is built at start-up instead of being constexpr. It must stay above the
// definition of fbList, which copies its fresh value.
const Saved<std::vector<std::string>> kFbList{GP::FB_KEY, &GP::fbList, {}};
constexpr Saved<StoredDate> kExpire{GP::EXPIRE_KEY, &GP::expire_at, {}};
constexpr Saved<bool> kDoRated{GP::DO_RATED_KEY, &GP::doRated, false};
constexpr Saved<bool> kHintShown{GP::HINT_SHOWN_KEY, &GP::hintShown, false};

// In the order they are read, so a damaged file's warnings always come in the same order.
template <class F>
void ForEachSaved(F&& f) {
  // The entries differ in type, so a loop cannot hold them; the comma fold calls f on each, left
  // to right.
  std::apply([&](const auto&... v) { (f(v), ...); },
             std::tie(kSound, kBest, kCoin, kControlType, kFbList, kExpire, kDoRated, kHintShown));
}

// Whether the store held a value of the field's kind. One of the wrong kind leaves the field as
// it is, like a missing one.
bool Load(const Saved<bool>& v) {
  // The Load overloads use the store unchecked: GetSaveData returns early when there is none.
  auto i = store->GetInt(v.key);
  if (i) *v.field = *i != 0;
  return i.has_value();
}
bool Load(const Saved<int>& v) {
  auto i = store->GetInt(v.key);
  if (i) *v.field = *i;
  return i.has_value();
}
bool Load(const Saved<std::vector<std::string>>& v) {
  // Replace, not append: the home scene loads this every time it is entered.
  auto text = store->GetString(v.key);
  if (text) *v.field = Split(*text);
  return text.has_value();
}
bool Load(const Saved<StoredDate>& v) {
  auto text = store->GetString(v.key);
  if (!text) return false;
  int64_t binary = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, binary);
  // The number must fill the whole text: "12x" stops before the end and a too large number sets
  // ec, and both leave the field alone.
  if (ec == std::errc() && ptr == end && !text->empty())
    *v.field = StoredDate::FromBinary(binary);
  else
    engine::Log::Warn(std::string("ignoring stored ") + v.key + ": not a 64-bit integer");
  return true;
}

void Save(const Saved<bool>& v) { Write(v.key, *v.field ? 1 : 0); }
void Save(const Saved<int>& v) { Write(v.key, *v.field); }
void Save(const Saved<std::vector<std::string>>& v) { Write(v.key, Join(*v.field)); }
// Stored as decimal text, because Write takes only an int or a string and the date needs 64 bits.
void Save(const Saved<StoredDate>& v) { Write(v.key, std::to_string(v.field->ToBinary())); }
}  // namespace

bool GameParams::sound = kSound.fresh;
int GameParams::bestScore = kBest.fresh;
int GameParams::coin = kCoin.fresh;
int GameParams::controlType = kControlType.fresh;
bool GameParams::doRated = kDoRated.fresh;
std::vector<std::string> GameParams::fbList = kFbList.fresh;
StoredDate GameParams::expire_at = kExpire.fresh;
bool GameParams::hintShown = kHintShown.fresh;

// In every row here and in round1 the first six numbers add up to 1, as in 0.37 + 0.25 + 0.20 +
// 0.15 + 0 + 0.03.
const std::array<RoundParams, 4> GameParams::round0{{
    {0.37f, 0.25f, 0.20f, 0.15f, 0, 0.03f, 4, 2, 42},
    {0.37f, 0.25f, 0.20f, 0.15f, 0, 0.03f, 4, 2, 41},
    {0.30f, 0.30f, 0.22f, 0.15f, 0, 0.03f, 3, 2, 40},
    {0.30f, 0.25f, 0.27f, 0.15f, 0, 0.03f, 3, 2, 40},
}};

const std::array<RoundParams, 4> GameParams::round1{{
    {0.25f, 0.37f, 0.20f, 0.15f, 0, 0.03f, 4, 2, 42},
    {0.25f, 0.37f, 0.20f, 0.15f, 0, 0.03f, 4, 2, 41},
    {0.25f, 0.35f, 0.22f, 0.15f, 0, 0.03f, 3, 2, 40},
    {0.20f, 0.25f, 0.37f, 0.15f, 0, 0.03f, 3, 2, 40},
}};

// The mask keeps the ticks out of the kind's bits. Ticks 5 with kind Utc give 2^62 + 5; kind Local
// sets the top bit, so the result is negative.
int64_t StoredDate::ToBinary() const {
  uint64_t bits = (static_cast<uint64_t>(ticks) & static_cast<uint64_t>(kTickMask)) |
                  (static_cast<uint64_t>(kind) << 62);
  return static_cast<int64_t>(bits);
}

// Shifting the unsigned form brings in zeros, so k stays within 0 to 3 even for a negative input.
StoredDate StoredDate::FromBinary(int64_t binary) {
  uint64_t bits = static_cast<uint64_t>(binary);
  StoredDate d;
  d.ticks = static_cast<int64_t>(bits & static_cast<uint64_t>(kTickMask));
  unsigned k = static_cast<unsigned>(bits >> 62);
  d.kind = k == 0 ? Unspecified : k == 1 ? Utc : Local;
  return d;
}

void GameParams::PlaySound(engine::AudioSource* au, float delay) {
  if (!sound || !au) return;
  au->Play(delay);
}

void GameParams::UseStore(engine::Settings* s) { store = s; }
engine::Settings* GameParams::Store() { return store; }

void GameParams::GetSaveData() {
  if (!store) return;
  bool hintStored = false;
  ForEachSaved([&](const auto& v) {
    // Compares pointers, not text, which works because both sides come from the same table entry.
    if (Load(v) && v.key == kHintShown.key) hintStored = true;
  });
  // A folder that already holds other saved values, from before the hint existed, is no first play.
  if (!hintStored)
    ForEachSaved([](const auto& v) {
      // Changes the field in memory only; the store learns of it at the next SaveHintShown.
      if (v.key != kHintShown.key && store->HasKey(v.key)) hintShown = true;
    });
}

// The limit is tested by subtraction, so the test itself cannot overflow: with coin at max - 2 and
// n = 5, coin exceeds max - 5 and is clamped. A negative n skips the test.
void GameParams::AddCoins(int n) {
  if (n > 0 && coin > std::numeric_limits<int>::max() - n)
    coin = std::numeric_limits<int>::max();
  else
    coin += n;
}

void GameParams::SaveSound() { Save(kSound); }
void GameParams::SaveBestScore() { Save(kBest); }
void GameParams::SaveCoin() { Save(kCoin); }
void GameParams::SaveControlType() { Save(kControlType); }
void GameParams::SaveDoRated() { Save(kDoRated); }
void GameParams::SaveFbList() {
  engine::Log::Info(Join(fbList));
  Save(kFbList);
}
void GameParams::SaveExpire() { Save(kExpire); }
void GameParams::SaveHintShown() { Save(kHintShown); }

// Leaves timePerSecond, displaySpeed and rateShown as they are; ResetAll covers those.
void GameParams::ResetRun() {
  seconds = 100;
  score = 0;
  S = 0;
  supermanHasFly = false;
  playerHasCrash = false;
  isGameOver = false;
  finishStartSound = false;
}

void GameParams::ResetAll() {
  ResetRun();
  timePerSecond = 0.8f;
  displaySpeed = 400;
  rateShown = false;
  // Touches the fields only: the store and what it holds stay unchanged.
  ForEachSaved([](const auto& v) { *v.field = v.fresh; });
}
