/*
 * Fetches a JSON document when the controller starts, downloads the promotion pictures it names,
 * and answers static queries about both. Start leads through GetDataFromServer to the RequestData
 * sequence, which stores the document in apiData and then starts one LoadImageFromUrl sequence for
 * each slot worth fetching. The kSlots table ties a slot's name to its flag, texture, document
 * entry and size, so the same download code serves all of them. The static queries go through
 * instance() and give false, null or an empty value when no controller is live. They can be called
 * before the document or a picture has arrived, so apiData must hold a document from the start.
 */
#include "game/MyAPIController.h"

#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Http.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/PictureDecode.h"
#include "game/AdmobUtils.h"
#include "game/GameParams.h"
#include "game/PromotionInterstitialController.h"
#include "game/StorePage.h"

namespace {
// The live controller; the reference tells when its object has gone.
MyAPIController* g_instance = nullptr;
engine::Ref g_instanceObject;

void Report(nlohmann::json event) { engine::Events::Emit(std::move(event)); }

// An absent string and an empty one count alike as not given.
bool Given(const OptString& s) { return s && !s->empty(); }
}  // namespace

// A row holds the slot's name, its loaded flag, its texture, its entry in the document, and its
// width and height. The first three links are pointers to members, applied to the live controller
// or its document with .* or ->*.
const MyAPIController::Slot MyAPIController::kSlots[4] = {
    {"interstitial", &MyAPIController::isPromotionInterstitialLoaded, &MyAPIController::promotionInterstitialTexture,
     &PromotionAppsModel::interstitial, 480, 800},
    {"icon1", &MyAPIController::isPromotionIcon1Loaded, &MyAPIController::promotionIcon1Texture,
     &PromotionAppsModel::icon1, 192, 192},
    {"icon2", &MyAPIController::isPromotionIcon2Loaded, &MyAPIController::promotionIcon2Texture,
     &PromotionAppsModel::icon2, 192, 192},
    {"icon3", &MyAPIController::isPromotionIcon3Loaded, &MyAPIController::promotionIcon3Texture,
     &PromotionAppsModel::icon3, 192, 192},
};

// The reference is tested before the raw pointer is handed out, so g_instance needs no clearing
// when its object goes.
MyAPIController* MyAPIController::instance() { return g_instanceObject ? g_instance : nullptr; }

// Gives null for a name that is not in the table, so callers have to test the result.
const MyAPIController::Slot* MyAPIController::SlotOf(const std::string& kind) {
  for (const Slot& s : kSlots)
    if (kind == s.kind) return &s;
  return nullptr;
}

void MyAPIController::Awake() {
  if (instance()) {
    // One client per run of the app: a second home scene's copy bows out at once.
    retired_ = true;
    engine::Engine::Get().Destroy(&gameObject());
    return;
  }
  g_instance = this;
  g_instanceObject = &gameObject();
  // Keeps the object through scene loads, so the document and the pictures outlive the scene that
  // created them.
  engine::Engine::Get().DontDestroyOnLoad(&gameObject());
}

void MyAPIController::Start() {
  // Awake's retired copy must not send a second request if Start still runs on it.
  if (!retired_) GetDataFromServer();
}

void MyAPIController::GetDataFromServer() {
  if (!requestsEnabled) return;
  StartSequence(RequestData(GET_DATA_URL));
}

