// The HTTP client against a real server on 127.0.0.1 (tests/http_server.py): outcomes, body
// caps while the body arrives, redirects checked hop by hop, slow and stalled links, address
// encoding, TLS verification, the two poll modes, and server text that reaches the log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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

// Tests compare this with the fetched text for equality, so it has to match the server's /doc
// answer byte for byte, spaces included.
const std::string kDoc = R"({"promotionEnabled": 1, "promotionApps": {}})";
constexpr long kBigTotal = 32L << 20;  // what /big would send in full

// One row for ExpectOutcomes. All four results are compared exactly, so an empty text or error
// means that the request must report none, not that the field is ignored.
struct OutcomeCase {
  const char* name;
  std::string path;
  HttpOutcome outcome;
  long status;
  std::string text;
  std::string error;
};

// The server is started once and shared by the tests, while the client is reset before and after
// each of them. No test turns headless mode back off itself, so that is left to Reset. Because the
// server outlives single tests, anything it counts has to be compared before and after.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new testing_support::TestServer();
    port = server->port();
    tlsPort = server->tlsPort();
    ASSERT_GT(port, 0) << "the test server did not start";
  }
  static void TearDownTestSuite() {
    // Ends what is still in flight while the server it talks to still exists.
    Http::Reset();
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // Without a server the tests are skipped here, so a failed start shows up once in the suite
    // setup and not as a connection error in test after test.
    if (port <= 0) GTEST_SKIP() << "no test server";
    Http::Reset();
  }
  void TearDown() override { Http::Reset(); }

  // A port of 0 means the suite's own server. The path is appended as it stands, with no encoding,
  // which lets tests pass raw spaces and control bytes on to the client.
  static std::string At(const std::string& path, int p = 0) {
    return "http://127.0.0.1:" + std::to_string(p ? p : port) + path;
  }
  // Window-mode polling until done; the bound is far past every timeout used here.
  static void Finish(const std::shared_ptr<HttpRequest>& r) {
    // Bounds the wait so that a request that never ends fails the test and doesn't hang the run.
    // The short sleep keeps the loop from spinning.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!r->Done() && Clock::now() < end) {
      Http::Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A fatal assertion returns only from this function: after a timeout the failure is recorded,
    // but the caller carries on with a request that isn't done.
    ASSERT_TRUE(r->Done());
  }
  // Holds the handle while polling and then passes it on, which matters because letting go of the
  // last handle cancels the transfer.
  static std::shared_ptr<HttpRequest> Fetch(const std::string& url, HttpOptions o = {}) {
    auto r = Http::Get(url, o);
    Finish(r);
    return r;
  }

  // Each case's path fetched: its outcome, status, body and error text.
  static void ExpectOutcomes(const std::vector<OutcomeCase>& cases) {
    for (const OutcomeCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto r = Fetch(At(c.path));
      // These are EXPECTs so that one wrong field still lets the others, and the remaining cases,
      // be reported.
      EXPECT_EQ(r->Outcome(), c.outcome) << HttpOutcomeName(r->Outcome()) << ": " << r->Error();
      EXPECT_EQ(r->Status(), c.status);
      EXPECT_EQ(r->Text(), c.text);
      EXPECT_EQ(r->Error(), c.error);
    }
  }

  static inline testing_support::TestServer* server = nullptr;
  static inline int port = 0;
  static inline int tlsPort = 0;
};

TEST_F(HttpTest, EachAnswerGivesItsOutcomeBodyAndErrorText) {
  // An error status keeps its body and gives the status line as its error text. After a redirect
  // the status, body and error are those of the final answer: /redirect to /status/404 reports
  // 404, not 302.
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
  ExpectOutcomes(cases);
}

