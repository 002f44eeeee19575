#pragma once
// Reading a journal (or a version 1 undo file) record by record, and pairing
// each file's intent with its outcome. Pure: the bytes come from a ByteSource,
// which the undo feeds from the file through the operating-system layer and
// the tests from memory.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JournalFormat.h"

namespace namoru {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer: how many (0 at the end), or nothing when
  // the source cannot be read.
  virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// How the records of a file ended.
enum class JournalEnd {
  Whole,      // after the last record (version 1: after a trailer that checks)
  Cut,        // inside a record, or (version 1) without a trailer
  Damaged,    // at a record that does not check (version 1: a trailer that does not)
  ReadError,  // the source could not be read further
};

class JournalScanner {
 public:
  explicit JournalScanner(ByteSource& source) : source_(source) {}

  // Reads and checks the header; first, once.
  HeaderCheck ReadHeader();
  const JournalHeader& Header() const { return header_; }

  // The next whole record; nothing once the records end (see End()).
  std::optional<JournalRecord> Next();
  // The next whole record's gist, checked as Next checks it; for reading a
  // journal through before anything is done, without building its records.
  std::optional<RecordGist> Skim();

  JournalEnd End() const { return end_; }
  std::uint64_t WholeRecords() const { return wholeRecords_; }
  // Bytes up to the end of the last whole record (the header included).
  std::uint64_t WholeLength() const { return wholeLength_; }

 private:
  // Exactly size bytes, or false at the end or a read error (end_ set then).
  bool ReadExactly(std::size_t size, std::string* out);
  // A version 2 record: framed, checked against its checksum, then decoded.
  template <class Decoded>
  std::optional<Decoded> NextCurrent(std::optional<Decoded> (*decode)(char, std::string_view));
  std::optional<JournalRecord> NextLegacy();
  void Stop(JournalEnd end) {
    end_ = end;
    done_ = true;
  }

  ByteSource& source_;
  JournalHeader header_;
  bool headerRead_ = false;
  bool done_ = false;
  JournalEnd end_ = JournalEnd::Whole;
  std::uint64_t wholeRecords_ = 0;
  std::uint64_t wholeLength_ = 0;
  std::uint32_t legacyCrc_ = 0;  // version 1: of every byte so far
  bool readFailed_ = false;
  std::string head_;  // the record being read: its kind and length,
  std::string body_;  // then its payload and checksum
};

// One file of the run, as the journal tells it.
struct JournalEntry {
  std::uint64_t position = 0;
  // The planned record; the failure marks are the run's once an outcome is known.
  ChangeLog record;
  std::optional<std::int64_t> plannedLastWriteNs;
  std::optional<FileSnapshot> before;  // version 2 only
  bool hasOutcome = false;
  bool reached = true;                 // with an outcome: whether the run touched the file
  std::optional<FileIdentity> after;   // with an outcome
  bool legacy = false;                 // from a version 1 undo file
};

// Pairs intents with their outcomes as the records come in file order. A later
// intent for the same position replaces an earlier one (the run wrote it again
// after looking at the file afresh).
class EntryPairing {
 public:
  // Takes the next record; entries it completes are appended to ready.
  void Add(JournalRecord record, std::vector<JournalEntry>& ready);
  // The intents that never got an outcome, in position order; empties the pairing.
  std::vector<JournalEntry> TakeUnpaired();
  const std::optional<TakenBack>& TakenBackMark() const { return takenBack_; }

 private:
  std::map<std::uint64_t, Intent> pending_;
  std::optional<TakenBack> takenBack_;
  std::uint64_t legacyPosition_ = 0;
};

// Everything a journal's bytes hold, read as the undo reads it: the entry point
// for tests and fuzzing. Never throws, whatever the bytes.
struct JournalContents {
  HeaderCheck header = HeaderCheck::NotJournal;
  JournalHeader info;
  std::vector<JournalEntry> entries;  // paired in file order, then the unpaired
  std::size_t unpaired = 0;           // the last `unpaired` entries have no outcome
  std::optional<TakenBack> takenBack;
  JournalEnd end = JournalEnd::Whole;
  std::uint64_t wholeRecords = 0;
  std::uint64_t wholeLength = 0;
  std::uint64_t tailLength = 0;
};
JournalContents ReadJournal(std::string_view bytes);

}  // namespace namoru
