// Log lines and the trace stay valid UTF-8 whatever bytes they quote.
#include <gtest/gtest.h>

#include <fstream>

#include "Headless.h"
#include "engine/Log.h"

namespace {

using testing_support::EventsOf;
using testing_support::RunHeadless;

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

// Checks how many replacement characters come out, not just that some do. A cut-off sequence whose
// bytes could still begin a valid character gives one for the whole run: E2 82 before a space
// becomes a single U+FFFD. Where the second byte can't follow the lead, each byte counts alone, so
// E0 80 AF gives three.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    const char* what;
    // Strings rather than char pointers, so that the NUL case, built with an explicit length of 3,
    // keeps the bytes after its NUL.
    std::string in, out;
  } cases[] = {
      {"plain ASCII", "coin 5", "coin 5"},
      {"two, three and four bytes kept", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97"},
      {"the edges of each length kept", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a NUL byte is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a lone continuation byte", "a\x80" "b", "a" + kBad + "b"},
      {"bytes that never start anything", "\xFE\xFF\xF5", kBad + kBad + kBad},
      {"overlong two bytes", "\xC0\xAF\xC1\xBF", kBad + kBad + kBad + kBad},
      {"overlong three bytes", "\xE0\x80\xAF", kBad + kBad + kBad},
      {"overlong four bytes", "\xF0\x80\x80\xAF", kBad + kBad + kBad + kBad},
      {"a surrogate half", "\xED\xA0\x80x", kBad + kBad + kBad + "x"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
      {"a truncated sequence mid-text", "\xE2\x82 ok", kBad + " ok"},
      {"a truncated sequence at the end", "ok \xF0\x9F\x9A", "ok " + kBad},
      {"a lead byte cut by another lead", "\xE2\xC3\xA9", kBad + "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::ValidUtf8(c.in), c.out) << c.what;
}

TEST(Utf8, LogListenersGetRepairedLines) {
  std::vector<std::string> lines;
  int id = engine::Log::AddListener([&](engine::LogLevel, const std::string& t) { lines.push_back(t); });
  // FF can't start a character, and C3 is followed by a quote instead of a continuation byte. That
  // makes two replacements, and the closing quote must survive.
  engine::Log::Warn("name '\xFF\xC3'");
  // The listener holds a reference to the local vector, so it goes before the ASSERT below, which
  // can leave the test early.
  engine::Log::RemoveListener(id);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "name '" + kBad + kBad + "'");
}

// Bytes are judged as decoded characters: C2 85 is the control U+0085 and is written out, while a
// lone 85 is malformed and gets replaced. Backslashes pass through as they are, which is why a
// second pass changes nothing.
TEST(Utf8, ControlCharactersAreWrittenOutAndTheRestKept) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"a carriage return cannot overwrite the line", "ok\rERROR: fake", "ok\\x0dERROR: fake"},
      {"a newline cannot start a line", "a\nb", "a\\x0ab"},
      {"a terminal title sequence", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"NUL and the edges of C0", std::string("\0\x01\x1f ", 4), "\\x00\\x01\\x1f "},
      {"a tab stays", "a\tb", "a\tb"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 characters, UTF-8 encoded", "\xC2\x80 \xC2\x85 \xC2\x9B", "\\u{0080} \\u{0085} \\u{009b}"},
      {"just past C1 stays", "\xC2\xA0", "\xC2\xA0"},
      {"valid UTF-8 stays", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x97"},
      {"invalid UTF-8 is repaired as before", "a\x80" "b\xC2", "a" + kBad + "b" + kBad},
      {"a lone C1 byte is invalid UTF-8, not a control", "\x85", kBad},
      {"escaped text passes again unchanged", "\\x0d \\u{0085} C:\\dir", "\\x0d \\u{0085} C:\\dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::Printable(c.in), c.out) << c.what;
}

TEST(Utf8, ListenersAndEveryLevelGetTheEscapedLine) {
  std::vector<std::pair<engine::LogLevel, std::string>> lines;
  int id = engine::Log::AddListener([&](engine::LogLevel l, const std::string& t) { lines.emplace_back(l, t); });
  engine::Log::Info("a\rb");
  engine::Log::Warn("c\nd");
  // Only the ESC byte is rewritten; the "[2J" after it is plain text and stays.
  engine::Log::Error("e\x1b[2Jf\xC2\x9B");
  engine::Log::RemoveListener(id);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "a\\x0db");
  EXPECT_EQ(lines[1].second, "c\\x0ad");
  EXPECT_EQ(lines[2].second, "e\\x1b[2Jf\\u{009b}");
}

TEST(Utf8, ASettingsFileOfInvalidBytesDoesNotBreakTheTrace) {
  // The first content has the shape of JSON with bad bytes inside a string value; the second isn't
  // JSON at all.
  for (const std::string& bytes : {std::string("{\"adjflakjdfadfjs.coin\": \"\xC0\xAF\"}"), std::string("\xFF\xFE\x80 junk")}) {
    std::string data = testing_support::TempDir("badbytes");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // run starts.
    std::ofstream(data + "/settings.json", std::ios::binary) << bytes;
    auto run = RunHeadless({"--frames", "3"}, "", data);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.rows.size(), 3u);
    // The warning that moved the file aside is in the trace, its bytes replaced.
    bool quoted = false;
    // One log event with a replacement character is enough.
    for (auto& [frame, e] : EventsOf(run.rows, "log"))
      quoted |= e["text"].get<std::string>().find(kBad) != std::string::npos;
    EXPECT_TRUE(quoted);
  }
}

}  // namespace
