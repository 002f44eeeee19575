#pragma once
// The command line of namoru-batch: what to convert, which paths, and how.

#include <optional>
#include <string>
#include <vector>

#include "engine/FileOrder.h"
#include "engine/Settings.h"
#include "engine/SettingsText.h"
#include "engine/Text.h"
#include "engine/names/NameRecipe.h"

namespace namoru::batch {

enum class Mode { Convert, Undo, Help, Version, SaveRules };

struct BatchOptions {
  Mode mode = Mode::Convert;
  ChangeSettings settings;
  std::vector<Text> paths;       // operands, in argument order, as given
  std::vector<Text> filesFrom;   // --files0-from, in argument order ("-" is stdin)
  bool sort = false;
  bool dryRun = false;
  std::optional<Text> undoFileOut;  // --undo-file: the run's journal there
  bool noJournal = false;           // --no-journal
  Text undoFileIn;                  // --undo
  bool undoLast = false;            // --undo-last
  std::optional<Text> smbAuth;      // --smb-auth: credentials for shares that refuse a guest
  // Names beyond the serial number (NameOptions.cpp): the rules in command-line
  // order, the list --names-from names (read when the run starts), the order.
  NameRecipeChoice names;
  std::optional<Text> namesFrom;
  std::optional<FileOrder> order;
  bool reverse = false;
  // Rules files (docs/RULES_FILE.md): --rules read the one given, whose
  // settings the options after it add to or override; --save-rules writes
  // what the command line gives to a file and converts nothing; --force lets
  // it replace an existing one.
  std::optional<Text> rulesIn;
  std::optional<Text> rulesOut;
  bool force = false;
};

// A command line that cannot be run; the message is in the active code page.
struct UsageError {
  Text message;
};

// The start box and the time fields as the engine reads them (SettingsText.h).
using namoru::ParseTimeChoice;
using namoru::StartBoxText;

// argv[1..] into options; throws UsageError.
BatchOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace namoru::batch
