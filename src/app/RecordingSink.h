#pragma once
// Where a run is recorded: the --record file and a window's last run, all fed the same. A
// replay records nothing, and with no recorder every call does nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Recording.h"

namespace app {

class RecordingSink {
 public:
  explicit RecordingSink(std::vector<std::unique_ptr<Recorder>>& recorders) : recorders_(recorders) {}

  bool any() const { return !recorders_.empty(); }
  void Start(const RecordingHeader& h) { All([&](Recorder& r) { r.Start(h); }); }
  void Input(const InputEvent& e) { All([&](Recorder& r) { r.Input(e); }); }
  void Http(const engine::Http::Recorded& rec) { All([&](Recorder& r) { r.Http(rec); }); }
  void AdRan(uint64_t n) { All([&](Recorder& r) { r.AdRan(n); }); }
  void Redraw() { All([](Recorder& r) { r.Redraw(); }); }
  void PointerTaken() { All([](Recorder& r) { r.PointerTaken(); }); }
  void EndFrame(int64_t frame, double dt) { All([&](Recorder& r) { r.EndFrame(frame, dt); }); }
  void EndIdle(bool input) { All([&](Recorder& r) { r.EndIdle(input); }); }
  void Finish() { All([](Recorder& r) { r.Finish(); }); }

 private:
  template <class F>
  void All(F&& fn) {
    for (auto& r : recorders_) fn(*r);
  }

  std::vector<std::unique_ptr<Recorder>>& recorders_;
};

}  // namespace app
