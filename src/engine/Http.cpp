#include "engine/Http.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Curl.h"
#include "engine/Log.h"

namespace engine {

const char* HttpOutcomeName(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::InProgress: return "in progress";
    case HttpOutcome::Success: return "success";
    case HttpOutcome::ConnectionError: return "connection error";
    case HttpOutcome::ProtocolError: return "protocol error";
    case HttpOutcome::DataProcessingError: return "data processing error";
  }
  return "?";
}

namespace Http {

namespace {
CURLM* multi = nullptr;
const Curl::Api* lib = nullptr;  // the library `multi` and every transfer in it came from
bool headless = false;
// Running transfers by easy handle. The request owns its transfer, so a handle the caller
// drops takes its transfer out of curl at once and nothing here points at freed memory.
std::unordered_map<CURL*, std::weak_ptr<HttpRequest>> running;

Observer observer;
std::size_t made = 0;  // requests numbered so far
// Replay: requests waiting for their recorded outcome, and outcomes waiting for their request.
bool replay = false, replayFailed = false;
struct Waiting {
  std::weak_ptr<HttpRequest> request;
  std::size_t n;
  std::string url;
};
std::vector<Waiting> waiting;
std::vector<Recorded> supplied;

CURLM* Multi() {
  if (!multi) {
    lib = Curl::Get();  // loads and initialises curl the first time
    if (lib) multi = lib->multi_init();
  }
  return multi;
}

// Where the scheme of an address ends (its colon), or npos when it has none and is relative.
size_t SchemeEnd(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string::npos;
  const bool letters = url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon;
  return letters ? colon : std::string::npos;
}

// Browsers percent-encode what an address may not hold raw before they send it; so does this.
// The scheme and authority are left alone, so a bad host stays bad. Escapes already there and
// reserved characters are kept.
std::string Encoded(const std::string& url) {
  size_t from = 0;
  const size_t colon = SchemeEnd(url);
  const size_t rest = colon == std::string::npos ? 0 : colon + 1;
  if (url.compare(rest, 2, "//") == 0) from = url.find_first_of("/?#", rest + 2);
  else from = rest;
  if (from == std::string::npos) return url;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = url.substr(0, from);
  for (size_t i = from; i < url.size(); ++i) {
    const auto b = static_cast<unsigned char>(url[i]);
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += url[i];
    }
  }
  return out;
}

// Only http and https with a host go out; curl's own parser decides, so what is checked is
// what curl would fetch.
bool NormalisedUrl(const std::string& raw, std::string& out, std::string& why) {
  const Curl::Api* c = Curl::Get();
  if (!c) {
    why = "HTTP client unavailable";
    return false;
  }
  CURLU* u = c->url();
  if (!u) {
    why = "Out of memory";
    return false;
  }
  const std::string url = Encoded(raw);
  bool ok = false;
  // curl reads "http:///x" as host "x"; an address with an empty authority is malformed.
  const size_t slashes = url.find("://");
  if (slashes == std::string::npos || slashes + 3 >= url.size() || url[slashes + 3] == '/' ||
      url[slashes + 3] == '\\') {
    why = "Malformed URL";
  } else if (c->url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    why = "Malformed URL";
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    c->url_get(u, CURLUPART_SCHEME, &scheme, 0);
    c->url_get(u, CURLUPART_HOST, &host, 0);
    if (!scheme || (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0)) {
      why = "Unsupported protocol: only http and https";
    } else if (!host || !*host) {
      why = "Malformed URL: no host";
    } else if (c->url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full) {
      out = full;
      ok = true;
    } else {
      why = "Malformed URL";
    }
    c->free(scheme);
    c->free(host);
    c->free(full);
  }
  c->url_cleanup(u);
  return ok;
}

// Where a Location leads from `base`, checked as a first address is. Resolved here from the
// header as sent: curl's own redirect address has already read "http:///x" as host "x".
bool RedirectUrl(const std::string& base, const std::string& location, std::string& out, std::string& why) {
  const Curl::Api* c = Curl::Get();
  if (!c) {
    why = "HTTP client unavailable";
    return false;
  }
  const std::string loc = Encoded(location);
  if (SchemeEnd(loc) != std::string::npos) return NormalisedUrl(loc, out, why);
  if (loc.starts_with("//") && (loc.size() == 2 || loc[2] == '/' || loc[2] == '\\')) {
    why = "Malformed URL";
    return false;
  }
  CURLU* u = c->url();
  if (!u) {
    why = "Out of memory";
    return false;
  }
  std::string resolved;
  char* full = nullptr;
  // A relative address set on a handle that holds one is resolved against it.
  if (c->url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      c->url_set(u, CURLUPART_URL, loc.c_str(), 0) == CURLUE_OK &&
      c->url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK && full)
    resolved = full;
  c->free(full);
  c->url_cleanup(u);
  if (resolved.empty()) {
    why = "Malformed URL";
    return false;
  }
  return NormalisedUrl(resolved, out, why);
}
}  // namespace

