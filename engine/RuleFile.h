#pragma once
// A rules file: the settings of the four conversions, the time rules, the name
// rules and the order of processing, kept in a text file that the user names
// and uses again, from the window or from namoru-batch (--rules). The format
// is docs/RULES_FILE.md: UTF-8, one setting a line, its version on the first.
//
// The texts of a RuleSet are in the active code page, like every text of the
// settings; the file is always UTF-8, and the conversion happens here, at the
// edge. A file is read whole or not at all: any line this version cannot take
// is an error that names it, and nothing of the file is used.

#include <optional>
#include <string>
#include <string_view>

#include "FileOrder.h"
#include "Settings.h"
#include "Text.h"
#include "names/NameRecipe.h"
#include "os/Result.h"

namespace namoru {

// The version this program writes and the newest it reads.
inline constexpr int kRuleFileVersion = 1;

// Everything a rules file holds. settings.Given stays null; a list of names
// (names.listNames) belongs to the files it was made for and is not kept.
struct RuleSet {
  ChangeSettings settings;
  NameRecipeChoice names;
  std::optional<FileOrder> order;
  bool reverse = false;
};

// Why a rules file cannot be read or written: in the active code page, in
// Japanese, naming the line and what is wrong with it.
struct RuleFileError {
  Text message;
};

// The file's bytes, UTF-8, every setting written out. Throws RuleFileError
// for a text that no file can hold: bytes that are no character of the code
// page, a line break or another control character (a tab excepted).
std::string WriteRuleFile(const RuleSet& rules);

// The rules a file holds; a setting the file leaves out keeps its default.
// Throws RuleFileError for a file that is not a rules file, of a newer
// version, not UTF-8, with a line this version does not know or a value it
// cannot take (a template or an expression is checked by building the name
// recipe from it), or with a text the code page cannot hold.
RuleSet ReadRuleFile(std::string_view bytes);

// The largest rules file read: far beyond any set of rules a person writes,
// and a bound on what a wrongly chosen file costs.
inline constexpr std::size_t kLongestRuleFile = 1 << 20;

// Reads and parses the file at path through the operating-system layer. A
// file that cannot be read gives its errno (EFBIG beyond kLongestRuleFile);
// one that is read but cannot be taken throws RuleFileError.
Result<RuleSet> LoadRuleFile(const Text& path);

// Whether bytes (the start of a file) begin as a rules file does: a first
// line "namoru-rules" and a version, any version (a newer one is still a rules
// file, which reading then refuses with its own message).
bool LooksLikeRuleFile(std::string_view head);
// The same of the file at path, from its first bytes only: what a window asks
// of a file dropped on it. False for what cannot be read, and for a folder, a
// FIFO or a device (nothing waits).
bool IsRuleFile(const Text& path);

// Writes rules to path through the operating-system layer, atomically: a
// failed save leaves whatever was at path as it was, and no half file.
// Without replace an existing file is never overwritten (EEXIST). Throws
// RuleFileError as WriteRuleFile does, before anything is written.
Status SaveRuleFile(const Text& path, const RuleSet& rules, bool replace);

// The message for a file that could not be read or written (errno): in the
// active code page, naming the file.
Text RuleFileLoadFailure(const Text& path, int error);
Text RuleFileSaveFailure(const Text& path, int error);

}  // namespace namoru
