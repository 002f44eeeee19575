#pragma once
// What an undo does with one file of a journal, decided from the journal and
// from which file each path names now. Pure: the caller looks the paths up.

#include <functional>
#include <optional>

#include "JournalReader.h"

namespace namoru {

// The file a path names now (links followed), or nothing when there is none.
using IdentityLookup = std::function<std::optional<FileIdentity>(const Text& path)>;

enum class UndoAction {
  TakeBack,     // the file is this run's change: put it back as it was
  NothingToDo,  // the run changed nothing of it
  LeaveAlone,   // it is not certainly this run's change: touch nothing
};

enum class LeftAloneReason {
  None,
  NotFound,      // no file at the path the run left it under
  ChangedSince,  // another file there, or the file was changed after the run
  AfterUnknown,  // the run could not tell what it left there
};

// How the journal told what became of the file.
enum class Resolution {
  Outcome,       // its outcome record, checked against the file
  UnderNewPath,  // no outcome: found renamed, under the planned new path
  UnderOldPath,  // no outcome: found under its old path, changed by the run
  Untouched,     // no outcome: found under its old path as the run found it
  NotReached,    // the run stopped before this file
  Refused,       // the run refused the file and changed nothing
  Unresolved,    // no outcome, and no file that is certainly this run's
};

struct UndoDecision {
  UndoAction action = UndoAction::NothingToDo;
  // TakeBack: where the file is now; LeaveAlone: the path the reason is about;
  // NothingToDo: the path the file has.
  Text path;
  // TakeBack: the file is under the run's new path and goes back to the old.
  bool renamed = false;
  LeftAloneReason reason = LeftAloneReason::None;
  Resolution how = Resolution::Outcome;
};

// Decides for one entry. For an entry with an outcome, the file must be
// exactly as the run left it (device, inode, size, last-write and
// status-change time; on ntfs-3g, which does not keep the status-change time
// it reports, all but that). For an intent without an outcome (the run ended before
// it could write one), only a file that is certainly this run's change is
// taken back: the same device, inode and size as the run found, under the new
// or the old path, with the last-write time the run found or the one it
// planned; one with the status-change time it found is untouched.
//
// After an undo that began and never finished (a crash cut it short), a file
// with an outcome may be part of the way back: its name back and its times
// not, or the other way round. There a file that is not exactly as the run
// left it is decided as for an intent without an outcome.
UndoDecision DecideUndo(const JournalEntry& entry, const IdentityLookup& identityOf, bool afterUnfinishedUndo = false);

}  // namespace namoru
