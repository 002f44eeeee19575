// The crash explorer's parts, and the crash states that showed faults of the
// journal and the undo, kept: the recorder lets a real run through unchanged
// and notes its changing calls; the persistence model allows what it says and
// no more; and after every crash state of a small run and of its undo, the
// last run is taken back to exactly where it started.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/journal/JournalFormat.h"
#include "engine/journal/JournalReader.h"
#include "tests/reliability/CrashExplorer.h"
#include "tests/support/TempFolder.h"

namespace namoru::crash {
namespace {

const std::vector<std::string> kAllFour = {"--name", "n", "--name-start", "1", "--ext", "x",
                                           "--modified", "2024-*-* 09:*:*", "--attr", "a"};

Scenario Small(std::vector<std::string> options = kAllFour, std::size_t count = 4) {
  Scenario s;
  s.name = "small";
  s.files = MakeFiles(count, [](std::size_t i) { return "f" + std::to_string(i) + ".txt"; });
  for (std::size_t i = 0; i < count; ++i) s.order.push_back("f" + std::to_string(i) + ".txt");
  s.options = std::move(options);
  return s;
}

class CrashStates : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = test::MakeTempFolder("namoru-crash");
    ASSERT_FALSE(work_.empty());
  }
  void TearDown() override { test::RemoveTempFolder(work_); }

  // Every state the model allows for the record (sampled where there are too
  // many), each built and taken back both ways: at least `atLeast` checked,
  // and every one back where it started.
  void ExpectEveryStateComesBack(Explorer& explorer, const Scenario& s, const Recorded& r, std::size_t atLeast) {
    std::vector<std::string> failures;
    std::set<std::string> seen;
    std::size_t n = 0;
    ForEachCrashState(r.calls, s.exploration, [&](const CrashState& state) {
      if (!seen.insert(state.Key()).second) return;
      const StateVerdict v = explorer.Check(s, r, state, n++ % 2 == 0 ? UndoWay::BatchInProcess : UndoWay::Window);
      if (!v.ok) failures.push_back(DescribeState(r.calls, state) + "\n" + v.detail);
    });
    EXPECT_GT(n, atLeast);
    EXPECT_TRUE(failures.empty()) << failures.size() << " states failed, the first:\n" << failures.front();
  }

  std::string work_;
};

std::vector<std::size_t> Indices(const std::vector<Call>& calls, CallKind kind, std::size_t from = 0) {
  std::vector<std::size_t> at;
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].Succeeded()) at.push_back(i);
  }
  return at;
}

bool IsJournal(const Call& c) { return c.path.ends_with(".undo"); }

// A process crash after `made` calls: every one of them that succeeded is on the disk.
CrashState ProcessCrashAfter(const std::vector<Call>& calls, std::size_t made) {
  CrashState state;
  state.made = made;
  for (std::size_t i = 0; i < made; ++i) {
    if (calls[i].Succeeded()) state.reached.push_back(i);
  }
  return state;
}

// In every state the model allows where the write `write` reached the disk,
// so did every rename from `from` up to it.
void ExpectRenamesReachTheDiskBefore(const Recorded& r, const Exploration& how, std::size_t from, std::size_t write) {
  ForEachCrashState(r.calls, how, [&](const CrashState& state) {
    const std::set<std::size_t> on(state.reached.begin(), state.reached.end());
    if (!on.count(write)) return;
    for (std::size_t i = from; i < write; ++i) {
      if (r.calls[i].Succeeded() && r.calls[i].kind == CallKind::Rename) {
        EXPECT_TRUE(on.count(i)) << state.Key();
      }
    }
  });
}

// The records of the journal's writes, by kind.
std::string KindsWritten(const Call& write) {
  std::string kinds;
  std::size_t pos = write.offset == 0 ? kJournalHeaderSize : 0;
  while (const std::optional<std::size_t> length = JournalRecordLength(write.bytes, pos)) {
    kinds += write.bytes[pos];
    pos += *length;
  }
  return kinds;
}

