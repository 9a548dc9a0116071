/*
 * Runs submitted tasks on a fixed set of threads, or on the thread that waits for them. A single
 * mutex guards the queue, the running count and the state of each task; whoever moves a state from
 * 0 to 1 runs the work, then sets 2 and wakes the waiters. Drain moves unstarted tasks straight to
 * 2.
 */
#include "engine/Workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace Workers {

struct Pool {
  std::mutex m;
  std::condition_variable wake, done;
  std::deque<TaskRef> queue;
  std::vector<std::thread> threads;
  int running = 0;
  bool stop = false;

  // With 4 cores this starts 3 threads, with 16 it starts 8, and an unknown count, reported as 0,
  // gives 1.
  Pool() {
    // One core stays with the main thread, which also runs what it waits for.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 9u) - 1;
    for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { Loop(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(m);
      stop = true;
      queue.clear();
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }

  void Loop() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      TaskRef t = std::move(queue.front());
      queue.pop_front();
      if (t->state_ != 0) continue;  // a waiter took it
      t->state_ = 1;
      ++running;
      lock.unlock();
      t->work_();
      lock.lock();
      t->work_ = nullptr;
      t->state_ = 2;
      --running;
      done.notify_all();
    }
  }
};

namespace {
Pool& ThePool() {
  static Pool pool;
  return pool;
}
}  // namespace

TaskRef Submit(std::function<void()> work) {
  Pool& p = ThePool();
  auto t = std::make_shared<Task>();
  t->work_ = std::move(work);
  {
    std::lock_guard lock(p.m);
    p.queue.push_back(t);
  }
  p.wake.notify_one();
  return t;
}

void Task::Wait() {
  Pool& p = ThePool();
  std::unique_lock lock(p.m);
  // The task's entry stays in the queue; Loop later sees a state other than 0 and skips it.
  if (state_ == 0) {
    state_ = 1;
    ++p.running;
    lock.unlock();
    work_();
    lock.lock();
    work_ = nullptr;
    state_ = 2;
    --p.running;
    p.done.notify_all();
    return;
  }
  p.done.wait(lock, [&] { return state_ == 2; });
}

bool Task::Done() const {
  std::lock_guard lock(ThePool().m);
  return state_ == 2;
}

void Drain() {
  Pool& p = ThePool();
  std::unique_lock lock(p.m);
  for (auto& t : p.queue)
    if (t->state_ == 0) {
      // Marked done although it never ran, so that a Wait on it returns instead of blocking.
      t->state_ = 2;
      t->work_ = nullptr;
    }
  p.queue.clear();
  p.done.notify_all();
  // Tasks run inside Wait count too. Drain must not be called from within a task: that task itself
  // would keep the count above 0.
  p.done.wait(lock, [&] { return p.running == 0; });
}

}  // namespace Workers
}  // namespace engine
