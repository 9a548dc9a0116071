// --frame-times: a window writes a line per present, so its pacing can be measured from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GameBinary.h"
#include "Headless.h"
#include "app/Platform.h"
#include "engine/Engine.h"
#include "engine/Render.h"
#include "engine/Time.h"

namespace {

using testing_support::TempDir;

constexpr const char* kNowhere = "http://127.0.0.1:9/laneblaze/appdata";

struct Line {
  int64_t present, frames, pacerCpu;
};

std::vector<Line> ReadLines(const std::string& file) {
  std::vector<Line> out;
  std::ifstream in(file);
  for (std::string text; std::getline(in, text);) {
    std::istringstream fields(text);
    Line l{};
    std::string rest;
    EXPECT_TRUE(fields >> l.present >> l.frames >> l.pacerCpu) << text;
    EXPECT_FALSE(fields >> rest) << text;
    out.push_back(l);
  }
  return out;
}

// The home screen in a window on the dummy driver stands still; every third frame is made to
// draw again, so some frames present and some do not. The trace says which did.
TEST(FrameTimes, AWindowWritesAnIncreasingLinePerPresentWithTheFramesSinceTheLast) {
  const std::string dir = TempDir("frame-times");
  const std::string times = dir + "/times.txt", trace = dir + "/trace.jsonl";
  engine::Engine::frameWatch = [](engine::Engine&) {
    if (engine::Time::frameCount() % 3 == 0) engine::Renderer::Invalidate();
  };
  const int64_t before = app::MonotonicMicros();
  int exitCode = testing_support::RunGame(
      {"--scene", "0", "--frames", "40", "--app-data-url", kNowhere, "--frame-times", times, "--trace", trace});
  const int64_t after = app::MonotonicMicros();
  engine::Engine::frameWatch = nullptr;
  ASSERT_EQ(exitCode, 0);

  std::vector<int64_t> framesPerPresent;
  int64_t sinceLast = 0;
  std::ifstream rows(trace);
  for (std::string row; std::getline(rows, row);) {
    ++sinceLast;
    if (nlohmann::json::parse(row)["drawn"].get<bool>()) {
      framesPerPresent.push_back(sinceLast);
      sinceLast = 0;
    }
  }
  std::vector<Line> lines = ReadLines(times);
  ASSERT_GE(framesPerPresent.size(), 13u);  // the first frame and every third after
  ASSERT_EQ(lines.size(), framesPerPresent.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(lines[i].frames, framesPerPresent[i]);
    EXPECT_GE(lines[i].present, before);
    EXPECT_LE(lines[i].present, after);
    if (i > 0) {
      EXPECT_GT(lines[i].present, lines[i - 1].present);
    }
    EXPECT_GE(lines[i].pacerCpu, 0);
  }
  EXPECT_EQ(lines[0].pacerCpu, 0);  // nothing waited before the first frame
}

TEST(FrameTimes, AFileThatCannotBeWrittenEndsTheRunWithOneLine) {
  const std::string dir = TempDir("frame-times");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {"a folder that is not there", {"--frame-times", dir + "/missing/times.txt"}, 2},
      {"an empty path", {"--frame-times", ""}, 2},
      {"a headless run, which presents nothing", {"--frame-times", dir + "/headless.txt", "--headless"}, 2},
      // Written as the run goes, a full disk shows when the last lines go out.
      {"a full disk", {"--frame-times", "/dev/full"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--scene", "0", "--frames", "3", "--app-data-url", kNowhere});
    testing_support::ProcessRun run = testing_support::RunGameBinary(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    int lines = 0;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines += line.rfind("laneblaze: ", 0) == 0;
    EXPECT_EQ(lines, 1) << c.what << ": " << run.err;
  }
}

}  // namespace
