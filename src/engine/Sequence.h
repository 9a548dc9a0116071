#pragma once
// Timed sequences: C++20 coroutines owned by the behaviour that starts them. A sequence runs
// at once up to its first wait; the engine resumes it when its wait is over. Destroying the
// behaviour destroys its sequences, so nothing resumes a sequence of a dead object.
//
// g++ 12 destroys a capturing lambda or braced temporary inside a co_await operand twice:
// name such an awaitable in a variable first, then co_await it.
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "engine/Compat.h"
#include "engine/Time.h"

namespace engine {

enum class WaitKind { None, GameTime, RealTime, NextFrame, EndOfFrame, Condition };

struct WaitState {
  WaitKind kind = WaitKind::None;
  double until = 0;
  int64_t frame = 0;  // the frame in which the wait began
  std::function<bool()> condition;
};

class Sequence {
 public:
  struct promise_type {
    WaitState wait;
    Sequence get_return_object() {
      return Sequence(compat::coroutine_handle<promise_type>::from_promise(*this));
    }
    compat::suspend_always initial_suspend() noexcept { return {}; }
    compat::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = compat::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : h_(h) {}
  Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() { Reset(); }

  bool Done() const { return !h_ || h_.done(); }
  const WaitState& Wait() const { return h_.promise().wait; }
  // Whether the wait is over at the given phase of the frame.
  bool Ready(bool endOfFramePhase) const;
  void Resume() {
    h_.promise().wait = {};
    h_.resume();
  }

 private:
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_{};
};

namespace detail {
struct WaitAwaiter {
  WaitState state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Sequence::Handle h) {
    state.frame = Time::frameCount();
    h.promise().wait = std::move(state);
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Seconds of game time (stands still at time scale 0).
inline detail::WaitAwaiter WaitSeconds(double s) {
  return {{WaitKind::GameTime, Time::time() + s, 0, {}}};
}
// Seconds of real time (runs on at time scale 0).
inline detail::WaitAwaiter WaitRealtime(double s) {
  return {{WaitKind::RealTime, Time::realtime() + s, 0, {}}};
}
inline detail::WaitAwaiter NextFrame() { return {{WaitKind::NextFrame, 0, 0, {}}}; }
inline detail::WaitAwaiter EndOfFrame() { return {{WaitKind::EndOfFrame, 0, 0, {}}}; }
inline detail::WaitAwaiter WaitUntil(std::function<bool()> cond) {
  return {{WaitKind::Condition, 0, 0, std::move(cond)}};
}

inline bool Sequence::Ready(bool endOfFramePhase) const {
  const WaitState& w = h_.promise().wait;
  if (w.kind == WaitKind::EndOfFrame) return endOfFramePhase;
  if (endOfFramePhase) return false;
  // Every other wait lasts at least until the next frame.
  if (Time::frameCount() <= w.frame) return false;
  switch (w.kind) {
    case WaitKind::GameTime: return Time::time() >= w.until - Time::kEpsilon;
    case WaitKind::RealTime: return Time::realtime() >= w.until - Time::kEpsilon;
    case WaitKind::NextFrame: return true;
    case WaitKind::Condition: return !w.condition || w.condition();
    default: return true;
  }
}

}  // namespace engine
