#pragma once
// HTTP GET: libcurl's multi interface on a desktop (HttpCurl.cpp), the browser's fetch in a page
// (web/HttpFetch.cpp); polled once per frame from the main thread.
// Only http and https, for the first address and for every redirect; TLS peers are verified.
// On a desktop redirects are followed here rather than by curl, so each hop's address passes the
// same check; a browser follows them itself. Everything here runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class HttpOutcome {
  InProgress,
  Success,
  ConnectionError,      // no answer: refused, unreachable, timed out, stalled, TLS failure,
                        // bad address (a redirect's included), too many redirects
  ProtocolError,        // the server answered with a status of 400 or more, or a redirect
                        // that leads nowhere (3xx without a Location)
  DataProcessingError,  // the body could not be taken: larger than the cap, bad encoding
};

const char* HttpOutcomeName(HttpOutcome outcome);

struct HttpOptions {
  static constexpr std::size_t kDefaultMaxBody = 8u << 20;
  std::size_t maxBodyBytes = kDefaultMaxBody;
  long connectTimeoutMs = 5000;  // each connection
  // A transfer averaging under lowSpeedBytes a second over lowSpeedSeconds has stalled; a slow
  // link that keeps moving is never cut for being slow.
  long lowSpeedBytes = 1024;
  long lowSpeedSeconds = 15;
  long totalTimeoutMs = 120000;  // the whole request, every redirect included
  long maxRedirects = 5;
};

namespace Http {
struct Transfer;
struct Replayed;
}

class HttpRequest {
 public:
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  bool Done() const { return outcome_ != HttpOutcome::InProgress; }
  HttpOutcome Outcome() const { return outcome_; }
  // The body, whatever the outcome (empty unless the server sent one).
  const std::string& Text() const { return body_; }
  // The body moved out, for a caller that keeps it past the request (the request keeps none).
  std::string TakeText() { return std::move(body_); }
  std::span<const std::uint8_t> Bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
  }
  // Empty on success; "HTTP/1.1 404 Not Found" for an error status; else what went wrong.
  // Outside text in it (a status line) comes as engine::Printable makes it: one clean line.
  const std::string& Error() const { return error_; }
  // The last response's status code (of the last redirect's when one is refused); 0 when no
  // response came.
  long Status() const { return status_; }
  // The last response's Access-Control-Allow-Origin header: empty when it sent none. A browser
  // takes a cross-origin answer only with it, so the publisher's check reports it.
  const std::string& AllowOrigin() const { return allowOrigin_; }

 protected:
  HttpRequest() = default;

 private:
  friend struct Http::Transfer;
  friend struct Http::Replayed;

  HttpOutcome outcome_ = HttpOutcome::InProgress;
  std::string body_;
  std::string error_;
  std::string allowOrigin_;
  long status_ = 0;
  std::unique_ptr<Http::Transfer> transfer_;
};

namespace Http {
// Starts a GET. Bytes an address may not hold raw (space, controls, non-ASCII) are
// percent-encoded after its host, as a browser does; escapes and reserved characters stay. An
// address that is still bad (not http or https, no host) gives a request that is already done
// as a connection error. The engine does not keep the request alive: a caller that lets go of
// its handle cancels it, so nothing completes into a behaviour that is gone.
std::shared_ptr<HttpRequest> Get(const std::string& url, const HttpOptions& options = {});

// Moves the transfers on and completes the ones that finished. In a window this never waits.
// Headless, it waits for every request in flight to end (each bounded by its own timeouts), so
// an outcome always reaches the game in the frame after its request, whatever the network.
void Poll();

// Whether Get would send the address (http or https with a host, after the encoding Get does);
// `why` says what is wrong.
bool IsFetchable(const std::string& url, std::string* why = nullptr);

void SetHeadless(bool headless);
bool Headless();

// Requests in flight.
std::size_t Pending();

// Recording and replay. Requests are numbered from 0 in the order Get is called; a request is
// one number, one address (as asked) and one outcome, however many redirects it follows.
// The observer sees every outcome as it reaches the game: `atOnce` when Get itself ended it.
using Observer = std::function<void(std::size_t n, const std::string& url, const HttpRequest& r, bool atOnce)>;
void SetObserver(Observer observer);

struct Recorded {
  std::size_t n = 0;
  std::string url;
  HttpOutcome outcome = HttpOutcome::ConnectionError;
  long status = 0;
  std::string body, error;
  bool atOnce = false;
};
// A replay: from here on Get never touches the network and each request stays in progress until
// its outcome is supplied. A supplied outcome is taken by its request's Get (atOnce) or by the
// next Poll, when the request was made with the same address.
void StartReplay();
void Supply(Recorded outcome);
// Supplied outcomes that nothing took since the last call: their request was never made, or
// made with another address.
std::vector<Recorded> TakeUnclaimed();
// The replay went its own way: whatever is in flight, and every later request, ends in the next
// Poll as a connection error.
void FailReplay();

// Cancels everything in flight (each ends as a connection error) and frees curl's handles.
void Shutdown();
// Shutdown, and back to window mode with no observer and no replay: a clean slate.
void Reset();
}  // namespace Http

}  // namespace engine
