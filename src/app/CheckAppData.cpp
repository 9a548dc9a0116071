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

// Polls until the requests are done; the client's own time limits bound the wait.
void Finish(const std::vector<std::shared_ptr<engine::HttpRequest>>& requests) {
  for (;;) {
    bool all = true;
    for (const auto& r : requests) all = all && (!r || r->Done());
    if (all) return;
    engine::Http::Poll();
  }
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

  engine::Http::Reset();
  engine::Http::SetHeadless(true);  // each poll waits, as in a headless run
  struct Cleanup {
    ~Cleanup() { engine::Http::Reset(); }
  } cleanup;

  std::string body;
  if (remote) {
    engine::HttpOptions options;
    options.maxBodyBytes = MyAPIController::kMaxDocumentBytes;
    std::shared_ptr<engine::HttpRequest> doc = engine::Http::Get(where, options);
    Finish({doc});
    switch (doc->Outcome()) {
      case engine::HttpOutcome::Success: break;
      case engine::HttpOutcome::ProtocolError:
        err << "document: HTTP Error: " << Shown(doc->Error()) << ": the game turns promotion off\n";
        return 1;
      default:
        err << "document: " << engine::HttpOutcomeName(doc->Outcome()) << ": " << Shown(doc->Error())
            << ": the game turns promotion off\n";
        return 1;
    }
    WarnCors(*doc, "document", err);
    body = doc->Text();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      err << "document: cannot read " << Shown(path) << "\n";
      return 1;
    }
    // The game's cap on a downloaded document, held as the file is read.
    std::vector<char> bytes(MyAPIController::kMaxDocumentBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
      err << "document: cannot read " << Shown(path) << "\n";
      return 1;
    }
    if (static_cast<std::size_t>(in.gcount()) > MyAPIController::kMaxDocumentBytes) {
      err << "document: larger than " << MyAPIController::kMaxDocumentBytes
          << " bytes: the game refuses it and turns promotion off\n";
      return 1;
    }
    body.assign(bytes.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (body.empty()) {
    err << "document: empty: the game turns promotion off\n";
    return 1;
  }
  std::unique_ptr<ApiDataModel> doc;
  try {
    doc = ApiDataModel::CreateFromJSON(body);
  } catch (const std::exception& e) {
    err << "document: " << Shown(e.what()) << ": the game shows no promotion\n";
    return 1;
  }
  if (doc->promotionEnabled <= 0) {
    err << "document: promotionEnabled is " << doc->promotionEnabled << ": promotion is off\n";
    return 1;
  }
  if (!doc->promotionApps) {
    err << "document: no promotionApps: nothing is promoted\n";
    return 1;
  }

  // Every picture downloads side by side, as in the game.
  std::vector<std::shared_ptr<engine::HttpRequest>> downloads(std::size(kSlots));
  std::vector<std::string> addresses(std::size(kSlots));
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    const PromotionAppModel* app = ((*doc->promotionApps).*kSlots[i].app).get();
    if (MyAPIController::WouldFetch(app) != MyAPIController::SlotFetch::Fetch) continue;
    addresses[i] = appdata::Trim(*app->imgUrl);
    engine::HttpOptions options;
    options.maxBodyBytes = MyAPIController::kMaxImageBytes;
    downloads[i] = engine::Http::Get(addresses[i], options);
  }
  Finish(downloads);

  bool allShown = true;
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    const char* kind = kSlots[i].kind;
    const PromotionAppModel* app = ((*doc->promotionApps).*kSlots[i].app).get();
    std::string package = app && app->packageName ? Shown(*app->packageName) : "-";
    std::string bytes = "-", picture = "-", shown = "-", verdict;
    switch (MyAPIController::WouldFetch(app)) {
      case MyAPIController::SlotFetch::NoSlot: verdict = "no slot"; break;
      case MyAPIController::SlotFetch::NoPackage: verdict = "no packageName: not shown"; break;
      case MyAPIController::SlotFetch::NoPicture: verdict = "no imgUrl: not shown"; break;
      case MyAPIController::SlotFetch::BadPackage: verdict = "not a package name"; break;
      case MyAPIController::SlotFetch::Fetch: break;
    }
    if (const auto& r = downloads[i]) {
      if (StartsWith(where, "https://") && StartsWith(addresses[i], "http://"))
        err << "warning: " << kind << ": an http picture for an https document: a browser will not load it\n";
      if (r->Outcome() != engine::HttpOutcome::Success) {
        verdict = std::string("download failed (") + engine::HttpOutcomeName(r->Outcome()) + "): " + Shown(r->Error());
      } else if (r->Bytes().empty()) {
        bytes = "0";
        verdict = "download was empty";
      } else {
        WarnCors(*r, kind, err);
        bytes = std::to_string(r->Bytes().size());
        if (auto header = engine::ReadImageHeader(r->Bytes())) picture = Size(header->width, header->height);
        int maxWidth = 0, maxHeight = 0;
        MyAPIController::DecodeBox(kind, maxWidth, maxHeight);
        try {
          engine::SurfacePtr surface = engine::DecodeImage(r->Bytes(), maxWidth, maxHeight);
          shown = Size(surface->w, surface->h);
          verdict = "ok";
        } catch (const std::exception& e) {
          verdict = std::string("not a picture: ") + Shown(e.what());
        }
      }
    }
    const bool counts = app && app->packageName && !app->packageName->empty();
    if (counts && verdict != "ok") allShown = false;
    out << kind << '\t' << package << '\t' << bytes << '\t' << picture << '\t' << shown << '\t' << verdict << '\n';
  }
  return allShown ? 0 : 1;
}

}  // namespace app
