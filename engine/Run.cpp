#include "Run.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>

#include "Serial.h"
#include "Targets.h"
#include "journal/RunJournal.h"
#include "FileTime.h"
#include "Metadata.h"
#include "os/Os.h"

namespace namoru {
namespace {

// A journal's intents reach the disk once per group: the group starts small,
// so a short run soon touches its first file, and doubles up to a size at
// which the one fdatasync per group costs little beside the group's changes.
// A planned file takes about a kilobyte until it is applied, so the largest
// group also bounds the memory of a run, whatever its length.
constexpr std::size_t kFirstGroup = 64;
constexpr std::size_t kLargestGroup = 4096;
// Planning ahead stops after this long, so that on a slow file system the
// first file of a group is not kept waiting, nor the windows unpainted.
constexpr std::chrono::milliseconds kPlanningTime{250};

struct Planned {
  ChangeLog record;  // its OldPath is the path as the list gave it
  std::optional<FileSnapshot> found;
  KeptFile kept;
  std::optional<std::int64_t> lastWriteNs;  // what applying will write, for the journal
  // The time-zone bias the times were planned with (nothing: none was
  // needed). Applying writes with it, whenever that is: a time kept from the
  // file is written back as read, and as the journal's intent says, even
  // should daylight saving time begin or end in between.
  std::optional<std::int64_t> bias;
};

Planned Plan(const Text& path, std::size_t position, const ChangeSettings& settings,
             const struct stat* seen = nullptr) {
  // The last-write time to come goes through the same bias as the times read.
  const SameLocalBias oneBias;
  Planned p;
  p.record = BuildChangeLog(path, static_cast<std::int64_t>(position), settings, &p.found, &p.kept, seen);
  p.lastWriteNs = PlannedLastWriteNs(p.record, settings.ChangeDateTime);
  p.bias = oneBias.Seconds();
  return p;
}

IntentParts IntentOf(const Planned& p, std::size_t position) {
  IntentParts i;
  i.position = position;
  i.planned = &p.record;
  i.plannedLastWriteNs = p.lastWriteNs;
  i.before = p.found ? &*p.found : nullptr;
  return i;
}

// after: the file as the attribute step left it, when it could tell.
Outcome OutcomeOf(const ChangeLog& r, std::size_t position, std::optional<FileIdentity>&& after) {
  Outcome o;
  o.position = position;
  o.nameFailed = r.NameFailed;
  o.attrFailed = r.AttrFailed;
  o.timeFailed = r.TimeFailed;
  // A file refused whole was not touched; the undo has nothing to check there.
  if (!NothingReached(r)) {
    o.after = std::move(after);
    if (!o.after) o.after = TheOs().Identify(PathAfterRun(r));
  }
  return o;
}

Outcome NotReached(std::size_t position) {
  Outcome o;
  o.position = position;
  o.reached = false;
  return o;
}

// A set of hashes in one block of memory, for a group's worth of inserts and
// lookups without an allocation per entry. Two values that land on one slot
// only make a file be planned again, which is never wrong.
class HashSet {
 public:
  void Reset(std::size_t entries) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, 2 * entries));
    if (slots_.size() == size && used_ == 0) return;
    slots_.assign(size, kEmpty);
    used_ = 0;
  }
  void Insert(std::size_t value) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    std::size_t& slot = slots_[Find(value)];
    if (slot == kEmpty) ++used_;
    slot = Stored(value);
  }
  bool Contains(std::size_t value) const { return !slots_.empty() && slots_[Find(value)] != kEmpty; }

 private:
  static constexpr std::size_t kEmpty = 0;
  static std::size_t Stored(std::size_t value) { return value == kEmpty ? 1 : value; }
  // The slot that holds value, or the empty one where it would go.
  std::size_t Find(std::size_t value) const {
    const std::size_t stored = Stored(value);
    const std::size_t mask = slots_.size() - 1;
    // Mixed first: path hashes are spread, but device and inode numbers are not.
    std::size_t i = (stored * 0x9E3779B97F4A7C15ull) >> 7 & mask;
    while (slots_[i] != kEmpty && slots_[i] != stored) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<std::size_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, 2 * old.size()), kEmpty);
    used_ = 0;
    for (std::size_t v : old) {
      if (v != kEmpty) Insert(v);
    }
  }
  std::vector<std::size_t> slots_;
  std::size_t used_ = 0;
};

// What the files of a group already applied have touched: their names old and
// new, and the files themselves (device and inode), all kept as hashes.
class Touched {
 public:
  // Empty again, for a group of up to `files` files.
  void Reset(std::size_t files) {
    any_ = false;
    paths_.Reset(2 * files);
    files_.Reset(files);
  }
  void Add(const Planned& p) {
    any_ = true;
    paths_.Insert(std::hash<Text>()(p.record.OldPath));
    paths_.Insert(std::hash<Text>()(p.record.NewPath));
    if (p.found) files_.Insert(FileHash(p.found->identity));
  }
  // Whether applying them can have changed what planning p read: the same
  // file under another name, a name one of them had or took, or a path that
  // named nothing to convert then (an earlier rename may have put a file there).
  bool MayHaveChanged(const Planned& p) const {
    if (!any_) return false;
    if (!p.found || p.record.OldAttr == kAttrFailed) return true;
    return paths_.Contains(std::hash<Text>()(p.record.OldPath)) || files_.Contains(FileHash(p.found->identity));
  }

