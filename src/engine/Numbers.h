#pragma once
// Numbers typed by people (command line, ad settings): read the same whatever the library and the
// process's locale. libc++ has no floating std::from_chars, and strtod reads "0,5" in a German
// locale; this reads exactly what libstdc++'s std::from_chars reads.
#include <optional>
#include <string_view>

namespace engine {

// The whole text as a double: an optional '-', then digits with at most one '.', at least one
// digit, then an optional exponent (e or E, an optional sign, digits); or inf, infinity, nan,
// nan(letters, digits and _), in any case. No '+', no spaces, no hex. Empty when the text is
// anything else or its value is out of range (too large, or a non-zero value that rounds to 0).
std::optional<double> ParseDouble(std::string_view text);

}  // namespace engine
