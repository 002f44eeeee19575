#pragma once
// A name or an extension written as a template:
//   {name} the old name without its extension   {ext} the old extension without its dot
//   {parent} the name of the file's folder
//   {n} a counter from 1; {n:START} from START (a leading zero pads to its
//   width: {n:001} gives 001, 002 ...); {n:START:STEP} steps by STEP
//   {created:FORMAT} {modified:FORMAT} the file's times (DateFormat fields)
//   {taken:FORMAT} the moment the photo or video was taken, as a local time
//   {exif:KEY} an Exif, IPTC or XMP value by its key ("Exif.Image.Model",
//   "Iptc.Application2.City", "Xmp.dc.title") or a tag's name alone ("Model")
//   {{ and }} a brace

#include <memory>
#include <string>
#include <vector>

#include "engine/names/DateFormat.h"
#include "engine/names/NameRule.h"

namespace namoru {

class TemplateRule : public NameRule {
 public:
  enum class Target { Name, Ext };
  // text in UTF-8. Throws RecipeError: an unknown token, an unclosed brace, a
  // lone "}", a counter or date format that cannot be read.
  TemplateRule(const std::string& text, Target target);
  ~TemplateRule() override;

  std::optional<std::string> Apply(NameSoFar& name, const FileFacts& facts) const override;
  unsigned Needs() const override { return needs_; }

  // The text the template gives for the file, or why it cannot.
  std::optional<std::string> Expand(const FileFacts& facts, std::string& out) const;

 private:
  enum class Kind { Literal, Name, Ext, Parent, Counter, Created, Modified, Taken, Metadata };
  struct Segment {
    Kind kind = Kind::Literal;
    std::string text;  // a literal, or a metadata key
    std::int64_t start = 1;
    std::int64_t step = 1;
    std::size_t width = 0;
    std::unique_ptr<DateFormat> date;
  };
  void Parse(const std::string& text);
  Segment ParseToken(const std::string& token);

  std::vector<Segment> segments_;
  Target target_;
  unsigned needs_ = kNeedsNothing;
};

}  // namespace namoru
