#pragma once
// What a run needs of its journal: the intents of the next files written and
// on the disk before any of them is touched, and the outcomes after.

#include <cstddef>
#include <vector>

#include "JournalFormat.h"
#include "engine/Errors.h"

namespace namoru {

// An intent as the run holds it, for writing without a copy.
struct IntentParts {
  std::uint64_t position = 0;
  const ChangeLog* planned = nullptr;
  std::optional<std::int64_t> plannedLastWriteNs;
  const FileSnapshot* before = nullptr;
};

class RunJournal {
 public:
  virtual ~RunJournal() = default;
  // Writes the intents and makes them durable; false when they could not be
  // written (the run then stops before it touches any of their files).
  virtual bool WriteIntents(const std::vector<IntentParts>& intents) = 0;
  // Writes outcomes of files done; they reach the disk with the next intents.
  virtual bool WriteOutcomes(const std::vector<Outcome>& outcomes) = 0;
  // Where the records are, and the errno of the write that failed.
  virtual const Text& Path() const = 0;
  virtual int LastError() const = 0;
};

// Stops a run whose journal cannot be written, before the next file is
// touched: the files changed so far are the first `changed` of the list, and
// their records are in the journal.
class JournalError : public ConversionError {
 public:
  JournalError(const Text& path, int error, std::size_t changed);
  std::size_t Changed() const { return changed_; }

 private:
  std::size_t changed_;
};

}  // namespace namoru
