// The browser's transport: emscripten's fetch (an XMLHttpRequest underneath), asynchronous and
// on the main thread. The browser follows redirects, decodes bodies and checks certificates
// itself, and hides what another origin does not expose: the status line's version, every
// header (so AllowOrigin stays empty) and, for a refused answer, all of it.
// A page never waits: an answer's callback runs between frames and the next Poll delivers it.
// Links with -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0: with its IndexedDB store on, emscripten
// opens a database before main and, where there is none (node), fails an assertion at start.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/HttpTransport.h"
#include "engine/Log.h"

namespace engine::Http {

namespace {

EM_JS(int, lb_http_can_fetch, (), { return typeof XMLHttpRequest == 'function' ? 1 : 0; });
EM_JS(int, lb_http_can_parse, (), { return typeof URL == 'function' ? 1 : 0; });
// The browser's own reading of an address, as "scheme\nhost\nhref" into `out`; returns the
// bytes it needs (a terminating zero included), 0 when the address does not parse.
EM_JS(int, lb_http_parse, (const char* url, char* out, int size), {
  try {
    var u = new URL(UTF8ToString(url));
    var s = u.protocol.slice(0, -1) + "\n" + u.hostname + "\n" + u.href;
    var need = lengthBytesUTF8(s) + 1;
    if (need <= size) stringToUTF8(s, out, size);
    return need;
  } catch (e) {
    return 0;
  }
});
// emscripten_fetch_close (3.1.6) frees the fetch but lets its XMLHttpRequest run on, whose
// handlers would then write into the freed memory: silence them and stop it first.
EM_JS(void, lb_http_abort, (unsigned id), {
  var x = Fetch.xhrs[id - 1];
  if (!x) return;
  x.onload = x.onerror = x.ontimeout = x.onprogress = x.onreadystatechange = null;
  x.abort();
});

struct FetchTransfer;
std::vector<FetchTransfer*> running;  // in the order the requests were made
std::uint64_t answers = 0;            // numbers the answers in the order they came

std::string StatusText(long status, const char* text, std::size_t size) {
  std::string line = "HTTP " + std::to_string(status);
  const std::size_t len = strnlen(text, size);
  if (len) line += " " + Printable(std::string_view(text, len));
  return line;
}

struct FetchTransfer : Transfer {
  std::weak_ptr<HttpRequest> self;
  emscripten_fetch_t* fetch = nullptr;  // null once closed
  std::size_t cap = 0;
  long totalMs = 0, lowSpeedBytes = 0, lowSpeedSeconds = 0;
  double started = 0;  // ms on emscripten_get_now
  std::uint64_t loaded = 0;
  long status = 0;  // the last one seen, kept through an error that reports none
  std::string statusLine;
  struct Sample {
    double at;
    std::uint64_t bytes;
  };
  std::deque<Sample> samples;  // for the stall rule, as far back as its window

  // What the callbacks found; the request takes it at the next Poll.
  std::uint64_t answer = 0;  // 0 while in flight
  HttpOutcome outcome = HttpOutcome::InProgress;
  std::string body, error;

  ~FetchTransfer() override {
    if (fetch) Close(fetch);
    std::erase(running, this);
  }

  // Stops the transfer; no callback reaches this afterwards.
  void Close(emscripten_fetch_t* f) {
    f->userData = nullptr;  // emscripten_fetch_close calls onerror for a fetch in flight
    lb_http_abort(f->id);
    emscripten_fetch_close(f);
    fetch = nullptr;
  }

  void EndAs(emscripten_fetch_t* f, HttpOutcome o, std::string why) {
    outcome = o;
    error = std::move(why);
    answer = ++answers;
    Close(f);
  }

  // The transfer is cut short: an error page that broke off is still the server's refusal.
  void Cut(emscripten_fetch_t* f, HttpOutcome o, std::string why) {
    if (status >= 400) EndAs(f, HttpOutcome::ProtocolError, statusLine);
    else EndAs(f, o, std::move(why));
  }

  std::string OverCap() const { return "Body larger than " + std::to_string(cap) + " bytes"; }

  void Seen(emscripten_fetch_t* f) {
    if (f->status == 0) return;
    status = f->status;
    statusLine = StatusText(status, f->statusText, sizeof f->statusText);
  }