TEST_F(HttpTest, BytesComeThroughUnchanged) {
  auto r = Fetch(At("/bytes"));
  ASSERT_EQ(r->Outcome(), HttpOutcome::Success);
  auto b = r->Bytes();
  // Fatal, because the loop below indexes by this size. The body holds each byte value from 0 to
  // 255 once and in order, so a cut at the zero byte or any text conversion would show up as a
  // wrong size or a wrong byte.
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
  // The port was left at zero, so the kernel picks a free one, and getsockname reads it back for
  // the addresses below.
  ASSERT_EQ(bind(lis, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lis, 8), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(lis, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string other = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  HttpOptions quick;
  // The listener never answers, so a redirect that was wrongly followed would otherwise hang until
  // the default timeout.
  quick.totalTimeoutMs = 1000;
  for (std::string to : {"ftp://" + other + "/doc", "ftps://" + other + "/doc",
                         "gopher://" + other + "/", std::string("file:///etc/hostname"),
                         std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(to);
    auto r = Fetch(At("/redirect?to=" + to), quick);
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
    // The status stays that of the redirect itself, which shows that the first hop was answered
    // and the refusal came at the second.
    EXPECT_EQ(r->Status(), 302);
    EXPECT_EQ(r->Text(), "");
    EXPECT_FALSE(r->Error().empty());
    // The kernel completes loopback connections into the backlog before anyone calls accept, so an
    // attempt made during the fetch would still be waiting here. The socket is non-blocking, so
    // with no attempt accept returns -1 at once.
    int c = accept(lis, nullptr, nullptr);
    EXPECT_LT(c, 0) << "the redirect reached the other scheme's server";
    if (c >= 0) close(c);
  }
  close(lis);
}

TEST_F(HttpTest, ABadAddressFailsAtOnceWithoutATransfer) {
  // Covers an empty address, missing schemes, schemes other than http and https, missing hosts and
  // a space in the host.
  for (std::string url :
       {"", "not a url", "ftp://127.0.0.1/doc", "file:///etc/passwd", "javascript:alert(1)",
        "http://", "http:///doc", "https://exa mple.com/", "127.0.0.1/doc", "market://details"}) {
    SCOPED_TRACE(url);
    auto r = Http::Get(url);
    // There is no Poll before this check: Get itself must return a finished request and leave
    // nothing pending.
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
  // The socket was bound but never listened, and is closed again, which leaves a port number that
  // refuses connections.
  close(s);

  HttpOptions quick;
  quick.connectTimeoutMs = 1000;
  quick.totalTimeoutMs = 1000;
  struct Case {
    const char* name;
    std::string url;
  };
  // The second case needs 5 s against a limit of 1 s. In both cases no status line has arrived,
  // hence the status of 0 below.
  for (const Case& c : {Case{"refused port", At("/doc", closed)},
                        Case{"slower than the total timeout", At("/slow?s=5")}}) {
    SCOPED_TRACE(c.name);
    auto r = Fetch(c.url, quick);
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError) << r->Error();
    EXPECT_EQ(r->Status(), 0);
    EXPECT_FALSE(r->Error().empty());
  }
}

TEST_F(HttpTest, ASelfSignedCertificateIsRefused) {
  if (tlsPort <= 0) GTEST_SKIP() << "no openssl to make a certificate";
  // The path is one that succeeds over plain http, so the failure comes from the TLS side. The
  // empty text checks that no part of the body was handed over.
  auto r = Fetch("https://127.0.0.1:" + std::to_string(tlsPort) + "/doc");
  EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
  EXPECT_EQ(r->Text(), "");
}

TEST_F(HttpTest, TheBodyCapHoldsExactly) {
  struct Case {
    size_t cap;
    HttpOutcome outcome;
  };
  // The body is 256 bytes, so the cap is inclusive: 256 passes and 255 fails. A cap of 0 is a real
  // limit that allows no body at all, not a way to switch the limit off.
  for (const Case& c : {Case{256, HttpOutcome::Success}, Case{255, HttpOutcome::DataProcessingError},
                        Case{0, HttpOutcome::DataProcessingError}}) {
    SCOPED_TRACE(c.cap);
    HttpOptions o;
    o.maxBodyBytes = c.cap;
    auto r = Fetch(At("/bytes"), o);
    EXPECT_EQ(r->Outcome(), c.outcome) << r->Error();
    // Holds for the failed cases too: whatever part of the body is kept never exceeds the cap.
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
    // 1 MiB of 32 MiB is reached after roughly 0.08 s of the 2.5 s stream, which leaves plenty of
    // time to ask the server about it while it is still sending.
    o.maxBodyBytes = 1 << 20;
    auto r = Fetch(At(std::string("/big?id=") + c.id + "&len=" + c.announce), o);
    EXPECT_EQ(r->Outcome(), HttpOutcome::DataProcessingError) << r->Error();
    EXPECT_LE(r->Text().size(), o.maxBodyBytes);
    EXPECT_FALSE(r->Error().empty());

    // The id ties this question to the transfer above. The answer is two numbers, the bytes sent
    // so far and whether the whole body went out.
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
    // Get only starts the request. Even in headless mode the outcome must not show before the next
    // Poll, or the frame it arrives in would depend on the server's speed.
    EXPECT_FALSE(slow->Done());
    EXPECT_FALSE(doc->Done());
    // This one Poll has to wait for all three answers, the one delayed by 0.3 s included.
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
  // Nothing here calls Http::Poll, so Step has to do it. The frame lasts 1/60 s and the answer
  // takes 0.2 s, about twelve frames, so the request is done afterwards only if Step waited for
  // it.
  owner->Step(1.0 / 60, false);
  ASSERT_TRUE(r->Done());
  EXPECT_EQ(r->Outcome(), HttpOutcome::Success);
}

TEST_F(HttpTest, InAWindowPollNeverWaits) {
  auto r = Http::Get(At("/slow?s=5"));
  // Ten rounds with 20 ms sleeps take about 0.2 s, far less than the server's 5 s, so the request
  // must still be open in each round.
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    Http::Poll();
    // Generous: a blocking poll would take the server's full 5 s.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_FALSE(r->Done());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reset finishes an open request and doesn't merely forget it: a handle held by the game becomes
  // done, with an error to show.
  Http::Reset();
  EXPECT_TRUE(r->Done());
  EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
  EXPECT_EQ(r->Error(), "Request cancelled");
}

TEST_F(HttpTest, DroppingTheHandleCancelsTheTransfer) {
  auto r = Http::Get(At("/slow?s=1"));
  auto kept = Http::Get(At("/doc"));
  EXPECT_EQ(Http::Pending(), 2u);
  r.reset();
  // The count drops as soon as the last handle goes, with no Poll in between, and the other
  // transfer is left alone.
  EXPECT_EQ(Http::Pending(), 1u);
  Http::SetHeadless(true);
  Http::Poll();
  EXPECT_EQ(kept->Text(), kDoc);
  EXPECT_EQ(Http::Pending(), 0u);
}

// Whether a log line could move the cursor, end the line or talk to the terminal.
bool HasControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and count as
    // below 0x20, so ordinary UTF-8 text would be reported.
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The real defaults: a picture that takes 16 s at 20 KB/s arrives whole, and a server that
// stops sending is given up on about 15 s after its last byte, not after the 120 s cap.
TEST_F(HttpTest, ASlowLinkIsNeverCutButAStalledOneEnds) {
  // 320000 bytes at 20000 a second take 16 s, just longer than the 15 s stall limit, so a limit on
  // total time of that length would cut the picture short.
  constexpr int kPicture = 320000;
  const auto t0 = Clock::now();
  auto slow = Http::Get(At("/trickle?len=" + std::to_string(kPicture) + "&rate=20000"));
  // Both transfers run in the same loop, so their waits overlap and the test takes about as long
  // as the slower one.
  auto stalled = Http::Get(At("/stall?len=4096"));
  auto stalledAt = Clock::time_point::max();
  while ((!slow->Done() || !stalled->Done()) && Clock::now() - t0 < std::chrono::seconds(60)) {
    Http::Poll();
    // Notes only the first time the stalled request is seen done. The maximum time point stands
    // for "not yet", and would also fail the last check.
    if (stalled->Done() && stalledAt == Clock::time_point::max()) stalledAt = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(slow->Done());
  ASSERT_TRUE(stalled->Done());
  EXPECT_EQ(slow->Outcome(), HttpOutcome::Success) << slow->Error();
  EXPECT_EQ(slow->Text().size(), static_cast<size_t>(kPicture));
  EXPECT_EQ(stalled->Outcome(), HttpOutcome::ConnectionError);
  EXPECT_EQ(stalled->Status(), 200);
  // The bytes that came before the stall are kept, although the outcome is an error.
  EXPECT_EQ(stalled->Text().size(), 4096u);
  EXPECT_LT(stalledAt - t0, std::chrono::seconds(30)) << "a stall held the request well past its 15 s";
}

TEST_F(HttpTest, TheStallRuleTakesItsNumbersFromTheOptions) {
  HttpOptions o;
  o.lowSpeedBytes = 1024;
  o.lowSpeedSeconds = 1;
  struct Case {
    const char* name;
    std::string path;
    HttpOutcome outcome;
  };
  // With a floor of 1024 bytes a second over 1 s, 4000 B/s stays above it for its whole 3 s, while
  // 500 B/s falls below it long before its 8 s are over. The last case shows that waiting for the
  // first byte counts as well.
  for (const Case& c : {Case{"4 KB/s for 3 s keeps going", "/trickle?len=12000&rate=4000", HttpOutcome::Success},
                        Case{"500 B/s is too slow", "/trickle?len=4000&rate=500", HttpOutcome::ConnectionError},
                        Case{"no byte at all", "/slow?s=5", HttpOutcome::ConnectionError}}) {
    SCOPED_TRACE(c.name);
    auto r = Fetch(At(c.path), o);
    EXPECT_EQ(r->Outcome(), c.outcome) << r->Error();
  }
}

TEST_F(HttpTest, EveryRedirectIsCheckedLikeTheFirstAddress) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string location;
    std::string error;
  };
  const std::vector<Case> cases = {
      // curl alone reads these as the host that follows the third slash
      {"http:///" + host + "/echo/target", "Redirect refused: Malformed URL"},
      {"///" + host + "/echo/target", "Redirect refused: Malformed URL"},
      {"http:///etc/passwd", "Redirect refused: Malformed URL"},
      {"ftp://" + host + "/echo/target", "Redirect refused: Unsupported protocol: only http and https"},
      {"http://exa mple.com/", "Redirect refused: Malformed URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // The count runs over the whole suite, so only the difference across this fetch says whether
    // the target was reached.
    const int before = server->Count("/echo/target");
    std::string to;
    // Escapes the space so that it travels inside the query; the Location under test is then the
    // one with the space in it.
    for (char ch : c.location) to += ch == ' ' ? std::string("%20") : std::string(1, ch);
    auto r = Fetch(At("/redirect?to=" + to));
    EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
    EXPECT_EQ(r->Status(), 302);
    EXPECT_EQ(r->Error(), c.error);
    EXPECT_EQ(r->Text(), "");
    EXPECT_EQ(server->Count("/echo/target"), before) << "the refused address was fetched";
  }
}

TEST_F(HttpTest, RedirectChainsEndAsTheirLastAnswerOrSayWhyNot) {
  // The limit is inclusive: five redirects still reach the document, while with six the request
  // ends on a 302 and no body. A redirect that names no target counts as an answer in itself, so
  // its body is kept.
  const std::vector<OutcomeCase> cases = {
      {"five hops", "/hop?n=5", HttpOutcome::Success, 200, kDoc, ""},
      {"six hops", "/hop?n=6", HttpOutcome::ConnectionError, 302, "", "Too many redirects: more than 5"},
      {"no Location", "/noloc", HttpOutcome::ProtocolError, 302, "moved",
       "Redirect without a Location: HTTP/1.1 302 Found"},
      {"a Location with a raw space", "/redirect?to=/echo/a%20b", HttpOutcome::Success, 200, "/echo/a%20b", ""},
      {"a redirect's own body is dropped", "/hop?n=2&pad=10", HttpOutcome::Success, 200, kDoc, ""},
  };
  ExpectOutcomes(cases);
}

// However many hops, the game sees one request: one number, its own address, one outcome; and
// the total time and the body cap hold over the whole chain, not hop by hop.
TEST_F(HttpTest, ARedirectChainIsOneRequest) {
  std::vector<std::pair<size_t, std::string>> seen;
  Http::SetObserver([&](size_t n, const std::string& url, const HttpRequest&, bool) { seen.emplace_back(n, url); });
  auto first = Fetch(At("/hop?n=3"));
  auto second = Http::Get(At("/hop?n=2"));
  // Counts one pending request, although this one will go through two redirects and a final
  // answer.
  EXPECT_EQ(Http::Pending(), 1u);
  Finish(second);
  EXPECT_EQ(first->Text(), kDoc);
  EXPECT_EQ(second->Text(), kDoc);
  // Two entries for two requests, despite five redirects between them. The numbers run on from 0,
  // and the addresses are those asked for, not those of the hops. This is checked before the
  // fetches below start further requests.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(size_t{0}, At("/hop?n=3")));
  EXPECT_EQ(seen[1], std::make_pair(size_t{1}, At("/hop?n=2")));

  HttpOptions total;
  // No single hop reaches 1.5 s, but three of them take 1.8 s, so only a clock that runs across
  // the chain ends this request.
  total.totalTimeoutMs = 1500;  // each hop takes 0.6 s
  auto late = Fetch(At("/hop?n=3&wait=0.6"), total);
  EXPECT_EQ(late->Outcome(), HttpOutcome::ConnectionError) << late->Error();

  HttpOptions cap;
  // The dropped bodies count as well: 400, 800, then 1200 bytes at the third redirect, which
  // passes 1000, although no single body comes near it.
  cap.maxBodyBytes = 1000;  // each redirect's body is 400 bytes
  auto big = Fetch(At("/hop?n=3&pad=400"), cap);
  EXPECT_EQ(big->Outcome(), HttpOutcome::DataProcessingError) << big->Error();
  EXPECT_EQ(big->Text(), "");
}

TEST_F(HttpTest, AnAddressIsEncodedAsABrowserWouldBeforeItGoesOut) {
  struct Case {
    const char* name;
    std::string path, sent;
  };
  // The server's /echo answers with the path it received, so the second string is what went over
  // the wire. Existing escapes are neither decoded nor escaped again, even the malformed %zz and a
  // lone %, and each byte of a non-ASCII character gets its own escape: C3 A9 becomes %C3%A9.
  const std::vector<Case> cases = {
      {"a space", "/echo/a b.png", "/echo/a%20b.png"},
      {"non-ASCII and a space in the query", "/echo/caf\xC3\xA9?q=x y", "/echo/caf%C3%A9?q=x%20y"},
      {"control bytes and DEL", "/echo/a\x01\tb\x7f", "/echo/a%01%09b%7F"},
      {"escapes stay, even odd ones", "/echo/%41%2F%zz%", "/echo/%41%2F%zz%"},
      {"reserved characters stay", "/echo/!$&'()*+,;=:@~?a=1&b=/?", "/echo/!$&'()*+,;=:@~?a=1&b=/?"},
      {"the fragment is not sent", "/echo/x#a b", "/echo/x"},
      {"an address inside the query", "/echo/go?u=http://x y/", "/echo/go?u=http://x%20y/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check has to accept the raw address just as Get does, so that a caller who asks first
    // isn't turned away over a space that encoding would mend.
    EXPECT_TRUE(Http::IsFetchable(At(c.path)));
    auto r = Fetch(At(c.path));
    EXPECT_EQ(r->Outcome(), HttpOutcome::Success) << r->Error();
    EXPECT_EQ(r->Text(), c.sent);
  }
  // Encoding mends the path, never a bad host or a missing scheme.
  for (std::string url : {"https://exa mple.com/", "http:// 127.0.0.1/", "not a url", "127.0.0.1/a b"}) {
    SCOPED_TRACE(url);
    std::string why;
    EXPECT_FALSE(Http::IsFetchable(url, &why));
    EXPECT_FALSE(why.empty());
  }
}

// A status line that holds a carriage return and a terminal title sequence: what the game logs
// of it, and what the trace carries, is one line with every control written out.
TEST_F(HttpTest, AServerCannotWriteIntoTheLog) {
  const std::string path = "/rawstatus?code=404&text=Not%20Found%0DERROR:%20progress%20lost%1B]0;pwned%07";
  auto r = Fetch(At(path));
  EXPECT_EQ(r->Outcome(), HttpOutcome::ProtocolError);
  EXPECT_EQ(r->Status(), 404);
  // The doubled backslashes are C++ escaping: the error holds the four visible characters \x0d
  // where the raw carriage return was.
  EXPECT_EQ(r->Error(), "HTTP/1.1 404 Not Found\\x0dERROR: progress lost\\x1b]0;pwned\\x07");

  // The whole way: a promotion picture behind that answer, in a headless run, beside one whose
  // address holds a space.
  const std::string dir = testing_support::TempDir("http-log");
  testing_support::TestServer files(dir);
  ASSERT_TRUE(files.ok());
  testing_support::WritePng(dir + "/icon 2.png", 192, 192, 0x28a0dc);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the run below reads it. icon1 points at the hostile status line on the suite's server,
  // icon2 at a real picture on the second server.
  std::ofstream(dir + "/doc.json") << R"({"promotionEnabled": 1, "promotionApps": {"icon1": {"packageName": "com.a.one", "imgUrl": ")" +
                                          At(path) + R"("}, "icon2": {"packageName": "com.a.two", "imgUrl": ")" +
                                          files.At("/files/icon 2.png") + R"("}}})";
  auto run = testing_support::RunHeadless({"--scene", "0", "--frames", "20", "--app-data-url", files.At("/files/doc.json")});
  ASSERT_EQ(run.exitCode, 0);
  bool quoted = false;
  for (auto& [frame, e] : testing_support::EventsOf(run.rows, "log")) {
    const std::string text = e["text"].get<std::string>();
    // Checked for each log event, while the quoted status line only has to turn up in one of them.
    EXPECT_FALSE(HasControl(text)) << text;
    quoted |= text.find("404 Not Found\\x0dERROR: progress lost\\x1b]0;pwned\\x07") != std::string::npos;
  }
  EXPECT_TRUE(quoted) << "the failed download was not logged";
  std::vector<std::string> images;
  for (auto& [frame, e] : testing_support::EventsOf(run.rows, "appdata"))
    if (e["appdata"] == "image") images.push_back(e["kind"].get<std::string>());
  // The failed icon1 yields no image event and doesn't keep icon2, with the space in its address,
  // from loading.
  EXPECT_EQ(images, std::vector<std::string>{"icon2"});
}

