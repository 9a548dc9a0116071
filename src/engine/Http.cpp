#include "engine/Http.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "engine/HttpTransport.h"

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
bool headless = false;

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

// Where the scheme of an address ends (its colon), or npos when it has none and is relative.
size_t SchemeEnd(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string::npos;
  const bool letters = url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon;
  return letters ? colon : std::string::npos;
}
}  // namespace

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

bool HasScheme(const std::string& url) { return SchemeEnd(url) != std::string::npos; }

// Only http and https with a host go out; the platform's own parser decides, so what is checked
// is what it would fetch.
bool NormalisedUrl(const std::string& raw, std::string& out, std::string& why) {
  if (!transport::CanParse(why)) return false;
  const std::string url = Encoded(raw);
  // Parsers read "http:///x" as host "x"; an address with an empty authority is malformed.
  const size_t slashes = url.find("://");
  if (slashes == std::string::npos || slashes + 3 >= url.size() || url[slashes + 3] == '/' ||
      url[slashes + 3] == '\\') {
    why = "Malformed URL";
    return false;
  }
  ParsedUrl p;
  if (!transport::Parse(url, p, why)) return false;
  if (p.scheme != "http" && p.scheme != "https") {
    why = "Unsupported protocol: only http and https";
  } else if (p.host.empty()) {
    why = "Malformed URL: no host";
  } else if (p.full.empty()) {
    why = "Malformed URL";
  } else {
    out = std::move(p.full);
    return true;
  }
  return false;
}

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

  std::string address;
  std::string why;
  if (!transport::CanStart(why)) return fail(why);
  if (!NormalisedUrl(url, address, why)) return fail(why);
  if (!transport::Start(req, n, url, address, options, why)) return fail(why);
  return req;
}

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

void Ended(HttpRequest& r) {
  const Transfer& t = *Transfer::Of(r);
  if (observer) observer(t.n, t.url, r, false);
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
  if (transport::Running() == 0) return;
  transport::Step(Ended);
  if (!headless) return;
  // Every request carries its own total timeout over all its hops, so this ends. A platform
  // that cannot wait (a page) delivers in the frame after the answer instead.
  while (transport::Running() != 0 && transport::Wait(100)) transport::Step(Ended);
}

void SetHeadless(bool on) { headless = on; }
bool Headless() { return headless; }
std::size_t Pending() { return replay ? waiting.size() : transport::Running(); }

void Shutdown() {
  for (auto& req : transport::TakeRunning()) {
    Transfer::Of(*req).reset();
    Transfer::End(*req, HttpOutcome::ConnectionError, "Request cancelled");
  }
  transport::Close();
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
