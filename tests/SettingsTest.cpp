/*
 * Checks the settings store against real folders on disk: what it loads, what it writes, and what
 * it does when the file is broken or a system call fails. Each fixture test gets a fresh temporary
 * folder and a log listener, so a check can compare the values read, the names and bytes in the
 * folder, and the number of warnings or errors. A second Settings opened on the same folder shows
 * what reached the disk and not just memory. Failures come from a hook that gets each step and
 * returns an errno to fail it or 0 to let it go on, or from real conditions set up with files and
 * forked processes, which report through their exit codes.
 */
#include "engine/Settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"

namespace fs = std::filesystem;
using engine::LogLevel;
using engine::Settings;
using nlohmann::json;

namespace {

// A missing file reads as an empty string, so a comparison with expected contents fails instead of
// throwing.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_TRUE works only in a function returning void and leaves only this helper, so the calling
// test goes on after a failed write.
void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  ASSERT_TRUE(out.good()) << path;
}

// {"a": [[...]]} with the object itself counted as the first level.
std::string NestedUnderKey(int depth) {
  // NestedUnderKey(3) gives {"a":[[]]}, one object and two arrays. The depth must be at least 1,
  // because depth - 1 becomes a string length.
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the XXXXXX, so it needs a string it can change;
    // dir_ is set only after that.
    std::string name = (fs::temp_directory_path() / "laneblaze-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    // The listener holds this, so TearDown has to remove it before the fixture is destroyed.
    listener_ = engine::Log::AddListener(
        [this](LogLevel level, const std::string& line) { lines_.emplace_back(level, line); });
  }
  void TearDown() override {
    engine::Log::RemoveListener(listener_);
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  // Returns the texts of one level, oldest first, counted from the last time a test cleared
  // lines_.
  std::vector<std::string> Lines(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& [l, text] : lines_)
      if (l == level) out.push_back(text);
    return out;
  }
  // The name a bad settings.json is moved to; the numbers start at 1.
  static fs::path Aside(const fs::path& dir, int n) {
    return dir / ("settings.json.corrupt-" + std::to_string(n));
  }
  // Sorted, so a stray temp file shows up in a comparison with {"settings.json"}.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  // Tests clear this between steps so that a count covers just the step that follows.
  std::vector<std::pair<LogLevel, std::string>> lines_;
  int listener_ = 0;
};

TEST_F(SettingsTest, ValuesSurviveSaveAndReload) {
  const std::vector<std::pair<std::string, int>> ints = {
      {"zero", 0}, {"negative", -7}, {"min", INT_MIN}, {"max", INT_MAX}};
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"empty", ""},
      {"pipe", "|"},
      {"pipes", "a||b"},
      {"quotes", "say \"hi\" and 'bye'"},
      {"escapes", "back\\slash\nnew line\ttab"},
      {"unicode", "Привет 🚗 café"},
      {"key with \"quotes\" | and pipes", "x"},
  };
  {
    // The inner scope ends this store before the file is examined, so the reload below depends on
    // the disk alone.
    Settings s(dir_);
    for (const auto& [k, v] : ints) s.SetInt(k, v);
    for (const auto& [k, v] : strings) s.SetString(k, v);
    ASSERT_TRUE(s.Save());
  }
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"settings.json"});
  json doc = json::parse(ReadFile(dir_ / "settings.json"));  // throws if not valid JSON
  ASSERT_TRUE(doc.is_object());
  // Equal sizes mean that no key was dropped and that the store added none of its own.
  EXPECT_EQ(doc.size(), ints.size() + strings.size());

  Settings again(dir_);
  for (const auto& [k, v] : ints) EXPECT_EQ(again.GetInt(k), v) << k;
  for (const auto& [k, v] : strings) EXPECT_EQ(again.GetString(k), v) << k;
  EXPECT_TRUE(Lines(LogLevel::Warn).empty());
  EXPECT_TRUE(Lines(LogLevel::Error).empty());
}

