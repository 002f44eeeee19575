#pragma once
// The order a run takes its files in, and so the order of their numbers.

#include <vector>

#include "Text.h"

namespace namoru {

enum class FileOrder {
  List,      // as registered
  Name,      // by path, letter case ignored (SortIgnoringCase)
  Natural,   // by path as a person reads it: runs of digits by their value ("2" before "10")
  Modified,  // by last-write time, oldest first
  Created,   // by creation time, oldest first
  Taken,     // by the moment the photo or video was taken (its local time), oldest first
};

// Puts paths in the order. Files that compare equal, and files whose time
// cannot be read or that record no date taken (which go last), keep their
// order in the list; reverse turns the order round, those ties still in list
// order. Natural compares through ICU's collator with numeric ordering:
// Japanese collation in the Shift_JIS code page, Unicode's root collation in
// UTF-8.
void OrderFiles(std::vector<Text>& paths, FileOrder order, bool reverse, CodePage cp = ActiveCodePage());

// The natural order of two texts of the code page (for tests and the windows).
bool NaturalLess(std::string_view a, std::string_view b, CodePage cp = ActiveCodePage());

}  // namespace namoru
