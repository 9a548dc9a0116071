#include "app/Game.h"

#include <cstdio>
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
// the app comes back.
void DriveWindow(Run& run, const Options& o) {
  PerformanceClock clock;
  FramePacer pacer(clock, run.display().vsync());
  for (;;) {
    Run::Pass pass = run.Frame();
    if (pass == Run::Pass::Done) return;
    if (pass == Run::Pass::Idle) {
      SDL_WaitEventTimeout(nullptr, 100);
      run.RestartClock();
      pacer.Restart();
      continue;
    }
    if (!o.fixedDt) pacer.EndFrame(engine::Engine::targetFrameRate, run.drawn());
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
    DriveWindow(run, plan.o);
  return run.Finish();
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
