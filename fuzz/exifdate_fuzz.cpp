// The direct reading of a JPEG's or TIFF's Exif dates on any bytes: no crash,
// no read outside them, and a date it gives is one that exists, its offset
// within what a clock can be off UTC; the date text parser on any text alike.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Metadata.h"
#include "engine/Targets.h"

namespace {

void CheckFound(const namoru::DateTaken& t) {
  if (t.status != namoru::DateTaken::Status::Found) return;
  const namoru::SystemTime& c = t.clock;
  if (!namoru::IsValidDate(c.wYear, c.wMonth, c.wDay) || c.wHour > 23 || c.wMinute > 59 || c.wSecond > 59 ||
      c.wMilliseconds > 999) {
    std::abort();
  }
  if (t.offsetMinutes && (*t.offsetMinutes < -14 * 60 - 59 || *t.offsetMinutes > 14 * 60 + 59)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::optional<namoru::DateTaken> t = namoru::FastDateTaken(data, size)) {
    if (t->status != namoru::DateTaken::Status::Found) std::abort();  // it answers only with a date
    CheckFound(*t);
  }
  // The same bytes as a date, its sub-seconds and its offset.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFound(namoru::ParseExifDate(text.substr(0, 32), text.substr(std::min<std::size_t>(size, 32), 8),
                                   text.substr(std::min<std::size_t>(size, 40))));
  return 0;
}