// The address is taken by value because the sequence outlives the call that starts it. A body that
// parses gives form "parsed"; an empty body or a failed request gives the fallback document, which
// goes on to the picture downloads as well.
engine::Sequence MyAPIController::RequestData(std::string url) {
  engine::HttpOptions options;
  options.maxBodyBytes = kMaxDocumentBytes;
  std::shared_ptr<engine::HttpRequest> request = engine::Http::Get(url, options);
  Report({{"appdata", "request"}, {"address", url}});
  // The lambda holds its own shared reference, so the request stays alive for as long as it is
  // polled.
  auto done = engine::WaitUntil([request] { return request->Done(); });
  co_await done;

  const char* form = "parsed";
  switch (request->Outcome()) {
    case engine::HttpOutcome::Success:
      if (request->Text().empty()) {
        apiData = ApiDataModel::Fallback();
        form = "fallback";
      } else {
        try {
          // If parsing throws, the assignment never happens and apiData keeps the document it had,
          // which the queries can still read.
          apiData = ApiDataModel::CreateFromJSON(request->Text());
        } catch (const std::exception& e) {
          // The document stays blank for the rest of the run; no picture is fetched.
          engine::Log::Error(std::string("cannot read the app data: ") + e.what());
          Report({{"appdata", "document"}, {"form", "blank"}});
          co_return;
        }
      }
      break;
    case engine::HttpOutcome::ProtocolError:
      engine::Log::Error("HTTP Error: " + request->Error());
      apiData = ApiDataModel::Fallback();
      form = "fallback";
      break;
    default:
      engine::Log::Error(": Error: " + request->Error());
      apiData = ApiDataModel::Fallback();
      form = "fallback";
      break;
  }
  request.reset();
  Report({{"appdata", "document"},
          {"form", form},
          {"promotionEnabled", apiData->promotionEnabled},
          {"redirectCode", apiData->redirectCode}});
  StartImageDownloads();
}

void MyAPIController::StartImageDownloads() {
  if (apiData->promotionEnabled <= 0 || !apiData->promotionApps) return;
  for (const Slot& s : kSlots) {
    const std::unique_ptr<PromotionAppModel>& app = (*apiData->promotionApps).*s.app;
    // WouldFetch has already checked that the strings are there, which is why packageName and
    // imgUrl are dereferenced below without another test.
    const SlotFetch fetch = WouldFetch(app.get());
    if (fetch == SlotFetch::BadPackage) {
      // It could never be opened, so no dead button shows for it.
      engine::Log::Warn(std::string("promotion ") + s.kind + ": not a package name: \"" + *app->packageName + "\"");
      continue;
    }
    if (fetch != SlotFetch::Fetch) continue;
    // The try covers a single slot, so a download that cannot start does not keep the later ones
    // from starting. The sequence is not awaited, so the downloads overlap.
    try {
      StartSequence(LoadImageFromUrl(appdata::Trim(*app->imgUrl), s.kind));
    } catch (const std::exception& e) {
      this->*s.loaded = false;
      engine::Log::Warn(std::string("promotion ") + s.kind + ": cannot start the download: " + e.what());
    }
  }
}

