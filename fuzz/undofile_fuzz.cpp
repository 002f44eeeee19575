// The undo-file reader on any bytes: it refuses or reads, never crashes, and a
// file it takes hands out exactly the number of records it counted, each one
// renaming within a single folder.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/UndoFile.h"
#include "engine/Path.h"

using namespace namoru;
using namespace namoru::batch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A file in memory, opened by its name as the reader opens any file.
  static const int fd = ::memfd_create("undo", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  Text error;
  std::unique_ptr<UndoFileReader> reader = UndoFileReader::Open(path, &error);
  if (!reader) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::uint64_t records = 0;
  while (std::optional<UndoEntry> e = reader->Next()) {
    ++records;
    if (SplitPath(e->record.OldPath).folder != SplitPath(e->record.NewPath).folder) std::abort();
  }
  if (records != reader->Count()) std::abort();
  return 0;
}
