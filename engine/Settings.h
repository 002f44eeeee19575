#pragma once
// The settings of one run, copied from the option panels when it starts.

#include <optional>

#include "Text.h"

namespace namoru {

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

  bool ChangeAttr = false;
  bool ReadOnly = false;
  bool Hidden = false;
  bool System = false;
  bool Archive = false;

  bool AnySwitchOn() const {
    return ChangeFileName || ChangeExtName || ChangeDateTime || ChangeAttr;
  }
};

}  // namespace namoru
