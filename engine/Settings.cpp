#include "Settings.h"

namespace namoru {

// Item 0 of each time list is the "unchanged" marker; the others count up
// from the first value of the list.
std::optional<int> YearFromItem(int k) { return k >= 1 ? std::optional<int>(1979 + k) : std::nullopt; }
std::optional<int> MonthFromItem(int k) { return k >= 1 ? std::optional<int>(k) : std::nullopt; }
std::optional<int> DayFromItem(int k) { return k >= 1 ? std::optional<int>(k) : std::nullopt; }
std::optional<int> HourFromItem(int k) { return k >= 1 ? std::optional<int>(k - 1) : std::nullopt; }
std::optional<int> MinSecFromItem(int k) { return k >= 1 ? std::optional<int>(k - 1) : std::nullopt; }

}  // namespace namoru