struct Replayed {
  static void End(HttpRequest& r, const Recorded& o) {
    r.outcome_ = o.outcome == HttpOutcome::InProgress ? HttpOutcome::ConnectionError : o.outcome;
    r.status_ = o.status;
    r.body_ = o.body;
    r.error_ = o.error;
  }
};

struct Transfer {
  using Clock = std::chrono::steady_clock;

  HttpRequest* request = nullptr;  // the owner; outlives this
  std::size_t n = 0;
  std::string url;      // as the game asked for it
  std::string current;  // the address of the hop in flight
  CURL* easy = nullptr;
  const Curl::Api* lib = nullptr;
  std::size_t cap = 0;
  std::size_t taken = 0;  // body bytes of earlier hops: the cap holds over the whole chain
  bool overCap = false;
  long hops = 0, maxHops = 0;
  long totalMs = 0;
  Clock::time_point deadline;
  std::string statusLine;
  std::string location;  // of the last response, as sent
  bool hasLocation = false;
  std::string allowOrigin;  // the last response's Access-Control-Allow-Origin
  char errbuf[CURL_ERROR_SIZE] = {};

  static void End(HttpRequest& r, HttpOutcome outcome, std::string error) {
    r.outcome_ = outcome;
    r.error_ = std::move(error);
  }
  static std::unique_ptr<Transfer>& Of(HttpRequest& r) { return r.transfer_; }

  ~Transfer() {
    if (!easy) return;
    if (multi) lib->multi_remove_handle(multi, easy);
    running.erase(easy);
    lib->easy_cleanup(easy);
  }