// Fills one slot in three stages: download, decode, publish. The slot's texture is cleared first
// and set only at the very end, so an early exit leaves it null.
engine::Sequence MyAPIController::LoadImageFromUrl(std::string url, std::string adType) {
  const Slot* slot = SlotOf(adType);
  if (!slot) co_return;
  this->*slot->texture = nullptr;
  // Made at the slot's size; the picture brings its own. No block formats or mips in SDL2.
  std::shared_ptr<engine::Texture> texture = engine::Texture::Create(slot->width, slot->height);
  Report({{"appdata", "download"}, {"kind", adType}, {"address", url}, {"texture", {slot->width, slot->height}}});
  engine::HttpOptions options;
  options.maxBodyBytes = kMaxImageBytes;
  std::shared_ptr<engine::HttpRequest> download = engine::Http::Get(url, options);
  auto done = engine::WaitUntil([download] { return download->Done(); });
  co_await done;

  // A failed download leaves the slot not loaded, rather than showing a broken picture.
  auto fail = [&](const std::string& why) {
    engine::Log::Warn("promotion " + adType + ": " + why);
    Report({{"appdata", "failed"}, {"kind", adType}});
  };
  if (download->Outcome() != engine::HttpOutcome::Success) {
    fail(std::string("download failed (") + engine::HttpOutcomeName(download->Outcome()) + "): " + download->Error());
    co_return;
  }
  if (download->Bytes().empty()) {
    fail("download was empty");
    co_return;
  }
  // Decoded on a worker so a large picture never stalls a frame, and to fit twice the slot's
  // size whatever its header says, so a picture costs memory in proportion to its slot.
  int maxWidth = 0, maxHeight = 0;
  // The result can be ignored because the slot was already found above, so both limits get filled.
  DecodeBox(adType, maxWidth, maxHeight);
  // The body is handed over to the decoder here, so nothing below may read it from the download.
  std::shared_ptr<engine::PictureDecode> decode = engine::PictureDecode::Start(download->TakeText(), maxWidth, maxHeight);
  download.reset();
  auto decoded = engine::WaitUntil([decode] { return decode->Done(); });
  co_await decoded;
  engine::SurfacePtr picture = decode->Take();
  if (!picture) {
    fail("not a picture: " + decode->Error());
    co_return;
  }
  // A picture that decodes but is refused by the texture ends like one that cannot be decoded.
  try {
    texture->SetImage(std::move(picture));
  } catch (const std::exception& e) {
    fail(std::string("not a picture: ") + e.what());
    co_return;
  }
  // There is no wait between setting the flag and setting the texture, so code running between
  // this sequence's steps sees both or neither.
  this->*slot->loaded = true;
  this->*slot->texture = texture;
  // The header's size can differ from the texture's, as a picture larger than the decode box is
  // made smaller to fit.
  const engine::ImageHeader& own = decode->Info().header;
  Report({{"appdata", "image"},
          {"kind", adType},
          {"size", {texture->width(), texture->height()}},
          {"picture", {own.width, own.height}}});
}

// The order matters: each test makes the next dereference valid. The first failing test decides
// the answer, so an entry with a malformed package name and no picture address gives NoPicture and
// logs no warning.
MyAPIController::SlotFetch MyAPIController::WouldFetch(const PromotionAppModel* app) {
  if (!app) return SlotFetch::NoSlot;
  if (!Given(app->packageName)) return SlotFetch::NoPackage;
  if (!Given(app->imgUrl)) return SlotFetch::NoPicture;
  if (!IsValidPackageName(*app->packageName)) return SlotFetch::BadPackage;
  return SlotFetch::Fetch;
}

// With a scale of two, an icon of 192 by 192 gets a box of 384 by 384, and the 480 by 800
// interstitial gets 960 by 1600. An unknown kind returns false and leaves both outputs untouched.
bool MyAPIController::DecodeBox(const std::string& kind, int& maxWidth, int& maxHeight) {
  const Slot* slot = SlotOf(kind);
  if (!slot) return false;
  maxWidth = kDecodeScale * slot->width;
  maxHeight = kDecodeScale * slot->height;
  return true;
}

// Document queries.

bool MyAPIController::IsRedirect() {
  MyAPIController* c = instance();
  // Both conditions must hold, and the version test is strict: with redirectCode 1 and
  // currentVersionCode 11, version 10 is redirected while version 11 is not.
  return c && c->apiData->redirectCode > 0 && GameParams::VERSION_CODE < c->apiData->currentVersionCode;
}

OptString MyAPIController::UpgradeDescString() {
  MyAPIController* c = instance();
  // Without a controller the result is an empty string; with one it is the document's field, which
  // may be absent. Callers need to handle both.
  return c ? c->apiData->redirectDesc : OptString("");
}

OptString MyAPIController::UpgradeUrl() {
  MyAPIController* c = instance();
  return c ? c->apiData->redirectUrl : OptString("");
}

bool MyAPIController::IsPromotionEnabled() {
  MyAPIController* c = instance();
  return c && c->apiData->promotionEnabled > 0;
}

// Pictures and packages.

