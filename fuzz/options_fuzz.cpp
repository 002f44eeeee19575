// namoru-batch's command line from any bytes (arguments separated by NUL):
// either options or a usage error, never a crash; and a date that the parser
// takes is within the ranges it promises.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/Options.h"

using namespace namoru;
using namespace namoru::batch;

namespace {

void CheckRange(const std::optional<int>& v, int min, int max) {
  if (v && (*v < min || *v > max)) std::abort();
}

void CheckTime(const TimeChoice& t) {
  CheckRange(t.Year, 1980, 2100);
  CheckRange(t.Month, 1, 12);
  CheckRange(t.Day, 1, 31);
  CheckRange(t.Hour, 0, 23);
  CheckRange(t.Min, 0, 59);
  CheckRange(t.Sec, 0, 59);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = all.find('\0', begin);
    args.push_back(all.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  SetActiveCodePage(size % 2 ? CodePage::Cp932 : CodePage::Utf8);

  if (std::optional<TimeChoice> t = ParseTimeChoice(args[0])) CheckTime(*t);
  if (std::optional<Text> box = StartBoxText(args[0])) {
    if (box->size() != 10) std::abort();
  }
  try {
    const BatchOptions o = ParseOptions(args);
    CheckTime(o.settings.FileMake);
    CheckTime(o.settings.FileUpdate);
    if (o.settings.FileNameStart.size() != 10 || o.settings.ExtNameStart.size() != 10) std::abort();
    // A conversion has something to do: a switch of its own or a name rule.
    if (o.mode == Mode::Convert && !o.settings.AnySwitchOn() && o.names.Empty() && !o.namesFrom) std::abort();
  } catch (const UsageError&) {
  }
  return 0;
}