TEST_F(CrashStates, TheRecorderLetsARunThroughAndNotesEachChangingCall) {
  Explorer explorer(work_ + "/x");
  const Scenario s = Small();
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  // The files changed as asked: the names n1.x .. n4.x, the last write in 2024.
  const FolderImage after = ReadFolder(explorer.Folder());
  ASSERT_EQ(after.size(), 4u);
  for (const auto& [name, f] : after) {
    EXPECT_TRUE(name.starts_with("n") && name.ends_with(".x")) << name;
    EXPECT_GT(f.lastWriteNs, 1704067200LL * 1'000'000'000) << name;
  }
  // One rename per file, from its old name to its new one.
  const std::vector<std::size_t> renames = Indices(r.calls, CallKind::Rename);
  ASSERT_EQ(renames.size(), 4u);
  EXPECT_TRUE(r.calls[renames[0]].path.ends_with("/f0.txt"));
  EXPECT_TRUE(r.calls[renames[0]].to.ends_with("/n1.x"));
  // Every file's times written, each file's status calls on its own inode.
  EXPECT_EQ(Indices(r.calls, CallKind::SetTimes).size(), 4u);
  for (const Call& c : r.calls) {
    if (c.kind == CallKind::SetTimes) {
      EXPECT_NE(c.inode, 0u);
    }
  }
  // The journal's writes, put together, are the journal on the disk.
  std::string written;
  for (std::size_t i : Indices(r.calls, CallKind::Write)) {
    const Call& w = r.calls[i];
    ASSERT_TRUE(IsJournal(w));
    if (written.size() < w.offset + w.bytes.size()) written.resize(w.offset + w.bytes.size());
    std::copy(w.bytes.begin(), w.bytes.end(), written.begin() + static_cast<std::ptrdiff_t>(w.offset));
  }
  const JournalContents journal = ReadJournal(written);
  EXPECT_EQ(journal.header, HeaderCheck::Ok);
  EXPECT_EQ(journal.entries.size(), 4u);
  EXPECT_EQ(journal.unpaired, 0u);
  // The intents are synced before the first file is touched.
  const std::vector<std::size_t> syncs = Indices(r.calls, CallKind::SyncData);
  ASSERT_FALSE(syncs.empty());
  EXPECT_LT(syncs.front(), renames.front());
}

TEST_F(CrashStates, TheModelAllowsWhatItSaysAndNoMore) {
  // The journal: created, two writes, a sync, a third write; two files renamed
  // in one folder, a status change of each.
  std::vector<Call> calls;
  auto add = [&](CallKind kind, const std::string& path, ino_t inode, std::string bytes = "", std::uint64_t offset = 0) {
    Call c;
    c.kind = kind;
    c.path = path;
    c.inode = inode;
    c.bytes = std::move(bytes);
    c.offset = offset;
    if (kind == CallKind::Rename) c.to = path + ".new";
    calls.push_back(std::move(c));
    return calls.size() - 1;
  };
  add(CallKind::Create, "/s/j.undo", 9);
  const std::size_t w1 = add(CallKind::Write, "/s/j.undo", 9, "header", 0);
  const std::size_t w2 = add(CallKind::Write, "/s/j.undo", 9, "intents", 6);
  add(CallKind::SyncData, "/s/j.undo", 9);
  const std::size_t rename1 = add(CallKind::Rename, "/d/a", 1);
  const std::size_t chmod1 = add(CallKind::Chmod, "/d/a.new", 1);
  const std::size_t rename2 = add(CallKind::Rename, "/d/b", 2);
  const std::size_t times2 = add(CallKind::SetTimes, "/d/b.new", 2);
  const std::size_t w3 = add(CallKind::Write, "/s/j.undo", 9, "outcomes", 13);

  Exploration how;
  how.exhaustiveUpTo = 1'000'000;
  std::vector<CrashState> states;
  const ExplorationCounts counts = ForEachCrashState(calls, how, [&](const CrashState& s) { states.push_back(s); });
  EXPECT_TRUE(counts.exhaustive);
  EXPECT_EQ(counts.generated, states.size());

  std::size_t processCrashes = 0;
  bool outcomeWithoutStatus = false;
  bool tornOutcome = false;
  for (const CrashState& s : states) {
    const std::set<std::size_t> on(s.reached.begin(), s.reached.end());
    for (std::size_t i : s.reached) ASSERT_LT(i, s.made);
    if (s.kind == CrashState::Kind::InOrder) {
      ++processCrashes;
      EXPECT_EQ(s.reached.size(), s.made - (s.made > 3 ? 1 : 0)) << "every call made but the sync";
    }
    // After the sync, the writes before it are on the disk.
    if (s.made > 3) {
      EXPECT_TRUE(on.count(w1) && on.count(w2)) << s.Key();
    }
    // A journal's writes reach the disk in order.
    if (on.count(w2)) {
      EXPECT_TRUE(on.count(w1)) << s.Key();
    }
    // A folder's renames reach the disk in order.
    if (on.count(rename2)) {
      EXPECT_TRUE(on.count(rename1)) << s.Key();
    }
    // The journal's sync orders nothing of the files; a status change may
    // be lost while a later write of the journal is not.
    if (on.count(w3) && !on.count(chmod1)) outcomeWithoutStatus = true;
    if (s.tear) {
      // Only a write of the journal made since its last sync is torn.
      EXPECT_TRUE(s.made <= 3 || s.tear->call == w3) << s.Key();
      tornOutcome = tornOutcome || s.tear->call == w3;
      EXPECT_LT(s.tear->kept, calls[s.tear->call].bytes.size());
    }
  }
  EXPECT_EQ(processCrashes, calls.size() + 1);
  EXPECT_TRUE(outcomeWithoutStatus);
  EXPECT_TRUE(tornOutcome);
  // A file's status changes are independent: the times of b without its chmod's neighbour.
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const CrashState& s) {
    const std::set<std::size_t> on(s.reached.begin(), s.reached.end());
    return on.count(times2) && !on.count(chmod1) && !on.count(rename2);
  }));
}

