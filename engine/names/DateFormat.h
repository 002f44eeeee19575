#pragma once
// A date and time written by a strftime-style format, with the Japanese era
// through ICU's Japanese calendar.
//
//   %Y 2026   %y 26   %m 12   %d 18   %e 18 (blank-padded)   %H 09   %M 05   %S 07
//   %j 352 (day of the year)   %F 2026-12-18   %a 金   %A 金曜日
//   %EC 令和 (the era)   %Ey 8 (the year of the era; 元 for its first year)
//   %EY 令和8年 (令和元年)   %Ex 令和8年12月18日   %% a percent sign

#include <memory>
#include <string>
#include <vector>

#include "engine/SystemTime.h"

namespace namoru {

class JapaneseEra;

class DateFormat {
 public:
  // Throws RecipeError for a field it does not know or a lone % at the end.
  explicit DateFormat(const std::string& format);
  ~DateFormat();
  DateFormat(DateFormat&&) noexcept;
  DateFormat& operator=(DateFormat&&) noexcept;

  // Appends t (a valid local calendar time) written by the format.
  void Append(std::string& out, const SystemTime& t) const;

 private:
  struct Piece {
    char field = 0;    // 0: literal text
    bool era = false;  // an %E field
    std::string text;
  };
  std::vector<Piece> pieces_;
  std::unique_ptr<JapaneseEra> era_;  // opened only for a format with an era field
};

}  // namespace namoru
