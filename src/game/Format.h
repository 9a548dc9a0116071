#pragma once
#include <cstdlib>
#include <string>

// A decimal padded with leading zeros to at least `digits` digits ("D3", "D6"); it never cuts.
inline std::string PadDigits(long long value, int digits) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return value < 0 ? "-" + s : s;
}
