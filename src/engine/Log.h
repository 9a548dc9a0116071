#pragma once
// Log lines go through SDL's log (logcat on Android, stderr on a desktop). Listeners let the
// trace and the tests see every line.
// Every line is written as Printable makes it, so quoted outside text (a server's status line,
// a file's contents, a name) can neither break a line nor reach the terminal as a control.
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Info, Warn, Error };

const char* LogLevelName(LogLevel level);  // "info", "warn", "error"

// The text with every ill-formed byte sequence replaced by U+FFFD, one for each maximal
// subpart (as browsers decode). Log lines quote outside bytes: file contents, paths, names.
std::string ValidUtf8(std::string_view text);

// ValidUtf8, then every control character written out: C0 bytes except tab, and DEL, as
// `\xNN` (so CR is `\x0d`, ESC `\x1b`); C1 characters (U+0080..U+009F) as `\u{0085}`. Lower-case
// hex. A backslash stays as it is, so escaped text passes through again unchanged.
std::string Printable(std::string_view text);

namespace Log {
void Info(std::string_view text);
void Warn(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);

using Listener = std::function<void(LogLevel, const std::string&)>;
// Returns an id for RemoveListener.
int AddListener(Listener listener);
void RemoveListener(int id);
// Quiet keeps lines off stderr (listeners still get them); the test runner uses it.
void SetQuiet(bool quiet);
}  // namespace Log

}  // namespace engine
