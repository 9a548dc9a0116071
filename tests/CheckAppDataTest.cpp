// The publisher's check of an app-data document, against good and bad documents on the tests'
// server on 127.0.0.1: a line per slot, the warnings a browser would need, and the exit code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Headless.h"
#include "TestServer.h"
#include "app/CheckAppData.h"
#include "app/Game.h"
#include "engine/Log.h"

namespace {

using Strings = std::vector<std::string>;
using testing_support::WriteFile;
using testing_support::WritePng;

// std::getline gives no extra empty entry for a final newline, so the size of the result is the
// number of lines printed, and an empty text gives an empty list.
Strings Lines(const std::string& text) {
  Strings out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs the check in process with string streams in place of the console, against one server shared
// by the suite. No engine is created; a test needs just an address or path, the exit code and the
// two lists of lines.
class CheckAppData : public ::testing::Test {
 protected:
  // huge.png lies well above what a slot shows, so it must come out reduced, and junk.png has a
  // picture's name but plain text inside.
  static void SetUpTestSuite() {
    dir = new std::string(testing_support::TempDir("check-appdata"));
    server = new testing_support::TestServer(*dir);
    WritePng(*dir + "/inter.png", 600, 1000, 0x3399ff);
    WritePng(*dir + "/huge.png", 4096, 4096, 0x3399ff);
    WritePng(*dir + "/icon.png", 192, 192, 0xff9933);
    WriteFile(*dir + "/junk.png", "this is not a picture at all");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete dir;
  }
  void SetUp() override {
    ASSERT_TRUE(server && server->ok()) << "no test server";
    engine::Log::SetQuiet(true);
  }
  void TearDown() override { engine::Log::SetQuiet(false); }

  static std::string File(const std::string& name) { return server->At("/files/" + name); }
  static std::string App(const std::string& package, const std::string& img) {
    return R"({"packageName": ")" + package + R"(", "imgUrl": ")" + img + R"("})";
  }
  // The document written under a name of its own; returns its address.
  static std::string Serve(const std::string& body) {
    // A fresh number per document keeps one test from overwriting what another serves.
    std::string name = "doc" + std::to_string(++docs) + ".json";
    WriteFile(*dir + "/" + name, body);
    return File(name);
  }
  // Replaces both lists on each call, so expectations always concern the latest check. Slot lines
  // come in out, warnings and reasons in err.
  int Check(const std::string& where) {
    std::ostringstream o, e;
    int code = app::CheckAppData(where, o, e);
    out = Lines(o.str());
    err = Lines(e.str());
    return code;
  }
  // Finds the text anywhere in any line, so the order of the messages does not matter, and a short
  // text such as "plain http" also serves to rule out a whole kind of warning.
  bool ErrSays(const std::string& text) const {
    for (const std::string& l : err)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  static inline std::string* dir = nullptr;
  static inline testing_support::TestServer* server = nullptr;
  static inline int docs = 0;
  Strings out, err;
};

TEST_F(CheckAppData, AGoodDocumentShowsEverySlot) {
  // icon3 is given the 600x1000 picture on purpose: an icon may be at most 384 high, so the factor
  // is 0.384 and the width 230.4 is reported as 230.
  const std::string url = Serve(R"({"promotionEnabled": 1, "promotionApps": {"interstitial": )" +
                                App("com.velmora.sky", File("huge.png")) +
                                R"(, "icon1": )" + App("com.velmora.one", File("icon.png")) +
                                R"(, "icon2": )" + App("com.velmora.two", File("icon.png")) +
                                R"(, "icon3": )" + App("com.velmora.three", File("inter.png")) + "}}");
  // The warnings expected further down do not change the exit code; it is 0 as long as the slots
  // given would be shown.
  EXPECT_EQ(Check(url), 0);
  ASSERT_EQ(out.size(), 4u);
  // "interstitial" is 12 characters long and its tab is at index 12, so the search from 13 finds
  // the second tab and the comparison covers the first two columns.
  EXPECT_EQ(out[0].substr(0, out[0].find('\t', 13)), "interstitial\tcom.velmora.sky");
  // The 4096 px picture is shown at twice the slot's size at most.
  EXPECT_NE(out[0].find("\t4096x4096\t960x960\tok"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("\t192x192\t192x192\tok"), std::string::npos) << out[1];
  EXPECT_NE(out[3].find("\t600x1000\t230x384\tok"), std::string::npos) << out[3];
  // The tests' server sends no CORS header: a browser would refuse the document and the pictures.
  EXPECT_TRUE(ErrSays("warning: document: no Access-Control-Allow-Origin header"));
  EXPECT_TRUE(ErrSays("warning: icon1: no Access-Control-Allow-Origin header"));
}

TEST_F(CheckAppData, ASlotTheGameWouldNotShowFailsTheCheck) {
  // One slot per way to fail: bytes that do not decode, a download that fails, an empty package
  // name and a malformed one. The two with bad names point at a good picture, so the name alone
  // must stop them.
  const std::string url = Serve(R"({"promotionEnabled": 1, "promotionApps": {"interstitial": )" +
                                App("com.velmora.sky", File("junk.png")) +
                                R"(, "icon1": )" + App("com.velmora.one", server->At("/status/404")) +
                                R"(, "icon2": )" + App("", File("icon.png")) +
                                R"(, "icon3": )" + App("com.evil&x=1", File("icon.png")) + "}}");
  // One failing slot does not end the check: the exit code is 1, and the four lines are still
  // printed.
  EXPECT_EQ(Check(url), 1);
  ASSERT_EQ(out.size(), 4u);
  // The columns are slot, package, bytes, picture size, shown size and verdict, split by tabs,
  // with a dash for what was never learned. junk.png arrived, so its 28 bytes are listed, but it
  // has no size. The status line is matched only up to "HTTP/1." to leave the minor version open.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"interstitial\tcom.velmora.sky\t28\t-\t-\t", "not a picture"},
      {"icon1\tcom.velmora.one\t-\t-\t-\t", "download failed (protocol error): HTTP/1."},
      {"icon2\t\t-\t-\t-\t", "no packageName"},
      {"icon3\tcom.evil&x=1\t-\t-\t-\t", "not a package name"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out[i].rfind(expected[i].first + expected[i].second, 0), 0u) << out[i];
  }
}

// These are faults of the document as a whole, so no slot line is printed and the reason goes to
// the error stream alone.
TEST_F(CheckAppData, ADocumentThatFailsOrTurnsPromotionOffFailsTheCheck) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {server->At("/status/500"), "document: HTTP Error: "},
      {"http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/appdata", "document: connection error"},
      {Serve("[1]"), "document: "},
      {Serve(R"({"promotionEnabled": 0, "promotionApps": {}})"), "promotion is off"},
      {Serve(R"({"promotionEnabled": 1})"), "no promotionApps"},
      {server->At("/empty"), "document: empty"},
  };
  for (const auto& [url, says] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Check(url), 1);
    EXPECT_TRUE(out.empty());
    // The failure message takes the first error line only if there is one, since indexing an empty
    // vector is undefined.
    EXPECT_TRUE(ErrSays(says)) << (err.empty() ? "" : err[0]);
  }
}

