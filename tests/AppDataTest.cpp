// The app-data client: reading the document, fetching it and its pictures from a real server on
// 127.0.0.1 (tests/http_server.py), what the queries answer before, after and without a
// controller, and the slots that are never fetched or fail.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Headless.h"
#include "TestServer.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/PictureDecode.h"
#include "engine/Time.h"
#include "game/ApiDataModel.h"
#include "game/GameParams.h"
#include "game/HomeController.h"
#include "game/GameController.h"
#include "game/MyAPIController.h"
#include "game/PromotionIcons.h"
#include "game/StorePage.h"

namespace {

using engine::LogLevel;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Frames hands this step to Engine::Step. The tests below count frames rather than seconds, so its
// size matters less than its being the same on every run.
constexpr double kDt = 1.0 / 60.0;

// --- the document's reading rules -----------------------------------------------------------

TEST(AppDataDocument, ReadsEachFieldByItsRule) {
  // The expected side lists plain values because these fields are never none after a successful
  // read: a missing or unusable number is 0 and a missing or unusable text is "". Only
  // promotionApps can be absent, so apps records whether that pointer is set.
  struct Case {
    const char* name;
    std::string body;
    int32_t redirectCode, currentVersionCode, promotionEnabled;
    std::string redirectUrl, redirectDesc;
    bool apps;
  };
  // The range row sits on both edges of int32_t: 2147483648 is one above INT_MAX and -2147483649
  // one below INT_MIN, so both read 0, while 2147483647 is kept. Zero therefore means missing,
  // malformed or out of range alike, and a caller cannot tell these apart.
  const std::vector<Case> cases = {
      {"empty object", "{}", 0, 0, 0, "", "", false},
      {"all keys", R"({"redirectCode": 2, "currentVersionCode": 30, "redirectUrl": " https://x.example/up ",
                       "redirectDesc": "\tPlease update\n", "promotionEnabled": 1, "promotionApps": {}})",
       2, 30, 1, "https://x.example/up", "Please update", true},
      {"integers as strings, with sign and spaces", R"({"redirectCode": " +3 ", "promotionEnabled": "1",
                                                        "currentVersionCode": "-4"})",
       3, -4, 1, "", "", false},
      {"a fraction or exponent reads 0", R"({"redirectCode": 1.0, "promotionEnabled": 1e0, "currentVersionCode": 2.5})",
       0, 0, 0, "", "", false},
      {"no whole number reads 0", R"({"redirectCode": "1a", "promotionEnabled": "", "currentVersionCode": "1.0"})", 0,
       0, 0, "", "", false},
      {"outside 32 bits reads 0", R"({"redirectCode": 2147483648, "promotionEnabled": "-2147483649",
                                      "currentVersionCode": 2147483647})",
       0, INT_MAX, 0, "", "", false},
      {"wrong kinds", R"({"redirectCode": [1], "promotionEnabled": true, "currentVersionCode": null,
                          "redirectUrl": {"a": 1}, "redirectDesc": [1, 2]})",
       0, 0, 0, "", "", false},
      {"a number as a string field", R"({"redirectUrl": 12, "redirectDesc": true})", 0, 0, 0, "12", "true", false},
      {"keys match case and all", R"({"RedirectCode": 5, "promotionenabled": 1, "redirectCode ": 4})", 0, 0, 0, "",
       "", false},
      {"promotionApps not an object", R"({"promotionApps": "no"})", 0, 0, 0, "", "", true},
  };
  // No row may throw: inside a proper object a bad value costs its own field and leaves the others
  // readable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ApiDataModel::CreateFromJSON(c.body);
    EXPECT_EQ(d->redirectCode, c.redirectCode);
    EXPECT_EQ(d->currentVersionCode, c.currentVersionCode);
    EXPECT_EQ(d->promotionEnabled, c.promotionEnabled);
    EXPECT_EQ(d->redirectUrl, c.redirectUrl);
    EXPECT_EQ(d->redirectDesc, c.redirectDesc);
    // Presence is what counts here, not content. The string "no" under promotionApps still yields
    // a model, just as an empty object does.
    EXPECT_EQ(d->promotionApps != nullptr, c.apps);
  }
}

