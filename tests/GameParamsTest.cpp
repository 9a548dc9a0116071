// Saved progress: loading, encodings and the save operations.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "Headless.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "game/GameParams.h"

namespace {

using GP = GameParams;

// The progress fields are statics shared by the whole test process, so they are reset on both
// sides of a test. A test describes a settings file through Load and then compares the statics
// with it.
class SavedProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    GP::ResetAll();
    dir_ = testing_support::TempDir("params");
  }
  // GameParams was given a plain pointer to store_. It is cleared here, while the store still
  // exists, because the fixture's members are destroyed after TearDown.
  void TearDown() override {
    GP::UseStore(nullptr);
    GP::ResetAll();
  }
  // Writes settings.json and loads it through a fresh store.
  void Load(const std::string& json) {
    // The temporary stream is destroyed at the end of this statement. That flushes and closes the
    // file before Settings reads it.
    std::ofstream(dir_ + "/settings.json") << json;
    // A second Load in one test destroys the earlier store here, so the new pointer has to be
    // handed over before GetSaveData runs again.
    store_ = std::make_unique<engine::Settings>(dir_);
    GP::UseStore(store_.get());
    GP::GetSaveData();
  }
  std::string dir_;
  std::unique_ptr<engine::Settings> store_;
};

TEST_F(SavedProgress, EmptyStoreGivesTheDefaults) {
  Load("{}");
  EXPECT_TRUE(GP::sound);
  EXPECT_EQ(GP::bestScore, 0);
  EXPECT_EQ(GP::coin, 5);
  EXPECT_EQ(GP::controlType, GP::TOUCH);
  EXPECT_FALSE(GP::doRated);
  EXPECT_TRUE(GP::fbList.empty());
  EXPECT_EQ(GP::expire_at.ToBinary(), 0);
}

TEST_F(SavedProgress, StoredValuesAreDecoded) {
  Load(R"({"adjflakjdfadfjs.sound": 2, "adjflakjdfadfjs.best": 12345, "adjflakjdfadfjs.coin": -3,
           "adjflakjdfadfjs.controltype": 7, "adjflakjdfadfjs.rated": -1, "adjflakjdfadfjs.FB": "a||b",
           "adjflakjdfadfjs.expire": "-8584523281123456789"})");
  EXPECT_TRUE(GP::sound);  // any non-zero int is on
  EXPECT_EQ(GP::bestScore, 12345);
  EXPECT_EQ(GP::coin, -3);
  EXPECT_EQ(GP::controlType, 7);  // loaded as it is, not checked against the modes
  EXPECT_TRUE(GP::doRated);
  // Two separators in a row keep the empty entry between them, so "a||b" gives three entries.
  EXPECT_EQ(GP::fbList, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(GP::expire_at.kind, StoredDate::Local);
  // Read as unsigned, this number is 2^63 + 638848755731319019. The top two bits are therefore 2,
  // local, and the rest is the tick count.
  EXPECT_EQ(GP::expire_at.ToBinary(), -8584523281123456789LL);
}

TEST_F(SavedProgress, ListAndDateEncodings) {
  // Splitting gives one entry more than there are separators: "|" gives two empty entries and
  // "a|b|" gives three.
  struct Case {
    const char* fb;
    std::vector<std::string> list;
  } cases[] = {{"", {""}}, {"x", {"x"}}, {"|", {"", ""}}, {"a|b|", {"a", "b", ""}}};
  for (const auto& c : cases) {
    // The stale entry would still be there if loading appended to the list instead of replacing
    // it.
    GP::fbList = {"stale"};
    Load(std::string(R"({"adjflakjdfadfjs.FB": ")") + c.fb + "\"}");
    EXPECT_EQ(GP::fbList, c.list) << c.fb;
  }
  // Kind 3 reads as local; the tick count survives the round trip.
  int64_t kind3 = static_cast<int64_t>((uint64_t{3} << 62) | 637000000000000000ULL);
  // The kind sits in the top two bits and the ticks in the lower 62. The tick count here is below
  // 2^62, so the two do not overlap.
  StoredDate d = StoredDate::FromBinary(kind3);
  EXPECT_EQ(d.kind, StoredDate::Local);
  EXPECT_EQ(d.ticks, 637000000000000000LL);
  StoredDate utc{637000000000000000LL, StoredDate::Utc};
  EXPECT_EQ(StoredDate::FromBinary(utc.ToBinary()), utc);
}

TEST_F(SavedProgress, BadExpireTextLeavesTheDateAndWarns) {
  std::vector<std::string> warnings;
  // The listener holds a reference to the local vector, so it has to be removed before the test
  // returns. The checks in between are EXPECTs, which do not return early.
  int id = engine::Log::AddListener([&](engine::LogLevel l, const std::string& t) {
    if (l == engine::LogLevel::Warn) warnings.push_back(t);
  });
  GP::expire_at = {42, StoredDate::Utc};
  // The text must be one whole 64-bit integer: trailing letters, a leading space and a fraction
  // are refused. So is the twenty-digit number, since the largest value is about 9.22e18.
  for (const char* bad : {"12x", "", " 5", "99999999999999999999", "1.5"}) {
    warnings.clear();
    Load(std::string(R"({"adjflakjdfadfjs.expire": ")") + bad + "\"}");
    EXPECT_EQ(GP::expire_at, (StoredDate{42, StoredDate::Utc})) << bad;
    EXPECT_FALSE(warnings.empty()) << bad;
  }
  engine::Log::RemoveListener(id);
}

