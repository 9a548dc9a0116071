#pragma once
// The app-data client: one persistent object that fetches the app-data document once per run,
// downloads the promotion pictures it names and opens the promotion view. Everything else asks
// it through the static queries, which answer "off" or none while there is no controller.
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Render.h"
#include "engine/Sequence.h"
#include "game/ApiDataModel.h"

class MyAPIController : public engine::Behaviour {
 public:
  // The one live controller, or null; a destroyed one counts as none.
  static MyAPIController* instance();
  // The app-data document's address; the command line may point it elsewhere.
  static std::string DefaultDataUrl() { return std::string("https://") + LB_APPDATA_HOST + "/laneblaze/appdata"; }
  static inline std::string GET_DATA_URL = DefaultDataUrl();
  // Whether the controller asks the server at all. A headless run with no address of its own
  // stays offline, so it is the same on every machine.
  static inline bool requestsEnabled = true;
  // Bodies over these sizes end their request as a data processing error.
  static constexpr std::size_t kMaxDocumentBytes = 1u << 20;
  static constexpr std::size_t kMaxImageBytes = 8u << 20;
  // A picture is decoded to fit this many times its slot's size on each side: a phone kills an
  // app whose pictures take what their headers ask for.
  static constexpr int kDecodeScale = 2;
  // The box a slot's picture is decoded to fit; false for a kind that is no slot.
  static bool DecodeBox(const std::string& kind, int& maxWidth, int& maxHeight);
  // Whether a slot's picture is fetched: only a slot naming both a picture and a valid package.
  enum class SlotFetch { Fetch, NoSlot, NoPackage, NoPicture, BadPackage };
  static SlotFetch WouldFetch(const PromotionAppModel* app);

  std::unique_ptr<ApiDataModel> apiData = std::make_unique<ApiDataModel>();  // never none

  bool isPromotionInterstitialLoaded = false, isPromotionIcon1Loaded = false, isPromotionIcon2Loaded = false,
       isPromotionIcon3Loaded = false;
  std::shared_ptr<engine::Texture> promotionInterstitialTexture, promotionIcon1Texture, promotionIcon2Texture,
      promotionIcon3Texture;

  int32_t promotionShowCount = 0;
  engine::TemplateRef promotionTemplate;
  engine::Ref loadedPromotionInterstitial;

  void Awake() override;
  void Start() override;

  void GetDataFromServer();
  engine::Sequence RequestData(std::string url);

  // Document queries.
  static bool IsRedirect();
  static OptString UpgradeDescString();
  static OptString UpgradeUrl();
  static bool IsPromotionEnabled();

  // Pictures and packages.
  static bool IsPromotionInterstitialLoaded();
  static bool IsPromotionIcon1Loaded();
  static bool IsPromotionIcon2Loaded();
  static bool IsPromotionIcon3Loaded();
  static std::shared_ptr<engine::Texture> PromotionInterstitialTexture();
  static std::shared_ptr<engine::Texture> PromotionIcon1Texture();
  static std::shared_ptr<engine::Texture> PromotionIcon2Texture();
  static std::shared_ptr<engine::Texture> PromotionIcon3Texture();
  static OptString PromotionInterstitialPackageName();
  static OptString PromotionIcon1PackageName();
  static OptString PromotionIcon2PackageName();
  static OptString PromotionIcon3PackageName();

  // The promotion view.
  static void ShowPromotionInterstitial();
  static bool IsPromotionInterstitialShowing();
  static void DestroyPromotionInterstitial();
  static bool IsPromotionInterstitialShown();
  void showPromotionInterstitial();

 private:
  struct Slot {
    const char* kind;
    bool MyAPIController::*loaded;
    std::shared_ptr<engine::Texture> MyAPIController::*texture;
    std::unique_ptr<PromotionAppModel> PromotionAppsModel::*app;
    int width, height;  // the size the texture is made with, before the picture sets its own
  };
  static const Slot kSlots[4];
  static const Slot* SlotOf(const std::string& kind);
  static OptString PackageOf(std::unique_ptr<PromotionAppModel> PromotionAppsModel::*app);

  engine::Sequence LoadImageFromUrl(std::string url, std::string adType);
  void StartImageDownloads();

  bool retired_ = false;  // a second controller, destroyed at birth
};