 private:
  static std::size_t FileHash(const FileIdentity& id) {
    return static_cast<std::size_t>(id.device) * 0xC2B2AE3D27D4EB4Full ^ static_cast<std::size_t>(id.inode);
  }
  bool any_ = false;
  HashSet paths_;
  HashSet files_;
};

// Files planned ahead but not touched: their intents are in the journal, so
// it says that the run never reached them.
void WriteOutcomes(RunJournal* journal, std::vector<Outcome>& outcomes, std::size_t firstNotReached,
                   std::size_t end, std::size_t changed) {
  if (!journal) return;
  for (std::size_t p = firstNotReached; p < end; ++p) outcomes.push_back(NotReached(p));
  if (!outcomes.empty() && !journal->WriteOutcomes(outcomes)) {
    throw JournalError(journal->Path(), journal->LastError(), changed);
  }
  outcomes.clear();
}

}  // namespace

ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings,
                         std::optional<FileSnapshot>* found) {
  return BuildChangeLog(path, position, settings, found, nullptr);
}

ChangeLog BuildChangeLog(const Text& path, std::int64_t position, const ChangeSettings& settings,
                         std::optional<FileSnapshot>* found, KeptFile* kept, const struct stat* seen) {
  const SameLocalBias oneBias;
  ChangeLog r;
  r.OldPath = path;
  r.NewPath = MakeNewPath(path, position, settings);
  Os& os = TheOs();
  if (kept) *kept = KeptFile();
  std::optional<FileSnapshot> snapshot;
  std::optional<OpenedFile> opened;
  if (settings.ChangeDateTime) {
    // One open serves the times, which file it is and its attribute word; kept
    // open (to read, checked as writable), it serves applying the record as well. A
    // file that cannot be opened so, or one on a share, is examined as below,
    // and opened again to write its times.
    Result<OpenedFile> file = os.OpenFile(path, kept ? Access::ReadWrite : Access::Read, seen);
    if (file) snapshot = os.Snapshot(*file);
    if (snapshot) {
      ReadOldTimes(r, file->state.Times());
      // The date taken is read through the same descriptor, only where a rule asks for it.
      std::optional<FileMetadata> metadata;
      MakeTargetTimes(r, settings, [&]() -> const DateTaken& {
        if (!metadata) metadata.emplace(file->fd, file->state.size);
        return metadata->Taken();
      });
      r.NewAccessTime = r.OldAccessTime;
      r.OldAttr = os.AttributesOf(path, *snapshot);
      if (kept) opened = std::move(*file);
    }
  }
  if (!snapshot) {
    // An open that failed has changed nothing: what registration saw still holds.
    snapshot = std::optional<FileSnapshot>(os.Snapshot(path, seen));
    // A device node, FIFO, socket or folder given as a file is refused whole,
    // never renamed: only regular files are converted.
    if (snapshot && snapshot->IsRegularFile()) {
      if (settings.ChangeDateTime && ReadOldTimes(r)) {
        std::optional<FileMetadata> metadata;
        MakeTargetTimes(r, settings, [&]() -> const DateTaken& {
          if (!metadata) metadata.emplace(path);
          return metadata->Taken();
        });
        r.NewAccessTime = r.OldAccessTime;
      }
      r.OldAttr = os.AttributesOf(path, *snapshot);
    } else {
      r.OldAttr = kAttrFailed;
    }
  }
  r.NewAttr = MakeTargetAttr(r.OldAttr, settings);
  // Where the times are written through a file opened afresh, the word is read
  // afresh as well: the times may change the stored value.
  if (kept && snapshot && r.OldAttr != kAttrFailed && !(r.OldAttr & kAttrReadOnly) &&
      (opened || !settings.ChangeDateTime)) {
    kept->known = Os::KnownFrom(*snapshot);
    kept->file = std::move(opened);
  }
  if (found) *found = std::move(snapshot);
  return r;
}

std::optional<std::int64_t> PlannedLastWriteNs(const ChangeLog& r, bool timeSetting) {
  if (!timeSetting || !r.TimesRead || r.TimeRefused != TimeRefusal::None) return std::nullopt;
  const std::optional<FileTime> local = SystemTimeToFileTime(r.NewUpdateTime);
  if (!local) return std::nullopt;
  const auto utc = static_cast<std::int64_t>(LocalToUtc(*local));
  return (utc - kEpochDifferenceSeconds * 10'000'000) * 100;
}

