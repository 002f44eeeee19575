// The rules of names from any bytes: the first byte chooses the code page and
// what the rest is (a name template, an extension template, a regular
// expression and its replacement, split at the first NUL); the recipe either
// refuses it with a message or makes names, never a crash. A name it makes
// for a file with every time known is never a problem, unless the template
// asks for what the file says of itself, of which this file says nothing.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Settings.h"
#include "engine/names/NameRecipe.h"

using namespace namoru;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  SetActiveCodePage(selector & 1 ? CodePage::Cp932 : CodePage::Utf8);
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  NameRecipeChoice choice;
  switch ((selector >> 1) % 3) {
    case 0: choice.nameTemplate = rest; break;
    case 1: choice.extTemplate = rest; break;
    case 2: {
      const std::size_t nul = rest.find('\0');
      choice.rules.push_back(NameRuleChoice{NameRuleKind::RegexReplace, RulePart::Whole, rest.substr(0, nul),
                                        nul == std::string::npos ? std::string() : rest.substr(nul + 1)});
      break;
    }
  }
  try {
    const NameRecipe recipe(choice, ChangeSettings{});
    FileFacts facts;
    facts.position = facts.counter = selector;
    facts.name = "IMG_0042";
    facts.ext = ".JPG";
    facts.parent = "写真";
    facts.created = SystemTime{2026, 12, 5, 18, 9, 5, 7, 0};
    facts.modified = SystemTime{1989, 1, 0, 8, 0, 0, 0, 0};
    const NameOutcome outcome = recipe.MakeUtf8(facts);
    // A file with every time known lacks nothing a template asks for but its
    // metadata, which it has none of; an expression may still fail on a name
    // (PCRE2's match limit).
    const bool asksMetadata = (recipe.Needs() & kNeedsMetadata) != 0;
    if (outcome.problem && (selector >> 1) % 3 != 2 && !asksMetadata) std::abort();
  } catch (const RecipeError&) {
  }
  return 0;
}