bool MyAPIController::IsPromotionInterstitialLoaded() { return instance() && instance()->isPromotionInterstitialLoaded; }
bool MyAPIController::IsPromotionIcon1Loaded() { return instance() && instance()->isPromotionIcon1Loaded; }
bool MyAPIController::IsPromotionIcon2Loaded() { return instance() && instance()->isPromotionIcon2Loaded; }
bool MyAPIController::IsPromotionIcon3Loaded() { return instance() && instance()->isPromotionIcon3Loaded; }

// Null until the slot's download has succeeded. The caller shares ownership, so a texture it holds
// stays valid even if the slot is cleared.
std::shared_ptr<engine::Texture> MyAPIController::PromotionInterstitialTexture() {
  return instance() ? instance()->promotionInterstitialTexture : nullptr;
}
std::shared_ptr<engine::Texture> MyAPIController::PromotionIcon1Texture() {
  return instance() ? instance()->promotionIcon1Texture : nullptr;
}
std::shared_ptr<engine::Texture> MyAPIController::PromotionIcon2Texture() {
  return instance() ? instance()->promotionIcon2Texture : nullptr;
}
std::shared_ptr<engine::Texture> MyAPIController::PromotionIcon3Texture() {
  return instance() ? instance()->promotionIcon3Texture : nullptr;
}

// The argument picks which entry to read, so the four getters below share these checks. No
// controller, no promotion list, no entry and no name all give an absent value. The name is
// returned as the document has it; its form is checked in WouldFetch.
OptString MyAPIController::PackageOf(std::unique_ptr<PromotionAppModel> PromotionAppsModel::*app) {
  MyAPIController* c = instance();
  if (!c || !c->apiData->promotionApps) return std::nullopt;
  const std::unique_ptr<PromotionAppModel>& slot = (*c->apiData->promotionApps).*app;
  return slot ? slot->packageName : std::nullopt;
}

OptString MyAPIController::PromotionInterstitialPackageName() { return PackageOf(&PromotionAppsModel::interstitial); }
OptString MyAPIController::PromotionIcon1PackageName() { return PackageOf(&PromotionAppsModel::icon1); }
OptString MyAPIController::PromotionIcon2PackageName() { return PackageOf(&PromotionAppsModel::icon2); }
OptString MyAPIController::PromotionIcon3PackageName() { return PackageOf(&PromotionAppsModel::icon3); }

// The promotion view.

void MyAPIController::ShowPromotionInterstitial() {
  MyAPIController* c = instance();
  // The view is shown at most once per controller, and a call that comes before the picture has
  // arrived does not use up that one showing.
  if (!c || c->promotionShowCount > 0 || !c->promotionInterstitialTexture) return;
  c->showPromotionInterstitial();
  AdmobUtils::destroyBanner();
  // Counted even when no view could be created, so a failed attempt is not repeated.
  ++c->promotionShowCount;
}

void MyAPIController::showPromotionInterstitial() {
  engine::GameObject* view = engine::Engine::Get().Instantiate(promotionTemplate, {0, 0, 0});
  // Stored before the null test, so a failed creation reads as not showing.
  loadedPromotionInterstitial = view;
  if (!view) return;
  if (auto* pic = view->GetComponent<PromotionInterstitialController>()) pic->SetTexture(promotionInterstitialTexture);
  Report({{"appdata", "view"}});
}

bool MyAPIController::IsPromotionInterstitialShowing() {
  MyAPIController* c = instance();
  return c && c->loadedPromotionInterstitial;
}

void MyAPIController::DestroyPromotionInterstitial() {
  MyAPIController* c = instance();
  if (!c || !c->loadedPromotionInterstitial) return;
  // Closing goes through the view's own close handler instead of destroying the object here, so
  // whatever that handler does also happens on this path.
  if (auto* pic = c->loadedPromotionInterstitial->GetComponent<PromotionInterstitialController>()) pic->OnCloseClick();
}

bool MyAPIController::IsPromotionInterstitialShown() {
  MyAPIController* c = instance();
  // Unlike the showing query, this stays true after the view has closed, because nothing here
  // lowers the count.
  return c && c->promotionShowCount > 0;
}
