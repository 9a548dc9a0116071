/*
 * Keeps the game's saved progress in step with a settings store and resets the state of a run. The
 * store pointer is borrowed: UseStore sets it, nothing here deletes it, and without one a load or
 * save does nothing. GetSaveData reads key by key, so a missing key leaves its field as it was,
 * while the Save methods write one field each and have the store save at once. A list of texts
 * passes through Join and Split, a date through StoredDate's 64-bit form.
 */
#include "game/GameParams.h"

#include <charconv>
#include <limits>

#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace {
engine::Settings* store = nullptr;

// Reading a save must never crash the game: with no store the fields keep their values.
bool Write(const char* key, int value) {
  if (!store) return false;
  store->SetInt(key, value);
  return store->Save();
}
bool Write(const char* key, const std::string& value) {
  if (!store) return false;
  store->SetString(key, value);
  return store->Save();
}

// Nothing escapes the separator, so an entry must not contain '|' itself: Split would hand "a|b"
// back as two entries.
std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += '|';
    out += list[i];
  }
  return out;
}

// Empty parts are kept, so "a||b" gives three parts, and the result holds at least one.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      // For a text that ends in '|', start equals its size here; substr accepts that and yields an
      // empty last part.
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}
}  // namespace

// In both tables the first six numbers of a row add up to 1, as in 0.37 + 0.25 + 0.20 + 0.15 + 0 +
// 0.03.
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

int64_t StoredDate::ToBinary() const {
  // The mask keeps the ticks out of the two kind bits. Local (2) sets bit 63, so such a date comes
  // out as a negative number.
  uint64_t bits = (static_cast<uint64_t>(ticks) & static_cast<uint64_t>(kTickMask)) |
                  (static_cast<uint64_t>(kind) << 62);
  return static_cast<int64_t>(bits);
}

StoredDate StoredDate::FromBinary(int64_t binary) {
  uint64_t bits = static_cast<uint64_t>(binary);
  StoredDate d;
  d.ticks = static_cast<int64_t>(bits & static_cast<uint64_t>(kTickMask));
  // Shifting the unsigned copy gives 0 to 3; a signed shift would drag the sign bit along and turn
  // 2 into -2.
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
  if (auto v = store->GetInt(SOUND_KEY)) sound = *v != 0;
  if (auto v = store->GetInt(BEST_KEY)) bestScore = *v;
  if (auto v = store->GetInt(COIN_KEY)) coin = *v;
  if (auto v = store->GetInt(CONTROL_TYPE_KEY)) controlType = *v;
  // Replace, not append: the home scene loads this every time it is entered.
  if (auto v = store->GetString(FB_KEY)) fbList = Split(*v);
  // The whole text must be a number: "12x" stops the parser before its end and is refused, as is a
  // value beyond 64 bits. expire_at then keeps its value.
  if (auto v = store->GetString(EXPIRE_KEY)) {
    int64_t binary = 0;
    const char* end = v->data() + v->size();
    auto [ptr, ec] = std::from_chars(v->data(), end, binary);
    if (ec == std::errc() && ptr == end && !v->empty())
      expire_at = StoredDate::FromBinary(binary);
    else
      engine::Log::Warn(std::string("ignoring stored ") + EXPIRE_KEY + ": not a 64-bit integer");
  }
  if (auto v = store->GetInt(DO_RATED_KEY)) doRated = *v != 0;
  // A folder that already holds saved values, from before the hint existed, is no first play.
  if (auto v = store->GetInt(HINT_SHOWN_KEY))
    hintShown = *v != 0;
  else
    for (const char* key : {SOUND_KEY, BEST_KEY, COIN_KEY, CONTROL_TYPE_KEY, DO_RATED_KEY, FB_KEY, EXPIRE_KEY})
      if (store->HasKey(key)) hintShown = true;
}

void GameParams::SaveSound() { Write(SOUND_KEY, sound ? 1 : 0); }
void GameParams::SaveBestScore() { Write(BEST_KEY, bestScore); }
void GameParams::AddCoins(int n) {
  // The limit is compared with max - n because coin + n could itself overflow. With coin at max -
  // 2 and n = 5 the balance stops at max. A negative n takes the plain addition.
  if (n > 0 && coin > std::numeric_limits<int>::max() - n)
    coin = std::numeric_limits<int>::max();
  else
    coin += n;
}

void GameParams::SaveCoin() { Write(COIN_KEY, coin); }
void GameParams::SaveControlType() { Write(CONTROL_TYPE_KEY, controlType); }
void GameParams::SaveDoRated() { Write(DO_RATED_KEY, doRated ? 1 : 0); }

void GameParams::SaveFbList() {
  std::string joined = Join(fbList);
  engine::Log::Info(joined);
  Write(FB_KEY, joined);
}

// Stored as text because the integer form of Write takes only an int.
void GameParams::SaveExpire() { Write(EXPIRE_KEY, std::to_string(expire_at.ToBinary())); }
void GameParams::SaveHintShown() { Write(HINT_SHOWN_KEY, hintShown ? 1 : 0); }

// Leaves speed, rateShown and the saved progress alone; ResetAll covers those.
void GameParams::ResetRun() {
  seconds = 100;
  score = 0;
  S = 0;
  supermanHasFly = false;
  playerHasCrash = false;
  isGameOver = false;
  finishStartSound = false;
}

// Changes memory only. The store stays set and keeps its values, so a later GetSaveData brings
// them back.
void GameParams::ResetAll() {
  ResetRun();
  timePerSecond = 0.8f;
  displaySpeed = 400;
  rateShown = false;
  sound = true;
  bestScore = 0;
  coin = 5;
  controlType = TOUCH;
  doRated = false;
  fbList.clear();
  expire_at = {};
  hintShown = false;
}
