#pragma once
// The value types of the ad SDK stand-in, shaped like a real mobile ad SDK's, so that a port
// to a phone swaps the folder and keeps the calls.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ads {

// The default request: no keywords, extras or targeting.
struct AdRequest {};

struct AdError {
  int code = 0;
  std::string message;
  const std::string& GetMessage() const { return message; }
};
using LoadAdError = AdError;

// What an impression earned, in micros of the currency.
struct AdValue {
  int64_t value = 0;
  std::string currencyCode;
};

struct Reward {
  std::string type;
  double amount = 0;
};

struct ResponseInfo {
  std::string responseId;
  std::string adUnitId;
  std::string ToString() const;
};

struct InitializationStatus {
  bool ready = true;
};

enum class AdPosition { Top, Bottom };

// In the game's screen pixels (a phone's SDK counts in density-independent pixels).
struct AdSize {
  static constexpr int FullWidth = -1;
  int width = 320;
  int height = 50;
  // An anchored adaptive banner: as wide as asked (FullWidth: the screen), with the height the
  // network picks for that width, never over 15% of the screen's height.
  static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width);
};

// A list of handlers, subscribed with +=, like the events of a real SDK.
template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  Event& operator+=(Handler h) {
    if (h) handlers_.push_back(std::move(h));
    return *this;
  }
  // Runs a copy: a handler may destroy the ad that owns this event.
  void Invoke(const Args&... args) const {
    auto handlers = handlers_;
    for (auto& h : handlers) h(args...);
  }
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<Handler> handlers_;
};

}  // namespace ads
