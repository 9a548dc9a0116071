// The command line: bad arguments end with exit 2 before anything runs; what cannot be written
// ends the run with exit 1 at the end of that frame. Each error is one line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Headless.h"
#include "app/Options.h"
#include "app/Script.h"

namespace {

using testing_support::RunHeadless;
using testing_support::TempDir;

// The lines of stderr besides the game's log lines.
std::vector<std::string> RunnerLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    bool logLine = false;
    // rfind with start position 0 can only match at the very beginning, so this is a starts-with
    // test. The |= gathers the three prefixes: a line counts as a log line when any one of them
    // fits, and a prefix further along the line does not hide it.
    for (const char* p : {"INFO: ", "WARN: ", "ERROR: "}) logLine |= line.rfind(p, 0) == 0;
    if (!logLine) out.push_back(line);
  }
  return out;
}

// True only for exactly one line outside the log that begins with the runner's own prefix. Empty
// stderr fails, and so does an error text that spills onto a second line, which is what the size
// value with a line break in it probes.
bool OneRunnerLine(const std::string& err) {
  auto lines = RunnerLines(err);
  return lines.size() == 1 && lines[0].rfind("laneblaze: ", 0) == 0;
}

std::string ScriptFile(const std::string& text) {
  std::string path = TempDir("script") + "/script.txt";
  // Binary mode keeps the byte count exact, which the size-limit cases rely on. The stream is a
  // temporary, so it is flushed and closed at the end of this statement, before anyone gets the
  // path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The script limit is probed one byte apart: "#" plus 4 * 1048576 spaces is 4194305 bytes and must
// be refused, while "#", 4194302 spaces and a newline make 4194304 and must be taken.
constexpr size_t kMiB = 1024 * 1024;

TEST(CommandLine, BadArgumentsExitWithTwoAndOneLine) {
  // Nothing is put into this folder here. It serves as a folder without art, as a folder where a
  // file is wanted, and as the parent of paths that do not exist.
  const std::string folder = TempDir("folder");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"a step too small to ever end", {"--fixed-dt", "1e-300"}},
      {"a step just under the floor", {"--fixed-dt", "0.00009"}},
      {"a step over a third", {"--fixed-dt", "0.3334"}},
      {"a step that is no number", {"--fixed-dt", "nan"}},
      {"an endless step", {"--fixed-dt", "inf"}},
      {"an empty data folder", {"--data-dir", ""}},
      {"an empty cache folder", {"--cache-dir", ""}},
      {"an empty trace path", {"--trace", ""}},
      {"an empty script path", {"--script", ""}},
      {"an empty assets path", {"--assets", ""}},
      {"an assets folder without art", {"--assets", folder}},
      {"an assets folder that is not there", {"--assets", folder + "/missing"}},
      {"a script that is a folder", {"--script", folder}},
      {"a script that never ends", {"--script", "/dev/zero"}},
      {"a script over 4 MiB", {"--script", ScriptFile("#" + std::string(4 * kMiB, ' '))}},
      {"a value holding a line break", {"--size", "720x\n1280"}},
      {"an ad setting we do not know", {"--ads", "speed=2"}},
      {"an ad fill over 1", {"--ads", "fill=1.5"}},
      {"an app-data address of another scheme", {"--app-data-url", "ftp://127.0.0.1/appdata"}},
      {"an app-data file", {"--app-data-url", "file:///etc/passwd"}},
      {"an app-data address with no host", {"--app-data-url", "https:///laneblaze/appdata"}},
      {"an app-data address that is no address", {"--app-data-url", "appdata.velmora.com"}},
      {"an empty app-data address", {"--app-data-url", ""}},
      {"an empty recording path", {"--record", ""}},
      {"an empty replay path", {"--replay", ""}},
      {"a recording into a missing folder", {"--record", folder + "/missing/run.lbrec"}},
      {"a replay of a missing file", {"--replay", folder + "/missing.lbrec"}},
      {"a replay of a folder", {"--replay", folder}},
      {"a replay with a seed of its own", {"--replay", folder + "/run.lbrec", "--seed", "3"}},
      {"a replay with a size of its own", {"--replay", folder + "/run.lbrec", "--size", "480x800"}},
      {"a replay with ads of its own", {"--replay", folder + "/run.lbrec", "--ads", "fill=0"}},
      {"a replay with a script", {"--replay", folder + "/run.lbrec", "--script", ScriptFile("1 back\n")}},
      {"a replay recorded again", {"--replay", folder + "/run.lbrec", "--record", folder + "/again.lbrec"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Should a bad value be accepted after all, the run still stops after three frames and fails
    // the checks below instead of going on.
    args.insert(args.end(), {"--frames", "3"});
    // googletest allows one stderr capture at a time, so each round must fetch its text before the
    // next one starts.
    testing::internal::CaptureStderr();
    auto run = RunHeadless(args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, 2) << c.what;
    // No rows means that not even the first frame was traced.
    EXPECT_TRUE(run.rows.empty()) << c.what;
    EXPECT_TRUE(OneRunnerLine(err)) << c.what << ": " << err;
  }
}

TEST(CommandLine, ValuesAtTheEdgesAreTaken) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"the smallest step", {"--fixed-dt", "1e-4"}},
      {"a third of a second", {"--fixed-dt", "0.3333333333333333"}},
      {"a script of exactly 4 MiB", {"--script", ScriptFile("#" + std::string(4 * kMiB - 2, ' ') + "\n")}},
      {"every ad setting", {"--ads", "init=0,latency=0,fill=0.5,length=1,autoclose=1,reward=0,openfail=1"}},
      {"a cache folder", {"--cache-dir", TempDir("cache")}},
      // Nothing listens there: the run goes on, with one error line and the fallback document.
      {"an app-data address in capitals", {"--app-data-url", "HTTP://127.0.0.1:1/laneblaze/appdata"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frames", "3"});
    // Stderr is not checked here, since a run may succeed and still report an error, as the one
    // with the unreachable address does.
    auto run = RunHeadless(args);
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(run.rows.size(), 3u) << c.what;
  }
}

