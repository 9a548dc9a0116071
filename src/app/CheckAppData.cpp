#include "app/CheckAppData.h"

#include <SDL.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Http.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Url.h"
#include "game/ApiDataModel.h"
#include "game/MyAPIController.h"

namespace app {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Outside text goes to the terminal the way it goes into the log: one line, no control bytes.
std::string Shown(const std::string& text) { return engine::Printable(text); }

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

struct SlotRef {
  const char* kind;
  std::unique_ptr<PromotionAppModel> PromotionAppsModel::*app;
};
constexpr SlotRef kSlots[] = {{"interstitial", &PromotionAppsModel::interstitial},
                              {"icon1", &PromotionAppsModel::icon1},
                              {"icon2", &PromotionAppsModel::icon2},
                              {"icon3", &PromotionAppsModel::icon3}};

// A browser fetches the document and the pictures across origins: without this header it
// refuses the answer, though the desktop takes it.
void WarnCors(const engine::HttpRequest& r, const std::string& what, std::ostream& err) {
  if (r.Outcome() == engine::HttpOutcome::Success && r.AllowOrigin().empty())
    err << "warning: " << what << ": no Access-Control-Allow-Origin header: a browser will not take it\n";
}

// The web game's page is served over https, and such a page fetches nothing over plain http
// (mixed content), whatever the document's own scheme.
void WarnMixed(const std::string& address, const std::string& what, std::ostream& err) {
  if (engine::Url::Scheme(address) == "http")
    err << "warning: " << what << ": plain http: a page served over https, as the web game is, will not fetch it\n";
}

// Polls until the requests are done; the client's own time limits bound the wait.
void Finish(const std::vector<std::shared_ptr<engine::HttpRequest>>& requests) {
  for (;;) {
    bool all = true;
    for (const auto& r : requests) all = all && (!r || r->Done());
    if (all) return;
    engine::Http::Poll();
  }
}

// The remote document's bytes; none once the reason is written.
std::optional<std::string> FetchDocument(const std::string& where, std::ostream& err) {
  engine::HttpOptions options;
  options.maxBodyBytes = MyAPIController::kMaxDocumentBytes;
  std::shared_ptr<engine::HttpRequest> doc = engine::Http::Get(where, options);
  Finish({doc});
  switch (doc->Outcome()) {
    case engine::HttpOutcome::Success: break;
    case engine::HttpOutcome::ProtocolError:
      err << "document: HTTP Error: " << Shown(doc->Error()) << ": the game turns promotion off\n";
      return std::nullopt;
    default:
      err << "document: " << engine::HttpOutcomeName(doc->Outcome()) << ": " << Shown(doc->Error())
          << ": the game turns promotion off\n";
      return std::nullopt;
  }
  WarnCors(*doc, "document", err);
  return doc->Text();
}

// A document file's bytes; none once the reason is written.
std::optional<std::string> ReadDocumentFile(const std::string& path, std::ostream& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "document: cannot read " << Shown(path) << "\n";
    return std::nullopt;
  }
  // The game's cap on a downloaded document, held as the file is read.
  std::vector<char> bytes(MyAPIController::kMaxDocumentBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) {
    err << "document: cannot read " << Shown(path) << "\n";
    return std::nullopt;
  }
  if (static_cast<std::size_t>(in.gcount()) > MyAPIController::kMaxDocumentBytes) {
    err << "document: larger than " << MyAPIController::kMaxDocumentBytes
        << " bytes: the game refuses it and turns promotion off\n";
    return std::nullopt;
  }
  return std::string(bytes.data(), static_cast<std::size_t>(in.gcount()));
}

// The document with promotion on and its apps; null once the reason is written.
std::unique_ptr<ApiDataModel> ParseDocument(const std::string& body, std::ostream& err) {
  if (body.empty()) {
    err << "document: empty: the game turns promotion off\n";
    return nullptr;
  }
  std::unique_ptr<ApiDataModel> doc;
  try {
    doc = ApiDataModel::CreateFromJSON(body);
  } catch (const std::exception& e) {
    err << "document: " << Shown(e.what()) << ": the game shows no promotion\n";
    return nullptr;
  }
  if (doc->promotionEnabled <= 0) {
    err << "document: promotionEnabled is " << doc->promotionEnabled << ": promotion is off\n";
    return nullptr;
  }
  if (!doc->promotionApps) {
    err << "document: no promotionApps: nothing is promoted\n";
    return nullptr;
  }
  return doc;
}

struct Download {
  std::string address;
  std::shared_ptr<engine::HttpRequest> request;  // none for a slot the game would not fetch
};

