#pragma once
// A time as the system keeps it on a file: seconds and nanoseconds since 1970
// UTC, as stat gives it and futimens and utimensat take it. The type is taken
// from the field of a status that holds the last write.

#include <sys/stat.h>

#include <cstdint>
#include <utility>

namespace namoru {

using UnixStamp = decltype(std::declval<struct stat&>().st_mtim);

// Nanoseconds since 1970 UTC, and back (nanoseconds always 0 to 999,999,999).
inline std::int64_t Nanoseconds(const UnixStamp& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

inline UnixStamp UnixTimeOf(std::int64_t ns) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t rest = (ns % kSecond + kSecond) % kSecond;
  return UnixStamp{(ns - rest) / kSecond, rest};
}

}  // namespace namoru
