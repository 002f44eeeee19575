#pragma once
// A time as the system keeps it on a file: seconds and nanoseconds since 1970
// UTC, as stat gives it and futimens and utimensat take it. The type is taken
// from the field of a status that holds the last write.

#include <sys/stat.h>

#include <utility>

namespace namoru {

using UnixStamp = decltype(std::declval<struct stat&>().st_mtim);

}  // namespace namoru