// A power cut after the run could keep the outcomes (synced as the journal
// ends) and lose a rename, a time or a mode of a file, which the journal's
// sync does not order: the undo then found the file not as the outcome said
// and left it alone, renamed or with the run's times. The run now syncs the
// file system of its files before it writes their outcomes.
TEST_F(CrashStates, NoOutcomeReachesTheDiskBeforeItsFilesChanges) {
  Explorer explorer(work_ + "/x");
  Scenario s = Small();
  s.exploration.samplesPerPrefix = 4;
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  // The state that showed it: every call made, the journal whole, the
  // renames and status changes of the files lost. The model no longer
  // allows it: a syncfs stands between the last change and the outcomes.
  const std::vector<std::size_t> syncAll = Indices(r.calls, CallKind::SyncAll);
  ASSERT_FALSE(syncAll.empty());
  std::size_t lastChange = 0;
  std::size_t outcomeWrite = 0;
  for (std::size_t i = 0; i < r.calls.size(); ++i) {
    const Call& c = r.calls[i];
    if (!IsJournal(c) && !c.path.empty() && c.kind != CallKind::SyncAll) lastChange = i;
    if (c.kind == CallKind::Write && KindsWritten(c).find('O') != std::string::npos) outcomeWrite = i;
  }
  ASSERT_GT(outcomeWrite, 0u);
  EXPECT_TRUE(std::any_of(syncAll.begin(), syncAll.end(), [&](std::size_t i) { return i > lastChange && i < outcomeWrite; }));
  ExpectRenamesReachTheDiskBefore(r, s.exploration, 0, outcomeWrite);
  ExpectEveryStateComesBack(explorer, s, r, 50);
}

// A crash in the middle of an undo left files part of the way back (the name
// back, the times and attributes not yet): the second undo found them neither
// as the run left them nor as it found them, and left them so. The undo now
// marks the journal before its first file, and the next undo finishes such
// files.
TEST_F(CrashStates, ASecondUndoFinishesWhatACrashedUndoBegan) {
  Explorer explorer(work_ + "/x");
  Scenario s = Small();
  s.undoItself = true;
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  // The mark is written and synced before the undo's first rename.
  std::size_t begun = 0;
  for (std::size_t i = r.undoFrom; i < r.calls.size() && begun == 0; ++i) {
    if (r.calls[i].kind == CallKind::Write && KindsWritten(r.calls[i]) == "B") begun = i;
  }
  ASSERT_GT(begun, 0u);
  const std::vector<std::size_t> renamesBack = Indices(r.calls, CallKind::Rename, r.undoFrom);
  ASSERT_EQ(renamesBack.size(), 4u);
  const std::vector<std::size_t> syncs = Indices(r.calls, CallKind::SyncData, begun);
  ASSERT_FALSE(syncs.empty());
  EXPECT_LT(syncs.front(), renamesBack.front());

  // The states that showed it: a process crash right after each file's rename back.
  for (const UndoWay way : {UndoWay::BatchInProcess, UndoWay::Window}) {
    for (std::size_t rename : renamesBack) {
      const CrashState state = ProcessCrashAfter(r.calls, rename + 1);
      const StateVerdict v = explorer.Check(s, r, state, way);
      EXPECT_TRUE(v.ok) << DescribeState(r.calls, state) << "\n" << v.detail;
      EXPECT_EQ(v.files, 4u);
    }
  }
}

