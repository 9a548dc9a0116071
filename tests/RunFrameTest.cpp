// The run driven one frame at a time from outside, as a browser's animation-frame callback will:
// each call runs one pass and returns, and the frames it runs are the frames of a whole run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/Game.h"
#include "app/Options.h"
#include "app/Run.h"
#include "app/RunPlan.h"
#include "engine/Time.h"

namespace {

using testing_support::TempDir;

// A file that cannot be opened reads as an empty string, which the trace comparison below guards
// against.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a run reads or writes, apart from the art, sits under TempDir(tag), so each test
// passes a tag of its own to keep its data, cache and trace apart.
app::Options Headless(const std::string& tag, int frames) {
  const std::string dir = TempDir(tag);
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before a run can open it.
  std::ofstream(dir + "/input.txt") << "0.2 tap 360 900\n0.5 back\n";
  return app::ParseOptions({"--headless", "--frames", std::to_string(frames), "--scene", "1", "--autopilot",
                            "--data-dir", dir + "/data", "--cache-dir", dir + "/cache", "--assets", LB_ASSETS_DIR,
                            "--script", dir + "/input.txt", "--trace", dir + "/trace.jsonl"});
}

TEST(RunFrame, EachCallRunsOneFrameAndTheLastSaysTheRunIsOver) {
  app::Options o = Headless("run-frame-passes", 3);
  app::RunPlan plan = app::MakePlan(o);
  app::Run run(plan);
  // With --frames 3 the third call runs frame 3 and also returns Done; there is no extra empty
  // pass, so frameCount() is 3 after it.
  const std::vector<app::Run::Pass> want = {app::Run::Pass::Frame, app::Run::Pass::Frame, app::Run::Pass::Done};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(run.Frame(), want[i]) << "pass " << i;
    EXPECT_EQ(engine::Time::frameCount(), static_cast<int64_t>(i + 1));
  }
  EXPECT_EQ(run.Finish(), 0);
}

TEST(RunFrame, FramesCalledFromOutsideTraceAsTheWholeRunDoes) {
  app::Options whole = Headless("run-frame-whole", 60);
  ASSERT_EQ(app::RunGame(whole), 0);

  app::Options stepped = Headless("run-frame-stepped", 60);
  {
    // The plan is declared before the run and so outlives it, and both are gone before the trace
    // is read below.
    app::RunPlan plan = app::MakePlan(stepped);
    app::Run run(plan);
    int calls = 0;
    while (run.Frame() != app::Run::Pass::Done) ++calls;
    // The loop leaves out the call that returns Done: of 60 frames, the sixtieth ends the loop and
    // 59 are counted.
    EXPECT_EQ(calls, 59);
    EXPECT_EQ(run.Finish(), 0);
  }
  const std::string a = ReadAll(whole.trace), b = ReadAll(stepped.trace);
  // Two missing or empty traces would compare equal, so one is first shown to hold something.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// Setting up stops at the first bad file, before anything starts, with the error a caller prints.
TEST(RunFrame, ABadFileStopsThePlanWithItsExitCode) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    int exitCode;
  };
  const std::string dir = TempDir("run-frame-bad");
  const std::vector<Case> cases = {
      {"a missing script", {"--script", dir + "/none.txt"}, 2},
      {"a missing recording", {"--replay", dir + "/none.lbrec"}, 2},
      {"a folder without art", {"--assets", dir}, 2},
      {"a trace in a missing folder", {"--trace", dir + "/no/trace.jsonl"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--data-dir", dir + "/data", "--cache-dir", dir + "/cache"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    app::Options o = app::ParseOptions(args);
    try {
      app::MakePlan(o);
      // Reached only when MakePlan throws nothing; without this line such a case would pass
      // unnoticed.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const app::UsageError& e) {
      EXPECT_EQ(e.exitCode, c.exitCode) << c.what << ": " << e.message;
      EXPECT_FALSE(e.message.empty()) << c.what;
    }
  }
}

}  // namespace
