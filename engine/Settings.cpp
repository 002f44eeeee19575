/*
 * Turns positions in the time lists into calendar and clock values, and converts a time shift
 * between text and signed seconds. ParseShift and FormatShift share one form, sign, days, a space
 * and hh:mm:ss, so a change to one needs the same change in the other. An empty result means
 * "unchanged" from the list functions, but text that was refused from ParseShift.
 */
#include "Settings.h"

#include <charconv>

namespace namoru {

// Item 0 of each time list is the "unchanged" marker; the others count up
// from the first value of the list.
std::optional<int> YearFromItem(int k) { return k >= 1 ? std::optional<int>(1979 + k) : std::nullopt; }
std::optional<int> MonthFromItem(int k) { return k >= 1 ? std::optional<int>(k) : std::nullopt; }
std::optional<int> DayFromItem(int k) { return k >= 1 ? std::optional<int>(k) : std::nullopt; }
// Hours count from 0, so item 1 is hour 0 and item 24 is hour 23.
std::optional<int> HourFromItem(int k) { return k >= 1 ? std::optional<int>(k - 1) : std::nullopt; }
std::optional<int> MinSecFromItem(int k) { return k >= 1 ? std::optional<int>(k - 1) : std::nullopt; }

// The sign is optional and a missing one means plus: "1 01:01:01" gives 90061, "-1 01:01:01" gives
// -90061.
std::optional<std::int64_t> ParseShift(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t space = text.find(' ');
  // At most five characters of days keep the sum below far inside 64 bits. The first must be a
  // digit, because from_chars would itself accept a second minus.
  if (space == std::string_view::npos || space == 0 || space > 5 || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::int64_t days = 0;
  const char* end = text.data() + space;
  const auto [daysEnd, daysError] = std::from_chars(text.data(), end, days);
  if (daysError != std::errc() || daysEnd != end) return std::nullopt;
  const std::string_view clock = text.substr(space + 1);
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  std::int64_t fields[3] = {};
  constexpr std::int64_t kLimits[3] = {23, 59, 59};
  for (std::size_t k = 0; k < 3; ++k) {
    // The fields start at offsets 0, 3 and 6. Both characters must be consumed, so "1:" or "1x"
    // fails.
    const char* first = clock.data() + 3 * k;
    const auto [fieldEnd, fieldError] = std::from_chars(first, first + 2, fields[k]);
    if (fieldError != std::errc() || fieldEnd != first + 2 || fields[k] > kLimits[k]) return std::nullopt;
  }
  const std::int64_t seconds = ((days * 24 + fields[0]) * 60 + fields[1]) * 60 + fields[2];
  if (seconds > kLongestShiftSeconds) return std::nullopt;
  return negative ? -seconds : seconds;
}

std::string FormatShift(std::int64_t seconds) {
  std::string text = seconds < 0 ? "-" : "+";
  // Negating as unsigned keeps the lowest 64-bit value defined, where negating it as signed would
  // overflow.
  const std::uint64_t magnitude = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  text += std::to_string(magnitude / 86400);
  const std::uint64_t rest = magnitude % 86400;
  char clock[10];
  // Writes exactly two digits, so v must be below 100; the divisions by 3600 and 60 ensure that.
  const auto two = [](char* at, std::uint64_t v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  clock[0] = ' ';
  two(clock + 1, rest / 3600);
  clock[3] = ':';
  two(clock + 4, rest / 60 % 60);
  clock[6] = ':';
  two(clock + 7, rest % 60);
  // The buffer has no terminating null, hence the explicit length of 9.
  text.append(clock, 9);
  return text;
}

}  // namespace namoru
