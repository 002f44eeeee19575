#pragma once
// The values of the settings as text: the fields of a time and the start box,
// as namoru-batch takes them and a rules file keeps them.

#include <optional>
#include <string>
#include <string_view>

#include "Settings.h"
#include "Text.h"

namespace namoru {

// "Y-M-D h:m:s", each field a number in its list's range (year 1980..2100,
// month 1..12, day 1..31, hour 0..23, minute and second 0..59) or "*" for
// unchanged. Nothing for another form.
std::optional<TimeChoice> ParseTimeChoice(std::string_view value);
// The same form, two digits a field (four for the year): "2019-08-* *:*:*".
std::string FormatTimeChoice(const TimeChoice& choice);

// A ten-position start box as the window holds it: up to ten digits and spaces,
// padded with spaces on the right. Nothing for anything the box could not hold.
std::optional<Text> StartBoxText(std::string_view value);

}  // namespace namoru
