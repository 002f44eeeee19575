#pragma once
// The rules that make a file's new name, as the user gives them (a plain
// description that a window or a command line fills in), and the recipe
// built from them once per run: templates parsed, expressions compiled,
// transforms opened. Bad input is found here, before any file is looked at.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Settings.h"
#include "engine/Text.h"
#include "engine/names/NameRule.h"

namespace namoru {

enum class NameRuleKind {
  Replace,       // find, replacement: every occurrence, literally
  RegexReplace,  // PCRE2 expression, replacement with $1, ${name}
  Case,          // lower, upper, title
  Width,         // half, full
  Kana,          // hiragana, katakana
};

// One rule after the base name, as given; texts in the active code page.
struct NameRuleChoice {
  NameRuleKind kind = NameRuleKind::Replace;
  RulePart part = RulePart::Stem;
  Text first;   // the text to find, the expression, or the form (lower, half, ...)
  Text second;  // the replacement
  friend bool operator==(const NameRuleChoice&, const NameRuleChoice&) = default;
};

// Everything beyond the serial-number name of the settings; texts in the
// active code page. Empty: names are made by the serial-number rules alone.
struct NameRecipeChoice {
  std::optional<Text> nameTemplate;             // the new name without its extension
  std::optional<Text> extTemplate;              // the new extension without its dot
  std::optional<std::vector<Text>> listNames;   // new names, one per file, in order
  std::vector<NameRuleChoice> rules;            // in the order given
  bool counterPerFolder = false;                // counters start anew in each folder

  bool Empty() const {
    return !nameTemplate && !extTemplate && !listNames && rules.empty() && !counterPerFolder;
  }
  friend bool operator==(const NameRecipeChoice&, const NameRecipeChoice&) = default;
};

// Input the recipe cannot be built from: a template with an unknown token or
// an unclosed brace, an expression PCRE2 refuses, a text the code page does
// not hold. The message is in the active code page.
struct RecipeError {
  Text message;
};

// What making one file's name gave: its new last element, or why this file is
// left alone.
struct NameOutcome {
  std::string name;
  std::optional<std::string> problem;
};

class NameRecipe {
 public:
  // The base is the name template, the list, the settings' serial-number name
  // (when ChangeFileName is on) or the old name, in that order of precedence
  // (the command line allows one); the extension likewise from the extension
  // template, the serial-number extension or the old one. Throws RecipeError.
  NameRecipe(const NameRecipeChoice& choice, const ChangeSettings& serial);
  ~NameRecipe();
  NameRecipe(const NameRecipe&) = delete;
  NameRecipe& operator=(const NameRecipe&) = delete;

  // What the rules need read of each file (NeedFlags).
  unsigned Needs() const { return needs_; }
  bool CounterPerFolder() const { return counterPerFolder_; }
  // How many names the list holds, when the base is a list.
  std::optional<std::size_t> ListSize() const { return listSize_; }

  // The new name of the file, or why the file lacks what a rule needs; UTF-8.
  // Throws ConversionError where the serial-number rule does (an invalid start).
  NameOutcome MakeUtf8(const FileFacts& facts) const;

 private:
  std::vector<std::unique_ptr<NameRule>> rules_;
  unsigned needs_ = kNeedsNothing;
  bool counterPerFolder_ = false;
  std::optional<std::size_t> listSize_;
};

// A text of the active code page in UTF-8, or nothing when it holds a byte
// that is no character there (in UTF-8 the bytes are taken as they are).
std::optional<std::string> DecodeText(std::string_view text, CodePage cp = ActiveCodePage());
// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text);
// A user's text of the recipe in UTF-8; throws RecipeError naming what where.
std::string DecodeOrFail(const Text& text, std::string_view what);

}  // namespace namoru
