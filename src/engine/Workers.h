#pragma once
// A small pool of worker threads for start-up work (art rasterising). A task that is waited for
// before a worker took it runs on the waiting thread at once, so what a frame needs never queues
// behind what it does not.
#include <functional>
#include <memory>

namespace engine {
namespace Workers {

class Task {
 public:
  // Returns once the work has run, running it here if no worker has started it yet.
  void Wait();
  bool Done() const;

 private:
  friend std::shared_ptr<Task> Submit(std::function<void()> work);
  friend void Drain();
  friend struct Pool;
  std::function<void()> work_;
  int state_ = 0;  // 0 queued, 1 running, 2 done; guarded by the pool's lock
};
using TaskRef = std::shared_ptr<Task>;

TaskRef Submit(std::function<void()> work);
// Drops what no worker has started (it never runs) and waits for what is running.
void Drain();

}  // namespace Workers
}  // namespace engine