// A power cut after the undo could keep the journal's mark that the run was
// taken back and lose the undo's renames and attribute writes, which the
// journal's sync does not order: the next undo refused the journal, and the
// files stayed changed. The undo now syncs the file systems of its files
// before it writes the mark.
TEST_F(CrashStates, TheTakenBackMarkNeverReachesTheDiskBeforeTheUndosChanges) {
  Explorer explorer(work_ + "/x");
  Scenario s = Small();
  s.undoItself = true;
  s.exploration.durableBefore = 0;
  s.exploration.samplesPerPrefix = 6;
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  s.exploration.durableBefore = r.undoFrom;
  std::size_t mark = 0;
  std::size_t lastChange = 0;
  for (std::size_t i = r.undoFrom; i < r.calls.size(); ++i) {
    const Call& c = r.calls[i];
    if (c.kind == CallKind::Write && KindsWritten(c) == "U") mark = i;
    if (!IsJournal(c) && c.kind != CallKind::SyncAll && c.Succeeded()) lastChange = i;
  }
  ASSERT_GT(mark, lastChange);
  const std::vector<std::size_t> syncAll = Indices(r.calls, CallKind::SyncAll, lastChange);
  ASSERT_FALSE(syncAll.empty());
  EXPECT_LT(syncAll.front(), mark);

  // The state that showed it: every call made, the mark on the disk, the
  // undo's renames lost. It is no longer among the states the model allows,
  // and every state it allows comes back.
  ExpectRenamesReachTheDiskBefore(r, s.exploration, r.undoFrom, mark);
  ExpectEveryStateComesBack(explorer, s, r, 30);
}

// A power cut may leave the journal's last append as its first bytes and then
// zeros (its length reached the disk, its bytes did not). That was read as
// damage: the undo put the files back but never marked the run, and the next
// undo of the last run took the same run again. Such a tail is now read as
// cut short.
TEST_F(CrashStates, AnAppendEndingInZerosIsCutShortNotDamaged) {
  Explorer explorer(work_ + "/x");
  const Scenario s = Small();
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  const std::vector<std::size_t> writes = Indices(r.calls, CallKind::Write);
  const std::size_t outcomes = writes.back();
  ASSERT_NE(KindsWritten(r.calls[outcomes]).find('O'), std::string::npos);
  const std::size_t length = r.calls[outcomes].bytes.size();
  for (const std::size_t kept : {std::size_t{0}, std::size_t{3}, std::size_t{9}, length / 2, length - 1}) {
    for (const UndoWay way : {UndoWay::BatchInProcess, UndoWay::Window}) {
      CrashState state = ProcessCrashAfter(r.calls, outcomes + 1);  // before the journal's last sync
      state.kind = CrashState::Kind::Torn;
      state.tear = Tear{outcomes, kept, true};
      const StateVerdict v = explorer.Check(s, r, state, way);
      EXPECT_TRUE(v.ok) << DescribeState(r.calls, state) << "\n" << v.detail;
      EXPECT_FALSE(v.refused);
    }
  }
}

// A journal whose name or header never reached the disk: the undo says so,
// and no file was changed before it.
TEST_F(CrashStates, AJournalLostBeforeItsFirstSyncChangesNothing) {
  Explorer explorer(work_ + "/x");
  const Scenario s = Small({"--name", "z"}, 3);
  const Recorded r = explorer.Record(s);
  ASSERT_EQ(r.error, "");
  const std::vector<std::size_t> writes = Indices(r.calls, CallKind::Write);
  ASSERT_GE(writes.size(), 2u);
  const std::size_t create = Indices(r.calls, CallKind::Create).front();
  struct Case {
    const char* what;
    bool created;
    std::optional<Tear> headerTear;
  };
  const Case cases[] = {
      {"no name", false, std::nullopt},
      {"an empty file", true, Tear{writes[0], 0, false}},
      {"half a header", true, Tear{writes[0], 17, false}},
      {"a header of zeros", true, Tear{writes[0], 0, true}},
  };
  for (const Case& c : cases) {
    for (const UndoWay way : {UndoWay::BatchInProcess, UndoWay::Window}) {
      CrashState state;
      state.kind = CrashState::Kind::Torn;
      state.made = writes[0] + 1;
      if (c.created) state.reached = {create, writes[0]};
      state.tear = c.headerTear;
      const StateVerdict v = explorer.Check(s, r, state, way);
      EXPECT_TRUE(v.ok) << c.what << "\n" << v.detail;
      EXPECT_TRUE(v.refused) << c.what;
    }
  }
}

}  // namespace
}  // namespace namoru::crash
