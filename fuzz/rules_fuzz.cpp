// Rules files from any bytes, in either code page (the size's parity chooses):
// either rules or a refusal with a message, never a crash. Rules that were
// read are written again without a refusal, and what is written reads back as
// the very same file.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/RuleFile.h"

using namespace namoru;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetActiveCodePage(size % 2 ? CodePage::Cp932 : CodePage::Utf8);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RuleSet rules;
  try {
    rules = ReadRuleFile(bytes);
  } catch (const RuleFileError& e) {
    if (e.message.empty()) std::abort();
    return 0;
  }
  std::string written;
  try {
    written = WriteRuleFile(rules);
    if (WriteRuleFile(ReadRuleFile(written)) != written) std::abort();
  } catch (const RuleFileError&) {
    std::abort();  // what was read is always written and read again
  }
  return 0;
}
