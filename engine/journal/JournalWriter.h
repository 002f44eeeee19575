#pragma once
// Writes a run's journal through the operating-system layer: created anew
// (never over an existing file), mode 0600, the header and each group of
// intents on the disk before the group's first file is touched.

#include <memory>
#include <optional>
#include <vector>

#include "RunJournal.h"
#include "engine/os/Handles.h"

namespace namoru {

class JournalWriter : public RunJournal {
 public:
  // Creates the journal at path and writes its header. Nothing when it
  // cannot; *error is the errno (EEXIST: the name is taken).
  static std::unique_ptr<JournalWriter> Create(const Text& path, const JournalHeader& header, int* error);
  ~JournalWriter() override = default;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // The first call also makes the journal's name durable in its folder.
  bool WriteIntents(const std::vector<IntentParts>& intents) override;
  bool WriteOutcomes(const std::vector<Outcome>& outcomes) override;
  // Makes everything written durable and closes the file; false when a write
  // of the run failed or this one does.
  bool Finish();

  const Text& Path() const override { return path_; }
  int LastError() const override { return error_; }
  // Whether the journal may record a change: a file the run touched, or one
  // whose outcome it has not written. A journal without one can go.
  bool MayRecordAChange() const { return touched_ || outcomes_ < intended_; }

 private:
  JournalWriter(Text path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  // Writes bytes at the end. A write that fails part way is cut off again,
  // so that the file always ends after a whole record and a later record
  // (the outcomes of the files done) is still read.
  bool Append(const std::string& bytes);
  bool Fail(int error);

  Text path_;
  Fd fd_;
  std::string buffer_;  // the records of one write, kept for the next
  std::uint64_t length_ = 0;
  int error_ = 0;
  bool broken_ = false;  // a write failed and could not be cut off: nothing more is written
  bool failed_ = false;  // some write of the run failed
  bool folderSynced_ = false;
  bool touched_ = false;
  std::uint64_t intended_ = 0;  // files with an intent
  std::uint64_t outcomes_ = 0;  // of these, with an outcome
  std::optional<std::uint64_t> lastIntended_;
};

// Appends the mark that the run of a journal was taken back, after its last
// whole record (wholeLength bytes: anything after them is cut off first), and
// makes it durable. 0, or the errno of the failure.
int AppendTakenBack(const Text& path, std::uint64_t wholeLength, const TakenBack& mark);

// The time now, nanoseconds since 1970 UTC.
std::int64_t NowNs();

}  // namespace namoru
