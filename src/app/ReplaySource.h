#pragma once
// A recording played back: each frame's time step, input and HTTP answers, and the ad stand-in's
// posted work held for the frame the recording ran it in. Where the replay goes its own way it
// says so once, and HTTP requests fail from there on.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/InputRouter.h"
#include "app/Recording.h"

namespace app {

// Posted ad-SDK work held for the frame the recording ran it in.
class HeldPosts {
 public:
  void Hold(std::function<void()> fn);
  // False when the replay has not posted it yet.
  bool Release(uint64_t n);

 private:
  std::mutex m_;
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> held_;
  std::set<uint64_t> late_;
};

class ReplaySource {
 public:
  explicit ReplaySource(RecordingReader& reader) : reader_(reader) {}

  // Called on the SDK's thread.
  void Hold(std::function<void()> fn) { held_.Hold(std::move(fn)); }
  // The recorded device facts, for the scene's first frames.
  void SetDeviceFacts() const;
  // Reads the first frame; then the idle passes the recording starts with, once the scene is loaded.
  void Begin() { Fetch(); }
  void RunIdles(InputRouter& router);

  // No frame is left.
  bool done() const { return !next_; }
  // The frame about to run.
  const RecordedFrame& next() const { return *next_; }
  // Before the frame's tick: its input, its lost picture and its ad callbacks; gives its step.
  double StartFrame(InputRouter& router);
  // After the tick: checks it ran as recorded, then reads on to the next frame.
  void EndFrame(InputRouter& router);

 private:
  // The replay's next frame, its HTTP outcomes already handed to the HTTP layer (so even one
  // that its request's Get gives at once, during the scene load, is there in time).
  void Fetch();
  void Diverge(const std::string& what);

  RecordingReader& reader_;
  HeldPosts held_;
  std::optional<RecordedFrame> next_;
  bool diverged_ = false;
};

}  // namespace app
