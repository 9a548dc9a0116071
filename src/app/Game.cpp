#include "app/Game.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "app/CheckAppData.h"
#include "app/FramePacer.h"
#include "app/Platform.h"
#include "app/Run.h"
#include "app/RunPlan.h"
#include "app/UsageError.h"
#include "engine/Engine.h"

namespace app {

namespace {

// Runs `body`; a run that could not go as asked says why in one line and exits with its code.
template <class Body>
int Reporting(Body&& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    PrintError(e.message);
    return e.exitCode;
  }
}

// A window's frames, paced to the game's frame rate; in the background the loop sleeps until
// the app comes back. With --frame-times each present is written down with the frames run and
// the CPU time the pacer took since the one before: a still picture presents nothing.
void DriveWindow(Run& run, RunPlan& plan) {
  const Options& o = plan.o;
  std::ofstream* times = plan.frameTimes.get();
  PerformanceClock clock;
  FramePacer pacer(clock, run.display().vsync());
  int64_t frames = 0, pacerCpu = 0;
  for (;;) {
    Run::Pass pass = run.Frame();
    if (pass != Run::Pass::Idle) ++frames;
    if (times && run.drawn()) {
      *times << run.presentedAt() << ' ' << frames << ' ' << pacerCpu << '\n';
      frames = pacerCpu = 0;
    }
    if (pass == Run::Pass::Done) return;
    if (pass == Run::Pass::Idle) {
      SDL_WaitEventTimeout(nullptr, 100);
      run.RestartClock();
      pacer.Restart();
      continue;
    }
    if (o.fixedDt) continue;
    const int64_t cpu = times ? ThreadCpuMicros() : 0;
    pacer.EndFrame(engine::Engine::targetFrameRate, run.drawn());
    if (times) pacerCpu += ThreadCpuMicros() - cpu;
  }
}

// Headless frames run back to back.
void DriveHeadless(Run& run) {
  while (run.Frame() != Run::Pass::Done) {
  }
}

// The run's platform is gone when this returns.
int Play(RunPlan& plan) {
  Run run(plan);
  if (plan.o.headless)
    DriveHeadless(run);
  else
    DriveWindow(run, plan);
  int exitCode = run.Finish();
  if (plan.frameTimes && !plan.frameTimes->flush()) {
    PrintError("cannot write frame times '" + plan.o.frameTimes + "'");
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int RunGame(const Options& given) {
  if (given.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  return Reporting([&] {
    RunPlan plan = MakePlan(given);
    const int exitCode = Play(plan);
    ReportCutReplay(plan);
    return exitCode;
  });
}

int Main(const std::vector<std::string>& args) {
  return Reporting([&] {
    Options options = ParseOptions(args);
    if (!options.checkAppData.empty()) return CheckAppData(options.checkAppData, std::cout, std::cerr);
    return RunGame(options);
  });
}

}  // namespace app
