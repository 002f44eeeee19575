// Whole files the user keeps: read at once through the layer's checked open,
// written beside their place and renamed into it.

#include "WholeFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "Os.h"
#include "SmbPath.h"

namespace namoru {

namespace {

// The longest name of a file that its temporary file's name repeats.
constexpr std::size_t kLongestNameShown = 128;

// Reads a regular file from its start: all of it, EFBIG beyond limit (whole),
// or its first limit bytes.
Result<std::string> ReadFrom(const Text& path, std::size_t limit, bool whole) {
  if (IsSmbPath(path)) return Failure{ENOTSUP};
  Os& os = TheOs();
  // The checked open refuses a folder, a FIFO and a device, and never waits.
  Result<OpenedFile> file = os.OpenFile(path, Access::Read);
  if (!file) return Failure{file.Error()};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t wanted = whole ? sizeof buffer : std::min(sizeof buffer, limit - bytes.size());
    if (wanted == 0) break;
    Result<std::size_t> n = os.ReadAt(file->fd, buffer, wanted, bytes.size());
    if (!n) return Failure{n.Error()};
    if (*n == 0) break;
    if (bytes.size() + *n > limit) return Failure{EFBIG};
    bytes.append(buffer, *n);
  }
  return bytes;
}

}  // namespace

Result<std::string> ReadWholeFile(const Text& path, std::size_t limit) { return ReadFrom(path, limit, true); }

Result<std::string> ReadFileStart(const Text& path, std::size_t size) { return ReadFrom(path, size, false); }

Status WriteWholeFile(const Text& path, std::string_view bytes, bool replace) {
  if (IsSmbPath(path)) return Failure{ENOTSUP};
  const std::size_t slash = path.rfind('/');
  const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
  const Text last = slash == Text::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return Failure{EINVAL};
  Os& os = TheOs();

  // A hidden name of our own beside the file: the rename that follows stays in
  // one folder, so on one file system, and so is atomic.
  static std::atomic<unsigned> counter{0};
  Text temporary;
  std::optional<Fd> fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    // The file's own name tells what a temporary file left by a crash was
    // for, where it leaves room: a name near the file system's limit would
    // make the temporary name too long, and the save fail for nothing.
    temporary = folder + "." + (last.size() <= kLongestNameShown ? last + "." : Text()) + "namoru-" +
                std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    Result<Fd> made = os.CreateFile(temporary, 0666);
    if (made) {
      fd.emplace(std::move(*made));
    } else if (made.Error() != EEXIST) {
      return Failure{made.Error()};
    }
  }
  if (!fd) return Failure{EEXIST};

  Status written = os.WriteAll(*fd, bytes);
  if (written) written = os.SyncData(*fd);
  fd.reset();
  if (written) {
    if (replace) {
      written = os.ReplaceFile(temporary, path);
    } else {
      // Never replaces: an existing file fails the rename itself (EEXIST).
      written = os.MoveFile(temporary, path);
    }
  }
  if (!written) {
    os.DeleteFile(temporary);
    return written;
  }
  // The new name itself on the disk. The file is in place whatever this
  // gives: a failure here must not report a saved file as unsaved.
  os.SyncFolder(folder.empty() ? Text(".") : folder);
  return Status();
}

}  // namespace namoru
