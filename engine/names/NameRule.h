#pragma once
// One step of making a file's new name. A new name is made by an ordered list
// of rules: a base (the old name, the serial-number name, a template or a line
// of a list) and the rules that follow it, each taking the name so far and the
// file's facts and giving the next name. Rules work on UTF-8; the recipe
// converts from and to the code page at its edges.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/SystemTime.h"

namespace namoru {

class FileMetadata;

// What a rule may ask of a file. Times and metadata are read only when a rule
// of the recipe says it needs them.
struct FileFacts {
  std::int64_t position = 0;  // in the order of processing, from 0
  std::int64_t counter = 0;   // the counters' index: the position, or the file's place in its folder
  std::string name;           // the old name without its extension
  std::string ext;            // the old extension with its dot ("" when it has none)
  std::string parent;         // the name of the file's folder
  bool nameIsText = true;     // the old name and folder decode in the code page
  // Local times, where a rule asked for them and they could be read.
  std::optional<SystemTime> created;
  std::optional<SystemTime> modified;
  // What the file says of itself (its date taken, Exif, IPTC and XMP values),
  // read as a rule asks; nothing where no rule needs it or the file cannot be
  // opened.
  FileMetadata* metadata = nullptr;
};

// The name being made: the part before the extension, and the extension with
// its dot ("" for none).
struct NameSoFar {
  std::string stem;
  std::string ext;
};

// What a rule needs read of a file beyond its path.
enum NeedFlags : unsigned {
  kNeedsNothing = 0,
  kNeedsTimes = 1u << 0,
  kNeedsMetadata = 1u << 1,
};

// Where a rule that changes text works: the name without its extension, the
// extension without its dot, or the whole name.
enum class RulePart { Stem, Ext, Whole };

class NameRule {
 public:
  virtual ~NameRule() = default;
  // The next name; a reason (UTF-8) when the file lacks what the rule needs,
  // and the file is then left alone.
  virtual std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const = 0;
  virtual unsigned Needs() const { return kNeedsNothing; }
};

// Applies fn to the part of the name a rule works on; for the whole name, the
// result is split again at its last dot.
template <typename Fn>
void ApplyToPart(RulePart part, NameSoFar& name, Fn&& fn) {
  switch (part) {
    case RulePart::Stem:
      fn(name.stem);
      return;
    case RulePart::Ext: {
      if (name.ext.empty()) return;
      std::string text = name.ext.substr(1);
      fn(text);
      name.ext = text.empty() ? std::string() : "." + text;
      return;
    }
    case RulePart::Whole: {
      std::string text = name.stem + name.ext;
      fn(text);
      // As a path splits: the extension begins at the last dot; a name that
      // begins with its only dot is all extension.
      const std::size_t dot = text.rfind('.');
      if (dot == std::string::npos) {
        name.stem = std::move(text);
        name.ext.clear();
      } else {
        name.ext = text.substr(dot);
        name.stem = text.substr(0, dot);
      }
      return;
    }
  }
}

}  // namespace namoru
