// The HTTP client against a real server on 127.0.0.1 (tests/http_server.py): outcomes, body
// caps while the body arrives, http-only redirects, TLS verification, and the two poll modes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Curl.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "Headless.h"
#include "TestServer.h"

namespace {

using engine::HttpOptions;
using engine::HttpOutcome;
using engine::HttpRequest;
namespace Http = engine::Http;
using Clock = std::chrono::steady_clock;

// Runs Http::Get, Poll, Reset and SetHeadless against one loopback server that the fixture starts
// once for the suite. Most tests call Fetch, which starts a request and polls until it is done,
// then compare outcome, status, body and error text. The client's state is shared by the whole
// process, so the fixture resets it before and after a test. No test switches headless mode back
// off; between tests there is just that reset. The later tests swap the curl library itself and
// look at when it gets loaded.
const std::string kDoc = R"({"promotionEnabled": 1, "promotionApps": {}})";
// 33,554,432 bytes, the bound that the server's own count of sent bytes must stay under.
constexpr long kBigTotal = 32L << 20;  // what /big would send in full

class HttpTest : public ::testing::Test {
 protected:
  // A port of 0 or less means no server; SetUp checks it again and skips. The TLS port is not
  // asserted, because the one test that needs it skips itself.
  static void SetUpTestSuite() {
    server = new testing_support::TestServer();
    port = server->port();
    tlsPort = server->tlsPort();
    ASSERT_GT(port, 0) << "the test server did not start";
  }
  // Requests are reset while the server still exists, and only then is it deleted.
  static void TearDownTestSuite() {
    Http::Reset();
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, and the test body does not run.
    if (port <= 0) GTEST_SKIP() << "no test server";
    Http::Reset();
  }
  void TearDown() override { Http::Reset(); }

  // A port of 0 stands for the fixture's server; the refused-port case passes another one.
  static std::string At(const std::string& path, int p = 0) {
    return "http://127.0.0.1:" + std::to_string(p ? p : port) + path;
  }
  // Window-mode polling until done; the bound is far past every timeout used here.
  static void Finish(const std::shared_ptr<HttpRequest>& r) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    // The deadline turns a request that never ends into a failed assertion instead of a hung run.
    while (!r->Done() && Clock::now() < end) {
      Http::Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A failed ASSERT leaves only this function, so Fetch still returns the request to its caller.
    ASSERT_TRUE(r->Done());
  }
  static std::shared_ptr<HttpRequest> Fetch(const std::string& url, HttpOptions o = {}) {
    auto r = Http::Get(url, o);
    Finish(r);
    return r;
  }

  // Static, because gtest builds a new fixture object for each test while the server has to
  // outlive them.
  static inline testing_support::TestServer* server = nullptr;
  static inline int port = 0;
  static inline int tlsPort = 0;
};

// One row of the outcome table. The error text is compared exactly and is empty for a success.
struct OutcomeCase {
  const char* name;
  std::string path;
  HttpOutcome outcome;
  long status;
  std::string text;
  std::string error;
};

// An HTTP error keeps its body and status, and its error text is the status line. After a redirect
// the status is that of the final answer: 200 or 404, not 302.
TEST_F(HttpTest, EachAnswerGivesItsOutcomeBodyAndErrorText) {
  const std::vector<OutcomeCase> cases = {
      {"document", "/doc", HttpOutcome::Success, 200, kDoc, ""},
      {"empty body", "/empty", HttpOutcome::Success, 200, "", ""},
      {"404", "/status/404", HttpOutcome::ProtocolError, 404, "error page",
       "HTTP/1.1 404 Not Found"},
      {"500", "/status/500", HttpOutcome::ProtocolError, 500, "error page",
       "HTTP/1.1 500 Internal Server Error"},
      {"redirect, relative", "/redirect?to=/doc", HttpOutcome::Success, 200, kDoc, ""},
      {"redirect to http", "/redirect?to=" + At("/doc"), HttpOutcome::Success, 200, kDoc, ""},
      {"redirect to an error", "/redirect?to=/status/404", HttpOutcome::ProtocolError, 404,
       "error page", "HTTP/1.1 404 Not Found"},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Fetch(At(c.path));
    EXPECT_EQ(r->Outcome(), c.outcome) << HttpOutcomeName(r->Outcome()) << ": " << r->Error();
    EXPECT_EQ(r->Status(), c.status);
    EXPECT_EQ(r->Text(), c.text);
    EXPECT_EQ(r->Error(), c.error);
  }
}

// The body is expected to hold 256 bytes with byte i equal to i, so a stop at the zero byte or any
// text conversion would show.
TEST_F(HttpTest, BytesComeThroughUnchanged) {
  auto r = Fetch(At("/bytes"));
  ASSERT_EQ(r->Outcome(), HttpOutcome::Success);
  auto b = r->Bytes();
  ASSERT_EQ(b.size(), 256u);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], i) << "byte " << i;
}

