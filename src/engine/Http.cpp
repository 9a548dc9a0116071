/*
 * Runs GET requests through one curl multi handle, created on first use and moved on by Poll. Get
 * checks the address, builds a transfer owned by its request and adds it to curl; curl's callbacks
 * fill in the body and status line while Poll performs, and Collect then sets the outcome, tells
 * the observer and frees the transfer. In a replay Get leaves curl alone, and requests are matched
 * by number and address to supplied outcomes. The state lives in unlocked variables shared by
 * these functions.
 */
#include "engine/Http.h"

#include <algorithm>
#include <cstring>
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
// Held weakly, so a request its caller dropped expires here and PollReplay sweeps the entry out.
struct Waiting {
  std::weak_ptr<HttpRequest> request;
  std::size_t n;
  std::string url;
};
std::vector<Waiting> waiting;
std::vector<Recorded> supplied;

// Null when curl or its handle is unavailable. Nothing marks the failure, so the next Get tries
// again.
CURLM* Multi() {
  if (!multi) {
    lib = Curl::Get();  // loads and initialises curl the first time
    if (lib) multi = lib->multi_init();
  }
  return multi;
}

// Only http and https with a host go out; curl's own parser decides, so what is checked is
// what curl would fetch.
bool NormalisedUrl(const std::string& url, std::string& out, std::string& why) {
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
      // Written only on success; Get hands this form to curl, not the caller's text.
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
}  // namespace

struct Replayed {
  static void End(HttpRequest& r, const Recorded& o) {
    // The request leaves the waiting list with this outcome, so InProgress would leave it
    // unfinished for good.
    r.outcome_ = o.outcome == HttpOutcome::InProgress ? HttpOutcome::ConnectionError : o.outcome;
    r.status_ = o.status;
    r.body_ = o.body;
    r.error_ = o.error;
  }
};

// State of one curl transfer. Curl keeps raw pointers to this object and to errbuf, so it lives on
// the heap and must not move while the easy handle exists.
struct Transfer {
  HttpRequest* request = nullptr;  // the owner; outlives this
  std::size_t n = 0;
  std::string url;
  CURL* easy = nullptr;
  const Curl::Api* lib = nullptr;
  std::size_t cap = 0;
  bool overCap = false;
  std::string statusLine;
  char errbuf[CURL_ERROR_SIZE] = {};

  static void End(HttpRequest& r, HttpOutcome outcome, std::string error) {
    r.outcome_ = outcome;
    r.error_ = std::move(error);
  }
  static std::unique_ptr<Transfer>& Of(HttpRequest& r) { return r.transfer_; }

  // Undoes Get's setup, also when Get fails halfway. The handle must leave the multi handle before
  // it is cleaned up, and this reads the shared `multi`, so Shutdown ends the transfers before it
  // frees that.
  ~Transfer() {
    if (!easy) return;
    if (multi) lib->multi_remove_handle(multi, easy);
    running.erase(easy);
    lib->easy_cleanup(easy);
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    // The body never grows past cap, so the unsigned subtraction below cannot wrap. With a cap of
    // 10 and 8 bytes held, a chunk of 3 is refused whole and the 8 bytes stay.
    std::string& body = t->request->body_;
    // Stop as the body arrives, not after: a short count makes curl abort the transfer.
    if (len > t->cap - body.size()) {
      t->overCap = true;
      return 0;
    }
    body.append(data, len);
    return len;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    // Each response (redirects included) starts with its status line; the last one counts.
    if (len >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
      // Header data is not null-terminated, so the line is built from its length, and at most 256
      // bytes are kept.
      std::string line(data, std::min<size_t>(len, 256));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      t->statusLine = ValidUtf8(line);
    }
    // Lines of no interest are reported as taken too; a short count would abort the transfer.
    return len;
  }

