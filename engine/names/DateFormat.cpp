/*
 * Parses a strftime-style format once into pieces and then writes any number of dates from them.
 * The constructor throws RecipeError for a field it does not know, so Append meets only fields it
 * can write and simply walks the pieces in order, adding to the caller's string. Era fields share
 * one JapaneseEra, whose calendar is set anew on each call: a format that has them must not be
 * used by two threads at once, although Append is const.
 */
#include "engine/names/DateFormat.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>

#include "engine/FileTime.h"
#include "engine/SystemTime.h"
#include "engine/names/NameRecipe.h"

namespace namoru {

// The era and its year of a date, by ICU's Japanese calendar (明治 onwards as
// the calendar has them; earlier dates get the eras ICU lists for them).
class JapaneseEra {
 public:
  // The calendar takes ownership of the cloned time zone. GMT keeps the midnight that Of sets on
  // the same calendar day; a zone west of it would read the day before, and so the wrong era on an
  // era's first day.
  JapaneseEra() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale japanese("ja_JP@calendar=japanese");
    calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), japanese, status));
    // The era names of the Japanese calendar, as its date format has them.
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("GGGG", -1, US_INV), japanese, status);
    // ICU calls do nothing once status holds a failure, so one check covers both steps.
    if (U_FAILURE(status) || !calendar_ || !format_) {
      throw RecipeError{SysText("ICU の和暦を使えません: ") + u_errorName(status)};
    }
  }

  // The era's name and the year within it, for a day counted from 1970-01-01.
  std::pair<std::string, int> Of(std::int64_t day) const {
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts milliseconds from 1970-01-01 UTC: day 1 is 86400000.
    calendar_->setTime(static_cast<UDate>(day) * 86400000.0, status);
    const int era = calendar_->get(UCAL_ERA, status);
    const int year = calendar_->get(UCAL_YEAR, status);
    std::int32_t count = 0;
    const icu::UnicodeString* names = format_->getDateFormatSymbols()->getEraNames(count);
    std::string name;
    if (U_SUCCESS(status) && era >= 0 && era < count) names[era].toUTF8String(name);
    return {name, year};
  }

 private:
  // Calendars keep the time they were last set to: one per format, used by one
  // run on one thread.
  std::unique_ptr<icu::Calendar> calendar_;
  // Kept for its table of era names alone; no date is formatted with it.
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

namespace {

// Pads on the left up to width and never cuts: 5 at width 2 gives 05, 2026 at width 2 stays 2026,
// and width 0 means no padding.
void AppendNumber(std::string& out, std::int64_t value, std::size_t width, char pad = '0') {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  if (n < width) out.append(width - n, pad);
  out.append(digits, n);
}

constexpr const char* kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

// Each letter here but % needs a case in Append's switch; without one the field would write
// nothing.
bool IsField(char c) { return std::string_view("YymdeHMSjFaA%").find(c) != std::string_view::npos; }
bool IsEraField(char c) { return std::string_view("CyYx").find(c) != std::string_view::npos; }

}  // namespace

DateFormat::DateFormat(const std::string& format) {
  bool needsEra = false;
  std::string literal;
  const auto flush = [&] {
    if (literal.empty()) return;
    // Called before each field, so that text and fields keep their order. The clear is needed
    // because a moved-from string has no specified contents.
    pieces_.push_back(Piece{0, false, std::move(literal)});
    literal.clear();
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      literal += format[i];
      continue;
    }
    if (i + 1 == format.size()) throw RecipeError{"%"};
    const char c = format[++i];
    if (c == 'E') {
      // i is on the E here, so the text for the error starts one back, at the %; substr stops at
      // the end for a format that ends in %E.
      if (i + 1 == format.size() || !IsEraField(format[i + 1])) throw RecipeError{format.substr(i - 1, 3)};
      flush();
      pieces_.push_back(Piece{format[++i], true, {}});
      needsEra = true;
      continue;
    }
    if (!IsField(c)) throw RecipeError{format.substr(i - 1, 2)};
    if (c == '%') {
      literal += '%';
      continue;
    }
    flush();
    pieces_.push_back(Piece{c, false, {}});
  }
  flush();
  if (needsEra) era_ = std::make_unique<JapaneseEra>();
}

// Defaulted here and not in the header because unique_ptr needs the complete JapaneseEra to delete
// it.
DateFormat::~DateFormat() = default;
DateFormat::DateFormat(DateFormat&&) noexcept = default;
DateFormat& DateFormat::operator=(DateFormat&&) noexcept = default;

void DateFormat::Append(std::string& out, const SystemTime& t) const {
  const std::int64_t day = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  for (const Piece& p : pieces_) {
    if (p.field == 0) {
      out += p.text;
      continue;
    }
    if (p.era) {
      const auto [name, year] = era_->Of(day);
      // The init-capture copies year, as C++17 does not let a lambda capture a structured binding
      // by its name.
      const auto appendYear = [&out, year = year] {
        if (year == 1) {
          out += "元";
        } else {
          AppendNumber(out, year, 0);
        }
      };
      switch (p.field) {
        case 'C': out += name; break;
        case 'y': appendYear(); break;
        case 'Y': out += name; appendYear(); out += "年"; break;
        case 'x':
          out += name;
          appendYear();
          out += "年";
          AppendNumber(out, t.wMonth, 0);
          out += "月";
          AppendNumber(out, t.wDay, 0);
          out += "日";
          break;
      }
      continue;
    }
    switch (p.field) {
      case 'Y': AppendNumber(out, t.wYear, 4); break;
      case 'y': AppendNumber(out, t.wYear % 100, 2); break;
      case 'm': AppendNumber(out, t.wMonth, 2); break;
      case 'd': AppendNumber(out, t.wDay, 2); break;
      case 'e': AppendNumber(out, t.wDay, 2, ' '); break;
      case 'H': AppendNumber(out, t.wHour, 2); break;
      case 'M': AppendNumber(out, t.wMinute, 2); break;
      case 'S': AppendNumber(out, t.wSecond, 2); break;
      // Counts from 1: 1 January gives 001, 18 December 2026 gives 352.
      case 'j': AppendNumber(out, day - DaysFromCivil(t.wYear, 1, 1) + 1, 3); break;
      case 'F':
        AppendNumber(out, t.wYear, 4);
        out += '-';
        AppendNumber(out, t.wMonth, 2);
        out += '-';
        AppendNumber(out, t.wDay, 2);
        break;
      case 'a':
      case 'A': {
        // 1970-01-01 was a Thursday.
        const auto weekday = static_cast<std::size_t>(((day % 7) + 7 + 4) % 7);
        // The + 7 keeps the remainder from going negative before 1970: day -1 gives (-1 + 7 + 4) %
        // 7 = 3, 水.
        out += kWeekdays[weekday];
        if (p.field == 'A') out += "曜日";
        break;
      }
    }
  }
}

}  // namespace namoru
