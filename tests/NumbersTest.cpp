// Numbers typed by people: the same rules with libstdc++ and libc++, in any locale.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "engine/Numbers.h"

namespace {

using engine::ParseDouble;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row pairs a text with the value it must give, or nullopt where the whole text must be
// refused. Values are compared exactly, so a result one rounding step off fails.
TEST(ParseDouble, ReadsWhatFromCharsReads) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"1", 1.0},
      {"-1", -1.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"00001", 1.0},
      {"0.001", 0.001},
      {"1E5", 1e5},
      {"1e+5", 1e5},
      {"2.5e-3", 2.5e-3},
      {"0e999", 0.0},
      {"0e2147483648", 0.0},
      {"inf", kInf},
      {"INF", kInf},
      {"-Infinity", -kInf},
      // Rounded once, to the nearest double, however many digits it has.
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      {"1.7976931348623158e308", std::numeric_limits<double>::max()},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {"1..2", std::nullopt},
      {"1e5.5", std::nullopt},
      {"1,5", std::nullopt},
      {"0x10", std::nullopt},
      {"+inf", std::nullopt},
      {"infin", std::nullopt},
      {"nan(a-b)", std::nullopt},
      {"nan(", std::nullopt},
      // Out of range: too large, or a non-zero value that rounds to 0.
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1.7976931348623159e308", std::nullopt},
      {"1e-400", std::nullopt},
      {"2.4703282292062327e-324", std::nullopt},
      {"1e-2147483649", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> got = ParseDouble(c.text);
    // A mismatch here ends the test, so the dereference of `c.want` below happens only when both
    // sides hold a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.want) << '"' << c.text << '"';
    }
  }
  // Zero and minus zero compare equal, so the table could not tell them apart; the sign bit can.
  EXPECT_TRUE(std::signbit(*ParseDouble("-0")));
  EXPECT_TRUE(std::signbit(*ParseDouble("-0.000e-5")));
  // NaN is unequal even to itself, so these texts need isnan instead of a row in the table.
  for (const char* nan : {"nan", "NaN", "nan()", "nan(_1a)", "-nan"}) {
    ASSERT_TRUE(ParseDouble(nan)) << nan;
    EXPECT_TRUE(std::isnan(*ParseDouble(nan))) << nan;
  }
}

#if defined(__cpp_lib_to_chars)
// Where the library has a floating std::from_chars (libstdc++), the two agree on every text.
TEST(ParseDouble, AgreesWithTheLibrarysFromChars) {
  // With a fixed seed a failing text comes up again on the next run of the same build.
  std::mt19937 rng(18);
  // Characters listed more than once are drawn more often: '0' fills 4 of the 35 places, '.' and
  // '-' two each.
  const std::string alphabet = "0123456789000..--+eEinfatyNAF()_x ,";
  auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
  int accepted = 0;
  for (int n = 0; n < 40000; ++n) {
    std::string text;
    // Odd rounds draw 1 to 12 characters at random, mostly to be refused; even rounds build texts
    // shaped like numbers.
    if (n % 2) {
      size_t length = 1 + rng() % 12;
      for (size_t i = 0; i < length; ++i) text += pick(alphabet);
    } else {
      // Well-formed numbers of all sizes, near the ends of the range too.
      if (rng() % 4 == 0) text += '-';
      // Zero to 24 digits on either side of the point. Both counts can be 0, so "", "." and "-"
      // come up here as well, and both parsers must refuse them.
      for (size_t i = rng() % 25; i > 0; --i) text += pick("0123456789");
      if (rng() % 2) text += '.';
      for (size_t i = rng() % 25; i > 0; --i) text += pick("0123456789");
      // Two texts in three get an exponent from 0 to 699, negative a third of the time, which
      // reaches well past both ends of double's range.
      if (rng() % 3) text += pick("eE") + std::string(rng() % 3 ? "" : "-") + std::to_string(rng() % 700);
    }
    double want = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), want);
    // from_chars stops at the first character it cannot use: for "1e" it reads 1 and leaves `end`
    // on the 'e'. ParseDouble takes whole texts only, so such a partial read counts as a refusal.
    bool ok = ec == std::errc() && end == text.data() + text.size();
    std::optional<double> got = ParseDouble(text);
    ASSERT_EQ(got.has_value(), ok) << '"' << text << '"';
    if (!ok) continue;
    ++accepted;
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(*got)) << '"' << text << '"';
    } else {
      // Comparing bytes also catches a wrong sign on zero, which == would let through.
      EXPECT_EQ(std::memcmp(&want, &*got, sizeof want), 0) << '"' << text << '"' << want << " " << *got;
    }
  }
  // Guards the test itself: agreement would mean little if nearly all of the 40000 texts were
  // refused.
  EXPECT_GT(accepted, 10000);
}
#endif

TEST(ParseDouble, APointIsAPointInEveryLocale) {
  // A null locale only asks for the current name. The name is copied because later setlocale calls
  // may overwrite the returned string.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = before ? before : "C";
  const char* german = nullptr;
  // setlocale returns null and changes nothing for a locale that is not installed, so a skip
  // leaves the process as it was.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
    if ((german = std::setlocale(LC_NUMERIC, name))) break;
  if (!german) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // The locale belongs to the whole process, so all parsing is done first and the old locale is
  // back before anything is checked.
  std::optional<double> half = ParseDouble("0.5"), comma = ParseDouble("0,5"), big = ParseDouble("1.25e3");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(half, 0.5);
  EXPECT_EQ(comma, std::nullopt);
  EXPECT_EQ(big, 1250.0);
}

}  // namespace
