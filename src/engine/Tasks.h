#pragma once
// Background work, one way for all of it: art rasterising, sound synthesis, picture decoding and
// the ad stand-in's completions. Where there are threads it runs on a small pool of workers;
// without them (a browser page without cross-origin isolation, or SetThreaded(false)) no thread
// is started and queued work runs in the slices RunDeferred gives it between frames. Either way a
// task that is waited for before anyone took it runs on the waiting thread at once, so what a
// frame needs never queues behind what it does not.
#include <functional>
#include <memory>

namespace engine {
namespace Tasks {

class Task {
 public:
  // Returns once the work has run, running it here if nobody has started it yet. Work handed
  // to a worker (SubmitToWorker) waits for one instead, unless there are no workers.
  void Wait();
  bool Done() const;
  // Drops the work if nobody has started it, so it never runs (Done then holds); true if it did.
  // Never waits for work already running.
  bool Cancel();

 private:
  friend struct Pool;
  std::function<void()> work_;
  int state_ = 0;        // 0 queued, 1 running, 2 done or dropped; guarded by the pool's lock
  bool away_ = false;    // must run on a worker when there is one
};
using TaskRef = std::shared_ptr<Task>;

// From any thread.
TaskRef Submit(std::function<void()> work);
// For work that must not run on the thread that waits for it, as a real SDK calls its
// completions from a thread of its own: it goes ahead of everything queued, and Wait waits for a
// worker to take it. Without workers it runs where it is waited for: there is nowhere else.
TaskRef SubmitToWorker(std::function<void()> work);

// Whether queued work runs on workers (the default where the platform has threads). Switched
// off, workers started before take nothing more and no new one starts. Main thread only.
bool Threaded();
void SetThreaded(bool on);

// Without workers: runs queued work here, oldest first, until none is left or `budgetSeconds`
// have passed; at least one task runs when any is queued, so every slice makes progress. With
// workers it does nothing. Returns how many tasks ran. Main thread, between frames.
int RunDeferred(double budgetSeconds);

}  // namespace Tasks
}  // namespace engine
