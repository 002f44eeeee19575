// The user.DOSATTRIB reader on any bytes: no crash, and whatever it accepts
// reads back the same once written in the form the engine writes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/DosAttrib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::optional<namoru::DosAttrib> decoded = namoru::DecodeDosAttrib(value);
  if (!decoded) return 0;
  const std::optional<namoru::DosAttrib> again = namoru::DecodeDosAttrib(namoru::EncodeDosAttrib(*decoded));
  if (!again || *again != *decoded) std::abort();
  return 0;
}
