#pragma once
// The options of namoru-batch that make names beyond the serial number:
// templates, replacements, case, width and kana, the order of processing, the
// counter per folder and a list of names. The rules keep the order in which
// they are given.

#include <string>
#include <vector>

#include "batch/Options.h"

namespace namoru::batch {

class NameOptions {
 public:
  explicit NameOptions(BatchOptions& options) : o_(options) {}
  // Takes args[i] (and the values after it, moving i on) when it is one of
  // these options; throws UsageError for a value it cannot take.
  bool Take(const std::vector<std::string>& args, std::size_t& i);
  bool AnyGiven() const { return anyGiven_; }
  // Whether this option (by its name: "--template") was given.
  bool Given(const std::string& option) const;
  // The options together, once all are read: one base name, one extension
  // rule, --sort or --order. Throws UsageError.
  void Check(bool sortGiven) const;

 private:
  BatchOptions& o_;
  RulePart part_ = RulePart::Stem;  // where the rules that follow work (--on)
  bool anyGiven_ = false;
  std::vector<std::string> given_;
};

// A list of names as --names-from reads it: one a line ("\n" or "\r\n", the
// last line's end optional), in UTF-8 or, in the Shift_JIS locale, in the code
// page unless the list begins with a UTF-8 byte-order mark; the names in the
// active code page. Throws UsageError.
std::vector<Text> ReadNameList(const Text& path);
std::vector<Text> SplitNameList(std::string bytes, const Text& path);

}  // namespace namoru::batch
