#include "Run.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "Path.h"
#include "Serial.h"
#include "names/GivenNames.h"
#include "Targets.h"
#include "journal/RunJournal.h"
#include "FileTime.h"
#include "Metadata.h"
#include "os/Lanes.h"
#include "os/Os.h"
#include "os/VolumeSync.h"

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
// identifyNow: else the caller looks at the file later (Afters).
Outcome OutcomeOf(const ChangeLog& r, std::size_t position, std::optional<FileIdentity>&& after,
                  bool identifyNow = true) {
  Outcome o;
  o.position = position;
  o.nameFailed = r.NameFailed;
  o.attrFailed = r.AttrFailed;
  o.timeFailed = r.TimeFailed;
  // A file refused whole was not touched; the undo has nothing to check there.
  if (!NothingReached(r)) {
    o.after = std::move(after);
    if (!o.after && identifyNow) o.after = TheOs().Identify(PathAfterRun(r));
  }
  return o;
}

// The outcomes whose file is looked at once the files in flight are done: on a
// share one listing of the folder then serves them all. A file that cannot be
// looked at then (the server went away) gets no outcome: its intent alone
// lets the undo find it by what it was before, as after a crash.
class Afters {
 public:
  void Add(std::size_t outcome, const Text& path) { waiting_.emplace_back(outcome, path); }
  void Fill(std::vector<Outcome>& outcomes) {
    if (waiting_.empty()) return;
    std::vector<bool> unknown(outcomes.size(), false);
    bool any = false;
    for (auto& [i, path] : waiting_) {
      if (i >= outcomes.size()) continue;
      outcomes[i].after = TheOs().Identify(path);
      if (!outcomes[i].after) unknown[i] = any = true;
    }
    waiting_.clear();
    if (!any) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (!unknown[i]) outcomes[kept++] = std::move(outcomes[i]);
    }
    outcomes.resize(kept);
  }

 private:
  std::vector<std::pair<std::size_t, Text>> waiting_;
};

// Letter case ignored: shares take names in any letter case as one.
std::size_t FoldedHash(const Text& path) { return std::hash<Text>()(AnsiUpper(path)); }

// A result log of one line, for a file applied on another thread.
class OneLine : public ResultLog {
 public:
  void Append(const Text& line) override { line_ = line; }
  void Replace(std::size_t, const Text& line) override { line_ = line; }
  std::size_t Count() const override { return 1; }
  Text& Line() { return line_; }

 private:
  Text line_;
};

// Files on a share applied several at once, each thread over a connection of
// its own; the caller hands them out in order and takes them back in the same
// order, so records, lines, progress and the journal see them as before. At
// most one file per thread is handed out and not taken back: a stop finds no
// file waiting that it would still touch.
class Lanes {
 public:
  static constexpr std::size_t kLanes = 16;

  struct Job {
    std::size_t position = 0, index = 0;
    ChangeLogList record;  // one record, applied at 0
    OneLine line;
    KeptFile kept;
    std::optional<std::int64_t> bias;
    bool timeSetting = false;
    bool done = false;
    std::vector<std::size_t> names;  // folded hashes of its old and new path
  };

  explicit Lanes(Text key) : key_(std::move(key)) {}
  ~Lanes() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  const Text& Key() const { return key_; }
  bool Idle() const { return order_.empty(); }
  bool Conflicts(const ChangeLog& r) const {
    const std::size_t a = FoldedHash(r.OldPath), b = FoldedHash(r.NewPath);
    for (const auto& job : order_) {
      for (std::size_t h : job->names) {
        if (h == a || h == b) return true;
      }
    }
    return false;
  }