// Slot texts are optionals, unlike the top-level ones: a missing key stays none and a key holding
// "" stays "". Code that decides whether to fetch has to handle both.
TEST(AppDataDocument, SlotsAndTheirFieldsAreNoneWhenMissingAndTrimmedWhenGiven) {
  auto d = ApiDataModel::CreateFromJSON(R"({"promotionApps": {
      "interstitial": {"packageName": " com.a.b ", "imgUrl": "  http://h/i.png\t", "appName": "A", "adType": "x"},
      "icon1": {"packageName": ""},
      "icon2": "not an object",
      "Icon3": {"packageName": "com.c.d"}}})");
  ASSERT_TRUE(d->promotionApps);
  const PromotionAppsModel& apps = *d->promotionApps;
  ASSERT_TRUE(apps.interstitial);
  EXPECT_EQ(apps.interstitial->packageName, "com.a.b");
  EXPECT_EQ(apps.interstitial->imgUrl, "http://h/i.png");
  EXPECT_EQ(apps.interstitial->appName, "A");
  EXPECT_EQ(apps.interstitial->adType, "x");
  ASSERT_TRUE(apps.icon1);
  EXPECT_EQ(apps.icon1->packageName, "");  // empty, not none
  EXPECT_EQ(apps.icon1->imgUrl, std::nullopt);
  ASSERT_TRUE(apps.icon2);  // a slot that is no object has every field none
  EXPECT_EQ(apps.icon2->packageName, std::nullopt);
  EXPECT_EQ(apps.icon2->imgUrl, std::nullopt);
  EXPECT_FALSE(apps.icon3);  // keys match case

  // An array in place of the slots' object behaves like an object with no slots: the model exists
  // and its four slots are empty.
  auto notObject = ApiDataModel::CreateFromJSON(R"({"promotionApps": [1]})");
  ASSERT_TRUE(notObject->promotionApps);
  EXPECT_FALSE(notObject->promotionApps->interstitial || notObject->promotionApps->icon1 ||
               notObject->promotionApps->icon2 || notObject->promotionApps->icon3);
}

// n arrays, one in the other.
std::string Nested(int n) { return std::string(n, '[') + std::string(n, ']'); }

// This is the other half of the reading rules. Wrong values inside an object fall back quietly,
// but a text whose top level is not one complete, valid UTF-8 object within the depth limit throws
// ApiDataError.
TEST(AppDataDocument, TextThatIsNoObjectIsAnError) {
  // The outer object counts as a level, so Nested(64) inside it makes 65 and is refused, while
  // Nested(63) below makes 64 and passes. The row with 100000 brackets must end in the same
  // exception and not in an exhausted stack.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"array", "[]"},
      {"number", "5"},
      {"string", "\"{}\""},
      {"cut short", R"({"redirectCode": )"},
      {"bad UTF-8", "{\"redirectUrl\": \"\xff\xfe\"}"},
      {"65 levels", "{\"a\":" + Nested(64) + "}"},
      {"far too deep", "{\"a\":" + std::string(100000, '[')},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ApiDataModel::CreateFromJSON(body), ApiDataError);
  }
  // 64 levels are fine, brackets inside strings do not count.
  EXPECT_NO_THROW(ApiDataModel::CreateFromJSON("{\"a\":" + Nested(63) + "}"));
  // After 200 brackets the text has an escaped quote and one more bracket. The escaped quote does
  // not end the string, so the depth stays at 1 to the end.
  EXPECT_NO_THROW(ApiDataModel::CreateFromJSON("{\"a\":\"" + std::string(200, '[') + "\\\"[\"}"));
}

// A valid name has at least two segments joined by single dots; each starts with an ASCII letter
// and goes on with letters, digits or underscores. The length limit is 255: "a." plus 253 letters
// is exactly that, and one letter more fails.
TEST(PackageNames, OnlyDottedNamesOfLetterLedSegments) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"com.velmora.skyhopper", true},
      {"a.b", true},
      {"Com.Example_2.App_3", true},
      {"", false},
      {"single", false},
      {"com..app", false},
      {".com.app", false},
      {"com.app.", false},
      {"com.2app", false},
      {"com._app", false},
      {"com.app-x", false},
      {"com.app&id=evil", false},
      {"com.app/../x", false},
      {"com.ap p", false},
      {"com.\xc3\xa9t\xc3\xa9", false},
      {"a." + std::string(253, 'b'), true},  // 255 characters
      {"a." + std::string(254, 'b'), false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(IsValidPackageName(id), ok) << id;
}

// Sorts what the code under test logs into three lists by level, so a test can check both the text
// and the absence of lines. The lists grow for the whole test; a test that loops over cases must
// clear them itself if it counts per case.
class LogLines : public ::testing::Test {
 protected:
  // The listener still receives lines while the log is quiet, and the expectations on the three
  // lists rely on that.
  void SetUp() override {
    // The lambda holds this fixture's address, so the id is kept for TearDown to remove it before
    // the fixture is destroyed. Levels other than Error and Warn land in infos.
    id_ = engine::Log::AddListener([this](LogLevel l, const std::string& t) {
      (l == LogLevel::Error ? errors : l == LogLevel::Warn ? warnings : infos).push_back(t);
    });
    engine::Log::SetQuiet(true);
  }
  void TearDown() override {
    engine::Log::RemoveListener(id_);
    engine::Log::SetQuiet(false);
  }
  Strings infos, warnings, errors;

 private:
  int id_ = 0;
};

using ServerData = LogLines;

