// The desktop's transport: libcurl's multi interface, polled from the main thread. Redirects are
// followed here rather than by curl, so each hop's address passes the same check as the first.
#include <strings.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "engine/Curl.h"
#include "engine/HttpTransport.h"
#include "engine/Log.h"

namespace engine::Http {

namespace {
CURLM* multi = nullptr;
const Curl::Api* lib = nullptr;  // the library `multi` and every transfer in it came from
// Running transfers by easy handle. The request owns its transfer, so a handle the caller
// drops takes its transfer out of curl at once and nothing here points at freed memory.
std::unordered_map<CURL*, std::weak_ptr<HttpRequest>> running;

CURLM* Multi() {
  if (!multi) {
    lib = Curl::Get();  // loads and initialises curl the first time
    if (lib) multi = lib->multi_init();
  }
  return multi;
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
  if (HasScheme(loc)) return NormalisedUrl(loc, out, why);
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

struct CurlTransfer : Transfer {
  using Clock = std::chrono::steady_clock;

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

  ~CurlTransfer() override {
    if (!easy) return;
    if (multi) lib->multi_remove_handle(multi, easy);
    running.erase(easy);
    lib->easy_cleanup(easy);
  }

  std::size_t Room() const { return cap - taken; }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t len = size * n;
    std::string& body = Body(*t->request);
    // Stop as the body arrives, not after: a short count makes curl abort the transfer.
    if (len > t->Room() - body.size()) {
      t->overCap = true;
      return 0;
    }
    body.append(data, len);
    return len;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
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
    Status(r) = status;
    if (!hasLocation) {
      End(r, HttpOutcome::ProtocolError, "Redirect without a Location: " + StatusText());
      return true;
    }
    // A redirect's own body is not the answer; it still counts against the cap.
    taken += Body(r).size();
    Body(r).clear();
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
    return statusLine.empty() ? "HTTP " + std::to_string(Status(*request)) : statusLine;
  }

  void Finish(CURLcode code) {
    HttpRequest& r = *request;
    long& status = Status(r);
    lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    AllowOrigin(r) = allowOrigin;
    const bool errorStatus = status >= 400;
    auto curlText = [&] { return Printable(errbuf[0] ? errbuf : lib->easy_strerror(code)); };
    if (code == CURLE_OK) {
      if (errorStatus) End(r, HttpOutcome::ProtocolError, StatusText());
      else End(r, HttpOutcome::Success, "");
    } else if (errorStatus) {
      // An error page that broke off is still the server's refusal.
      End(r, HttpOutcome::ProtocolError, StatusText());
    } else if (overCap || code == CURLE_FILESIZE_EXCEEDED) {
      End(r, HttpOutcome::DataProcessingError, "Body larger than " + std::to_string(cap) + " bytes");
    } else if (code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR) {
      End(r, HttpOutcome::DataProcessingError, curlText());
    } else {
      End(r, HttpOutcome::ConnectionError, curlText());
    }
  }
};
}  // namespace

namespace transport {

bool CanParse(std::string& why) {
  if (Curl::Get()) return true;
  why = "HTTP client unavailable";
  return false;
}

// curl's own parser, so what is checked is what curl would fetch.
bool Parse(const std::string& url, ParsedUrl& out, std::string& why) {
  const Curl::Api* c = Curl::Get();
  CURLU* u = c->url();
  if (!u) {
    why = "Out of memory";
    return false;
  }
  bool ok = c->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (ok) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* full = nullptr;
    c->url_get(u, CURLUPART_SCHEME, &scheme, 0);
    c->url_get(u, CURLUPART_HOST, &host, 0);
    if (c->url_get(u, CURLUPART_URL, &full, 0) != CURLUE_OK) full = nullptr;
    out.scheme = scheme ? scheme : "";
    out.host = host ? host : "";
    out.full = full ? full : "";
    c->free(scheme);
    c->free(host);
    c->free(full);
  } else {
    why = "Malformed URL";
  }
  c->url_cleanup(u);
  return ok;
}

bool CanStart(std::string& why) {
  if (Multi()) return true;
  why = "HTTP client unavailable";
  return false;
}

bool Start(const std::shared_ptr<HttpRequest>& req, std::size_t n, const std::string& url,
           const std::string& address, const HttpOptions& options, std::string& why) {
  auto t = std::make_unique<CurlTransfer>();
  t->request = req.get();
  t->n = n;
  t->url = url;
  t->cap = options.maxBodyBytes;
  t->maxHops = options.maxRedirects;
  t->totalMs = options.totalTimeoutMs;
  t->deadline = CurlTransfer::Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  t->lib = lib;
  t->easy = lib->easy_init();
  if (!t->easy) {
    why = "HTTP client unavailable";
    return false;
  }
  CURL* e = t->easy;
  lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed in CurlTransfer::Step, each hop checked
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  lib->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
  lib->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
  lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(e, CURLOPT_USERAGENT, "LaneBlaze");
  lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
  lib->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
  lib->easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  if (!t->Aim(address)) {
    why = "Timeout: no time allowed";
    return false;
  }
  if (lib->multi_add_handle(multi, e) != CURLM_OK) {
    why = "HTTP client unavailable";
    return false;
  }
  running[e] = req;
  Transfer::Of(*req) = std::move(t);
  return true;
}

void Step(const std::function<void(HttpRequest&)>& ended) {
  int still = 0;
  lib->multi_perform(multi, &still);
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
    if (!static_cast<CurlTransfer&>(*t).Step(msg->data.result)) continue;  // on to the next hop
    ended(*req);
    t.reset();  // out of curl and of the running list
  }
}

bool Wait(int ms) {
  lib->multi_poll(multi, nullptr, 0, ms, nullptr);
  return true;
}

std::size_t Running() { return running.size(); }

std::vector<std::shared_ptr<HttpRequest>> TakeRunning() {
  std::vector<std::shared_ptr<HttpRequest>> alive;
  for (auto& [easy, weak] : running)
    if (auto req = weak.lock()) alive.push_back(std::move(req));
  return alive;
}

void Close() {
  running.clear();
  if (multi) lib->multi_cleanup(multi);
  multi = nullptr;
}

}  // namespace transport

}  // namespace engine::Http
