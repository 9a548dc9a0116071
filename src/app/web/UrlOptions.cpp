/*
 * Turns the query of a page's address into command-line arguments. ArgsFromQuery cuts the text at
 * each & and each pair at its first =, decodes both halves and looks the name up in a fixed table,
 * which says whether it takes a value and whether it needs a trusted page. Apart from trace, a
 * name outside that table never becomes an argument.
 */
#include "app/web/UrlOptions.h"

#include <algorithm>
#include <array>

namespace app {

namespace {

struct Name {
  std::string_view name;
  bool takesValue;
  bool needsTrust;
};

// What makes sense in a browser: no files of the player's machine (scripts, recordings,
// screenshots, folders), no headless run.
constexpr std::array kNames{
    Name{"seed", true, false},         Name{"scene", true, false},      Name{"fixed-dt", true, false},
    Name{"frames", true, false},       Name{"seconds", true, false},    Name{"autopilot", false, false},
    Name{"no-traffic", false, false},  Name{"trace-every", true, false}, Name{"trace-from", true, false},
    Name{"ads", true, true},           Name{"app-data-url", true, true},
};

// Gives -1 for a character that is no hex digit, which DecodeQueryPart tests before it does
// arithmetic.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A flag is on for "", "1", "true", "yes"; off for anything else.
bool On(std::string_view v) { return v.empty() || v == "1" || v == "true" || v == "yes"; }

}  // namespace

std::string DecodeQueryPart(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      // For %3D this is 3 * 16 + 13 = 61, the character =.
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool IsLocalHost(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

std::vector<std::string> ArgsFromQuery(std::string_view query, bool trusted, const std::string& traceFile,
                                       std::vector<std::string>* ignored) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  std::vector<std::string> args;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The last pair has to empty the query: npos + 1 wraps to 0, which would hand back the same
    // text forever.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Decoding comes after the cuts, so an escaped & or = stays inside its part: ads=fill%3D0
    // gives ads and fill=0.
    std::string key = DecodeQueryPart(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string{} : DecodeQueryPart(pair.substr(eq + 1));
    // The query only switches the trace on; the path is always the caller's.
    if (key == "trace") {
      if (On(value)) {
        args.push_back("--trace");
        args.push_back(traceFile);
      }
      continue;
    }
    auto it = std::find_if(kNames.begin(), kNames.end(), [&](const Name& n) { return n.name == key; });
    if (it == kNames.end() || (it->needsTrust && !trusted)) {
      if (ignored) ignored->push_back(key);
      continue;
    }
    if (it->takesValue) {
      args.push_back("--" + key);
      // Pushed even when empty, so a bare seed gives --seed and an empty argument.
      args.push_back(value);
    } else if (On(value)) {
      args.push_back("--" + key);
    }
  }
  return args;
}

}  // namespace app
