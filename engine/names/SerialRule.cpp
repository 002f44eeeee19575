#include "engine/names/SerialRule.h"

#include "engine/Serial.h"

namespace namoru {

SerialRule::SerialRule(std::string text, Text start, SerialPos pos, Target target)
    : text_(std::move(text)), start_(std::move(start)), pos_(pos), target_(target) {}

std::optional<std::string> SerialRule::Apply(NameSoFar& name, const FileFacts& facts) const {
  // The serial is digits only, the same in every code page.
  const Text serial = MakeSerial(start_, facts.counter);
  std::string made = pos_ == SerialPos::After ? text_ + serial : serial + text_;
  if (target_ == Target::Name) {
    name.stem = std::move(made);
  } else {
    name.ext = "." + made;
  }
  return std::nullopt;
}

}  // namespace namoru
