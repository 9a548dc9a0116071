/*
 * Brings a scene's promotion row in line with what MyAPIController holds at the moment of the
 * call, and keeps no state of its own. Pictures that arrive later show up only at the next
 * RefreshIcons. Server text goes through the parser, and data it rejects becomes a warning and an
 * empty result.
 */
#include "game/PromotionIcons.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Render.h"
#include "game/MyAPIController.h"
#include "game/StorePage.h"

namespace promotion {

namespace {
// An icon's picture is fitted into its frame, whatever size the server sent.
constexpr float kIconSide = 0.74f;
constexpr float kPixelsPerUnit = 100;
}  // namespace

void RefreshIcons(const engine::Ref& group, const engine::Ref (&buttons)[3], const engine::Ref (&pictures)[3]) {
  if (!MyAPIController::IsPromotionEnabled()) {
    if (group) group->SetActive(false);
    return;
  }
  std::shared_ptr<engine::Texture> textures[3] = {MyAPIController::PromotionIcon1Texture(),
                                                  MyAPIController::PromotionIcon2Texture(),
                                                  MyAPIController::PromotionIcon3Texture()};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    const std::shared_ptr<engine::Texture>& tex = textures[i];
    if (tex) {
      if (const engine::Ref& pic = pictures[i]) {
        auto sprite = engine::Sprite::FromTexture(tex, {0.5f, 0.5f}, kPixelsPerUnit, "promotionIcon" + std::to_string(i + 1));
        auto* sr = pic->GetComponent<engine::SpriteRenderer>();
        if (!sr) sr = &pic->AddComponent<engine::SpriteRenderer>();
        sr->sprite = sprite;
        float side = std::max(sprite->size().x, sprite->size().y);
        // Fits the longer side: 256 by 128 pixels are 2.56 by 1.28 units, so k is about 0.289 and
        // the icon shows at 0.74 by 0.37. An empty sprite keeps scale 1 instead of dividing by
        // zero.
        float k = side > 0 ? kIconSide / side : 1;
        pic->localScale = {k, k};
      }
      any = true;
    }
    if (const engine::Ref& bt = buttons[i]) bt->SetActive(tex != nullptr);
  }
  if (group) group->SetActive(any);
}

void OpenIcon(int index) {
  // Any index other than 1 or 2 means the third app.
  OptString package = index == 1   ? MyAPIController::PromotionIcon1PackageName()
                      : index == 2 ? MyAPIController::PromotionIcon2PackageName()
                                   : MyAPIController::PromotionIcon3PackageName();
  if (!package) return;
  OpenStorePage(*package);
}

std::optional<nlohmann::json> ProcessDataFromServer(const std::optional<std::string>& data) {
  if (!data || data->empty()) return std::nullopt;
  engine::Log::Info(*data);
  try {
    nlohmann::json tree = appdata::Parse(*data);
    // By default dump throws on invalid UTF-8; replacing such bytes keeps the log line from
    // costing the caller a readable tree.
    engine::Log::Info(tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return tree;
  } catch (const ApiDataError& e) {
    engine::Log::Warn(std::string("cannot read the server's data: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace promotion
