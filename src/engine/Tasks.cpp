#include "engine/Tasks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace engine {
namespace Tasks {

namespace {
// A page built without threads cannot start one.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kPlatformThreads = false;
#else
constexpr bool kPlatformThreads = true;
#endif
}  // namespace

struct Pool {
  std::mutex m;
  std::condition_variable wake, done;
  std::deque<TaskRef> queue;
  std::vector<std::thread> threads;
  bool threaded = kPlatformThreads;
  bool stop = false;

  ~Pool() {
    {
      std::lock_guard lock(m);
      stop = true;
      queue.clear();
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }

  bool HasWorkers() const { return threaded && !threads.empty(); }

  // Workers start with the first work that needs them, so a run without threads never makes one.
  // Called with the lock held.
  void Start() {
    if (!threaded || !threads.empty()) return;
    // One core stays with the main thread, which also runs what it waits for.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 9u) - 1;
    try {
      for (unsigned i = 0; i < n; ++i) threads.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      // No thread could be made: the work runs where it is waited for, or in deferred slices.
      if (threads.empty()) threaded = false;
    }
  }

  TaskRef Queue(std::function<void()> work, bool away) {
    auto t = std::make_shared<Task>();
    t->work_ = std::move(work);
    t->away_ = away;
    {
      std::lock_guard lock(m);
      Start();
      if (away)
        queue.push_front(t);
      else
        queue.push_back(t);
    }
    wake.notify_one();
    return t;
  }

  // Takes the next task nobody has started, or null. Called with the lock held.
  TaskRef Next() {
    while (!queue.empty()) {
      TaskRef t = std::move(queue.front());
      queue.pop_front();
      if (t->state_ == 0) return t;  // else a waiter ran it or it was dropped
    }
    return nullptr;
  }

  // Runs a queued task on this thread; the lock is held on entry and on return.
  void Run(Task& t, std::unique_lock<std::mutex>& lock) {
    t.state_ = 1;
    std::function<void()> work = std::move(t.work_);
    lock.unlock();
    work();
    work = nullptr;  // what it holds goes before the task counts as done
    lock.lock();
    t.state_ = 2;
    done.notify_all();
  }

  void Loop() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stop || (threaded && !queue.empty()); });
      if (stop) return;
      if (TaskRef t = Next()) Run(*t, lock);
    }
  }
};

namespace {
Pool& ThePool() {
  static Pool pool;
  return pool;
}
}  // namespace

TaskRef Submit(std::function<void()> work) { return ThePool().Queue(std::move(work), false); }
TaskRef SubmitToWorker(std::function<void()> work) { return ThePool().Queue(std::move(work), true); }

void Task::Wait() {
  Pool& p = ThePool();
  std::unique_lock lock(p.m);
  if (state_ == 0 && !(away_ && p.HasWorkers())) {
    p.Run(*this, lock);
    return;
  }
  p.done.wait(lock, [&] { return state_ == 2; });
}

bool Task::Done() const {
  std::lock_guard lock(ThePool().m);
  return state_ == 2;
}

bool Task::Cancel() {
  Pool& p = ThePool();
  std::unique_lock lock(p.m);
  if (state_ != 0) return false;
  state_ = 2;
  std::function<void()> work = std::move(work_);
  p.done.notify_all();
  lock.unlock();
  return true;  // `work` and what it holds go here, outside the lock
}

bool Threaded() {
  Pool& p = ThePool();
  std::lock_guard lock(p.m);
  return p.threaded;
}

void SetThreaded(bool on) {
  Pool& p = ThePool();
  {
    std::lock_guard lock(p.m);
    p.threaded = on;
    if (!p.queue.empty()) p.Start();
  }
  p.wake.notify_all();
}

int RunDeferred(double budgetSeconds) {
  using Clock = std::chrono::steady_clock;
  // Capped, so an absurd budget cannot overflow the clock.
  const double budget = budgetSeconds > 0 ? std::min(budgetSeconds, 3600.0) : 0.0;
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));
  Pool& p = ThePool();
  std::unique_lock lock(p.m);
  int ran = 0;
  while (!p.HasWorkers() && (ran == 0 || Clock::now() < end)) {
    TaskRef t = p.Next();
    if (!t) break;
    p.Run(*t, lock);
    ++ran;
  }
  return ran;
}

}  // namespace Tasks
}  // namespace engine