  std::size_t Room() const { return cap - taken; }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    std::string& body = t->request->body_;
    // Stop as the body arrives, not after: a short count makes curl abort the transfer.
    if (len > t->Room() - body.size()) {
      t->overCap = true;
      return 0;
    }
    body.append(data, len);
    return len;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each response (an interim one included) starts with its status line; the last one counts.
    if (line.starts_with("HTTP/")) {
      t->statusLine = Printable(line.substr(0, 256));
      t->location.clear();
      t->hasLocation = false;
      t->allowOrigin.clear();
    } else if (line.size() >= 28 && strncasecmp(line.data(), "access-control-allow-origin:", 28) == 0) {
      line.remove_prefix(28);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      t->allowOrigin = Printable(line.substr(0, 1024));
    } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      line.remove_prefix(9);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      t->location = line.substr(0, 8192);
      t->hasLocation = !t->location.empty();
    }
    return len;
  }

  // Sets the easy handle to fetch `address` as the next hop, in the time the request has left.
  bool Aim(const std::string& address) {
    current = address;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    lib->easy_setopt(easy, CURLOPT_URL, current.c_str());
    lib->easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    // Ends early on an announced length; the write callback holds the cap for the rest.
    lib->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Room()));
    return true;
  }

  // The hop in flight ended with `code`: either the next hop starts (false) or the request ends.
  bool Step(CURLcode code) {
    HttpRequest& r = *request;
    long status = 0;
    lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status < 300 || status >= 400) {
      Finish(code);
      return true;
    }
    r.status_ = status;
    if (!hasLocation) {
      End(r, HttpOutcome::ProtocolError, "Redirect without a Location: " + StatusText());
      return true;
    }
    // A redirect's own body is not the answer; it still counts against the cap.
    taken += r.body_.size();
    r.body_.clear();
    if (hops >= maxHops) {
      End(r, HttpOutcome::ConnectionError, "Too many redirects: more than " + std::to_string(maxHops));
      return true;
    }
    std::string next, why;
    if (!RedirectUrl(current, location, next, why)) {
      End(r, HttpOutcome::ConnectionError, "Redirect refused: " + why);
      return true;
    }
    ++hops;
    lib->multi_remove_handle(multi, easy);
    statusLine.clear();
    location.clear();
    hasLocation = false;
    errbuf[0] = 0;
    if (!Aim(next)) {
      End(r, HttpOutcome::ConnectionError, "Timeout: no answer within " + std::to_string(totalMs) + " ms");
      return true;
    }
    if (lib->multi_add_handle(multi, easy) != CURLM_OK) {
      End(r, HttpOutcome::ConnectionError, "HTTP client unavailable");
      return true;
    }
    return false;
  }

  std::string StatusText() const {
    return statusLine.empty() ? "HTTP " + std::to_string(request->status_) : statusLine;
  }

  void Finish(CURLcode code) {
    HttpRequest& r = *request;
    lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status_);
    r.allowOrigin_ = allowOrigin;
    const bool errorStatus = r.status_ >= 400;
    auto curlText = [&] { return Printable(errbuf[0] ? errbuf : lib->easy_strerror(code)); };
    if (code == CURLE_OK) {
      r.outcome_ = errorStatus ? HttpOutcome::ProtocolError : HttpOutcome::Success;
      if (errorStatus) r.error_ = StatusText();
    } else if (errorStatus) {
      // An error page that broke off is still the server's refusal.
      r.outcome_ = HttpOutcome::ProtocolError;
      r.error_ = StatusText();
    } else if (overCap || code == CURLE_FILESIZE_EXCEEDED) {
      r.outcome_ = HttpOutcome::DataProcessingError;
      r.error_ = "Body larger than " + std::to_string(cap) + " bytes";
    } else if (code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR) {
      r.outcome_ = HttpOutcome::DataProcessingError;
      r.error_ = curlText();
    } else {
      r.outcome_ = HttpOutcome::ConnectionError;
      r.error_ = curlText();
    }
  }
};

std::shared_ptr<HttpRequest> Get(const std::string& url, const HttpOptions& options) {
  struct Made : HttpRequest {};  // reaches the private constructor for make_shared
  std::shared_ptr<HttpRequest> req = std::make_shared<Made>();
  const std::size_t n = made++;
  if (replay) {
    auto it = std::find_if(supplied.begin(), supplied.end(), [&](const Recorded& o) { return o.n == n; });
    if (!replayFailed && it != supplied.end() && it->atOnce && it->url == url) {
      Replayed::End(*req, *it);
      supplied.erase(it);
    } else {
      waiting.push_back({req, n, url});
    }
    return req;
  }
  auto fail = [&](std::string why) {
    Transfer::End(*req, HttpOutcome::ConnectionError, std::move(why));
    if (observer) observer(n, url, *req, true);
    return req;
  };

  CURLM* m = Multi();
  if (!m) return fail("HTTP client unavailable");
  std::string address;
  std::string why;
  if (!NormalisedUrl(url, address, why)) return fail(why);

  auto t = std::make_unique<Transfer>();
  t->request = req.get();
  t->n = n;
  t->url = url;
  t->cap = options.maxBodyBytes;
  t->maxHops = options.maxRedirects;
  t->totalMs = options.totalTimeoutMs;
  t->deadline = Transfer::Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  t->lib = lib;
  t->easy = lib->easy_init();
  if (!t->easy) return fail("HTTP client unavailable");
  CURL* e = t->easy;
  lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed in Transfer::Step, each hop checked
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  lib->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
  lib->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
  lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(e, CURLOPT_USERAGENT, "LaneBlaze");
  lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  lib->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  lib->easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  if (!t->Aim(address)) return fail("Timeout: no time allowed");
  if (lib->multi_add_handle(m, e) != CURLM_OK) return fail("HTTP client unavailable");
  running[e] = req;
  Transfer::Of(*req) = std::move(t);
  return req;
}

