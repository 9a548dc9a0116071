#pragma once
#include <nlohmann/json.hpp>

namespace app {

// Feeds every event of the run into a list for the trace; stops when it goes out of scope, even
// by an exception, so no listener outlives the list.
class TraceListeners {
 public:
  TraceListeners() = default;
  TraceListeners(const TraceListeners&) = delete;
  TraceListeners& operator=(const TraceListeners&) = delete;
  ~TraceListeners();

  void Collect(nlohmann::json& events);

 private:
  int logId_ = 0;
};

}  // namespace app
