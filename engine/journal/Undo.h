#pragma once
// Taking a run back from its journal: namoru-batch's --undo and the result
// window's 元に戻す both come here. Each file is checked against the journal
// before it is touched, and put back exactly as the run found it: its name,
// its times to the nanosecond the file system keeps, its permission bits and
// its user.DOSATTRIB byte for byte (removed where it had none). A version 1
// undo file is taken back as before.

#include <cstdint>
#include <functional>
#include <optional>

#include "JournalReader.h"

namespace namoru {

enum class UndoRefusal {
  None,
  CannotOpen,        // error holds the errno
  NotJournal,        // not a journal or undo file of ours
  UnknownVersion,    // a version this program does not read (check.header.version)
  Damaged,           // a damaged header, or a version 1 file whose checksum fails
  ReadError,         // error holds the errno
  AlreadyTakenBack,  // check.takenBack says when
};

// The first reading of a journal, before anything is touched.
struct JournalCheck {
  UndoRefusal refusal = UndoRefusal::None;
  int error = 0;
  JournalHeader header;
  std::optional<TakenBack> takenBack;
  // An undo of the run began (and, without takenBack, never finished).
  std::optional<TakenBack> undoBegun;
  JournalEnd end = JournalEnd::Whole;
  std::uint64_t wholeRecords = 0;
  std::uint64_t wholeLength = 0;
  std::uint64_t fileLength = 0;
  std::uint64_t intents = 0;  // files of the run (version 1: records)
  // The files the run reached or may have reached: one per position, less
  // those whose outcome says the run stopped before them.
  std::uint64_t files = 0;
};

// Reads the whole journal and tells whether its run can be taken back.
JournalCheck CheckJournal(const Text& path);

// The newest journal of a folder whose run has not been taken back, with its
// check: namoru-batch --undo-last and the converter's 直前の変換を元に戻す… take
// back this one. A journal that cannot be read is the newest run all the
// same (its check says why it cannot be taken back): an older one in its
// place would not be what was asked. Nothing when every run has been taken
// back or there is none.
struct LastRun {
  Text path;
  JournalCheck check;
};
std::optional<LastRun> NewestRunNotTakenBack(const Text& folder);

// A time of the journal (ns since 1970 UTC) as local time: YYYY/MM/DD hh:mm:ss.
Text FormatLocalTime(std::int64_t ns);

struct UndoSummary {
  std::uint64_t files = 0;               // entries taken in hand
  std::uint64_t takenBack = 0;           // files put back
  std::uint64_t resolved = 0;            // without an outcome: decided by looking at the files
  std::uint64_t resolvedTakenBack = 0;   // of these, put back
  std::uint64_t untouched = 0;           // the run had not changed them (or not reached them)
  std::uint64_t leftAlone = 0;           // not certainly the run's change: left as they are
  bool anyFailed = false;                // a step of the undo failed, or a file was left alone
  bool stopped = false;                  // stop() asked to stop between two files
  int readError = 0;                     // the journal could not be read to the end again
  int markError = 0;                     // the mark that the run was taken back could not be written
  bool markWritten = false;
};

// One line of the undo for the file at a position of the run.
using UndoLine = std::function<void(std::uint64_t position, const Text& line)>;

// Takes the run back, file by file in the order of the run, after
// CheckJournal found nothing to refuse; a file whose old name is held when its
// turn comes (a later file of the run took the name it gave up) is tried again
// after all the others, the last such first, and gets its line then. stop is
// asked before each file. Once
// every file has been taken in hand, a version 2 journal is marked as taken
// back (by whom and when), so that it is not taken back twice: once the
// changes of the undo are on the disk (the file systems of its files synced),
// so that the mark is never there without them. Before its first file, it is
// marked as begun, so that an undo that a crash cuts short is finished by the
// next one (DecideUndo).
UndoSummary TakeBackJournal(const Text& path, const JournalCheck& check, TakenBackBy by, const UndoLine& line,
                            const std::function<bool()>& stop = {});

// Why a journal cannot be taken back, in the undo's words (the active code page).
Text UndoRefusalText(const Text& path, const JournalCheck& check);
// The message for a journal that could not be marked as taken back.
Text MarkErrorText(const Text& path, int error);
// What went wrong in taking back the run of the journal at path, as a window
// tells it once the files are done; empty when nothing did.
Text UndoProblemText(const Text& path, const UndoSummary& summary);

// The undo of one entry: its line, and whether some step failed or the file
// was left alone. Exposed for the tests.
struct EntryUndone {
  Text line;  // empty: the entry gets no line (the run never touched the file)
  // mayWait: its old name is held by another file, perhaps one of the run
  // that is still to go back; nothing has been done, and it is to be tried
  // again later with mayWait false.
  bool waiting = false;
  bool failed = false;
  bool takenBack = false;
  bool leftAlone = false;
  bool untouched = false;
};
// afterUnfinishedUndo: an undo of the run began before and never finished.
EntryUndone UndoEntry(const JournalEntry& entry, bool timeSetting, bool mayWait = false,
                      bool afterUnfinishedUndo = false);

}  // namespace namoru