  // Hands out a file; first waits, delivering, until a thread is free. The
  // first file starts the threads, as many as ahead files are to come (at most kLanes).
  template <typename Deliver>
  void Add(std::unique_ptr<Job> job, const Text& path, std::size_t ahead, Deliver&& deliver) {
    if (!started_) Start(path, std::clamp<std::size_t>(ahead, 1, kLanes));
    while (order_.size() >= Room()) Deliver1(deliver, true);
    job->names = {FoldedHash(job->record.At(0).OldPath), FoldedHash(job->record.At(0).NewPath)};
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job.get());
      order_.push_back(std::move(job));
    }
    work_.notify_one();
    while (Deliver1(deliver, false)) {
    }
  }
  // Every file handed out done and delivered.
  template <typename Deliver>
  void Drain(Deliver&& deliver) {
    while (!order_.empty()) Deliver1(deliver, true);
  }

 private:
  std::size_t Room() {
    std::lock_guard lock(mutex_);
    return std::max<std::size_t>(1, live_);
  }
  // Where no lane can be made, the caller applies every file itself.
  void Start(const Text& path, std::size_t count) {
    started_ = true;
    for (std::size_t i = 0; i < count; ++i) {
      std::shared_ptr<Lane> lane = MakeLane(path);
      if (!lane) break;
      {
        std::lock_guard lock(mutex_);
        ++live_;
      }
      threads_.emplace_back([this, lane] { Work(*lane); });
    }
  }
  static void Apply(Job& job) {
    const SameLocalBias asPlanned(job.bias);
    ApplyChange(job.record, 0, job.timeSetting, job.line, nullptr, &job.kept);
  }
  void Work(Lane& lane) {
    if (!lane.Connect()) {
      // The server takes no more connections: the others do the work.
      std::lock_guard lock(mutex_);
      --live_;
      done_.notify_all();
      return;
    }
    lane.Enter();
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        job = queue_.front();
        queue_.pop_front();
      }
      Apply(*job);
      {
        std::lock_guard lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
    lane.Leave();
  }
  // Delivers the first file handed out if it is done (wait: waits for it).
  // Where no thread could connect, the caller applies it itself.
  template <typename Deliver>
  bool Deliver1(Deliver&& deliver, bool wait) {
    if (order_.empty()) return false;
    Job* job = order_.front().get();
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (job->done) break;
        if (live_ == 0 && !queue_.empty()) {
          Job* mine = queue_.front();
          queue_.pop_front();
          lock.unlock();
          Apply(*mine);
          lock.lock();
          mine->done = true;
          continue;
        }
        if (!wait) return false;
        done_.wait(lock);
      }
    }
    std::unique_ptr<Job> owned = std::move(order_.front());
    order_.pop_front();
    deliver(*owned);
    return true;
  }

  Text key_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;                   // handed out, not yet taken by a thread
  std::deque<std::unique_ptr<Job>> order_;   // handed out, not yet delivered
  std::vector<std::thread> threads_;
  std::size_t live_ = 0;
  bool started_ = false;
  bool stopping_ = false;
};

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
//
// An outcome tells the undo to expect its file exactly as the run left it, so
// it goes to the journal only once the file's changes are on the disk: the
// file systems of the files changed are synced first. Without that a power
// cut could keep the outcome and lose a rename, a time or a mode, and the
// undo would leave the file alone. Where the sync fails the outcomes are not
// written: the undo then decides by looking at the files.
void WriteOutcomes(RunJournal* journal, std::vector<Outcome>& outcomes, std::size_t firstNotReached,
                   std::size_t end, std::size_t changed, VolumeSync& changedVolumes) {
  if (!journal) return;
  if (!changedVolumes.SyncAll()) {
    outcomes.clear();
    return;
  }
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
  if (kept) *kept = KeptFile();
  if (settings.Given) {
    // Made before the run, checked to be a name the folder can hold.
    const auto at = static_cast<std::size_t>(position);
    if (const Text* problem = settings.Given->Problem(at)) {
      // The file lacks what a rule of its name needs: nothing of it is touched.
      r.NewPath = path;
      r.NameProblem = *problem;
      if (found) found->reset();
      return r;
    }
    const PathPartViews parts = SplitPathViews(path);
    r.NewPath.reserve(parts.folder.size() + settings.Given->Name(at).size());
    r.NewPath += parts.folder;
    r.NewPath += settings.Given->Name(at);
  } else {
    r.NewPath = MakeNewPath(path, position, settings);
  }
  Os& os = TheOs();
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
  // Files on a share go several at once, with a journal (which groups them).
  std::unique_ptr<Lanes> lanes;
  Afters afters;
  auto deliver = [&](Lanes::Job& job) {
    ChangeLog& r = records.At(job.index);
    r = std::move(job.record.At(0));
    log.Replace(job.index, job.line.Line());
    if (journal) {
      outcomes.push_back(OutcomeOf(r, job.position, std::nullopt, false));
      if (!NothingReached(r)) afters.Add(outcomes.size() - 1, PathAfterRun(r));
    }
    if (hooks.afterFile) hooks.afterFile(job.position);
  };
  // Every file handed out done, and looked at for the journal.
  auto drain = [&] {
    if (lanes) lanes->Drain(deliver);
    afters.Fill(outcomes);
  };
  VolumeSync changedVolumes;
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
        // The files in flight finish; no other is touched.
        drain();
        WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count(), changedVolumes);
        return;
      }
      Planned& p = group[k];
      const Text laneKey = journal ? LaneKey(p.record.OldPath) : Text();
      const bool planAgain = touched.MayHaveChanged(p);
      // A file whose names or file another one in flight has or takes, or one
      // applied here, waits for those in flight: chains keep their order. One
      // planned again finds nothing in flight, and the files done looked at.
      if (planAgain || (lanes && !lanes->Idle() &&
                        (laneKey.empty() || laneKey != lanes->Key() || lanes->Conflicts(p.record)))) {
        drain();
      }
      if (planAgain) {
        // Planned again as if right now, and its intent written again.
        try {
          // Planning reads its path before p is given the new plan.
          p = Plan(p.record.OldPath, position, settings);
        } catch (const ConversionError&) {
          WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count(), changedVolumes);
          throw;
        }
        if (journal && !journal->WriteIntents({IntentOf(p, position)})) {
          const JournalError error(journal->Path(), journal->LastError(), records.Count());
          // The outcomes of the files done may still go in; the error is the first failure.
          try {
            WriteOutcomes(journal, outcomes, position, next + group.size(), records.Count(), changedVolumes);
          } catch (const JournalError&) {
          }
          throw error;
        }
      }
      if (journal) touched.Add(p);
      const std::size_t index = records.Count();
      if (!laneKey.empty() && (!lanes || lanes->Idle() || lanes->Key() == laneKey)) {
        if (!lanes || lanes->Key() != laneKey) {
          drain();
          lanes = std::make_unique<Lanes>(laneKey);
        }
        auto job = std::make_unique<Lanes::Job>();
        job->position = position;
        job->index = index;
        job->record.Append() = p.record;
        job->kept = std::move(p.kept);
        job->bias = p.bias;
        job->timeSetting = settings.ChangeDateTime;
        records.Append() = std::move(p.record);
        log.Append(records.At(index).OldPath);
        lanes->Add(std::move(job), records.At(index).OldPath, group.size() - k, deliver);
        continue;
      }
      records.Append() = std::move(p.record);
      log.Append(records.At(index).OldPath);
      std::optional<FileIdentity> after;
      {
        const SameLocalBias asPlanned(p.bias);
        ApplyChange(records, index, settings.ChangeDateTime, log, journal ? &after : nullptr, &p.kept);
      }
      if (journal) {
        const ChangeLog& done = records.At(index);
        if (p.found && !NothingReached(done)) changedVolumes.Add(p.found->identity.device, done.OldPath);
        outcomes.push_back(OutcomeOf(done, position, std::move(after)));
      }
      if (hooks.afterFile) hooks.afterFile(position);
    }
    drain();
    WriteOutcomes(journal, outcomes, next + group.size(), next + group.size(), records.Count(), changedVolumes);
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