TEST_F(ServerData, IsParsedAndLoggedInBothScenesAlike) {
  // Both scenes have a function of their own with the same signature, so one body runs over the
  // two pointers and any difference between them fails. The lists are cleared per pass because the
  // checks compare whole lists.
  for (auto process : {&HomeController::ProcessDataFromServer, &GameController::ProcessDataFromServer}) {
    infos.clear();
    warnings.clear();
    EXPECT_EQ(process(std::nullopt), std::nullopt);
    EXPECT_EQ(process(""), std::nullopt);
    EXPECT_TRUE(infos.empty() && warnings.empty());  // nothing logged for nothing

    // A readable body logs two info lines: the text as received, then the parsed tree written out
    // again, which is why the second has no spaces.
    auto tree = process(R"({"a": [1, "x"]})");
    ASSERT_TRUE(tree);
    EXPECT_EQ((*tree)["a"][1], "x");
    EXPECT_EQ(infos, (Strings{R"({"a": [1, "x"]})", R"({"a":[1,"x"]})"}));

    // Two failing bodies, 70 arrays opened and never closed and plain words, each return none and
    // add one warning; nothing is thrown to the caller.
    EXPECT_EQ(process("{\"a\":" + std::string(70, '[')), std::nullopt);
    EXPECT_EQ(process("not json"), std::nullopt);
    EXPECT_EQ(warnings.size(), 2u);
  }
}

// --- the client against the server ----------------------------------------------------------

using testing_support::WriteFile;

void WritePng(const std::string& path, int w, int h) { testing_support::WritePng(path, w, h, 0x3399ff); }

// Joins the recorded log lines with a server shared by the whole suite and an engine made anew for
// each run. Tests call Restart between cases to get a state with no controller, then Client or
// Fetched to start one, and Frames to move it on.
class AppData : public LogLines {
 protected:
  // The server starts before the pictures are written, and Serve adds documents while it runs, so
  // its folder may change at any time. The 45 bytes kept of cut.png are 8 of signature, 25 of
  // header chunk and 12 of the next chunk, whose stated length then runs past the end of the file.
  static void SetUpTestSuite() {
    dir = new std::string(testing_support::TempDir("appdata-files"));
    server = new testing_support::TestServer(*dir);
    WritePng(*dir + "/inter.png", 480, 800);
    WritePng(*dir + "/tall.png", 600, 1000);
    for (int i = 1; i <= 3; ++i) WritePng(*dir + "/icon" + std::to_string(i) + ".png", 192, 192);
    // One pixel over the 4096 limit in width and a single row high, so the refusal has to come
    // from the dimension and not from the amount of data.
    WritePng(*dir + "/wide.png", 4097, 1);
    WriteFile(*dir + "/junk.png", "this is not a picture at all");
    // Half-written files on a server: a PNG cut inside the chunk after its header (a decoder
    // that trusts the chunk's length never returns), and a JPEG cut inside its pixel data.
    WriteFile(*dir + "/cut.png", Bytes(testing_support::TempDir("appdata-src") + "/src.png", false).substr(0, 45));
    // Half the file keeps the JPEG's headers readable, so the size is known and the failure comes
    // only while the pixels are decoded.
    WriteFile(*dir + "/cut.jpg", [] {
      std::string jpg = Bytes(testing_support::TempDir("appdata-src") + "/src.jpg", true);
      return jpg.substr(0, jpg.size() / 2);
    }());
  }
  // A 192x192 picture with detail in it (so it has chunks and scans worth cutting), as bytes.
  static std::string Bytes(const std::string& path, bool jpeg) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 192, 192, 32, SDL_PIXELFORMAT_RGBA32);
    // The pitch is in bytes and a pixel has four, so y * pitch / 4 is the index of a row's first
    // pixel even if rows are padded. Red and green are x and y, at most 191, and the mask keeps
    // blue within a byte.
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 192; ++x)
        static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, x, y, (x * y) & 255, 255);
    if (jpeg) IMG_SaveJPG(s, path.c_str(), 90);
    else IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    // Binary mode matters: text mode may translate line endings on some platforms, and the cut
    // points count raw bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Http is reset before the server goes, so no request is left talking to a server that is being
  // deleted.
  static void TearDownTestSuite() {
    engine::Http::Reset();
    delete server;
    server = nullptr;
    delete dir;
  }
  // The base SetUp runs before Restart so that lines logged while the engine is built are already
  // caught. Without a server the ASSERT ends SetUp here and the test body does not run.
  void SetUp() override {
    ASSERT_TRUE(server && server->ok()) << "no test server";
    LogLines::SetUp();
    Restart();
    // This is a static that one test switches off and TearDown does not restore, so it has to be
    // set here for every test.
    MyAPIController::requestsEnabled = true;
    // Only events with an "appdata" key are kept, each with the frame it was sent in. Tests on
    // timing compare these frame numbers with one another.
    engine::Events::SetListener([this](const json& e) {
      if (e.contains("appdata")) events.push_back({engine::Time::frameCount(), e});
    });
  }
  // The engine goes first, while the things its objects may use are still in place. The listener
  // captures this fixture and must be gone before the fixture is. The address is static too and
  // would otherwise leak into the next test.
  void TearDown() override {
    eng.reset();
    engine::Events::SetListener(nullptr);
    engine::Http::Reset();
    engine::PictureDecode::SetWaits(false);
    MyAPIController::GET_DATA_URL = MyAPIController::DefaultDataUrl();
    LogLines::TearDown();
  }

  // A document served under a name of its own, so the server's count is the test's alone.
  std::string Serve(const std::string& body) {
    // The counter is static and never reset, so a name is not used twice in the suite and the
    // server's count for one document cannot include another test's requests.
    std::string name = "doc" + std::to_string(++docs) + ".json";
    WriteFile(*dir + "/" + name, body);
    return server->At("/files/" + name);
  }
  static std::string File(const std::string& name) { return server->At("/files/" + name); }

  // A fresh engine: a new run of the app, with no controller yet.
  void Restart() {
    // The old engine is destroyed explicitly first. The assignment at the end would otherwise
    // build the new engine while the old one and its controller were still alive.
    eng.reset();
    engine::Http::Reset();
    engine::Http::SetHeadless(true);
    engine::PictureDecode::SetWaits(true);
    engine::Time::Reset();
    // Frame numbers start over with Time::Reset, so events of the previous run would not be
    // comparable. The log lists are left as they are.
    events.clear();
    eng = std::make_unique<engine::Engine>();
  }
  // The address is static and is set before the component is added, so the new controller can only
  // see this one. The returned reference belongs to the engine and dangles after the next Restart.
  MyAPIController& Client(const std::string& url) {
    MyAPIController::GET_DATA_URL = url;
    return eng->Create("myAPIController")->AddComponent<MyAPIController>();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) eng->Step(kDt, false);
  }
  // Request, response, pictures, their decode: four frames see it all in a headless run.
  MyAPIController& Fetched(const std::string& url) {
    MyAPIController& c = Client(url);
    Frames(4);
    return c;
  }
  // Keeps the order of arrival but drops the frame numbers; tests that need the frame walk the
  // events member directly.
  std::vector<json> Events(const std::string& what) const {
    std::vector<json> out;
    for (auto& [f, e] : events)
      if (e["appdata"] == what) out.push_back(e);
    return out;
  }

  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object. They live
  // through all tests of the suite.
  static inline std::string* dir = nullptr;
  static inline testing_support::TestServer* server = nullptr;
  static inline int docs = 0;
  // SetUp replaces this engine through Restart before a test body runs.
  std::unique_ptr<engine::Engine> eng = std::make_unique<engine::Engine>();
  // Frame number at the time of sending, then the event.
  std::vector<std::pair<int64_t, json>> events;
};

