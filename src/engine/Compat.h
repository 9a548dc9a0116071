#pragma once
// The few C++20 library parts that the browser build's libc++ (13) lacks or keeps elsewhere:
// code names them through here, so it builds unchanged with that library, libc++ 14 and
// libstdc++.
#include <bit>
#include <type_traits>

#if __has_include(<coroutine>)
#include <coroutine>
namespace engine::compat {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace engine::compat
#else
// clang 14 warns at every coroutine that finds these (-Wdeprecated-experimental-coroutine): a build
// with such a library turns that warning off.
#include <experimental/coroutine>
namespace engine::compat {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace engine::compat
#endif

namespace engine::compat {

template <class To, class From>
  requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>)
constexpr To BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace engine::compat