TEST_F(SettingsTest, SetReplacesAnyKindAndDeleteSurvivesSave) {
  WriteFile(dir_ / "settings.json", R"({"flag": true, "name": "x", "gone": 1})");
  {
    Settings s(dir_);
    s.SetString("flag", "now a string");
    s.SetInt("name", 4);
    s.DeleteKey("gone");
    // Deleting a key that does not exist must do no harm to the save that follows.
    s.DeleteKey("never-there");
    ASSERT_TRUE(s.Save());
  }
  Settings again(dir_);
  EXPECT_EQ(again.GetString("flag"), "now a string");
  EXPECT_EQ(again.GetInt("name"), 4);
  EXPECT_FALSE(again.HasKey("gone"));
  // The getter returns an optional, so this checks that the value is absent; a stored 0 would fail
  // here.
  EXPECT_FALSE(again.GetInt("gone"));
}

TEST_F(SettingsTest, SaveKeepsValuesItDoesNotUnderstand) {
  // Values that neither getter can return, such as a bool, a fraction, a null, a list or
  // 2147483648 (one above INT_MAX), must still pass through a load and a save.
  json original = json::parse(R"({
    "flag": true, "ratio": 2.5, "big": 2147483648, "nothing": null,
    "list": [1, {"x": null}], "obj": {"y": "z"}, "count": 3
  })");
  WriteFile(dir_ / "settings.json", original.dump());
  Settings s(dir_);
  s.SetInt("count", 4);
  ASSERT_TRUE(s.Save());

  original["count"] = 4;
  // Both sides are parsed values, so spacing and key order in the file do not matter.
  EXPECT_EQ(json::parse(ReadFile(dir_ / "settings.json")), original);
}

TEST_F(SettingsTest, MissingFolderIsAnEmptyStoreUntilSaveCreatesIt) {
  // Two levels are missing, so Save has to create the parent as well, while the constructor and
  // the getters must create nothing.
  const fs::path dir = dir_ / "a" / "b";
  Settings s(dir);
  EXPECT_EQ(s.FilePath(), dir / "settings.json");
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_FALSE(s.HasKey("laps"));
  EXPECT_FALSE(s.GetInt("laps"));
  EXPECT_FALSE(s.GetString("laps"));
  // No file yet is the normal state of a first start, not worth a log line.
  EXPECT_TRUE(lines_.empty());

  s.SetInt("laps", 3);
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(Settings(dir).GetInt("laps"), 3);
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousFileIntact) {
  using Call = Settings::Call;
  // The name also serves as the folder name, which gives each step an untouched folder.
  const std::vector<std::pair<const char*, Call>> steps = {
      {"create temp", Call::CreateTemp}, {"write", Call::Write}, {"sync", Call::SyncFile},
      {"close", Call::CloseFile},        {"rename", Call::Rename},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const fs::path dir = dir_ / name;
    // While this is empty no call compares equal to it, so the hook returns 0 and the first save
    // works; setting it later makes just that step fail.
    std::optional<Call> failing;
    Settings s(dir, [&failing](Call c) { return c == failing ? EIO : 0; });
    s.SetInt("laps", 1);
    ASSERT_TRUE(s.Save());
    const std::string before = ReadFile(dir / "settings.json");
    lines_.clear();

    failing = step;
    s.SetInt("laps", 2);
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
    EXPECT_EQ(ReadFile(dir / "settings.json"), before);
    // The temp file must be gone too, whichever step failed.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"settings.json"});
    // The disk still says 1 while the live store holds 2.
    EXPECT_EQ(Settings(dir).GetInt("laps"), 1);

    // Nothing is stuck: once the call works again the next save goes through.
    failing.reset();
    // There is no new SetInt here: the 2 stayed in memory through the failed save and is written
    // now.
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(Settings(dir).GetInt("laps"), 2);
  }
}

TEST_F(SettingsTest, SaveFailsWhenTheFolderCannotBeMade) {
  WriteFile(dir_ / "blocker", "a file, not a folder");
  // A folder cannot be made beneath a regular file. The constructor says nothing about it; the
  // first Save reports it.
  Settings s(dir_ / "blocker" / "sub");
  EXPECT_TRUE(lines_.empty());
  s.SetInt("laps", 1);
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
}