TEST_F(SavedProgress, AbsentOrWrongKindKeepsTheField) {
  GP::coin = 77;
  GP::bestScore = 900;
  GP::sound = false;
  // The coin is a string, the best score a floating-point number and the list a number, while
  // sound is absent. None of them is converted.
  Load(R"({"adjflakjdfadfjs.coin": "12", "adjflakjdfadfjs.best": 5.0, "adjflakjdfadfjs.FB": 3})");
  EXPECT_EQ(GP::coin, 77);
  EXPECT_EQ(GP::bestScore, 900);
  EXPECT_FALSE(GP::sound);
  EXPECT_TRUE(GP::fbList.empty());
  // A second load in the same process changes nothing either, and never duplicates the list.
  Load(R"({"adjflakjdfadfjs.FB": "p|q"})");
  GP::GetSaveData();
  EXPECT_EQ(GP::fbList, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(GP::coin, 77);
}

TEST_F(SavedProgress, EachSaveIsDurableAtOnce) {
  Load("{}");
  GP::sound = false;
  GP::SaveSound();
  GP::bestScore = 4321;
  GP::SaveBestScore();
  GP::coin = 9;
  GP::SaveCoin();
  GP::controlType = GP::TILT;
  GP::SaveControlType();
  GP::doRated = true;
  GP::SaveDoRated();
  // The second entry contains the separator, so this list of two would be read back as three
  // entries.
  GP::fbList = {"a", "b|c"};
  GP::SaveFbList();
  GP::expire_at = {5, StoredDate::Local};
  GP::SaveExpire();

  // A new process reads back what was saved (no batch save: each one is on disk already).
  engine::Settings again(dir_);
  EXPECT_EQ(again.GetInt(GP::SOUND_KEY), 0);
  EXPECT_EQ(again.GetInt(GP::BEST_KEY), 4321);
  EXPECT_EQ(again.GetInt(GP::COIN_KEY), 9);
  EXPECT_EQ(again.GetInt(GP::CONTROL_TYPE_KEY), 1);
  EXPECT_EQ(again.GetInt(GP::DO_RATED_KEY), 1);
  EXPECT_EQ(again.GetString(GP::FB_KEY), "a|b|c");  // joined without escaping
  // A local date has bit 63 set, so its text is negative.
  EXPECT_EQ(again.GetString(GP::EXPIRE_KEY), std::to_string(static_cast<int64_t>((uint64_t{2} << 62) | 5)));
  EXPECT_EQ(again.GetString(GP::EXPIRE_KEY)->front(), '-');
  // The reset wipes the values still in memory, so the checks below can pass only on what comes
  // from the file.
  GP::ResetAll();
  GP::UseStore(&again);
  GP::GetSaveData();
  EXPECT_FALSE(GP::sound);
  EXPECT_EQ(GP::coin, 9);
  EXPECT_EQ(GP::expire_at, (StoredDate{5, StoredDate::Local}));
}

TEST_F(SavedProgress, CorruptFileStartsFromDefaultsAndKeepsTheCopy) {
  GP::coin = 5;
  Load("{\"adjflakjdfadfjs.coin\": 40");  // cut short
  EXPECT_EQ(GP::coin, 5);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/settings.json.corrupt-1"));
  GP::coin = 8;
  GP::SaveCoin();
  // A save after the failed parse writes a complete file again, which a separate Settings can
  // read.
  EXPECT_EQ(engine::Settings(dir_).GetInt(GP::COIN_KEY), 8);
}

TEST(PlaySound, SoundSwitchDecides) {
  engine::Engine eng;
  engine::Audio::Init(false);
  auto* o = eng.Create("o");
  auto& src = o->AddComponent<engine::AudioSource>("s");
  src.clip = std::make_shared<engine::AudioClip>("c", std::vector<int16_t>(4410, 100), 44100);
  GP::sound = false;
  // With sound off, neither the immediate nor the delayed request may start the source.
  for (float delay : {0.0f, 0.5f}) {
    GP::PlaySound(&src, delay);
    EXPECT_FALSE(src.isPlaying());
  }
  GP::sound = true;
  GP::PlaySound(&src, 0);
  EXPECT_TRUE(src.isPlaying());
  GP::PlaySound(nullptr, 0);  // a missing source is no crash
}

TEST(RoundTables, SharesAndSpacing) {
  // The petrol spacing depends on the row and is the same in both tables.
  const int spacing0[] = {42, 41, 40, 40};
  for (const auto* table : {&GP::round0, &GP::round1}) {
    for (size_t i = 0; i < 4; ++i) {
      const RoundParams& r = (*table)[i];
      // The six shares are fractions of one whole. The tolerance absorbs float rounding in the
      // sum.
      float sum = r.normalPercent + r.mediumPercent + r.hardPercent + r.struckPercent + r.petrolPercent + r.orbPercent;
      EXPECT_NEAR(sum, 1.0f, 1e-5f);
      EXPECT_EQ(r.petrolPercent, 0);
      EXPECT_EQ(r.numNeedToPetrol, spacing0[i]);
    }
  }
  EXPECT_FLOAT_EQ(GP::round1[3].hardPercent, 0.37f);
  EXPECT_EQ(GP::round0[2].normalNum, 3);
}

}  // namespace