// The fallback shows in the strings: they are present and empty. While a controller is waiting for
// its answer, or has a document it could not read, the same queries return none instead, so the
// two states must not be mixed up in a test.
void ExpectFallbackAnswers() {
  EXPECT_FALSE(MyAPIController::IsRedirect());
  EXPECT_FALSE(MyAPIController::IsPromotionEnabled());
  EXPECT_EQ(MyAPIController::UpgradeUrl(), "");
  EXPECT_EQ(MyAPIController::UpgradeDescString(), "");
}

// A document request that fails gives exactly one error line and then settles on the fallback.
// Contrast this with a failed picture, which is only a warning, and with an unreadable document,
// which leaves the strings none.
TEST_F(AppData, AFailedRequestLogsOneErrorAndLeavesTheFallback) {
  struct Case {
    const char* name;
    std::string url;
    std::string prefix;
  };
  const int refused = testing_support::RefusedPort();
  const std::vector<Case> cases = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(refused) + "/laneblaze/appdata", ": Error: "},
      {"404", server->At("/status/404"), "HTTP Error: "},
      {"500", server->At("/status/500"), "HTTP Error: "},
      {"over 1 MiB", server->At("/big?id=doc&len=1"), ": Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case since the next check counts lines, and Restart does not touch the log
    // lists.
    errors.clear();
    Restart();
    Client(c.url);
    Frames(4);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(errors[0].rfind(c.prefix, 0), 0u) << errors[0];
    ExpectFallbackAnswers();
    // The fallback holds -1, whereas a document without these keys gives 0. Both read as off
    // through the queries; only the raw fields tell them apart.
    EXPECT_EQ(MyAPIController::instance()->apiData->redirectCode, -1);
    EXPECT_EQ(MyAPIController::instance()->apiData->promotionEnabled, -1);
  }
  // The list still holds the last case's line, so the oversized body must remain the last row. The
  // limit is 1024 * 1024 = 1048576 bytes.
  EXPECT_EQ(errors[0], ": Error: Body larger than 1048576 bytes");
}

