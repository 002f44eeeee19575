// What an undo does with each file of a journal, from the journal and from
// which file each path names now: with an outcome, only the file exactly as the
// run left it is taken back; without one, only what is certainly the run's change.

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <map>

#include "engine/journal/UndoDecision.h"

namespace namoru {
namespace {

// Both names are in the folder /d; a new path in another folder is a case of its own below.
constexpr const char* kOld = "/d/a.txt";
constexpr const char* kNew = "/d/n0.txt";

// Device, inode, size, last write and status change. The times are nanoseconds, with the digit
// separator between the seconds and the fraction. 0x803 is makedev(8, 3).
const FileIdentity kBefore{0x803, 42, 100, 1551675967'987654321, 1600000000'000000001};
const std::int64_t kPlanned = 1015218367'123000000;

// Works on its own copy and keeps the device, so a case that needs another device sets it
// separately.
FileIdentity With(FileIdentity id, ino_t inode, std::uint64_t size, std::int64_t lastWriteNs,
                  std::int64_t statusChangeNs) {
  id.inode = inode;
  id.size = size;
  id.lastWriteNs = lastWriteNs;
  id.statusChangeNs = statusChangeNs;
  return id;
}
// The file after the run: status-change time moved, last write as planned.
const FileIdentity kChangedByRun = With(kBefore, 42, 100, kPlanned, 1700000000'000000007);

// An entry with the plan and the file as found, but no outcome: hasOutcome and after keep their
// defaults. With timesPlanned false, plannedLastWriteNs stays unset, as for a run that was not
// asked to change times.
JournalEntry Unpaired(bool timesPlanned = true) {
  JournalEntry e;
  e.record.OldPath = kOld;
  e.record.NewPath = kNew;
  e.record.OldAttr = 0x20;
  e.record.NewAttr = 0x21;
  if (timesPlanned) e.plannedLastWriteNs = kPlanned;
  FileSnapshot s;
  s.identity = kBefore;
  s.mode = 0100644;
  e.before = s;
  return e;
}

// The same entry with its outcome added. A nonzero flag marks that step as failed. after stays
// kChangedByRun whatever the flags say, so a case with failed steps must put the fitting identity
// on its disk itself.
JournalEntry Paired(std::uint8_t nameFailed = 0, std::uint8_t attrFailed = 0, std::uint8_t timeFailed = 0) {
  JournalEntry e = Unpaired();
  e.hasOutcome = true;
  e.record.NameFailed = nameFailed;
  e.record.AttrFailed = attrFailed;
  e.record.TimeFailed = timeFailed;
  e.after = kChangedByRun;
  return e;
}

using Disk = std::map<Text, FileIdentity>;

// Runs DecideUndo against a map instead of a file system: a path in the map yields its identity, a
// missing one yields nullopt, as for a file that is gone.
UndoDecision Decide(const JournalEntry& e, const Disk& disk, bool afterUnfinishedUndo) {
  return DecideUndo(
      e,
      [&](const Text& path) -> std::optional<FileIdentity> {
        auto it = disk.find(path);
        if (it == disk.end()) return std::nullopt;
        return it->second;
      },
      afterUnfinishedUndo);
}

// One row: the entry, what is on disk, and the five parts of the expected decision. Rows are
// filled by position, so the order of the fields matters. renamed is true just where a file is
// taken back from its new path; a file left alone there has false.
struct Case {
  const char* name;
  JournalEntry entry;
  Disk disk;
  UndoAction action;
  Text path;
  bool renamed;
  LeftAloneReason reason;
  Resolution how;
};

void Check(const Case& c, bool afterUnfinishedUndo = false) {
  // The trace puts the row's name on each failure, and EXPECT lets the remaining fields and rows
  // still be checked.
  SCOPED_TRACE(c.name);
  const UndoDecision d = Decide(c.entry, c.disk, afterUnfinishedUndo);
  EXPECT_EQ(d.action, c.action);
  EXPECT_EQ(d.path, c.path);
  EXPECT_EQ(d.renamed, c.renamed);
  EXPECT_EQ(d.reason, c.reason);
  EXPECT_EQ(d.how, c.how);
}

TEST(UndoDecision, WithAnOutcomeOnlyTheFileAsTheRunLeftItIsTakenBack) {
  JournalEntry unknownAfter = Paired();
  // The outcome exists but holds no identity to compare with, so even a disk that matches the
  // run's change is left alone.
  unknownAfter.after.reset();
  JournalEntry notReached = Paired();
  notReached.reached = false;
  JournalEntry sameName = Paired();
  // Old and new path are equal, so the file is taken back with renamed false.
  sameName.record.NewPath = kOld;
  JournalEntry onFuse = Paired();
  // Major number 0 is what Linux gives mounts without a block device, and the minor is handed out
  // at mount time. The row below finds the file under minor 51 instead of 50 and still expects it
  // to be taken back.
  onFuse.after->device = makedev(0, 50);
  JournalEntry onNtfs = Paired();
  // A native attribute in the snapshot is what marks the file as being on ntfs-3g. Its
  // status-change time may then differ, 1700000099 against 1700000000 in the row below, but a last
  // write later by a single nanosecond still counts as a change.
  onNtfs.before->nativeAttrib = 0x20;
  // A file is looked for under its new path, or under the old one if the rename failed. One
  // differing value is enough to leave it alone: the reused inode differs from the run's file by
  // about a second of status-change time and nothing else. For a refused or unreached file the
  // flags decide, though its identity is not the one in after.
  const Case cases[] = {
      {"renamed and untouched since", Paired(), {{kNew, kChangedByRun}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::Outcome},
      {"rename failed: the file is under its old path", Paired(1), {{kOld, kChangedByRun}}, UndoAction::TakeBack,
       kOld, false, LeftAloneReason::None, Resolution::Outcome},
      {"no rename planned", sameName, {{kOld, kChangedByRun}}, UndoAction::TakeBack, kOld, false,
       LeftAloneReason::None, Resolution::Outcome},
      {"moved away since", Paired(), {}, UndoAction::LeaveAlone, kNew, false, LeftAloneReason::NotFound,
       Resolution::Outcome},
      {"written to since", Paired(), {{kNew, With(kChangedByRun, 42, 101, 1800000000'000000000, 1800000000'000000000)}},
       UndoAction::LeaveAlone, kNew, false, LeftAloneReason::ChangedSince, Resolution::Outcome},
      {"replaced, inode reused", Paired(), {{kNew, With(kChangedByRun, 42, 100, kPlanned, 1700000001'000000000)}},
       UndoAction::LeaveAlone, kNew, false, LeftAloneReason::ChangedSince, Resolution::Outcome},
      {"another disk under the same path", Paired(),
       {{kNew, [] {
          FileIdentity id = kChangedByRun;
          // A disk with a real major number: 8, 16 against the journal's 8, 3 means another file,
          // even with inode, size and times equal.
          id.device = makedev(8, 16);
          return id;
        }()}},
       UndoAction::LeaveAlone, kNew, false, LeftAloneReason::ChangedSince, Resolution::Outcome},
      {"a FUSE volume mounted again under a new device number", onFuse,
       {{kNew, [] {
          FileIdentity id = kChangedByRun;
          id.device = makedev(0, 51);
          return id;
        }()}},
       UndoAction::TakeBack, kNew, true, LeftAloneReason::None, Resolution::Outcome},
      {"on ntfs-3g the status-change time it reported is not compared", onNtfs,
       {{kNew, With(kChangedByRun, 42, 100, kPlanned, 1700000099'000000000)}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::Outcome},
      {"on ntfs-3g a new last-write time still tells", onNtfs,
       {{kNew, With(kChangedByRun, 42, 100, kPlanned + 1, 1700000099'000000000)}}, UndoAction::LeaveAlone, kNew,
       false, LeftAloneReason::ChangedSince, Resolution::Outcome},
      {"the run could not tell what it left", unknownAfter, {{kNew, kChangedByRun}}, UndoAction::LeaveAlone, kNew,
       false, LeftAloneReason::AfterUnknown, Resolution::Outcome},
      {"refused by the run", Paired(1, 1, 1), {{kOld, kBefore}}, UndoAction::NothingToDo, kOld, false,
       LeftAloneReason::None, Resolution::Refused},
      {"the run stopped before it", notReached, {{kOld, kBefore}}, UndoAction::NothingToDo, kOld, false,
       LeftAloneReason::None, Resolution::NotReached},
  };
  for (const Case& c : cases) Check(c);
}

TEST(UndoDecision, WithoutAnOutcomeOnlyWhatIsCertainlyTheRunsChangeIsTakenBack) {
  // Later than the 1600000000 in kBefore, as the status change is once the run has touched the
  // file.
  const std::int64_t later = 1700000000'000000000;
  const FileIdentity untouchedTimes = With(kBefore, 42, 100, kBefore.lastWriteNs, later);
  // Differs from kBefore in the inode alone, so nothing else can tell the two files apart.
  const FileIdentity other = With(kBefore, 77, 100, kBefore.lastWriteNs, kBefore.statusChangeNs);
  // Same inode and size; the last write is neither the old nor the planned one.
  const FileIdentity written = With(kBefore, 42, 100, 1800000000'000000000, 1800000000'000000000);
  // Carries the planned last write, so the size, 101 instead of 100, is what gives it away.
  const FileIdentity grown = With(kBefore, 42, 101, kPlanned, later);
  // Whole seconds, and FAT's two seconds (1015218367 is odd: 1015218366).
  const FileIdentity wholeSeconds = With(kBefore, 42, 100, 1015218367'000000000, later);
  const FileIdentity twoSeconds = With(kBefore, 42, 100, 1015218366'000000000, later);
  // Even, so a two-second file system could store it, but it lies after the planned
  // 1015218367.123. Times are matched when cut down, not when rounded up.
  const FileIdentity roundedUp = With(kBefore, 42, 100, 1015218368'000000000, later);
  // With no planned time in the journal, a last write must equal the one found before; kPlanned on
  // disk then counts as someone else's change.
  JournalEntry noTimes = Unpaired(false);
  JournalEntry noSnapshot = Unpaired();
  noSnapshot.before.reset();
  // The run could not read this file's attributes and has no snapshot of it, which together stand
  // for a file refused before any change.
  noSnapshot.record.OldAttr = kAttrFailed;
  JournalEntry elsewhere = Unpaired();
  elsewhere.record.NewPath = "/e/n0.txt";
  // Without an outcome the file must have the inode and size of the snapshot, and a last write
  // that is the old one or the planned one. The status-change time then separates Untouched from
  // UnderOldPath: kBefore itself needs nothing, while untouchedTimes, which differs in that time
  // alone, is taken back.
  const Case cases[] = {
      {"renamed, times set", Unpaired(), {{kNew, kChangedByRun}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::UnderNewPath},
      {"renamed, times not set", Unpaired(), {{kNew, untouchedTimes}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::UnderNewPath},
      {"renamed on a file system of whole seconds", Unpaired(), {{kNew, wholeSeconds}}, UndoAction::TakeBack, kNew,
       true, LeftAloneReason::None, Resolution::UnderNewPath},
      {"renamed on a file system of two seconds", Unpaired(), {{kNew, twoSeconds}}, UndoAction::TakeBack, kNew,
       true, LeftAloneReason::None, Resolution::UnderNewPath},
      {"a later second is not the planned time", Unpaired(), {{kNew, roundedUp}}, UndoAction::LeaveAlone, kNew,
       false, LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"not renamed yet, attributes changed", Unpaired(), {{kOld, untouchedTimes}}, UndoAction::TakeBack, kOld,
       false, LeftAloneReason::None, Resolution::UnderOldPath},
      {"not reached: exactly as found", Unpaired(), {{kOld, kBefore}}, UndoAction::NothingToDo, kOld, false,
       LeftAloneReason::None, Resolution::Untouched},
      {"not reached, another file holds the new name", Unpaired(), {{kOld, kBefore}, {kNew, other}},
       UndoAction::NothingToDo, kOld, false, LeftAloneReason::None, Resolution::Untouched},
      {"the planned time without a plan to set times", noTimes, {{kNew, kChangedByRun}}, UndoAction::LeaveAlone,
       kNew, false, LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"written to after the rename", Unpaired(), {{kNew, written}}, UndoAction::LeaveAlone, kNew, false,
       LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"grown under its old name", Unpaired(), {{kOld, grown}}, UndoAction::LeaveAlone, kOld, false,
       LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"another file under the old name", Unpaired(), {{kOld, other}}, UndoAction::LeaveAlone, kOld, false,
       LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"nowhere", Unpaired(), {}, UndoAction::LeaveAlone, kOld, false, LeftAloneReason::NotFound,
       Resolution::Unresolved},
      {"a new path in another folder is never looked at", elsewhere, {{"/e/n0.txt", kChangedByRun}},
       UndoAction::LeaveAlone, kOld, false, LeftAloneReason::NotFound, Resolution::Unresolved},
      {"refused before it was touched", noSnapshot, {{kOld, kBefore}}, UndoAction::NothingToDo, kOld, false,
       LeftAloneReason::None, Resolution::Refused},
  };
  for (const Case& c : cases) Check(c);
}

TEST(UndoDecision, AfterAnUnfinishedUndoAFilePartOfTheWayBackIsDecidedAsWithoutAnOutcome) {
  // The undo cut short changed the status of what it reached.
  const std::int64_t undone = 1750000000'000000000;
  // Matches neither after nor before: the last write is still the planned one, and the status
  // change is the undo's own.
  const FileIdentity nameBackTimesNot = With(kBefore, 42, 100, kPlanned, undone);
  const FileIdentity timesBackNameNot = With(kBefore, 42, 100, kBefore.lastWriteNs, undone);
  const FileIdentity written = With(kChangedByRun, 42, 100, 1800000000'000000000, 1800000000'000000000);
  JournalEntry unknownAfter = Paired();
  // The first test leaves such an entry alone with AfterUnknown; here the snapshot is enough to
  // take the file back.
  unknownAfter.after.reset();
  JournalEntry noSnapshot = Paired();
  // With no snapshot to compare with, the decision by outcome stands: NotFound under the new path,
  // although a file is there under the old one.
  noSnapshot.before.reset();
  JournalEntry notReached = Paired();
  notReached.reached = false;
  // The outcome is tried first, and a file that matches it is decided as usual. Otherwise the
  // rules for an entry without an outcome apply, and their answer replaces the first: the file
  // written to by another hand ends as Unresolved, not Outcome. An unreached entry stays
  // NotReached.
  const Case cases[] = {
      {"as the run left it: by its outcome", Paired(), {{kNew, kChangedByRun}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::Outcome},
      {"the name back, the times not yet", Paired(), {{kOld, nameBackTimesNot}}, UndoAction::TakeBack, kOld, false,
       LeftAloneReason::None, Resolution::UnderOldPath},
      {"the times back, the name not yet", Paired(), {{kNew, timesBackNameNot}}, UndoAction::TakeBack, kNew, true,
       LeftAloneReason::None, Resolution::UnderNewPath},
      {"the run could not tell what it left", unknownAfter, {{kOld, nameBackTimesNot}}, UndoAction::TakeBack, kOld,
       false, LeftAloneReason::None, Resolution::UnderOldPath},
      {"written to by another hand", Paired(), {{kNew, written}}, UndoAction::LeaveAlone, kNew, false,
       LeftAloneReason::ChangedSince, Resolution::Unresolved},
      {"without the file as the run found it, left alone as before", noSnapshot, {{kOld, nameBackTimesNot}},
       UndoAction::LeaveAlone, kNew, false, LeftAloneReason::NotFound, Resolution::Outcome},
      {"the run stopped before it", notReached, {{kOld, kBefore}}, UndoAction::NothingToDo, kOld, false,
       LeftAloneReason::None, Resolution::NotReached},
  };
  for (const Case& c : cases) Check(c, true);
}

}  // namespace
}  // namespace namoru
