// Any bytes as the app-data document: it reads or raises ApiDataError, never crashes; the
// scenes' own reader of server data logs what it parsed.
#include <cstdint>
#include <string>

#include "engine/Log.h"
#include "game/ApiDataModel.h"
#include "game/PromotionIcons.h"
#include "game/StorePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::Log::SetQuiet(true);
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto doc = ApiDataModel::CreateFromJSON(text);
    if (doc->promotionApps)
      for (auto* slot : {&doc->promotionApps->interstitial, &doc->promotionApps->icon1, &doc->promotionApps->icon2,
                         &doc->promotionApps->icon3})
        if (*slot && (*slot)->packageName) (void)IsValidPackageName(*(*slot)->packageName);
  } catch (const ApiDataError&) {
  }
  (void)promotion::ProcessDataFromServer(text);
  return 0;
}