// Every picture downloads side by side, as in the game.
std::vector<Download> DownloadPictures(const PromotionAppsModel& apps) {
  std::vector<Download> downloads(std::size(kSlots));
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    const PromotionAppModel* app = (apps.*kSlots[i].app).get();
    if (MyAPIController::WouldFetch(app) != MyAPIController::SlotFetch::Fetch) continue;
    downloads[i].address = appdata::Trim(*app->imgUrl);
    engine::HttpOptions options;
    options.maxBodyBytes = MyAPIController::kMaxImageBytes;
    downloads[i].request = engine::Http::Get(downloads[i].address, options);
  }
  std::vector<std::shared_ptr<engine::HttpRequest>> requests;
  for (const Download& d : downloads) requests.push_back(d.request);
  Finish(requests);
  return downloads;
}

// The columns a downloaded picture fills.
struct PictureFacts {
  std::string bytes = "-", picture = "-", shown = "-", verdict;
};

void CheckPicture(const char* kind, const engine::HttpRequest& r, PictureFacts& f, std::ostream& err) {
  if (r.Outcome() != engine::HttpOutcome::Success) {
    f.verdict = std::string("download failed (") + engine::HttpOutcomeName(r.Outcome()) + "): " + Shown(r.Error());
    return;
  }
  if (r.Bytes().empty()) {
    f.bytes = "0";
    f.verdict = "download was empty";
    return;
  }
  WarnCors(r, kind, err);
  f.bytes = std::to_string(r.Bytes().size());
  int maxWidth = 0, maxHeight = 0;
  MyAPIController::DecodeBox(kind, maxWidth, maxHeight);
  engine::DecodeInfo info;  // its header is read before any refusal that follows it
  try {
    engine::SurfacePtr surface = engine::DecodeImage(r.Bytes(), maxWidth, maxHeight, &info);
    f.shown = Size(surface->w, surface->h);
    f.verdict = "ok";
  } catch (const std::exception& e) {
    f.verdict = std::string("not a picture: ") + Shown(e.what());
  }
  if (info.header.width > 0) f.picture = Size(info.header.width, info.header.height);
}

// Writes one slot's line; false when a slot with a package would not show.
bool ReportSlot(size_t i, const PromotionAppsModel& apps, const Download& d,
                std::ostream& out, std::ostream& err) {
  const char* kind = kSlots[i].kind;
  const PromotionAppModel* app = (apps.*kSlots[i].app).get();
  std::string package = app && app->packageName ? Shown(*app->packageName) : "-";
  PictureFacts f;
  switch (MyAPIController::WouldFetch(app)) {
    case MyAPIController::SlotFetch::NoSlot: f.verdict = "no slot"; break;
    case MyAPIController::SlotFetch::NoPackage: f.verdict = "no packageName: not shown"; break;
    case MyAPIController::SlotFetch::NoPicture: f.verdict = "no imgUrl: not shown"; break;
    case MyAPIController::SlotFetch::BadPackage: f.verdict = "not a package name"; break;
    case MyAPIController::SlotFetch::Fetch: break;
  }
  if (d.request) {
    WarnMixed(d.address, kind, err);
    CheckPicture(kind, *d.request, f, err);
  }
  out << kind << '\t' << package << '\t' << f.bytes << '\t' << f.picture << '\t' << f.shown << '\t' << f.verdict
      << '\n';
  const bool counts = app && app->packageName && !app->packageName->empty();
  return !counts || f.verdict == "ok";
}

}  // namespace

int CheckAppData(const std::string& where, std::ostream& out, std::ostream& err) {
  const bool remote = StartsWith(where, "http://") || StartsWith(where, "https://");
  std::string path = where;
  if (StartsWith(where, "file://")) {
    path = where.substr(7);
  } else if (!remote && where.find("://") != std::string::npos) {
    err << "laneblaze: --check-app-data: an http or https address or a file, not '" << Shown(where) << "'\n";
    return 2;
  }
  std::string why;
  if (remote && !engine::Http::IsFetchable(where, &why)) {
    err << "laneblaze: --check-app-data: " << why << ": '" << Shown(where) << "'\n";
    return 2;
  }

  if (remote) WarnMixed(where, "document", err);

  engine::Http::Reset();
  engine::Http::SetHeadless(true);  // each poll waits, as in a headless run
  struct Cleanup {
    ~Cleanup() { engine::Http::Reset(); }
  } cleanup;

  std::optional<std::string> body = remote ? FetchDocument(where, err) : ReadDocumentFile(path, err);
  if (!body) return 1;
  std::unique_ptr<ApiDataModel> doc = ParseDocument(*body, err);
  if (!doc) return 1;
  const PromotionAppsModel& apps = *doc->promotionApps;
  std::vector<Download> downloads = DownloadPictures(apps);
  bool allShown = true;
  for (std::size_t i = 0; i < std::size(kSlots); ++i)
    allShown &= ReportSlot(i, apps, downloads[i], out, err);
  return allShown ? 0 : 1;
}

}  // namespace app