  static FetchTransfer* Of(emscripten_fetch_t* f) { return static_cast<FetchTransfer*>(f->userData); }

  static void OnProgress(emscripten_fetch_t* f) {
    FetchTransfer* t = Of(f);
    if (!t) return;
    t->Seen(f);
    t->loaded = f->dataOffset + f->numBytes;
    // Stop as the body arrives, and at once when its announced length is already too much.
    if (t->loaded > t->cap || f->totalBytes > t->cap) t->Cut(f, HttpOutcome::DataProcessingError, t->OverCap());
  }

  static void OnSuccess(emscripten_fetch_t* f) {
    FetchTransfer* t = Of(f);
    if (!t) return;
    t->Seen(f);
    if (f->numBytes > t->cap) return t->EndAs(f, HttpOutcome::DataProcessingError, t->OverCap());
    t->body.assign(f->data ? f->data : "", static_cast<std::size_t>(f->numBytes));
    t->EndAs(f, HttpOutcome::Success, "");
  }

  static void OnError(emscripten_fetch_t* f) {
    FetchTransfer* t = Of(f);
    if (!t) return;
    t->Seen(f);
    // An error page or a redirect's own body is kept, as on the desktop.
    auto refused = [&](std::string why) {
      if (f->data && f->numBytes <= t->cap) t->body.assign(f->data, static_cast<std::size_t>(f->numBytes));
      t->EndAs(f, HttpOutcome::ProtocolError, std::move(why));
    };
    if (t->status >= 400) return refused(t->statusLine);
    // The browser reports its timeout as no answer; its timer runs from the send, after `started`.
    if (emscripten_get_now() - t->started >= static_cast<double>(t->totalMs))
      return t->EndAs(f, HttpOutcome::ConnectionError, "Timeout: no answer within " + std::to_string(t->totalMs) + " ms");
    // A redirect the browser did not follow had no Location.
    if (f->status >= 300) return refused("Redirect without a Location: " + t->statusLine);
    t->EndAs(f, HttpOutcome::ConnectionError,
             "No answer: the network failed, or the browser refused the answer (no "
             "Access-Control-Allow-Origin, mixed content, a redirect that is not http or https)");
  }