// A folder that cannot be written fails every save: one line for the run, not one per coin,
// and the player is told once. The values wait in memory and the first save that works writes
// them all.
TEST_F(SettingsTest, FailingSavesLogOnceAndTheNextGoodSaveWritesEverything) {
  using Call = Settings::Call;
  struct Case {
    const char* name;
    Call call;  // the step that fails
  } cases[] = {{"create temp", Call::CreateTemp}, {"write", Call::Write}, {"rename", Call::Rename}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / c.name;
    bool failing = true;
    // The hook reads the flag by reference, so flipping it breaks or repairs the store while it is
    // in use.
    Settings s(dir, [&](Call call) { return failing && call == c.call ? EIO : 0; });
    lines_.clear();
    EXPECT_FALSE(s.SaveFailing());
    EXPECT_FALSE(s.TakeFailureNotice()) << "nothing to tell before a save failed";
    // Four failing saves here and one more after "best" is set make the five that failedSaves()
    // counts.
    for (int coins = 1; coins <= 4; ++coins) {
      s.SetInt("coins", coins);
      EXPECT_FALSE(s.Save());
    }
    s.SetInt("best", 900);
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u);
    EXPECT_EQ(s.failedSaves(), 5);
    EXPECT_TRUE(s.SaveFailing());
    // Taking the notice also clears it, which is why the same call gives false right after.
    EXPECT_TRUE(s.TakeFailureNotice());
    EXPECT_FALSE(s.TakeFailureNotice()) << "told once";
    EXPECT_FALSE(fs::exists(dir / "settings.json"));

    failing = false;
    EXPECT_TRUE(s.Save());
    EXPECT_FALSE(s.SaveFailing());
    Settings again(dir);
    // Only the last coin value is written, together with the key set after it.
    EXPECT_EQ(again.GetInt("coins"), 4);
    EXPECT_EQ(again.GetInt("best"), 900);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Lines(LogLevel::Info).size(), 1u) << "the recovery says so";

    // A second stretch of failures after a recovery adds no error line; lines_ was last cleared at
    // the top of the case, so the count covers both stretches.
    failing = true;
    EXPECT_FALSE(s.Save());
    EXPECT_EQ(Lines(LogLevel::Error).size(), 1u) << "still one line for the whole run";
  }
}

TEST_F(SettingsTest, BadFileIsMovedAsideAndTheStoreStartsEmpty) {
  // Nesting this deep could exhaust the stack of a parser that recurses once per level.
  const std::string deepArrays = std::string(100000, '[') + std::string(100000, ']');
  // This is valid JSON of 1 MiB plus 8 bytes of braces, quotes and key (1048584 in all), so only
  // its size can get it refused.
  const std::string tooBig = "{\"a\":\"" + std::string(1024 * 1024, 'x') + "\"}";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"garbage", "this is not json"},
      {"truncated", R"({"a": 3, "b": "unfinished)"},
      {"trailing text", R"({"a": 3} and more)"},
      {"invalid utf-8", "{\"a\": \"\xff\xfe\"}"},
      {"array", "[]"},
      {"number", "5"},
      {"string", R"("x")"},
      {"null", "null"},
      {"empty", ""},
      {"100000 nested arrays", deepArrays},
      {"deep and unfinished", "{\"a\":" + std::string(100000, '[')},
      {"one level too deep", NestedUnderKey(65)},
      {"over the size cap", tooBig},
  };
  int i = 0;
  for (const auto& [name, contents] : cases) {
    SCOPED_TRACE(name);
    const fs::path dir = dir_ / std::to_string(i++);
    fs::create_directory(dir);
    WriteFile(dir / "settings.json", contents);
    lines_.clear();

    Settings s(dir);
    // Several of the broken texts begin with a readable "a"; nothing of a bad file may be kept,
    // not even the part before the damage.
    EXPECT_FALSE(s.HasKey("a"));
    // The move happens in the constructor, before any save could write over the player's data.
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_EQ(ReadFile(Aside(dir, 1)), contents);
    auto warnings = Lines(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning has to give the full path of the copy, so that it can be found again.
    EXPECT_NE(warnings[0].find(Aside(dir, 1).string()), std::string::npos) << warnings[0];
  }
}

TEST_F(SettingsTest, NestingUpToTheLimitLoads) {
  // 64 levels are the object and 63 arrays, the deepest that loads; one more is the "one level too
  // deep" case above.
  WriteFile(dir_ / "settings.json", NestedUnderKey(64));
  Settings s(dir_);
  EXPECT_TRUE(s.HasKey("a"));
  EXPECT_TRUE(lines_.empty());
  EXPECT_TRUE(fs::exists(dir_ / "settings.json"));
}