// An empty body counts as neither a failure nor an unreadable document: same answers as after a
// failed request, but without a log line.
TEST_F(AppData, AnEmptyBodyIsTheFallbackSilently) {
  Fetched(server->At("/empty"));
  ExpectFallbackAnswers();
  EXPECT_TRUE(errors.empty() && warnings.empty() && infos.empty());
}

TEST_F(AppData, DocumentsAnswerTheQueries) {
  // Taken from the game's own constant so the rows stay right when the version changes. If it were
  // 30, a document naming 31 would redirect and one naming 30 would not; the comparison is strict.
  const int v = GameParams::VERSION_CODE;
  struct Case {
    const char* name;
    std::string body;
    bool redirect, promotion;
  };
  // Redirecting needs both a redirect code and a newer version, so one row has 999999 with code 0.
  // The last two rows carry the reading rules through to the query: the string "1" counts as 1 and
  // the number 1.0 as 0.
  const std::vector<Case> cases = {
      {"{}", "{}", false, false},
      {"redirect to a newer version", R"({"redirectCode": 1, "currentVersionCode": )" + std::to_string(v + 1) + "}",
       true, false},
      {"redirect to this version", R"({"redirectCode": 1, "currentVersionCode": )" + std::to_string(v) + "}", false,
       false},
      {"no redirect code", R"({"redirectCode": 0, "currentVersionCode": 999999})", false, false},
      {"promotion as the string 1", R"({"promotionEnabled": "1"})", false, true},
      {"promotion as 1.0", R"({"promotionEnabled": 1.0})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Client(Serve(c.body));
    Frames(3);
    EXPECT_EQ(MyAPIController::IsRedirect(), c.redirect);
    EXPECT_EQ(MyAPIController::IsPromotionEnabled(), c.promotion);
    // The documents give no texts, and once a document has been read a missing text is "" and not
    // none.
    EXPECT_EQ(MyAPIController::UpgradeUrl(), "");
    EXPECT_EQ(MyAPIController::UpgradeDescString(), "");
  }
  // Nothing clears the list between the cases, so this covers them all.
  EXPECT_TRUE(errors.empty());
}

TEST_F(AppData, QueriesBeforeTheResponseAndWithoutAController) {
  ExpectFallbackAnswers();  // no controller: off and the empty string
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShowing());
  EXPECT_FALSE(MyAPIController::IsPromotionInterstitialShown());
  EXPECT_EQ(MyAPIController::PromotionIcon1PackageName(), std::nullopt);
  EXPECT_EQ(MyAPIController::PromotionInterstitialTexture(), nullptr);
  // With no controller to act on, both calls have to return without effect; a crash would end the
  // test here.
  MyAPIController::ShowPromotionInterstitial();
  MyAPIController::DestroyPromotionInterstitial();

  Client(Serve(R"({"redirectCode": 1, "currentVersionCode": 999999, "redirectUrl": "u", "redirectDesc": "d",
                   "promotionEnabled": 1})"));
  Frames(1);  // the request is out; its answer comes with the next frame
  EXPECT_FALSE(MyAPIController::IsRedirect());
  EXPECT_FALSE(MyAPIController::IsPromotionEnabled());
  EXPECT_EQ(MyAPIController::UpgradeUrl(), std::nullopt);  // none, not the empty string
  EXPECT_EQ(MyAPIController::UpgradeDescString(), std::nullopt);
  // The second frame brings the answer, and the queries switch from waiting to the document's
  // values together.
  Frames(1);
  EXPECT_TRUE(MyAPIController::IsRedirect());
  EXPECT_TRUE(MyAPIController::IsPromotionEnabled());
  EXPECT_EQ(MyAPIController::UpgradeUrl(), "u");
  EXPECT_EQ(MyAPIController::UpgradeDescString(), "d");
}

TEST_F(AppData, ADocumentThatCannotBeReadStaysBlankAndFetchesNothing) {
  const std::string icon = File("icon1.png");
  // The second body would be a fine document but for one byte that is not UTF-8. The readable
  // promotionEnabled and icon1 before it must have no effect: a document is taken whole or not at
  // all.
  for (const std::string& body :
       {std::string("[1]"), "{\"promotionEnabled\": 1, \"promotionApps\": {\"icon1\": {\"packageName\": \"a.b\", "
                            "\"imgUrl\": \"" + icon + "\"}}, \"x\": \"\xff\"}"}) {
    Restart();
    errors.clear();
    events.clear();
    Client(Serve(body));
    Frames(4);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(engine::ValidUtf8(errors[0]), errors[0]);  // the server's bytes never reach the log raw
    EXPECT_FALSE(MyAPIController::IsPromotionEnabled());
    // None, as before a response: an unreadable document does not bring in the fallback's empty
    // strings.
    EXPECT_EQ(MyAPIController::UpgradeUrl(), std::nullopt);
    EXPECT_TRUE(Events("download").empty());
  }
}

