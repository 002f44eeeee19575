// The journal reader on any bytes (journals and the undo files of earlier
// versions alike): it never crashes, what it hands out holds together, and
// skimming the records agrees with reading them.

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
  // The check before an undo skims the records: it must end where reading them does.
  MemorySource source(bytes);
  JournalScanner scanner(source);
  if (scanner.ReadHeader() != contents.header) std::abort();
  std::uint64_t skimmed = 0;
  while (scanner.Skim()) ++skimmed;
  if (skimmed != contents.wholeRecords || scanner.End() != contents.end ||
      scanner.WholeLength() != contents.wholeLength) {
    std::abort();
  }
  return 0;
}