TEST_F(SettingsTest, CorruptCopyTakesTheSmallestFreeNumber) {
  // With 1 and 3 taken, the new copy must fill the gap at 2 and overwrite neither neighbour.
  WriteFile(Aside(dir_, 1), "first");
  WriteFile(Aside(dir_, 3), "third");
  WriteFile(dir_ / "settings.json", "{broken");

  Settings s(dir_);
  EXPECT_EQ(ReadFile(Aside(dir_, 1)), "first");
  EXPECT_EQ(ReadFile(Aside(dir_, 2)), "{broken");
  EXPECT_EQ(ReadFile(Aside(dir_, 3)), "third");
  auto warnings = Lines(LogLevel::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(Aside(dir_, 2).string()), std::string::npos) << warnings[0];

  // Saving writes a good file next to the copy, which stays.
  s.SetInt("laps", 5);
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(ReadFile(Aside(dir_, 2)), "{broken");
  // Cleared so that the silence of the reload can be checked apart from the warning above.
  lines_.clear();
  EXPECT_EQ(Settings(dir_).GetInt("laps"), 5);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SettingsTest, UnreadableFileIsMovedAside) {
  // A folder under the file's name can be opened for reading on Linux but not read as a file. It
  // is moved aside whole, which frees the name for the next save.
  fs::create_directory(dir_ / "settings.json");
  Settings s(dir_);
  EXPECT_TRUE(fs::is_directory(Aside(dir_, 1)));
  EXPECT_EQ(Lines(LogLevel::Warn).size(), 1u);
  s.SetString("name", "ok");
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(Settings(dir_).GetString("name"), "ok");
}

// An error opening or reading a good file. Damage moves it aside as a broken file is. A passing
// error is tried again, 50 ms apart; if it lasts, the store runs on defaults and saves nothing,
// so the file it could not read stays as it was.
TEST_F(SettingsTest, ReadErrorIsDamageOrPassing) {
  using Call = Settings::Call;
  // Far more than the four opens a load makes, so the error outlasts every retry.
  constexpr int kAlways = 1000;
  struct Case {
    const char* name;
    Call call;
    int err;
    int failures;  // calls in a row that fail
    bool movedAside;
    // Times the constructor opens the file, the first try included.
    int opens;
    bool loaded;
    // Whether a later Save may write; false when the store could neither read the file nor move it
    // aside.
    bool saves;
  };
  // A lasting passing error gives 4 opens, the first try and three retries. An error while reading
  // also starts again from the open, so three failed reads are followed by a fourth open that
  // loads the file.
  const std::vector<Case> cases = {
      {"EACCES", Call::OpenToRead, EACCES, kAlways, true, 1, false, true},
      {"EINTR once", Call::OpenToRead, EINTR, 1, false, 2, true, true},
      {"EIO reading three times", Call::Read, EIO, 3, false, 4, true, true},
      {"EINTR", Call::OpenToRead, EINTR, kAlways, false, 4, false, false},
      {"EAGAIN", Call::OpenToRead, EAGAIN, kAlways, false, 4, false, false},
      {"EMFILE", Call::OpenToRead, EMFILE, kAlways, false, 4, false, false},
      {"ENFILE", Call::OpenToRead, ENFILE, kAlways, false, 4, false, false},
      {"ENOMEM", Call::OpenToRead, ENOMEM, kAlways, false, 4, false, false},
      {"EIO", Call::OpenToRead, EIO, kAlways, false, 4, false, false},
      {"EIO reading", Call::Read, EIO, kAlways, false, 4, false, false},
      {"EINTR reading", Call::Read, EINTR, kAlways, false, 4, false, false},
  };
  const std::string good = R"({"coins": 77, "best": 1200})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / c.name;
    fs::create_directory(dir);
    WriteFile(dir / "settings.json", good);
    lines_.clear();

    std::map<Call, int> calls;
    std::vector<std::chrono::steady_clock::time_point> opened;
    // Only the chosen call advances its counter, because && stops at a mismatch. With failures = 1
    // the first such call sees 0 < 1 and fails, and the second sees 1 < 1 and goes through.
    Settings s(dir, [&](Call call) {
      if (call == Call::OpenToRead) opened.push_back(std::chrono::steady_clock::now());
      return call == c.call && calls[call]++ < c.failures ? c.err : 0;
    });
    EXPECT_EQ(static_cast<int>(opened.size()), c.opens);
    // Four opens have three gaps, so an error that lasts holds up the constructor for at least 150
    // ms.
    for (std::size_t i = 1; i < opened.size(); ++i)
      EXPECT_GE(opened[i] - opened[i - 1], std::chrono::milliseconds(50)) << "try " << i;
    EXPECT_EQ(s.GetInt("coins"), c.loaded ? std::optional<int>(77) : std::nullopt);
    EXPECT_EQ(fs::exists(Aside(dir, 1)), c.movedAside);
    // Wherever the file ended up, its bytes must be the ones written above.
    EXPECT_EQ(ReadFile(c.movedAside ? Aside(dir, 1) : dir / "settings.json"), good);
    // Neither loaded nor moved aside means that the retries ran out; only this outcome logs an
    // error and blocks saving.
    const bool lasted = !c.loaded && !c.movedAside;
    EXPECT_EQ(Lines(LogLevel::Warn).size(), c.movedAside ? 1u : 0u);
    EXPECT_EQ(Lines(LogLevel::Error).size(), lasted ? 1u : 0u);

    s.SetInt("coins", 5);
    EXPECT_EQ(s.Save(), c.saves);
    // The second save shows that the outcome is stable and that a refusal is not logged again.
    EXPECT_EQ(s.Save(), c.saves);
    EXPECT_EQ(Lines(LogLevel::Error).size(), lasted ? 1u : 0u) << "one line for the whole run";
    if (c.saves) {
      EXPECT_EQ(Settings(dir).GetInt("coins"), 5);
    } else {
      // Writing the lone coin value here would have wiped out "best" and the 77 coins.
      EXPECT_EQ(ReadFile(dir / "settings.json"), good);
      EXPECT_EQ(Names(dir), std::vector<std::string>{"settings.json"});
    }
  }
}