namespace {
void Collect() {
  int left = 0;
  while (CURLMsg* msg = lib->multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = running.find(msg->easy_handle);
    if (it == running.end()) continue;
    std::shared_ptr<HttpRequest> req = it->second.lock();
    if (!req) {
      running.erase(it);
      continue;
    }
    std::unique_ptr<Transfer>& t = Transfer::Of(*req);
    if (!t->Step(msg->data.result)) continue;  // on to the next hop
    if (observer) observer(t->n, t->url, *req, false);
    t.reset();  // out of curl and of the running list
  }
}
}  // namespace

bool IsFetchable(const std::string& url, std::string* why) {
  std::string normalised, reason;
  bool ok = NormalisedUrl(url, normalised, reason);
  if (why) *why = reason;
  return ok;
}

namespace {
void PollReplay() {
  for (auto s = supplied.begin(); !replayFailed && s != supplied.end();) {
    auto w = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.n == s->n; });
    auto req = w != waiting.end() && w->url == s->url ? w->request.lock() : nullptr;
    if (!req) {
      ++s;
      continue;
    }
    Replayed::End(*req, *s);
    waiting.erase(w);
    s = supplied.erase(s);
  }
  if (replayFailed) {
    for (auto& w : waiting)
      if (auto req = w.request.lock()) Transfer::End(*req, HttpOutcome::ConnectionError, "Replay diverged from its recording");
    waiting.clear();
  }
  std::erase_if(waiting, [](const Waiting& w) { return w.request.expired(); });
}
}  // namespace

void SetObserver(Observer o) { observer = std::move(o); }
void StartReplay() { replay = true; }
void Supply(Recorded outcome) { supplied.push_back(std::move(outcome)); }
std::vector<Recorded> TakeUnclaimed() { return std::exchange(supplied, {}); }
void FailReplay() { replayFailed = true; }

void Poll() {
  if (replay) {
    PollReplay();
    return;
  }
  if (!multi || running.empty()) return;
  int still = 0;
  lib->multi_perform(multi, &still);
  Collect();
  if (!headless) return;
  // Every request carries its own total timeout over all its hops, so this ends.
  while (!running.empty()) {
    lib->multi_poll(multi, nullptr, 0, 100, nullptr);
    lib->multi_perform(multi, &still);
    Collect();
  }
}

void SetHeadless(bool on) { headless = on; }
bool Headless() { return headless; }
std::size_t Pending() { return replay ? waiting.size() : running.size(); }

void Shutdown() {
  std::vector<std::shared_ptr<HttpRequest>> alive;
  for (auto& [easy, weak] : running)
    if (auto req = weak.lock()) alive.push_back(std::move(req));
  for (auto& req : alive) {
    Transfer::Of(*req).reset();
    Transfer::End(*req, HttpOutcome::ConnectionError, "Request cancelled");
  }
  running.clear();
  if (multi) lib->multi_cleanup(multi);
  multi = nullptr;
}

void Reset() {
  Shutdown();
  headless = false;
  observer = nullptr;
  made = 0;
  replay = replayFailed = false;
  waiting.clear();
  supplied.clear();
}

}  // namespace Http

HttpRequest::~HttpRequest() = default;

}  // namespace engine
