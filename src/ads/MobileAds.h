#pragma once
// Initialising the SDK and handing work to the main thread.
#include <functional>

#include "ads/Types.h"

namespace ads {

class MobileAds {
 public:
  // Starts an initialisation; `onComplete` runs on a worker thread once `init` seconds of
  // real time have passed, so it must touch no game state: hand the work on through
  // MobileAdsEventExecutor. Each call starts another initialisation.
  static void Initialize(std::function<void(InitializationStatus)> onComplete);
};

class MobileAdsEventExecutor {
 public:
  // From any thread: runs `action` on the main thread at the start of the next frame.
  static void ExecuteInUpdate(std::function<void()> action);
};

}  // namespace ads