  void Finish(CURLcode code) {
    HttpRequest& r = *request;
    lib->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status_);
    // An error status outranks curl's own result: a 404 whose page passes the cap ends as a
    // protocol error with the status line, not as a data error.
    const bool errorStatus = r.status_ >= 400;
    auto curlText = [&] { return ValidUtf8(errbuf[0] ? errbuf : lib->easy_strerror(code)); };
    auto statusText = [&] {
      return statusLine.empty() ? "HTTP " + std::to_string(r.status_) : statusLine;
    };
    if (code == CURLE_OK) {
      r.outcome_ = errorStatus ? HttpOutcome::ProtocolError : HttpOutcome::Success;
      if (errorStatus) r.error_ = statusText();
    } else if (errorStatus) {
      // An error page that broke off is still the server's refusal.
      r.outcome_ = HttpOutcome::ProtocolError;
      r.error_ = statusText();
    } else if (overCap || code == CURLE_FILESIZE_EXCEEDED) {
      // Tested before the write error below, because a refused chunk makes curl report just that,
      // and its general text would hide the cap.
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
  // Numbered before any check, so a refused address uses up a number too and a replay counts the
  // same way as its recording.
  const std::size_t n = made++;
  if (replay) {
    auto it = std::find_if(supplied.begin(), supplied.end(), [&](const Recorded& o) { return o.n == n; });
    // Only an outcome recorded as atOnce is taken here; others wait for Poll, so the game sees
    // them at the same point as in the recording.
    if (!replayFailed && it != supplied.end() && it->atOnce && it->url == url) {
      Replayed::End(*req, *it);
      supplied.erase(it);
    } else {
      waiting.push_back({req, n, url});
    }
    return req;
  }
  // The observer hears of the failure before the caller has the handle. Once `t` exists, returning
  // through here also destroys it and its easy handle.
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
  // The caller's own spelling, not the normalised address: the observer reports it and a replay
  // compares against it.
  t->url = url;
  t->cap = options.maxBodyBytes;
  t->lib = lib;
  t->easy = lib->easy_init();
  if (!t->easy) return fail("HTTP client unavailable");
  CURL* e = t->easy;
  lib->easy_setopt(e, CURLOPT_URL, address.c_str());
  lib->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(e, CURLOPT_MAXREDIRS, options.maxRedirects);
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  lib->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  lib->easy_setopt(e, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  lib->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(e, CURLOPT_USERAGENT, "LaneBlaze");
  // Ends early on an announced length; the write callback holds the cap for the rest.
  lib->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
  lib->easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
  lib->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  lib->easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  lib->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  lib->easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // Only a transfer that curl accepted enters the running list, and the request takes ownership
  // last.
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
    // This strong reference keeps the request alive while the observer runs and the transfer is
    // freed.
    std::shared_ptr<HttpRequest> req = it->second.lock();
    if (!req) {
      running.erase(it);
      continue;
    }
    std::unique_ptr<Transfer>& t = Transfer::Of(*req);
    t->Finish(msg->data.result);
    if (observer) observer(t->n, t->url, *req, false);
    // The destructor erases the running entry, so `it` is invalid from here on. The observer call
    // comes first because it reads the number and address from the transfer.
    t.reset();  // out of curl and of the running list
  }
}
}  // namespace

// Sends nothing, though it may load curl. On success `why` is set to an empty string.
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
      // No live request with this number and address: the outcome stays in the list for a later
      // Poll or TakeUnclaimed.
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
// Only Reset turns replay off again.
void StartReplay() { replay = true; }
void Supply(Recorded outcome) { supplied.push_back(std::move(outcome)); }
// Empties the whole list, including outcomes that Poll has not yet tried to match, so call it
// after Poll.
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
  // Every transfer carries its own total timeout, so this ends.
  while (!running.empty()) {
    // Sleeps up to 100 ms or until a socket is ready, so the loop does not spin.
    lib->multi_poll(multi, nullptr, 0, 100, nullptr);
    lib->multi_perform(multi, &still);
    Collect();
  }
}

void SetHeadless(bool on) { headless = on; }
bool Headless() { return headless; }
// In a replay, dropped requests still count until the next Poll.
std::size_t Pending() { return replay ? waiting.size() : running.size(); }

void Shutdown() {
  // Strong references are gathered first, because freeing a transfer erases its entry and would
  // break a loop over `running`.
  std::vector<std::shared_ptr<HttpRequest>> alive;
  for (auto& [easy, weak] : running)
    if (auto req = weak.lock()) alive.push_back(std::move(req));
  for (auto& req : alive) {
    Transfer::Of(*req).reset();
    // The observer is not told of these cancellations.
    Transfer::End(*req, HttpOutcome::ConnectionError, "Request cancelled");
  }
  running.clear();
  if (multi) lib->multi_cleanup(multi);
  // Cleared so that a later Get creates a new handle.
  multi = nullptr;
}

void Reset() {
  Shutdown();
  headless = false;
  observer = nullptr;
  // Numbering restarts at 0, which a following recording or replay relies on.
  made = 0;
  replay = replayFailed = false;
  waiting.clear();
  supplied.clear();
}

}  // namespace Http

// Defined here because the unique_ptr needs the full Transfer type to delete it, and the header
// only declares that type.
HttpRequest::~HttpRequest() = default;

}  // namespace engine
