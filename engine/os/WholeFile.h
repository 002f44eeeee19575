#pragma once
// Whole files the user keeps (a rules file): read at once, and written so that
// a failure never leaves half of one. Part of the operating-system layer.

#include <cstddef>
#include <string>
#include <string_view>

#include "../Text.h"
#include "Result.h"

namespace namoru {

// The bytes of a regular file, read to its end; EFBIG when it holds more than
// limit bytes, EISDIR or EINVAL when path names a folder, a FIFO or a device
// (nothing waits for a writer). Not on a share (ENOTSUP).
Result<std::string> ReadWholeFile(const Text& path, std::size_t limit);
// The first size bytes of a regular file (all of it when it is shorter),
// refused as ReadWholeFile refuses: enough to tell what kind of file it is.
Result<std::string> ReadFileStart(const Text& path, std::size_t size);

// Writes bytes as the whole content of the file at path, so that path holds
// either what it held before or all of bytes, never a part: a new temporary
// file in the same folder is written, made durable and renamed onto path, and
// removed again when any step fails. Without replace an existing file (or
// link) at path is left alone and the call fails with EEXIST, checked by the
// rename itself; with replace it is replaced (a link itself, not what it
// points to). The new file has mode 0666 & ~umask. Not on a share (ENOTSUP).
Status WriteWholeFile(const Text& path, std::string_view bytes, bool replace);

}  // namespace namoru
