// Serial numbers and new paths from any settings: no crash; a serial is digits
// only and at least as wide as a zero-padded start; the new path keeps the
// folder of the old one; an invalid start is the one error.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Serial.h"

using namespace namoru;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const CodePage cp = in.ConsumeBool() ? CodePage::Cp932 : CodePage::Utf8;
  SetActiveCodePage(cp);
  ChangeSettings s;
  s.ChangeFileName = in.ConsumeBool();
  s.FileNamePos = in.ConsumeBool() ? SerialPos::Before : SerialPos::After;
  s.ChangeExtName = in.ConsumeBool();
  s.ExtNamePos = in.ConsumeBool() ? SerialPos::Before : SerialPos::After;
  s.FileNameStart = in.ConsumeBytesAsString(10);
  s.ExtNameStart = in.ConsumeBytesAsString(10);
  s.FileNameText = in.ConsumeRandomLengthString(300);
  s.ExtNameText = in.ConsumeRandomLengthString(300);
  // Positions are list indexes: never negative, far below the 64-bit range.
  const std::int64_t position = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 40);
  const Text path = in.ConsumeRemainingBytesAsString();

  try {
    const Text serial = MakeSerial(s.FileNameStart, position);
    for (char c : serial) {
      if (c < '0' || c > '9') std::abort();
    }
    std::size_t b = 0;
    while (b < s.FileNameStart.size() && static_cast<unsigned char>(s.FileNameStart[b]) <= ' ') ++b;
    if (!serial.empty() && s.FileNameStart[b] == '0') {
      std::size_t e = s.FileNameStart.size();
      while (e > b && static_cast<unsigned char>(s.FileNameStart[e - 1]) <= ' ') --e;
      if (serial.size() < e - b) std::abort();
    }
  } catch (const ConversionError&) {
  }
  try {
    const Text next = MakeNewPath(path, position, s);
    const Text folder = SplitPath(path, kHostSyntax, cp).folder;
    if (next.compare(0, folder.size(), folder) != 0) std::abort();
    if (!s.ChangeFileName && !s.ChangeExtName && next != path) std::abort();
  } catch (const ConversionError&) {
  }
  return 0;
}
