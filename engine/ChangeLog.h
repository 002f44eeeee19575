#pragma once
// The change record of one registered file and the list of a run's records.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "Attributes.h"
#include "SystemTime.h"
#include "Text.h"

namespace namoru {

// Why a time rule left a file alone; the run then refuses the file whole.
enum class TimeRefusal : std::uint8_t {
  None,
  NoDateTaken,     // the file records no date taken
  DateUnreadable,  // it records one that cannot be read
  OutOfRange,      // the time would leave 1980 to 2100
};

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
  // In a run with time rules, the creation time has none of its own (no
  // source, shift or field): the file keeps it exactly as it is, and no
  // stored value is written for it.
  bool KeepMakeTime = false;
  // Set where a time rule cannot be met: nothing of the file is changed.
  TimeRefusal TimeRefused = TimeRefusal::None;
  // Why no new name could be made for the file (a rule asked for what it
  // lacks); the run then refuses it whole and its line says why.
  Text NameProblem;
};

// Owns its records; record i belongs to position i of the run and to line i of
// the result log.
class ChangeLogList {
 public:
  ChangeLog& Append() { return records_.emplace_back(); }
  ChangeLog& At(std::size_t i) { return records_[i - forgotten_]; }
  const ChangeLog& At(std::size_t i) const { return records_[i - forgotten_]; }
  // Every record appended, the forgotten ones included.
  std::size_t Count() const { return forgotten_ + records_.size(); }
  void Clear() {
    records_.clear();
    forgotten_ = 0;
  }
  // Frees the records before i, for a run that prints its lines as it goes and
  // keeps nothing of the files it is done with: At may no longer be asked for
  // them, and they still count.
  void ForgetBefore(std::size_t i) {
    while (forgotten_ < i && !records_.empty()) {
      records_.pop_front();
      ++forgotten_;
    }
  }

 private:
  // Stable addresses: a caller may hold a record while later ones are appended.
  std::deque<ChangeLog> records_;
  std::size_t forgotten_ = 0;
};

}  // namespace namoru