// Pastes the texts into the JSON without escaping, so neither may contain a quote, a backslash or
// a control character.
std::string App(const std::string& package, const std::string& img) {
  return R"({"packageName": ")" + package + R"(", "imgUrl": ")" + img + R"("})";
}

// Pins the timetable of a headless run. With the request in frame n, the downloads start in n + 1,
// the pictures' bytes are in by n + 2 and the textures exist in n + 3.
TEST_F(AppData, FourDownloadsStartInOneFrameAndEachPictureSetsItsSize) {
  MyAPIController& c = Client(Serve(R"({"promotionEnabled": 1, "promotionApps": {"interstitial": )" +
                                    App("com.velmora.skyhopper", File("tall.png")) +
                                    R"(, "icon1": )" + App("com.velmora.one", File("icon1.png")) +
                                    R"(, "icon2": )" + App("com.velmora.two", File("icon2.png")) +
                                    R"(, "icon3": )" + App("com.velmora.three", File("icon3.png")) + "}}"));
  Frames(2);
  ASSERT_EQ(Events("download").size(), 4u);
  Strings kinds;
  for (auto& [f, e] : events)
    if (e["appdata"] == "download") {
      EXPECT_EQ(f, events.front().first + 1);  // all in the frame after the request's
      kinds.push_back(e["kind"]);
      // The download event states the slot's size, 480x800 or 192x192, as the picture's own is not
      // known yet; tall.png later turns out to be 600x1000.
      EXPECT_EQ(e["texture"], e["kind"] == "interstitial" ? json({480, 800}) : json({192, 192}));
    }
  EXPECT_EQ(kinds, (Strings{"interstitial", "icon1", "icon2", "icon3"}));
  // Under way: nothing to show yet.
  EXPECT_EQ(MyAPIController::PromotionInterstitialTexture(), nullptr);
  EXPECT_EQ(MyAPIController::PromotionIcon2Texture(), nullptr);
  EXPECT_FALSE(MyAPIController::IsPromotionIcon2Loaded());

  // The pictures arrive; each decodes on a worker, and a headless run waits for it in the next
  // frame, so every slot loads in the same frame on any machine.
  Frames(1);
  // The bytes are here but not decoded, so a slot must not count as loaded on arrival alone.
  EXPECT_FALSE(MyAPIController::IsPromotionIcon1Loaded());
  EXPECT_EQ(MyAPIController::PromotionIcon1Texture(), nullptr);
  Frames(1);
  for (auto& [f, e] : events)
    if (e["appdata"] == "image") {
      EXPECT_EQ(f, events.front().first + 3) << e;
    }
  EXPECT_TRUE(MyAPIController::IsPromotionInterstitialLoaded() && MyAPIController::IsPromotionIcon1Loaded() &&
              MyAPIController::IsPromotionIcon2Loaded() && MyAPIController::IsPromotionIcon3Loaded());
  ASSERT_NE(c.promotionInterstitialTexture, nullptr);
  // The texture keeps the picture's 600x1000, which is under the cap of twice the slot, 960x1600.
  // The slot's size does not force a rescale.
  EXPECT_EQ(c.promotionInterstitialTexture->width(), 600);
  EXPECT_EQ(c.promotionInterstitialTexture->height(), 1000);
  EXPECT_EQ(MyAPIController::PromotionIcon3Texture()->width(), 192);
  EXPECT_EQ(MyAPIController::PromotionInterstitialPackageName(), "com.velmora.skyhopper");
  EXPECT_EQ(MyAPIController::PromotionIcon2PackageName(), "com.velmora.two");
  EXPECT_TRUE(warnings.empty() && errors.empty());
}