TEST(CommandLine, WriteFailuresExitWithOneAtTheEndOfThatFrame) {
  const std::string folder = TempDir("shots");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The screenshot frames follow from 60 frames a second: 0.1 s is frame 6 and 0.2 s is frame
    // 12.
    int64_t lastFrame;  // the frame the run ends after; 0: no trace to look at
  } cases[] = {
      {"a trace on a full disk", {"--trace", "/dev/full"}, 0},
      {"a screenshot into a missing folder", {"--screenshot", "0.1:" + folder + "/missing/shot.png"}, 6},
      {"a screenshot onto a folder", {"--screenshot", "0.2:" + folder}, 12},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Two seconds is well past both screenshot times, so a last row at frame 6 or 12 shows that
    // the failure ended the run, not the time limit.
    args.insert(args.end(), {"--seconds", "2"});
    testing::internal::CaptureStderr();
    auto run = RunHeadless(args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_TRUE(OneRunnerLine(err)) << c.what << ": " << err;
    if (c.lastFrame) {
      // Has to be an ASSERT, because back() on an empty vector is undefined.
      ASSERT_FALSE(run.rows.empty()) << c.what;
      EXPECT_EQ(run.rows.back()["frame"], c.lastFrame) << c.what;
    }
  }
}

TEST(CommandLine, AScriptWithAByteOrderMarkReadsAsWithout) {
  const std::string script = "0.5 back\n0.75 tapobj yesBt\n1 tilt 0.5\n";
  auto plain = app::ParseScript(script);
  auto marked = app::ParseScript("\xEF\xBB\xBF" + script);
  // Equal sizes are required before the loop, which indexes both lists by the length of the plain
  // one.
  ASSERT_EQ(marked.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(marked[i].kind, plain[i].kind);
    EXPECT_EQ(marked[i].time, plain[i].time);
    EXPECT_EQ(marked[i].x, plain[i].x);
  }
  // Whole runs: the back key on the home screen asks, and yes quits at 0.75 s.
  auto run = RunHeadless({"--seconds", "3", "--script", ScriptFile("\xEF\xBB\xBF" + script)});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.rows.empty());
  // The run was given 3 s, so ending near 0.75 s shows that the marked script was obeyed. The
  // tolerance of 0.02 s is a little over one frame of 1/60 s.
  EXPECT_NEAR(run.rows.back()["real"].get<double>(), 0.75, 0.02);
  // Only at the very start: elsewhere the mark is a bad word.
  EXPECT_THROW(app::ParseScript("0.5 back\n\xEF\xBB\xBF" "1 back\n"), app::ScriptError);
}

}  // namespace
