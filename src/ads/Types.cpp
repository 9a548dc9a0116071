#include "ads/Types.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/Render.h"

namespace ads {

std::string ResponseInfo::ToString() const {
  return nlohmann::json{{"ResponseId", responseId}, {"AdUnitId", adUnitId}, {"Adapter", "standin"}}.dump();
}

AdSize AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
  if (width <= 0) width = engine::Screen::width;
  // The 320x50 shape, capped as the networks cap an anchored banner.
  int64_t h = std::min<int64_t>(int64_t{width} * 50 / 320, int64_t{engine::Screen::height} * 15 / 100);
  return {width, static_cast<int>(std::max<int64_t>(h, 1))};
}

}  // namespace ads