TEST_F(HttpTest, RedirectsLeaveHttpOnlyForHttpOrHttps) {
  // A listener stands in for the other scheme's server: nobody may even connect to it.
  int lis = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(lis, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still 0, so the kernel picks a free one; getsockname below reads
  // back which.
  ASSERT_EQ(bind(lis, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lis, 8), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(lis, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string other = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  HttpOptions quick;
  // The listener never answers, so a client that did follow the redirect would wait until this
  // timeout.
  quick.totalTimeoutMs = 1000;
  for (std::string to : {"ftp://" + other + "/doc", "ftps://" + other + "/doc",
                         "gopher://" + other + "/", std::string("file:///etc/hostname"),
                         std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(to);
    auto r = Fetch(At("/redirect?to=" + to), quick);
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
    // The refused redirect's own status stays readable although the outcome is a connection error.
    EXPECT_EQ(r->Status(), 302);
    EXPECT_EQ(r->Text(), "");
    EXPECT_FALSE(r->Error().empty());
    // The socket is non-blocking, so with no connection queued accept returns -1 at once instead
    // of waiting.
    int c = accept(lis, nullptr, nullptr);
    EXPECT_LT(c, 0) << "the redirect reached the other scheme's server";
    if (c >= 0) close(c);
  }
  close(lis);
}

// Get settles these itself: the request is done before any Poll and never counts as pending. The
// list covers a missing scheme, schemes other than http and https, an empty host and a space in
// the host.
TEST_F(HttpTest, ABadAddressFailsAtOnceWithoutATransfer) {
  for (std::string url :
       {"", "not a url", "ftp://127.0.0.1/doc", "file:///etc/passwd", "javascript:alert(1)",
        "http://", "http:///doc", "https://exa mple.com/", "127.0.0.1/doc", "market://details"}) {
    SCOPED_TRACE(url);
    auto r = Http::Get(url);
    EXPECT_TRUE(r->Done());
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
    EXPECT_FALSE(r->Error().empty());
    EXPECT_EQ(Http::Pending(), 0u);
  }
}

TEST_F(HttpTest, NoAnswerIsAConnectionError) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int closed = ntohs(a.sin_port);
  // The socket was bound just to learn a free port number. Once it is closed nothing listens
  // there, so a connect is refused.
  close(s);

  HttpOptions quick;
  quick.connectTimeoutMs = 1000;
  quick.totalTimeoutMs = 1000;
  struct Case {
    const char* name;
    std::string url;
  };
  // The second case would answer after 5 s, but the total timeout ends it after 1 s.
  for (const Case& c : {Case{"refused port", At("/doc", closed)},
                        Case{"slower than the total timeout", At("/slow?s=5")}}) {
    SCOPED_TRACE(c.name);
    auto r = Fetch(c.url, quick);
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError) << r->Error();
    // No response line ever arrived, so the status is 0, unlike the 302 of a refused redirect.
    EXPECT_EQ(r->Status(), 0);
    EXPECT_FALSE(r->Error().empty());
  }
}

TEST_F(HttpTest, ASelfSignedCertificateIsRefused) {
  if (tlsPort <= 0) GTEST_SKIP() << "no openssl to make a certificate";
  auto r = Fetch("https://127.0.0.1:" + std::to_string(tlsPort) + "/doc");
  EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
  EXPECT_EQ(r->Text(), "");
}

// The body of /bytes is 256 bytes: a cap of 256 lets it through and 255 is one too few. A cap of 0
// refuses it too, so zero does not mean unlimited.
TEST_F(HttpTest, TheBodyCapHoldsExactly) {
  struct Case {
    size_t cap;
    HttpOutcome outcome;
  };
  for (const Case& c : {Case{256, HttpOutcome::Success}, Case{255, HttpOutcome::DataProcessingError},
                        Case{0, HttpOutcome::DataProcessingError}}) {
    SCOPED_TRACE(c.cap);
    HttpOptions o;
    o.maxBodyBytes = c.cap;
    auto r = Fetch(At("/bytes"), o);
    EXPECT_EQ(r->Outcome(), c.outcome) << r->Error();
    EXPECT_LE(r->Text().size(), c.cap);
  }
}

TEST_F(HttpTest, AnOversizedBodyStopsWhileItArrives) {
  // The server streams 32 MiB slowly (about 2.5 s); it must still be sending when the request
  // has ended, with or without a length announced up front.
  struct Case {
    const char* id;
    const char* announce;
  };
  for (const Case& c : {Case{"unannounced", "0"}, Case{"announced", "1"}}) {
    SCOPED_TRACE(c.id);
    HttpOptions o;
    // 1 MiB, a thirty-second of what the server would send.
    o.maxBodyBytes = 1 << 20;
    auto r = Fetch(At(std::string("/big?id=") + c.id + "&len=" + c.announce), o);
    EXPECT_EQ(r->Outcome(), HttpOutcome::DataProcessingError) << r->Error();
    EXPECT_LE(r->Text().size(), o.maxBodyBytes);
    EXPECT_FALSE(r->Error().empty());

    // The server counts per id, so the two cases do not mix. The answer is a byte count and a flag
    // that is 1 if the body was sent in full.
    auto sent = Fetch(At(std::string("/sent?id=") + c.id));
    ASSERT_EQ(sent->Outcome(), HttpOutcome::Success);
    long bytes = -1;
    int complete = -1;
    ASSERT_EQ(std::sscanf(sent->Text().c_str(), "%ld %d", &bytes, &complete), 2);
    EXPECT_EQ(complete, 0) << "the whole body went out before the request ended";
    EXPECT_LT(bytes, kBigTotal);
  }
}

TEST_F(HttpTest, HeadlessOutcomesArriveAtTheFirstPollAfterTheRequest) {
  Http::SetHeadless(true);
  // The same frames every time, however slow the answers.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto slow = Http::Get(At("/slow?s=0.3"));
    auto doc = Http::Get(At("/doc"));
    auto missing = Http::Get(At("/status/404"));
    EXPECT_FALSE(slow->Done());
    // Even a quick answer must not complete a request before Poll. The single Poll below then has
    // to wait for the slowest of the three.
    EXPECT_FALSE(doc->Done());
    Http::Poll();
    ASSERT_TRUE(slow->Done());
    ASSERT_TRUE(doc->Done());
    ASSERT_TRUE(missing->Done());
    EXPECT_EQ(slow->Text(), "late");
    EXPECT_EQ(doc->Text(), kDoc);
    EXPECT_EQ(missing->Outcome(), HttpOutcome::ProtocolError);
    EXPECT_EQ(Http::Pending(), 0u);
  }
}

TEST_F(HttpTest, HeadlessEngineStepCompletesTheRequestOfThePreviousFrame) {
  auto owner = std::make_unique<engine::Engine>();
  Http::SetHeadless(true);
  auto r = Http::Get(At("/slow?s=0.2"));
  // The frame lasts about 0.017 s and the answer takes 0.2 s, so the step has to wait for it.
  owner->Step(1.0 / 60, false);
  ASSERT_TRUE(r->Done());
  EXPECT_EQ(r->Outcome(), HttpOutcome::Success);
}

TEST_F(HttpTest, InAWindowPollNeverWaits) {
  auto r = Http::Get(At("/slow?s=5"));
  // Ten rounds of 20 ms take about 0.2 s, far less than the 5 s answer, so the request must still
  // be open.
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    Http::Poll();
    // Generous: a blocking poll would take the server's full 5 s.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_FALSE(r->Done());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reset ends the open request, and the handle held here stays readable with its cancelled
  // outcome.
  Http::Reset();
  EXPECT_TRUE(r->Done());
  EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
  EXPECT_EQ(r->Error(), "Request cancelled");
}

TEST_F(HttpTest, DroppingTheHandleCancelsTheTransfer) {
  auto r = Http::Get(At("/slow?s=1"));
  auto kept = Http::Get(At("/doc"));
  EXPECT_EQ(Http::Pending(), 2u);
  // Dropping the last reference lowers the pending count at once, without a Poll. Callers must
  // therefore keep the handle for as long as they want the answer.
  r.reset();
  EXPECT_EQ(Http::Pending(), 1u);
  Http::SetHeadless(true);
  Http::Poll();
  EXPECT_EQ(kept->Text(), kDoc);
  EXPECT_EQ(Http::Pending(), 0u);
}

// Points the loader at another library for one test; the usual one comes back whatever happens.
struct CurlLibrary {
  // Open requests are ended before the library under them is switched.
  explicit CurlLibrary(const std::string& name) {
    Http::Reset();
    engine::Curl::UseLibrary(name);
  }
  ~CurlLibrary() {
    Http::Reset();
    engine::Curl::UseLibrary("");
  }
};

TEST_F(HttpTest, WithoutLibcurlEveryRequestIsAConnectionErrorSaidOnce) {
  struct Case {
    const char* name;
    std::string library;
  };
  for (const Case& c : {Case{"no such library", "liblaneblaze-no-curl.so.4"},
                        Case{"a library that is not curl", "libm.so.6"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The listener writes to a local vector, so it has to be removed before that vector goes out
    // of scope.
    const int id = engine::Log::AddListener([&](engine::LogLevel l, const std::string& t) {
      if (l == engine::LogLevel::Warn) warnings.push_back(t);
    });
    {
      // The inner scope ends before the final checks, so the usual library is back when the last
      // Fetch runs.
      CurlLibrary missing(c.library);
      for (const std::string& url : {At("/doc"), At("/slow?s=1"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        auto r = Http::Get(url);
        EXPECT_TRUE(r->Done());
        EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
        // The malformed address gets this text too, so the library is checked before the address.
        EXPECT_EQ(r->Error(), "HTTP client unavailable");
        EXPECT_EQ(Http::Pending(), 0u);
        Http::Poll();
      }
      std::string why;
      EXPECT_FALSE(Http::IsFetchable(At("/doc"), &why));
      EXPECT_EQ(why, "HTTP client unavailable");
      Http::SetHeadless(true);
      Http::Poll();
      EXPECT_FALSE(engine::Curl::Loaded());
    }
    engine::Log::RemoveListener(id);
    // Three requests, a fetchable check and several polls together give one warning, which has to
    // name the library.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.library), std::string::npos) << warnings[0];
    // The usual library again: requests go out.
    EXPECT_EQ(Fetch(At("/doc"))->Text(), kDoc);
  }
}

// curl and its dozen libraries cost a start about 13 ms: a run that makes no request never loads it.
TEST_F(HttpTest, ARunWithoutRequestsNeverLoadsLibcurl) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool loads;
  };
  for (const Case& c : {Case{"home", {"--scene", "0", "--frames", "30"}, false},
                        Case{"race", {"--scene", "1", "--frames", "30"}, false},
                        Case{"home asking for its app data", {"--scene", "0", "--frames", "30", "--app-data-url", At("/doc")}, true}}) {
    SCOPED_TRACE(c.name);
    // Earlier tests may have loaded curl, so each case starts from an unloaded library.
    // RunHeadless works in this process, which is why Loaded can be read after it.
    CurlLibrary fresh("");
    ASSERT_FALSE(engine::Curl::Loaded());
    EXPECT_EQ(testing_support::RunHeadless(c.args).exitCode, 0);
    EXPECT_EQ(engine::Curl::Loaded(), c.loads);
  }
}

}  // namespace