// The real thing: a game with every file descriptor taken keeps the player's file.
TEST_F(SettingsTest, OutOfFileDescriptorsKeepsTheFile) {
  const std::string good = R"({"coins": 77})";
  WriteFile(dir_ / "settings.json", good);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves only through _exit, so it never reaches TearDown, which would delete the
  // folder the parent still checks, and never runs the remaining tests.
  if (pid == 0) {
    // Every descriptor below the lowest free one is taken, so a limit there fails each open.
    int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // 100 and 101 mark a failed setup and stay clear of the result codes below, which go from 0 to
    // 7.
    if (lowest < 0) ::_exit(100);
    ::close(lowest);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is one above the highest number a new descriptor may get: if 5 is the lowest free
    // one, a limit of 5 allows 0 to 4, which are all in use.
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(101);
    lines_.clear();
    Settings s(dir_);
    // Each failed check sets its own bit, so an exit code of 5 means that the key was loaded (1)
    // and the number of error lines was wrong (4).
    int code = 0;
    if (s.HasKey("coins")) code |= 1;
    s.SetInt("coins", 5);
    if (s.Save()) code |= 2;
    // One line must cover both the failed load and the refused save.
    if (Lines(LogLevel::Error).size() != 1) code |= 4;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // gtest failures inside the child would not reach this process, so the exit code carries the
  // result.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir_ / "settings.json"), good);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, WrongKindIsAbsentWithAWarning) {
  struct Case {
    // Raw JSON text, pasted into the file as it stands.
    const char* value;
    // Empty when GetInt must find nothing, and then it must also warn; asString works the same way
    // for GetString.
    std::optional<int> asInt;
    std::optional<std::string> asString;
  };
  // Whole numbers written as 5.0 or 1e3 are floating point in JSON terms and do not count as ints.
  // The values just outside the int range must be refused and not wrapped: 4294967296 cut to 32
  // bits would read as 0.
  const std::vector<Case> cases = {
      {R"("5")", std::nullopt, "5"},
      {"5", 5, std::nullopt},
      {"2147483647", INT_MAX, std::nullopt},
      {"-2147483648", INT_MIN, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"false", std::nullopt, std::nullopt},
      {"5.0", std::nullopt, std::nullopt},
      {"2.5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {"[]", std::nullopt, std::nullopt},
  };
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "k" + std::to_string(i).
  auto keyOf = [](std::size_t i) {
    std::string key = "k";
    key += std::to_string(i);
    // The closing underscore keeps one key from being found inside another: "k1" occurs in "k10_",
    // but "k1_" does not.
    key += '_';
    return key;
  };
  std::ostringstream file;
  file << "{";
  for (std::size_t i = 0; i < cases.size(); ++i)
    file << (i ? "," : "") << '"' << keyOf(i) << "\":" << cases[i].value;
  file << "}";
  WriteFile(dir_ / "settings.json", file.str());
  Settings s(dir_);

  // One warning naming the key when the getter finds the wrong kind, none otherwise.
  auto expectWarning = [this](bool expected, const std::string& key) {
    auto warnings = Lines(LogLevel::Warn);
    if (!expected) {
      EXPECT_TRUE(warnings.empty());
      return;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(key), std::string::npos) << warnings[0];
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string key = keyOf(i);
    SCOPED_TRACE(c.value);
    // HasKey asks only whether the key is there, so even a null counts.
    EXPECT_TRUE(s.HasKey(key));
    // Cleared before each getter, so a warning from one is not counted for the other.
    lines_.clear();
    EXPECT_EQ(s.GetInt(key), c.asInt);
    expectWarning(!c.asInt, key);
    lines_.clear();
    EXPECT_EQ(s.GetString(key), c.asString);
    expectWarning(!c.asString, key);
  }
}

// Two games on one data folder, each a process of its own, save whole files again and again
// while this process reads every state settings.json passes through.
TEST_F(SettingsTest, TwoGamesSavingAtOnceNeverGarbleTheFile) {
  constexpr int kGames = 2;
  constexpr int kSaves = 300;
  // Big enough that writing and syncing a save takes a while.
  constexpr std::size_t kPad = 64 * 1024;
  // Each writer fills its pad with its own letter, 'a' for 0 and 'b' for 1, so a file mixed from
  // two saves shows up as a pad that does not match "who".
  auto padOf = [](int who) { return std::string(kPad, static_cast<char>('a' + who)); };

  std::vector<pid_t> games;
  for (int who = 0; who < kGames; ++who) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child may find no file or one the other game saved; it sets all three keys before its
      // first save, so each file it writes is wholly its own.
      Settings s(dir_);
      s.SetString("pad", padOf(who));
      int failed = 0;
      for (int n = 0; n < kSaves; ++n) {
        s.SetInt("who", who);
        s.SetInt("n", n);
        if (!s.Save()) ++failed;
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    games.push_back(pid);
  }

  // Empty when text is a whole file one of the games saved, else what is wrong with it.
  auto checkWhole = [&padOf](const std::string& text) -> std::string {
    // With exceptions off, a broken text comes back as a discarded value, which the next line
    // turns into a message.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "not a whole object";
    if (!doc.contains("who") || !doc["who"].is_number_integer()) return "no writer";
    const int who = doc["who"].get<int>();
    if (who < 0 || who >= kGames) return "an unknown writer";
    if (doc.value("pad", std::string()) != padOf(who)) return "another writer's padding";
    // The three keys are "pad", "who" and "n".
    if (doc.size() != 3) return "stray keys";
    return {};
  };

  const fs::path file = dir_ / "settings.json";
  int reads = 0;
  std::string firstBad;
  int running = kGames;
  std::vector<int> statuses;
  while (running > 0) {
    // Until the first save lands there is no file and the open fails; the loop then just looks at
    // the children and tries again.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      std::string text;
      char buf[16384];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      ++reads;
      std::string why = checkWhole(text);
      // Only the first bad state is kept, and the loop goes on, because stopping here would leave
      // the children running and unreaped.
      if (!why.empty() && firstBad.empty())
        firstBad = why + " after " + std::to_string(reads) + " reads";
    }
    for (pid_t& pid : games) {
      int status = 0;
      // WNOHANG keeps the reader from blocking while the games run. A reaped pid is set to 0 and
      // skipped from then on, since waitpid takes 0 to mean any child in the process group.
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        statuses.push_back(status);
        pid = 0;
        --running;
      }
    }
  }
  EXPECT_EQ(firstBad, "");
  // Without at least one read the empty firstBad would prove nothing.
  EXPECT_GT(reads, 0);
  for (int status : statuses) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save failed";
  }
  EXPECT_EQ(checkWhole(ReadFile(file)), "");
  // Neither a temp file nor a copy set aside as corrupt may be left after 600 saves.
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"settings.json"});
}

}  // namespace
