#pragma once
// The page's options, from its address's query: named as the command line's without their dashes
// (?seed=5&scene=1&ads=fill%3D0&trace=1). Those that would let a shared link put someone else's
// promotions or ads on the publisher's page count only where the page is trusted with them.
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The command line a query stands for. `trusted`: the page is served from this machine
// (127.0.0.1, localhost) or built for tests. Unknown and untrusted names are left out (said in
// `ignored`, one name each); a bad value is the option parser's to refuse. trace=1 keeps the
// trace at `traceFile`.
std::vector<std::string> ArgsFromQuery(std::string_view query, bool trusted, const std::string& traceFile,
                                       std::vector<std::string>* ignored = nullptr);

// Whether a page on `host` may take the trusted options.
bool IsLocalHost(std::string_view host);

// %XX and '+' decoded, as a form's query is written; a bad escape stays as it is.
std::string DecodeQueryPart(std::string_view s);

}  // namespace app