TEST_F(AppData, APictureIsKeptWithinTwiceItsSlotWhateverItsHeaderSays) {
  struct Case {
    const char* kind;
    int w, h;          // the picture's own size
    int shownW, shownH;  // the texture made of it
  };
  // The cap is 960x1600 for the interstitial and 384x384 for an icon, with the proportions kept.
  // For 4000x100 the factor is 384 / 4000 = 0.096, so the height 9.6 becomes 10. A picture exactly
  // at the cap, or below it, is left alone and never enlarged.
  const std::vector<Case> cases = {
      {"interstitial", 4096, 4096, 960, 960}, {"interstitial", 2000, 1000, 960, 480},
      {"interstitial", 960, 1600, 960, 1600}, {"icon1", 4096, 4096, 384, 384},
      {"icon2", 4000, 100, 384, 10},          {"icon3", 192, 192, 192, 192},
  };
  for (const Case& k : cases) {
    // Kind and size go into the name so that no two rows share a file.
    const std::string name = std::string("fit-") + k.kind + "-" + std::to_string(k.w) + "x" + std::to_string(k.h) + ".png";
    SCOPED_TRACE(name);
    WritePng(*dir + "/" + name, k.w, k.h);
    Restart();
    MyAPIController& c = Client(Serve(R"({"promotionEnabled": 1, "promotionApps": {")" + std::string(k.kind) +
                                      R"(": )" + App("com.velmora.big", File(name)) + "}}"));
    Frames(4);
    std::shared_ptr<engine::Texture> texture = std::string(k.kind) == "interstitial" ? c.promotionInterstitialTexture
                                               : std::string(k.kind) == "icon1"      ? c.promotionIcon1Texture
                                               : std::string(k.kind) == "icon2"      ? c.promotionIcon2Texture
                                                                                     : c.promotionIcon3Texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), k.shownW);
    EXPECT_EQ(texture->height(), k.shownH);
    auto images = Events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]["size"], json({k.shownW, k.shownH}));  // what was made, not what was asked
    EXPECT_EQ(images[0]["picture"], json({k.w, k.h}));
  }
  EXPECT_TRUE(warnings.empty() && errors.empty());
}

// A slot needs both a valid package name and an address before anything is fetched. Here one has
// no name, one an empty name, one a malformed name, and only icon3 is complete once the spaces
// round its address are trimmed.
TEST_F(AppData, SlotsWithoutAUsablePackageOrAddressAreNotFetched) {
  const std::string icon = File("icon1.png");
  Client(Serve(R"({"promotionEnabled": 1, "promotionApps": {
      "interstitial": {"imgUrl": ")" + File("inter.png") + R"("},
      "icon1": )" + App("", icon) + R"(,
      "icon2": )" + App("com.evil&x=1", icon) + R"(,
      "icon3": {"packageName": "com.ok.three", "imgUrl": "  )" + File("icon3.png") + R"(  "}}})"));
  Frames(4);
  auto downloads = Events("download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0]["kind"], "icon3");
  EXPECT_EQ(downloads[0]["address"], File("icon3.png"));  // trimmed
  EXPECT_TRUE(MyAPIController::IsPromotionIcon3Loaded());
  EXPECT_EQ(MyAPIController::PromotionIcon2Texture(), nullptr);
  EXPECT_EQ(MyAPIController::PromotionInterstitialPackageName(), std::nullopt);
  EXPECT_EQ(MyAPIController::PromotionIcon2PackageName(), "com.evil&x=1");  // handed out as given
  ASSERT_EQ(warnings.size(), 1u);  // only the package that could never be opened is worth a line
  EXPECT_NE(warnings[0].find("icon2"), std::string::npos);
}

TEST_F(AppData, NoPictureIsFetchedWhilePromotionIsOffOrHasNoApps) {
  // Begins with a comma and also closes the document, so a row only supplies the opening brace and
  // its first key.
  const std::string slots = R"(, "promotionApps": {"icon1": )" + App("com.a.b", File("icon1.png")) + "}}";
  // The last element is wrapped in std::string so that the braced list has a single element type;
  // the other two already are strings through the concatenation.
  for (const std::string& body : {R"({"promotionEnabled": 0)" + slots, R"({"promotionEnabled": "-1")" + slots,
                                   std::string(R"({"promotionEnabled": 1})")}) {
    Restart();
    events.clear();
    Client(Serve(body));
    Frames(4);
    EXPECT_TRUE(Events("download").empty()) << body;
    EXPECT_EQ(MyAPIController::PromotionIcon1Texture(), nullptr);
    // No row describes icon2, so its name is none whether or not there is a promotionApps object.
    EXPECT_EQ(MyAPIController::PromotionIcon2PackageName(), std::nullopt);
  }
}