void RunConversion(const PathSource& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const RunHooks& hooks) {
  if (!settings.AnySwitchOn()) return;
  RunJournal* const journal = hooks.journal;
  // Without a journal each file is planned right before it is changed; with
  // one, a group is planned ahead and its intents written before the first of
  // its files is touched. A record is kept only once it is complete: an error
  // while planning file i leaves records and lines 0 .. i-1, the files that
  // were changed.
  std::size_t next = 0;
  // With the timestamp switch on, each planned file stays open until it is
  // applied: a group holds no more files than the process may keep open.
  const std::size_t largestGroup =
      !journal ? 1 : settings.ChangeDateTime ? std::clamp<std::size_t>(TheOs().DescriptorsToKeep(), 1, kLargestGroup)
                                             : kLargestGroup;
  std::size_t groupLimit = std::min(kFirstGroup, largestGroup);
  std::vector<Outcome> outcomes;
  // Kept from one group to the next: a group's records take more than a
  // megabyte, and fresh memory for each would cost a page fault per page.
  std::vector<Planned> group;
  std::vector<IntentParts> intents;
  Touched touched;
  for (;;) {
    group.clear();
    group.reserve(groupLimit);
    std::exception_ptr planningError;
    const auto start = std::chrono::steady_clock::now();
    while (group.size() < groupLimit) {
      if (!group.empty() && std::chrono::steady_clock::now() - start > kPlanningTime) break;
      if (!group.empty() && hooks.nextPathAtHand && !hooks.nextPathAtHand()) break;
      std::optional<Text> path = paths(next + group.size());
      if (!path) break;
      try {
        group.push_back(Plan(*path, next + group.size(), settings, hooks.seenOfPath ? hooks.seenOfPath() : nullptr));
      } catch (const ConversionError&) {
        planningError = std::current_exception();
        break;
      }
    }
    if (group.empty()) {
      if (planningError) std::rethrow_exception(planningError);
      return;
    }
    if (journal) {
      intents.clear();
      for (std::size_t k = 0; k < group.size(); ++k) intents.push_back(IntentOf(group[k], next + k));
      if (!journal->WriteIntents(intents)) throw JournalError(journal->Path(), journal->LastError(), records.Count());
    }

    if (journal) touched.Reset(group.size());
    for (std::size_t k = 0; k < group.size(); ++k) {
      const std::size_t position = next + k;
      if (hooks.stopBefore && hooks.stopBefore()) {
        WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count());
        return;
      }
      Planned& p = group[k];
      if (touched.MayHaveChanged(p)) {
        // Planned again as if right now, and its intent written again.
        try {
          // Planning reads its path before p is given the new plan.
          p = Plan(p.record.OldPath, position, settings);
        } catch (const ConversionError&) {
          WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count());
          throw;
        }
        if (journal && !journal->WriteIntents({IntentOf(p, position)})) {
          const JournalError error(journal->Path(), journal->LastError(), records.Count());
          // The outcomes of the files done may still go in; the error is the first failure.
          try {
            WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count());
          } catch (const JournalError&) {
          }
          throw error;
        }
      }
      if (journal) touched.Add(p);
      const std::size_t index = records.Count();
      records.Append() = std::move(p.record);
      log.Append(records.At(index).OldPath);
      std::optional<FileIdentity> after;
      {
        const SameLocalBias asPlanned(p.bias);
        ApplyChange(records, index, settings.ChangeDateTime, log, journal ? &after : nullptr, &p.kept);
      }
      if (journal) outcomes.push_back(OutcomeOf(records.At(index), position, std::move(after)));
      if (hooks.afterFile) hooks.afterFile(position);
    }
    WriteOutcomes(journal, outcomes, next + group.size(), next + group.size(), records.Count());
    if (planningError) std::rethrow_exception(planningError);
    next += group.size();
    groupLimit = std::min(groupLimit * 2, largestGroup);
  }
}

void RunConversion(const PathSource& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const AfterFile& afterFile) {
  RunHooks hooks;
  hooks.afterFile = afterFile;
  RunConversion(paths, settings, records, log, hooks);
}

void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings, ChangeLogList& records,
                   ResultLog& log, const RunHooks& hooks) {
  RunConversion(
      [&paths](std::size_t i) -> std::optional<Text> {
        if (i >= paths.size()) return std::nullopt;
        return paths[i];
      },
      settings, records, log, hooks);
}

void RunConversion(const std::vector<Text>& paths, const ChangeSettings& settings,
                   ChangeLogList& records, ResultLog& log, const AfterFile& afterFile) {
  RunHooks hooks;
  hooks.afterFile = afterFile;
  RunConversion(paths, settings, records, log, hooks);
}

void RunConversion(const PathSource& paths, ConversionRun& run, const AfterFile& afterFile) {
  RunConversion(paths, run.settings, run.records, run.lines, afterFile);
}

}  // namespace namoru
