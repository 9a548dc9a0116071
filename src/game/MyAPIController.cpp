#include "game/MyAPIController.h"

bool MyAPIController::IsPromotionEnabled() { return false; }
bool MyAPIController::IsShowingPromotionInterstitial() { return false; }
void MyAPIController::ClosePromotionInterstitial() {}
