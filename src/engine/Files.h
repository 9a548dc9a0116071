#pragma once
// Whole reads and writes on a file descriptor, for the stores that write their own files.
#include <cstddef>
#include <functional>

namespace engine {

// Writes all n bytes, going on after a signal; false on any other error (errno says which).
// `failNow`, when given, is asked before each write and stands for a failed call: tests drive a
// store's write errors with it, setting errno themselves.
bool WriteFully(int fd, const void* from, std::size_t n, const std::function<bool()>& failNow = nullptr);
// Reads exactly n bytes, going on after a signal; false on an error or an early end of file.
bool ReadFully(int fd, void* to, std::size_t n);

}  // namespace engine