// The web game's page is served over https, so it can fetch nothing over plain http, whatever
// the document's own scheme, a local document's pictures included.
TEST_F(CheckAppData, EveryPlainHttpAddressIsWarnedOfForAnHttpsPage) {
  // The port refuses connections, so this picture cannot load. That is fine here: the test looks
  // at the warnings about the scheme and leaves the exit code unchecked.
  const std::string https = "https://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/files/icon.png";
  const std::string local = *dir + "/mixed.json";
  struct Case {
    const char* name;
    std::string where, picture;
    Strings warned, unwarned;
  };
  const std::vector<Case> cases = {
      {"an http document and picture", "", File("icon.png"),
       {"warning: document: plain http", "warning: icon1: plain http"}, {}},
      {"a local document, its scheme in capitals", local, "HTTP" + File("icon.png").substr(4),
       {"warning: icon1: plain http"}, {"warning: document: plain http"}},
      {"an https picture", local, https, {}, {"plain http"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = R"({"promotionEnabled": 1, "promotionApps": {"icon1": )" + App("com.velmora.one", c.picture) + "}}";
    std::string where = c.where;
    if (where.empty()) where = Serve(body);
    else WriteFile(where, body);
    Check(where);
    // Four lines come out although the document has only icon1: absent slots are listed too, and a
    // failed download still gets its line.
    ASSERT_EQ(out.size(), 4u);
    for (const std::string& w : c.warned) EXPECT_TRUE(ErrSays(w)) << w;
    for (const std::string& w : c.unwarned) EXPECT_FALSE(ErrSays(w)) << w;
  }
}

TEST_F(CheckAppData, ALocalDocumentIsCheckedAsWell) {
  const std::string path = *dir + "/local.json";
  WriteFile(path, R"({"promotionEnabled": 1, "promotionApps": {"icon2": )" + App("com.velmora.two", File("icon.png")) +
                      "}}");
  // A bare path and the same path as a file address must give the same result.
  for (const std::string& where : {path, "file://" + path}) {
    // Slots the document leaves out are reported as "no slot" but do not fail the check; one good
    // icon is enough for exit code 0.
    EXPECT_EQ(Check(where), 0);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "interstitial\t-\t-\t-\t-\tno slot");
    EXPECT_NE(out[2].find("\t192x192\t192x192\tok"), std::string::npos) << out[2];
  }
  // A document that cannot be opened counts as a failed check, exit code 1, and not as a bad
  // command line.
  EXPECT_EQ(Check(*dir + "/missing.json"), 1);
  EXPECT_TRUE(ErrSays("cannot read"));
}

// Exit code 2 is kept for a command line that makes no sense, apart from the 1 of a failed check,
// so a script can tell the two. This goes through app::Main because the arguments are judged
// there.
TEST_F(CheckAppData, ABadCommandLineIsExitTwo) {
  // In turn: no address, a scheme that is not supported, an http address without a host, and a
  // further option after a good address. The last document is really served, so only the extra
  // option can be the cause.
  const std::vector<std::vector<std::string>> cases = {
      {"--check-app-data"},
      {"--check-app-data", "ftp://127.0.0.1/appdata"},
      {"--check-app-data", "http:///etc/passwd"},
      {"--check-app-data", Serve("{}"), "--headless"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(app::Main(args), 2);
  }
}

}  // namespace