// Points the loader at another library for one test; the usual one comes back whatever happens.
struct CurlLibrary {
  explicit CurlLibrary(const std::string& name) {
    // Requests are ended before the library changes, both here and in the destructor, so that no
    // transfer is left over from the one being replaced. The destructor also runs when a fatal
    // assertion leaves the test early.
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
  // The second library exists and can be opened but lacks curl's functions, so finding a file
  // isn't enough; both cases must end in the same error and one warning.
  for (const Case& c : {Case{"no such library", "liblaneblaze-no-curl.so.4"},
                        Case{"a library that is not curl", "libm.so.6"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    const int id = engine::Log::AddListener([&](engine::LogLevel l, const std::string& t) {
      if (l == engine::LogLevel::Warn) warnings.push_back(t);
    });
    {
      CurlLibrary missing(c.library);
      // Even the malformed address gets the "unavailable" error, so the library is looked at
      // before the address is.
      for (const std::string& url : {At("/doc"), At("/slow?s=1"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        auto r = Http::Get(url);
        EXPECT_TRUE(r->Done());
        EXPECT_EQ(r->Outcome(), HttpOutcome::ConnectionError);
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
    // Removed before the strings it appends to go out of scope, but after the usual library is
    // back, so a warning from the switch itself would be counted too.
    engine::Log::RemoveListener(id);
    // Three requests, several polls and an address check share one warning: a failed load isn't
    // reported again with each call.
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
    // Earlier tests have already loaded curl in this process, so it has to be unloaded first; the
    // assertion below confirms that the run starts from there.
    CurlLibrary fresh("");
    ASSERT_FALSE(engine::Curl::Loaded());
    EXPECT_EQ(testing_support::RunHeadless(c.args).exitCode, 0);
    // Loaded speaks for this process, so the check relies on RunHeadless running the game inside
    // it. The third case, which must load curl, shows that the two others would notice it.
    EXPECT_EQ(engine::Curl::Loaded(), c.loads);
  }
}

}  // namespace
