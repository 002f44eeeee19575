#pragma once
// The old tool's names as a rule: a fixed text joined with a serial number,
// for the name or for the extension, counted by the file's counter index.

#include <string>

#include "engine/Settings.h"
#include "engine/names/NameRule.h"

namespace namoru {

class SerialRule : public NameRule {
 public:
  enum class Target { Name, Ext };
  // text in UTF-8; start as the ten-position box holds it.
  SerialRule(std::string text, Text start, SerialPos pos, Target target);
  // Throws ConversionError (InvalidNumberError) for a start that is no number.
  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;

 private:
  std::string text_;
  Text start_;
  SerialPos pos_;
  Target target_;
};

}  // namespace namoru
