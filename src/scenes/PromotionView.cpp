#include "game/MyAPIController.h"
#include "game/PromotionInterstitialController.h"
#include "scenes/Dialogs.h"
#include "scenes/Scenes.h"

namespace scenes {

namespace {
// In front of every home overlay; only a full-screen ad comes nearer.
constexpr float kViewZ = -9.5f;
}  // namespace

engine::TemplateRef PromotionViewTemplate() {
  auto t = std::make_shared<engine::Template>();
  t->name = "promotionView";
  t->build = [] {
    GameObject* root = Node(nullptr, "promotionView", {0, 0, 0});
    auto& pic = root->AddComponent<PromotionInterstitialController>();
    GameObject* dim = Dim(root, 0.75f);
    dim->name = "promotionDim";
    dim->localPosition.z = kViewZ + 0.05f;
    // The picture arrives with SetTexture; its collider takes the picture's size then.
    GameObject* ad = Node(root, "interAd", {0, 0, kViewZ});
    ad->AddComponent<engine::SpriteRenderer>();
    BoxCollider(ad, 1, 1);
    pic.interAd = ad;
    pic.closeBt = Button(ad, "closeBt", "btn_close", 0.6f, 0.6f, {0, 0, -0.02f});
    pic.playNowBt = Button(ad, "playNowBt", "btn_primary", 2.6f, 0.8f, {0, 0, -0.01f}, "PLAY NOW", 0.26f);
    return root;
  };
  return t;
}

void BuildAppDataClient() {
  GameObject* o = Node(nullptr, "myAPIController", {0, 0, 0});
  o->AddComponent<MyAPIController>().promotionTemplate = PromotionViewTemplate();
}

}  // namespace scenes
