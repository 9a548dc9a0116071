#pragma once
// Whole reads and writes on a file descriptor, for the stores that write their own files, and
// the temporary files those stores leave when a game is killed in the middle of a save.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Writes all n bytes, going on after a signal; false on any other error (errno says which).
// `failNow`, when given, is asked before each write and stands for a failed call: tests drive a
// store's write errors with it, setting errno themselves.
bool WriteFully(int fd, const void* from, std::size_t n, const std::function<bool()>& failNow = nullptr);
// Reads exactly n bytes, going on after a signal; false on an error or an early end of file.
bool ReadFully(int fd, void* to, std::size_t n);

// A mkostemp template for a temporary beside `path`: <path><sep><pid>-XXXXXX. The pid tells a
// later start whether the file's writer may still rename it.
std::string TempTemplate(const std::filesystem::path& path, std::string_view sep);

// Removes from `dir` the temporaries that no running game will rename any more. `tail` gives,
// for a name of the store's temporaries, what follows its separator (none for any other name).
// A tail <pid>-XXXXXX goes when that process is gone; an older tail without a pid, XXXXXX, when
// it has not changed for ten minutes (a save takes milliseconds). Only regular files go.
// Returns the first failure to remove one, or an empty string.
std::string RemoveLeftTemps(const std::filesystem::path& dir,
                            const std::function<std::optional<std::string_view>(std::string_view)>& tail);
// For the temporaries of one file, <file><sep><tail>: the tail of such a name, none otherwise.
std::optional<std::string_view> TailAfter(std::string_view name, std::string_view file, std::string_view sep);

}  // namespace engine