  // The desktop's stall rule: under lowSpeedBytes a second on average over the last
  // lowSpeedSeconds ends the request. A slow link that keeps moving is never cut.
  void CheckStall(double now) {
    if (!fetch || lowSpeedBytes <= 0 || lowSpeedSeconds <= 0) return;
    const double window = 1000.0 * static_cast<double>(lowSpeedSeconds);
    samples.push_back({now, loaded});
    while (samples.size() >= 2 && samples[1].at <= now - window) samples.pop_front();
    const Sample& base = samples.front();
    const auto least = static_cast<std::uint64_t>(lowSpeedBytes) * static_cast<std::uint64_t>(lowSpeedSeconds);
    if (base.at <= now - window && loaded - base.bytes < least)
      Cut(fetch, HttpOutcome::ConnectionError,
          "Operation too slow. Less than " + std::to_string(lowSpeedBytes) + " bytes/sec transferred the last " +
              std::to_string(lowSpeedSeconds) + " seconds");
  }
};

}  // namespace

namespace transport {

bool CanParse(std::string& why) {
  if (lb_http_can_parse()) return true;
  why = "HTTP client unavailable: this JavaScript host has no URL parser";
  return false;
}

// The browser's own parser, so what is checked is what the browser would fetch.
bool Parse(const std::string& url, ParsedUrl& out, std::string& why) {
  std::vector<char> text(512);
  int need = lb_http_parse(url.c_str(), text.data(), static_cast<int>(text.size()));
  if (need > static_cast<int>(text.size())) {
    text.resize(static_cast<std::size_t>(need));
    need = lb_http_parse(url.c_str(), text.data(), need);
  }
  if (need <= 0 || need > static_cast<int>(text.size())) {
    why = "Malformed URL";
    return false;
  }
  const std::string_view all(text.data(), static_cast<std::size_t>(need - 1));
  const std::size_t a = all.find('\n');
  const std::size_t b = a == std::string_view::npos ? a : all.find('\n', a + 1);
  if (b == std::string_view::npos) {
    why = "Malformed URL";
    return false;
  }
  out.scheme = all.substr(0, a);
  out.host = all.substr(a + 1, b - a - 1);
  out.full = all.substr(b + 1);
  // Chromium's parser escapes what a host may not hold ("exa mple.com" becomes "exa%20mple.com")
  // where the standard refuses it; no such name resolves, so refuse it here.
  const bool bracketed = out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']';
  const auto bad = [&](char c) {
    return !std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' &&
           !(bracketed && (c == '[' || c == ']' || c == ':'));
  };
  if (std::any_of(out.host.begin(), out.host.end(), bad)) {
    why = "Malformed URL";
    return false;
  }
  return true;
}

bool CanStart(std::string& why) {
  if (lb_http_can_fetch()) return true;
  why = "HTTP client unavailable: this JavaScript host has no XMLHttpRequest (not a browser)";
  return false;
}

bool Start(const std::shared_ptr<HttpRequest>& req, std::size_t n, const std::string& url,
           const std::string& address, const HttpOptions& options, std::string& why) {
  // The browser reads a timeout of 0 as none at all.
  if (options.totalTimeoutMs <= 0) {
    why = "Timeout: no time allowed";
    return false;
  }
  auto t = std::make_unique<FetchTransfer>();
  t->request = req.get();
  t->self = req;
  t->n = n;
  t->url = url;
  t->cap = options.maxBodyBytes;
  t->totalMs = options.totalTimeoutMs;
  t->lowSpeedBytes = options.lowSpeedBytes;
  t->lowSpeedSeconds = options.lowSpeedSeconds;
  t->started = emscripten_get_now();
  t->samples.push_back({t->started, 0});

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  // Straight from the network: never from, or into, emscripten's IndexedDB store.
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
  attr.timeoutMSecs = static_cast<unsigned long>(options.totalTimeoutMs);
  attr.onsuccess = &FetchTransfer::OnSuccess;
  attr.onerror = &FetchTransfer::OnError;
  attr.onprogress = &FetchTransfer::OnProgress;
  attr.userData = t.get();

  // In place before the fetch starts: a send that fails calls onerror inside emscripten_fetch.
  FetchTransfer* raw = t.get();
  running.push_back(raw);
  Transfer::Of(*req) = std::move(t);
  emscripten_fetch_t* f = emscripten_fetch(&attr, address.c_str());
  if (!f) {
    Transfer::Of(*req).reset();
    why = "HTTP client unavailable";
    return false;
  }
  if (!raw->answer) raw->fetch = f;  // else its callback has closed it already
  return true;
}

void Step(const std::function<void(HttpRequest&)>& ended) {
  const double now = emscripten_get_now();
  std::vector<std::shared_ptr<HttpRequest>> done;
  for (FetchTransfer* t : std::vector<FetchTransfer*>(running)) {
    if (!t->answer) t->CheckStall(now);
    if (t->answer)
      if (auto req = t->self.lock()) done.push_back(std::move(req));
  }
  auto answerOf = [](const std::shared_ptr<HttpRequest>& r) {
    return static_cast<FetchTransfer&>(*Transfer::Of(*r)).answer;
  };
  std::sort(done.begin(), done.end(), [&](const auto& a, const auto& b) { return answerOf(a) < answerOf(b); });
  for (auto& req : done) {
    std::unique_ptr<Transfer>& base = Transfer::Of(*req);
    auto& t = static_cast<FetchTransfer&>(*base);
    Transfer::Body(*req) = std::move(t.body);
    Transfer::Status(*req) = t.status;
    Transfer::End(*req, t.outcome, std::move(t.error));
    ended(*req);
    base.reset();
  }
}

bool Wait(int) { return false; }

std::size_t Running() { return running.size(); }

std::vector<std::shared_ptr<HttpRequest>> TakeRunning() {
  std::vector<std::shared_ptr<HttpRequest>> alive;
  for (FetchTransfer* t : running)
    if (auto req = t->self.lock()) alive.push_back(std::move(req));
  return alive;
}

void Close() { running.clear(); }

}  // namespace transport

}  // namespace engine::Http
