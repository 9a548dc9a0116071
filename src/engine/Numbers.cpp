#include "engine/Numbers.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace engine {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

std::optional<double> Special(std::string_view s, bool negative) {
  const double sign = negative ? -1.0 : 1.0;
  if (SameLetters(s, "inf") || SameLetters(s, "infinity")) return sign * std::numeric_limits<double>::infinity();
  if (s.size() >= 3 && SameLetters(s.substr(0, 3), "nan")) {
    std::string_view rest = s.substr(3);
    bool ok = rest.empty();
    if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') {
      ok = true;
      for (char c : rest.substr(1, rest.size() - 2))
        ok = ok && (IsDigit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    if (ok) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> ParseDouble(std::string_view text) {
  std::string_view s = text;
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  if (!IsDigit(s.front()) && s.front() != '.') return Special(s, negative);

  // The digits without the point, and where the point was: strtod then sees no decimal point,
  // which is the one thing a locale changes in what it reads.
  std::string digits;
  int64_t exponent = 0;
  size_t i = 0, seen = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      ++seen;
      if (digits.empty() && s[i] == '0') {
        if (point) --exponent;  // a leading zero after the point only moves the point
        continue;
      }
      digits += s[i];
      if (point) --exponent;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (seen == 0) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    int64_t e = 0;
    for (; i < s.size(); ++i) {
      if (!IsDigit(s[i])) return std::nullopt;
      // Beyond this the value is out of range either way (or 0 for zero digits).
      if (e < 100'000'000) e = e * 10 + (s[i] - '0');
    }
    exponent += minus ? -e : e;
  }
  if (digits.empty()) return negative ? -0.0 : 0.0;
  // Far enough past every double's range, whatever the number of digits.
  const int64_t bound = static_cast<int64_t>(digits.size()) + 1000;
  if (exponent > bound) exponent = bound;
  if (exponent < -bound) exponent = -bound;
  std::string plain = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  double d = std::strtod(plain.c_str(), nullptr);
  // Overflow and a non-zero value rounded to 0 are out of range; a subnormal result is not.
  if (std::isinf(d) || d == 0) return std::nullopt;
  return d;
}

}  // namespace engine
