// The journal reader on any bytes (journals and the undo files of earlier
// versions alike): it never crashes, and what it hands out holds together.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/journal/JournalReader.h"

using namespace namoru;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const JournalContents contents = ReadJournal(bytes);
  if (contents.unpaired > contents.entries.size()) std::abort();
  if (contents.wholeLength > size) std::abort();
  return 0;
}
