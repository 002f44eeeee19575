#pragma once
// The change record of one registered file and the list of a run's records.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "Attributes.h"
#include "SystemTime.h"
#include "Text.h"

namespace namoru {

struct ChangeLog {
  Text OldPath;
  Text NewPath;
  std::uint32_t OldAttr = kAttrFailed;  // kAttrFailed: the file could not be examined
  std::uint32_t NewAttr = kAttrFailed;
  SystemTime OldMakeTime;
  SystemTime NewMakeTime;
  SystemTime OldUpdateTime;
  SystemTime NewUpdateTime;
  SystemTime OldAccessTime;
  SystemTime NewAccessTime;
  std::uint8_t NameFailed = 0;
  std::uint8_t AttrFailed = 0;
  std::uint8_t TimeFailed = 0;
  // True once the run has read the file's times; the six times mean nothing
  // while it is false, and nothing writes them to a file.
  bool TimesRead = false;
};

// Owns its records; record i belongs to position i of the run and to line i of
// the result log.
class ChangeLogList {
 public:
  ChangeLog& Append() { return records_.emplace_back(); }
  ChangeLog& At(std::size_t i) { return records_[i]; }
  const ChangeLog& At(std::size_t i) const { return records_[i]; }
  std::size_t Count() const { return records_.size(); }
  void Clear() { records_.clear(); }

 private:
  // Stable addresses: a caller may hold a record while later ones are appended.
  std::deque<ChangeLog> records_;
};

}  // namespace namoru
