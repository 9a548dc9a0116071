#pragma once
// What the HTTP client does differently on each platform: libcurl on a desktop (HttpCurl.cpp),
// the browser's fetch in a page (web/HttpFetch.cpp). Http.cpp keeps the rest, the same
// everywhere: numbering, the observer, replay, the address rules and when Poll waits.
// Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Http.h"

namespace engine::Http {

// A request's transfer, owned by the request: a handle the caller drops ends its transfer at
// once. Each platform's transfer derives from this; only this base reaches the request's fields.
struct Transfer {
  virtual ~Transfer() = default;

  HttpRequest* request = nullptr;  // the owner; outlives this
  std::size_t n = 0;
  std::string url;  // as the game asked for it

  static void End(HttpRequest& r, HttpOutcome outcome, std::string error) {
    r.outcome_ = outcome;
    r.error_ = std::move(error);
  }
  static std::unique_ptr<Transfer>& Of(HttpRequest& r) { return r.transfer_; }
  static std::string& Body(HttpRequest& r) { return r.body_; }
  static long& Status(HttpRequest& r) { return r.status_; }
  static std::string& AllowOrigin(HttpRequest& r) { return r.allowOrigin_; }
};

// An address as the platform's own parser reads it.
struct ParsedUrl {
  std::string scheme;  // no colon
  std::string host;
  std::string full;  // the whole address as it goes out
};

// The address with what it may not hold raw percent-encoded after its host (Http.cpp).
std::string Encoded(const std::string& url);
// Whether the address starts with a scheme (else it is relative).
bool HasScheme(const std::string& url);
// The address as it goes out, or false with `why` when it may not go out: only http and https
// with a host, as the platform's parser reads it after Encoded.
bool NormalisedUrl(const std::string& raw, std::string& out, std::string& why);

namespace transport {
// Whether addresses can be read at all; `why` when not.
bool CanParse(std::string& why);
// False with `why` when the parser refuses the address.
bool Parse(const std::string& url, ParsedUrl& out, std::string& why);
// Whether a request can go out at all; `why` when not.
bool CanStart(std::string& why);
// Starts a GET of `address` (already checked) for `request`, whose transfer it sets; false with
// `why` when it cannot.
bool Start(const std::shared_ptr<HttpRequest>& request, std::size_t n, const std::string& url,
           const std::string& address, const HttpOptions& options, std::string& why);
// Moves the transfers on without waiting and ends the requests whose answer is complete: each
// gets its outcome, then `ended`, then loses its transfer.
void Step(const std::function<void(HttpRequest&)>& ended);
// Waits up to `ms` for something to happen on the transfers; false when this platform cannot
// wait (a page must never block its frame).
bool Wait(int ms);
// Requests that have a transfer.
std::size_t Running();
// Every request that has a transfer, for cancelling them.
std::vector<std::shared_ptr<HttpRequest>> TakeRunning();
// Forgets every transfer and frees what the transport holds; the next request starts it again.
void Close();
}  // namespace transport

}  // namespace engine::Http
