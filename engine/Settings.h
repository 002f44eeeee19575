#pragma once
// The settings of one run, copied from the option panels when it starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Text.h"

namespace namoru {

class GivenNames;

enum class SerialPos { After, Before };

// Six independent fields; an empty one is left as the file has it.
struct TimeChoice {
  std::optional<int> Year{};   // 1980 .. 2100
  std::optional<int> Month{};  // 1 .. 12
  std::optional<int> Day{};    // 1 .. 31
  std::optional<int> Hour{};   // 0 .. 23
  std::optional<int> Min{};    // 0 .. 59
  std::optional<int> Sec{};    // 0 .. 59

  friend bool operator==(const TimeChoice&, const TimeChoice&) = default;
};

// The value that item index k of a time list stands for (k <= 0: unchanged).
std::optional<int> YearFromItem(int k);
std::optional<int> MonthFromItem(int k);
std::optional<int> DayFromItem(int k);
std::optional<int> HourFromItem(int k);
std::optional<int> MinSecFromItem(int k);

// Where a new time starts from, before its shift and the fields chosen.
enum class TimeFrom {
  Same,   // the time itself, as the file has it
  Other,  // the file's other time: the last write for the creation time, the creation for the last write
  Taken,  // the moment the photo or video was taken, from its metadata
};

// The longest shift: a hundred years of days, in seconds.
inline constexpr std::int64_t kLongestShiftSeconds = 36525LL * 86400;

// A shift as written: "+D hh:mm:ss" or "-D hh:mm:ss" (days, then hours,
// minutes and seconds; no sign is +). Nothing for another form, a field out
// of its range, or more than kLongestShiftSeconds.
std::optional<std::int64_t> ParseShift(std::string_view text);
// The shift in that form, sign always given: "+0 01:00:00".
std::string FormatShift(std::int64_t seconds);

struct ChangeSettings {
  bool ChangeFileName = false;
  Text FileNameText;
  Text FileNameStart = "0         ";  // ten positions, digits or spaces
  SerialPos FileNamePos = SerialPos::After;

  bool ChangeExtName = false;
  Text ExtNameText;
  Text ExtNameStart = "          ";
  SerialPos ExtNamePos = SerialPos::After;

  bool ChangeDateTime = false;
  TimeChoice FileMake;
  TimeChoice FileUpdate;
  // Rules before the fields: each time from its source, then moved by its
  // shift (seconds, either sign), then its chosen fields overwritten. Off
  // (Same, 0), a time is composed from its fields alone.
  TimeFrom FileMakeFrom = TimeFrom::Same;
  TimeFrom FileUpdateFrom = TimeFrom::Same;
  std::int64_t FileMakeShift = 0;
  std::int64_t FileUpdateShift = 0;

  bool ChangeAttr = false;
  bool ReadOnly = false;
  bool Hidden = false;
  bool System = false;
  bool Archive = false;

  bool UsesDateTaken() const { return FileMakeFrom == TimeFrom::Taken || FileUpdateFrom == TimeFrom::Taken; }
  // Names made beyond the serial number (templates, replacements, lists ...),
  // one per position of the list, made before the run: they take the place of
  // the serial-number name and extension above. None: those make the names.
  std::shared_ptr<const GivenNames> Given;

  bool AnySwitchOn() const {
    return ChangeFileName || ChangeExtName || ChangeDateTime || ChangeAttr || Given != nullptr;
  }
};

}  // namespace namoru
