#pragma once
#include "engine/Object.h"

// The app-data client's queries. With no client in the scene they answer false or none.
class MyAPIController : public engine::Behaviour {
 public:
  static bool IsPromotionEnabled();
  static bool IsShowingPromotionInterstitial();
  static void ClosePromotionInterstitial();
};