// Whatever goes wrong between address and texture, the result is the same: no texture, one warning
// that names the slot, and no error line. The rows go through the stages in turn, from the
// connection over size limits and decoding to the schemes allowed.
TEST_F(AppData, AFailedDownloadLeavesTheSlotNotLoaded) {
  const int refused = testing_support::RefusedPort();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"404", server->At("/status/404")},
      {"refused", "http://127.0.0.1:" + std::to_string(refused) + "/i.png"},
      {"empty body", server->At("/empty")},
      {"not a picture", File("junk.png")},
      {"a PNG cut inside an early chunk", File("cut.png")},
      {"a JPEG cut inside its pixel data", File("cut.jpg")},
      {"over 4096 pixels wide", File("wide.png")},
      {"over 8 MiB", server->At("/big?id=img&len=0")},
      {"not http", "ftp://127.0.0.1/i.png"},
      {"redirected to a file", server->At("/redirect?to=file:///etc/hostname")},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    Restart();
    warnings.clear();
    Client(Serve(R"({"promotionEnabled": 1, "promotionApps": {"icon1": )" + App("com.a.b", url) + "}}"));
    Frames(4);
    EXPECT_FALSE(MyAPIController::IsPromotionIcon1Loaded());
    EXPECT_EQ(MyAPIController::PromotionIcon1Texture(), nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("promotion icon1: ", 0), 0u) << warnings[0];
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(AppData, ASecondControllerBowsOutAndNoSecondRequestIsMade) {
  const std::string url = Serve(R"({"promotionEnabled": 1, "redirectDesc": "first"})");
  MyAPIController& first = Fetched(url);
  const std::string other = Serve(R"({"redirectDesc": "second"})");
  MyAPIController::GET_DATA_URL = other;
  engine::GameObject* again = eng->Create("myAPIController");
  again->AddComponent<MyAPIController>();
  // The Ref is taken while the object is alive and turns false once it is destroyed. The raw
  // pointer must not be used after the frames below.
  const engine::Ref second = again;
  Frames(3);
  EXPECT_FALSE(second);  // destroyed at once
  EXPECT_EQ(MyAPIController::instance(), &first);
  EXPECT_EQ(MyAPIController::UpgradeDescString(), "first");
  EXPECT_EQ(Events("request").size(), 1u);
  // The server counts by path, so the address is cut from "/files/" on, dropping scheme, host and
  // port.
  EXPECT_EQ(server->Count(url.substr(url.find("/files/"))), 1);
  EXPECT_EQ(server->Count(other.substr(other.find("/files/"))), 0);
}

TEST_F(AppData, AHeadlessRunWithoutAnAddressAsksNothing) {
  // Set after SetUp switched requests on and before the controller exists, so it applies from its
  // first frame.
  MyAPIController::requestsEnabled = false;
  const std::string url = Serve("{\"promotionEnabled\": 1}");
  Client(url);
  Frames(4);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server->Count(url.substr(url.find("/files/"))), 0);
  EXPECT_EQ(MyAPIController::UpgradeUrl(), std::nullopt);  // as if the server never answered
  EXPECT_TRUE(infos.empty() && warnings.empty() && errors.empty());
}

TEST_F(AppData, IconRefreshFollowsPromotionAndPictures) {
  MyAPIController& c = Client(Serve("{}"));
  // Two frames let the answer arrive first. A response coming in later could replace the apiData
  // that the rows below change by hand.
  Frames(2);
  engine::Ref group = eng->Create("promotionComponents");
  // Each picture is a child of its button, and the buttons are children of the group, so hiding a
  // parent hides what is below it without changing the children's own flags.
  engine::Ref buttons[3], pictures[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = eng->Create("icon" + std::to_string(i + 1) + "Bt", group.get());
    pictures[i] = eng->Create("icon" + std::to_string(i + 1), buttons[i].get());
  }
  auto shown = [&] {
    std::vector<bool> v{group->activeSelf()};
    for (auto& b : buttons) v.push_back(b->activeSelf());
    return v;
  };
  // Addresses of the controller's own members, so that the rows can set or drop a texture without
  // a server.
  std::shared_ptr<engine::Texture>* textures[] = {&c.promotionIcon1Texture, &c.promotionIcon2Texture,
                                                  &c.promotionIcon3Texture};
  struct Case {
    const char* name;
    int32_t enabled;
    std::vector<bool> loaded;
    std::vector<bool> shown;  // group, then the three buttons
  };
  // The rows run on the same objects and their order matters: the last one expects the buttons off
  // because the row before it switched them off.
  const std::vector<Case> cases = {
      {"only the second picture", 1, {false, true, false}, {true, false, true, false}},
      {"all three", 1, {true, true, true}, {true, true, true, true}},
      {"none", 1, {false, false, false}, {false, false, false, false}},
      // Off: the row hides and the buttons keep what they had.
      {"promotion off with pictures", 0, {true, true, true}, {false, false, false, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.apiData->promotionEnabled = k.enabled;
    // The widths are 192, 256 and 320, so a sprite given the wrong icon's texture also has the
    // wrong size: the second must measure 256 / 100 = 2.56 units.
    for (int i = 0; i < 3; ++i) *textures[i] = k.loaded[i] ? engine::Texture::Create(192 + 64 * i, 192) : nullptr;
    promotion::RefreshIcons(group, buttons, pictures);
    EXPECT_EQ(shown(), k.shown);
    for (int i = 0; i < 3; ++i) {
      // Hidden buttons are skipped, because their sprites are not specified here.
      if (!k.loaded[i] || !k.enabled) continue;
      auto* sr = pictures[i]->GetComponent<engine::SpriteRenderer>();
      ASSERT_TRUE(sr && sr->sprite);
      EXPECT_EQ(sr->sprite->texture(), textures[i]->get());
      EXPECT_FLOAT_EQ(sr->sprite->size().x, (192 + 64 * i) / 100.0f);  // 100 pixels a unit
    }
  }
}

}  // namespace
