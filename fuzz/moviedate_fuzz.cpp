// The movie-header reader on any bytes as a whole file: no crash, no read
// outside the file, no endless walk over boxes, and a time it gives is UTC and
// a date that exists.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/Metadata.h"
#include "engine/Targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int reads = 0;
  const namoru::ReadBytesAt read = [&](std::uint64_t offset, unsigned char* into, std::size_t count) -> std::size_t {
    if (++reads > 20000) std::abort();
    if (offset >= size) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, size - offset);
    std::memcpy(into, data + offset, n);
    return n;
  };
  namoru::IsMovie(data, size);
  const namoru::DateTaken t = namoru::MovieDateTaken(read, size);
  if (t.status == namoru::DateTaken::Status::Found) {
    const namoru::SystemTime& c = t.clock;
    if (t.offsetMinutes != 0 || !namoru::IsValidDate(c.wYear, c.wMonth, c.wDay) || c.wYear < 1904) std::abort();
  }
  return 0;
}
