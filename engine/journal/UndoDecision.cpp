#include "UndoDecision.h"

#include "engine/Apply.h"

namespace namoru {
namespace {

UndoDecision Decided(UndoAction action, const Text& path, Resolution how,
                     LeftAloneReason reason = LeftAloneReason::None, bool renamed = false) {
  UndoDecision d;
  d.action = action;
  d.path = path;
  d.how = how;
  d.reason = reason;
  d.renamed = renamed;
  return d;
}

// Whether a last-write time found on the disk is the one the run wrote: the
// same, or the same as a file system that keeps whole seconds (or FAT's two
// seconds) stores it.
bool IsPlannedTime(std::int64_t foundNs, std::int64_t plannedNs) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  if (foundNs == plannedNs) return true;
  if (foundNs % kSecond != 0) return false;
  auto floorTo = [](std::int64_t ns, std::int64_t unit) { return ns - ((ns % unit) + unit) % unit; };
  return foundNs == floorTo(plannedNs, kSecond) || foundNs == floorTo(plannedNs, 2 * kSecond);
}

UndoDecision DecideWithoutOutcome(const JournalEntry& e, const IdentityLookup& identityOf);

UndoDecision DecideWithOutcome(const JournalEntry& e, const IdentityLookup& identityOf, bool afterUnfinishedUndo) {
  const ChangeLog& r = e.record;
  if (!e.reached) return Decided(UndoAction::NothingToDo, r.OldPath, Resolution::NotReached);
  if (NothingReached(r)) return Decided(UndoAction::NothingToDo, r.OldPath, Resolution::Refused);
  const Text& now = PathAfterRun(r);
  const bool renamed = !r.NameFailed && r.OldPath != r.NewPath;
  // Part of the way back after an unfinished undo: certainly the run's file, as without an outcome.
  auto partWayBack = [&](LeftAloneReason reason) {
    if (afterUnfinishedUndo && e.before) return DecideWithoutOutcome(e, identityOf);
    return Decided(UndoAction::LeaveAlone, now, Resolution::Outcome, reason);
  };
  if (!e.after) return partWayBack(LeftAloneReason::AfterUnknown);
  const std::optional<FileIdentity> found = identityOf(now);
  if (!found) return partWayBack(LeftAloneReason::NotFound);
  // ntfs-3g does not keep the status-change time it reports: once the volume
  // is mounted again the time read is another one. There the file is known by
  // device, inode, size and last-write time alone.
  const bool onNtfs3g = e.before && e.before->nativeAttrib;
  const bool same = onNtfs3g ? SameFileAndSize(*found, *e.after) && found->lastWriteNs == e.after->lastWriteNs
                             : Unchanged(*found, *e.after);
  if (!same) return partWayBack(LeftAloneReason::ChangedSince);
  return Decided(UndoAction::TakeBack, now, Resolution::Outcome, LeftAloneReason::None, renamed);
}

UndoDecision DecideWithoutOutcome(const JournalEntry& e, const IdentityLookup& identityOf) {
  const ChangeLog& r = e.record;
  if (!e.before || r.OldAttr == kAttrFailed) {
    // The run refuses a file it cannot examine before touching anything.
    return Decided(UndoAction::NothingToDo, r.OldPath, Resolution::Refused);
  }
  const FileSnapshot& before = *e.before;
  // The run never writes a file's contents, and sets its last-write time only
  // to the one it planned: anything else is another hand's change.
  auto certainlyOurs = [&](const FileIdentity& id) {
    if (!SameFileAndSize(id, before.identity)) return false;
    return id.lastWriteNs == before.identity.lastWriteNs ||
           (e.plannedLastWriteNs && IsPlannedTime(id.lastWriteNs, *e.plannedLastWriteNs));
  };

  bool sameFileChanged = false;
  Text changedPath;
  if (r.OldPath != r.NewPath && StaysInFolder(r.OldPath, r.NewPath)) {
    if (const std::optional<FileIdentity> found = identityOf(r.NewPath)) {
      if (certainlyOurs(*found)) {
        return Decided(UndoAction::TakeBack, r.NewPath, Resolution::UnderNewPath, LeftAloneReason::None, true);
      }
      if (SameFileAndSize(*found, before.identity)) {
        sameFileChanged = true;
        changedPath = r.NewPath;
      }
    }
  }
  if (const std::optional<FileIdentity> found = identityOf(r.OldPath)) {
    if (Unchanged(*found, before.identity)) return Decided(UndoAction::NothingToDo, r.OldPath, Resolution::Untouched);
    if (certainlyOurs(*found)) return Decided(UndoAction::TakeBack, r.OldPath, Resolution::UnderOldPath);
    return Decided(UndoAction::LeaveAlone, r.OldPath, Resolution::Unresolved, LeftAloneReason::ChangedSince);
  }
  if (sameFileChanged) {
    return Decided(UndoAction::LeaveAlone, changedPath, Resolution::Unresolved, LeftAloneReason::ChangedSince);
  }
  return Decided(UndoAction::LeaveAlone, r.OldPath, Resolution::Unresolved, LeftAloneReason::NotFound);
}

}  // namespace

UndoDecision DecideUndo(const JournalEntry& entry, const IdentityLookup& identityOf, bool afterUnfinishedUndo) {
  return entry.hasOutcome ? DecideWithOutcome(entry, identityOf, afterUnfinishedUndo)
                          : DecideWithoutOutcome(entry, identityOf);
}

}  // namespace namoru
