/*
 * Turns a time choice and a start box into text and back, refusing input that does not fit as a
 * whole instead of repairing it. ParseTimeChoice cuts its value at the space, then at dashes and
 * colons, and checks each piece against its own range; FormatTimeChoice writes fields in those
 * ranges so that it can read them back. No state is kept between calls.
 */
#include "SettingsText.h"

#include <charconv>
#include <vector>

namespace namoru {
namespace {

constexpr std::size_t kStartBoxWidth = 10;

// An empty result has two meanings: *unchanged is true for "*" and false for a refused field, so a
// caller must look at both.
std::optional<int> ParseTimeField(std::string_view field, int min, int max, bool* unchanged) {
  *unchanged = false;
  if (field == "*") {
    *unchanged = true;
    return std::nullopt;
  }
  if (field.empty() || field.size() > 4) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so without
  // the end check "12x" would pass as 12.
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Splits text at each separator; exactly `count` parts or nothing.
std::optional<std::vector<std::string_view>> SplitExactly(std::string_view text, char separator,
                                                          std::size_t count) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t at = text.find(separator, begin);
    parts.push_back(text.substr(begin, at == std::string_view::npos ? std::string_view::npos
                                                                    : at - begin));
    if (at == std::string_view::npos) break;
    begin = at + 1;
  }
  // Empty parts count too: two spaces between date and time give three parts and fail here, while
  // "2019--08" has its three and fails later on the empty month.
  if (parts.size() != count) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<Text> StartBoxText(std::string_view value) {
  // Tested before the resize below, which would silently cut a longer value to ten characters.
  if (value.size() > kStartBoxWidth) return std::nullopt;
  for (char c : value) {
    if (c != ' ' && (c < '0' || c > '9')) return std::nullopt;
  }
  // The box shows its blank positions as spaces, ten characters in all; the
  // serial rule trims them again, so " 7" and "0 5" read as the box would.
  Text box(value);
  box.resize(kStartBoxWidth, ' ');
  return box;
}

std::optional<TimeChoice> ParseTimeChoice(std::string_view value) {
  const auto halves = SplitExactly(value, ' ', 2);
  if (!halves) return std::nullopt;
  const auto date = SplitExactly((*halves)[0], '-', 3);
  const auto time = SplitExactly((*halves)[1], ':', 3);
  if (!date || !time) return std::nullopt;

  struct Field {
    std::string_view text;
    int min, max;
    std::optional<int> TimeChoice::*member;
  };
  const Field fields[] = {
      {(*date)[0], 1980, 2100, &TimeChoice::Year}, {(*date)[1], 1, 12, &TimeChoice::Month},
      {(*date)[2], 1, 31, &TimeChoice::Day},       {(*time)[0], 0, 23, &TimeChoice::Hour},
      {(*time)[1], 0, 59, &TimeChoice::Min},       {(*time)[2], 0, 59, &TimeChoice::Sec},
  };
  TimeChoice choice;
  for (const Field& f : fields) {
    bool unchanged = false;
    const std::optional<int> v = ParseTimeField(f.text, f.min, f.max, &unchanged);
    if (!v && !unchanged) return std::nullopt;
    choice.*f.member = v;
  }
  // Each field is checked alone, so "2019-02-31 *:*:*" passes here; whether the date exists is
  // known only once the file's own fields are filled in.
  return choice;
}

std::string FormatTimeChoice(const TimeChoice& choice) {
  const auto field = [](const std::optional<int>& v, std::size_t width) {
    if (!v) return std::string("*");
    std::string digits = std::to_string(*v);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
  };
  return field(choice.Year, 4) + "-" + field(choice.Month, 2) + "-" + field(choice.Day, 2) + " " + field(choice.Hour, 2) +
         ":" + field(choice.Min, 2) + ":" + field(choice.Sec, 2);
}

}  // namespace namoru
