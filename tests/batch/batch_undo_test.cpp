// namoru-batch's undo file through the real binary: round trip, refusal of a
// file that is not one of ours, and files that changed after the run.

#include <sys/stat.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>

#include "BatchFixture.h"
#include "engine/os/Os.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/JournalReader.h"
#include "tests/engine/LegacyUndoFile.h"

namespace namoru::batch::test {
namespace {

using BatchUndo = BatchTest;

constexpr std::size_t kHeaderSize = kJournalHeaderSize;

// Files whose names a line-based or UTF-8-minded format would get wrong.
struct Tricky {
  std::string newline = "two\nlines.txt";
  std::string notUtf8 = std::string("\xff\xfe") + "bytes.bin";
  std::string readOnly = "ro.txt";
};

TEST_F(BatchUndo, UndoFileRoundTripRestoresNamesTimesAndAttributes) {
  const Tricky t;
  MakeFolder("d");
  MakeFile("d/" + t.newline, Utc(2018, 1, 2, 3, 4, 5));
  MakeFile("d/" + t.notUtf8, Utc(2018, 6, 7, 8, 9, 10));
  const std::string ro = MakeFile("d/" + t.readOnly, Utc(2017, 12, 31, 23, 59, 59));
  ::chmod(ro.c_str(), 0444);
  const TreeState before = State("d", true);

  const Outcome run = Run({"--name", "n", "--name-start", "01", "--created", "2001-2-3 4:5:6",
                           "--modified", "2002-*-* *:*:*", "--attr", "hs", "--undo-file", "run.undo",
                           P("d")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(State("d", true), before);
  // Registered in the folder's order: ro.txt, two\nlines.txt, then the 0xFF name.
  EXPECT_EQ(Names("d"), (std::vector<std::string>{"n01.txt", "n02.txt", "n03.bin"}));

  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_NE(undo.out.find(P("d/n01.txt") + " → " + P("d/" + t.readOnly) + " ： 変更成功、ファイル日時変更成功、属性変更成功"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(State("d", true), before);
}

TEST_F(BatchUndo, AnExistingUndoFileIsNeverWrittenOver) {
  MakeFile("a.txt");
  WriteFile(P("taken"), "mine");
  ASSERT_EQ(::symlink(P("elsewhere").c_str(), P("link").c_str()), 0);
  // A name that is taken, a link to a file that is not there yet (O_EXCL does not
  // follow it), and a folder that does not exist.
  for (const char* name : {"taken", "link", "missing/u.undo"}) {
    SCOPED_TRACE(name);
    const TreeState before = State();
    const Outcome o = Run({"--name", "n", "--undo-file", name, P("a.txt")});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("namoru-batch: ")) << o.err;
    EXPECT_EQ(State(), before);
  }
  EXPECT_EQ(ReadFile(P("taken")), "mine");
}

TEST_F(BatchUndo, AForeignOrUnreadableUndoFileIsRefusedAndNothingIsTouched) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  ASSERT_EQ(Run({"--name", "n", "--attr", "r", "--undo-file", "run.undo", P("a.txt"), P("b.txt")}).status, 0);
  const std::string good = ReadFile(P("run.undo"));
  ASSERT_GT(good.size(), 60u);

  std::string version = good;
  version[16] = 9;
  std::string header = good;
  header[30] ^= 0x01;  // the start time, under the header's checksum
  // A version 1 undo file whose checksum fails: its records vouch for nothing.
  namoru::test::LegacyUndoBytes legacy(false, CodePage::Utf8);
  ChangeLog r;
  r.OldPath = P("a.txt");
  r.NewPath = P("n0.txt");
  legacy.Add({r, std::nullopt});
  std::string legacyDamaged = legacy.Finished();
  legacyDamaged.back() ^= 0x01;
  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"foreign text", "a.txt\nb.txt\n"},
      {"cut inside the header", good.substr(0, 30)},
      {"damaged header", header},
      {"unknown version", version},
      {"version 1 with a wrong checksum", legacyDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(P("bad.undo"), c.bytes);
    const TreeState before = State();
    const Outcome o = Run({"--undo", "bad.undo"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("namoru-batch: '" + std::string("bad.undo") + "'")) << o.err;
    EXPECT_EQ(State(), before);
  }
  const Outcome missing = Run({"--undo", "nothing.undo"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(missing.err.starts_with("namoru-batch: ")) << missing.err;
}

TEST_F(BatchUndo, ACutOrDamagedJournalIsTakenBackToItsLastWholeRecord) {
  // A fresh run of three files: their three intents, then their three outcomes.
  auto convert = [&](std::string* journal) {
    for (const std::string& name : Names()) std::remove(P(name).c_str());
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) MakeFile(name);
    const TreeState before = State();
    EXPECT_EQ(Run({"--name", "n", "--attr", "h", "--undo-file", "run.undo", P("a.txt"), P("b.txt"), P("c.txt")}).status,
              0);
    *journal = ReadFile(P("run.undo"));
    std::remove(P("run.undo").c_str());
    return before;
  };

  // Cut inside the last outcome, as a kill or a power cut leaves it: the
  // third file's intent has no outcome, and the file is found renamed.
  std::string whole;
  TreeState before = convert(&whole);
  const std::string cutBytes = whole.substr(0, whole.size() - 7);
  const JournalContents cutRead = ReadJournal(cutBytes);
  ASSERT_EQ(cutRead.wholeRecords, 5u);
  WriteFile(P("run.undo"), cutBytes);
  const Outcome cut = Run({"--undo", "run.undo"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更成功\n" +
                         P("n1.txt") + " → " + P("b.txt") + " ： 変更成功、ファイル日時変更なし、属性変更成功\n" +
                         P("n2.txt") + " → " + P("c.txt") + " ： 変更成功、ファイル日時変更なし、属性変更成功\n");
  EXPECT_EQ(cut.err, "namoru-batch: 'run.undo': 完全な記録 5 件を読みました（末尾の " +
                         std::to_string(cutRead.tailLength) +
                         " バイトは完全な記録ではないため読んでいません）。実行の結果が記録されていない 1 件は"
                         "ファイルを確かめ、1 件を元に戻しました\n");
  EXPECT_EQ(State(), before);
  // The torn tail made way for the mark: the run is not taken back twice.
  const Outcome again = Run({"--undo", "run.undo"});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("に元に戻しています（何も変更していません）"), std::string::npos) << again.err;
  std::remove(P("run.undo").c_str());

  // A byte damaged inside the second intent: only the first record is read,
  // its file is found and put back, the other two stay as the run left them.
  before = convert(&whole);
  std::uint32_t firstLength = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    firstLength |= std::uint32_t{static_cast<unsigned char>(whole[kHeaderSize + 1 + k])} << (8 * k);
  }
  std::string damaged = whole;
  damaged[kHeaderSize + 5 + firstLength + 4 + 10] ^= 0x01;
  const JournalContents damagedRead = ReadJournal(damaged);
  ASSERT_EQ(damagedRead.wholeRecords, 1u);
  WriteFile(P("run.undo"), damaged);
  const Outcome partly = Run({"--undo", "run.undo"});
  EXPECT_EQ(partly.status, 1) << partly.err;
  EXPECT_EQ(partly.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更成功\n");
  EXPECT_EQ(partly.err, "namoru-batch: 'run.undo': 完全な記録 1 件を読みました（続く " +
                            std::to_string(damagedRead.tailLength) +
                            " バイトは壊れているため読んでいません）。実行の結果が記録されていない 1 件は"
                            "ファイルを確かめ、1 件を元に戻しました\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "n1.txt", "n2.txt"}));
}

TEST_F(BatchUndo, AFileChangedAfterTheRunIsLeftAloneAndSaysSo) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) MakeFile(name);
  MakeFolder("away");
  ASSERT_EQ(Run({"--name", "n", "--undo-file", "run.undo", P("a.txt"), P("b.txt"), P("c.txt"), P("d.txt")}).status, 0);

  // n1 moved away, n2 replaced by another file of the same name, n3 written to.
  ASSERT_EQ(::rename(P("n1.txt").c_str(), P("away/n1.txt").c_str()), 0);
  ASSERT_EQ(::unlink(P("n2.txt").c_str()), 0);
  MakeFile("n2.txt", kReference, "new");
  WriteFile(P("n3.txt"), "edited");
  Stamp(P("n3.txt"), kReference + 60);

  const Outcome o = Run({"--undo", "run.undo"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n" +
                       P("n1.txt") + " ： 変更なし（ファイルが見つかりません）\n" +
                       P("n2.txt") + " ： 変更なし（ファイルが実行後に変更されています）\n" +
                       P("n3.txt") + " ： 変更なし（ファイルが実行後に変更されています）\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "away", "away/n1.txt", "n2.txt", "n3.txt"}));
  EXPECT_EQ(ReadFile(P("n2.txt")), "new");
}

TEST_F(BatchUndo, AClosedOutputStopsTheRunWithItsUndoFileComplete) {
  // A pipe whose reader has gone: the first line cannot be written, so the run
  // stops before the second file, and the undo file still records the first.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) MakeFile(name);
  const TreeState before = State();
  Invocation inv({"--name", "n", "--undo-file", "run.undo", P("a.txt"), P("b.txt"), P("c.txt")});
  inv.stdoutClosed = true;
  const Outcome o = Run(inv);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("namoru-batch: ")) << o.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.txt", "n0.txt"}));

  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, P("n0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(State(), before);
}

TEST_F(BatchUndo, RefusedFilesAndFailedStepsAreNotTriedAgain) {
  // 1.txt could not be renamed (2.txt was there) and gone.txt was refused; the
  // undo takes back only what the run did.
  MakeFile("1.txt");
  MakeFile("2.txt");
  const Outcome run = Run({"--name", "", "--name-start", "2", "--undo-file", "run.undo",
                           P("1.txt"), P("2.txt"), P("gone.txt")});
  ASSERT_EQ(run.status, 1) << run.err;
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, P("1.txt") + " ： ファイル名変更なし、ファイル日時変更なし、属性変更なし\n" +
                          P("3.txt") + " → " + P("2.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n" +
                          P("gone.txt") + " ： ファイル名変更なし、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1.txt", "2.txt"}));
}

// --- The journal of every run -----------------------------------------------------

TEST_F(BatchUndo, EveryRunIsJournalledAndUndoLastTakesBackTheNewestRunNotYetTakenBack) {
  MakeFile("a.txt");
  MakeFile("b.txt");
  const TreeState start = State();
  ASSERT_EQ(Run({"--name", "x", P("a.txt")}).status, 0);
  const TreeState afterFirst = State();
  ASSERT_EQ(Run({"--ext", "e", P("b.txt")}).status, 0);
  // One journal per run, named by its start time, in a folder of the user's alone.
  const std::vector<std::string> journals = Journals();
  ASSERT_EQ(journals.size(), 2u);
  for (const std::string& name : journals) EXPECT_TRUE(IsJournalName(name)) << name;
  struct stat st {};
  ASSERT_EQ(::stat((StateHome() + "/namoru").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((StateHome() + "/namoru/" + journals[1]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Outcome second = Run({"--undo-last"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, P("b.e") + " → " + P("b.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(State(), afterFirst);
  const Outcome first = Run({"--undo-last"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, P("x0.txt") + " → " + P("a.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(State(), start);
  const Outcome none = Run({"--undo-last"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "namoru-batch: 元に戻していない実行の記録がありません: '" + StateHome() + "/namoru'\n");
  // --undo names a journal of the folder as well; taken back once, it says so.
  const Outcome twice = Run({"--undo", StateHome() + "/namoru/" + journals[0]});
  EXPECT_EQ(twice.status, 2);
  EXPECT_TRUE(twice.err.starts_with("namoru-batch: '" + StateHome() + "/namoru/" + journals[0] + "' の実行は "))
      << twice.err;
  EXPECT_TRUE(twice.err.ends_with(" に元に戻しています（何も変更していません）\n")) << twice.err;
  EXPECT_EQ(State(), start);
}

TEST_F(BatchUndo, NoJournalForADryRunARunWithoutOneOrARunThatChangedNothing) {
  MakeFile("a.txt");
  EXPECT_EQ(Run({"--dry-run", "--name", "x", P("a.txt")}).status, 0);
  EXPECT_EQ(Run({"--no-journal", "--attr", "h", P("a.txt")}).status, 0);
  // Every file refused before it was touched: nothing to take back.
  EXPECT_EQ(Run({"--name", "x", P("gone.txt")}).status, 1);
  EXPECT_EQ(Journals(), std::vector<std::string>{});
  // Without XDG_STATE_HOME the journal goes under HOME.
  Invocation inv({"--name", "y", P("a.txt")});
  inv.stateHome = "";
  inv.home = StateHome() + "/home";
  const Outcome o = Run(inv);
  EXPECT_EQ(o.status, 0) << o.err;
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(StateHome() + "/home/.local/state/namoru", ec),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(BatchUndo, AJournalThatCannotBeMadeStopsTheRunBeforeAnyFileIsTouched) {
  MakeFile("a.txt");
  WriteFile(StateHome(), "a file where the folder should be");
  const TreeState before = State();
  const Outcome o = Run({"--name", "x", P("a.txt")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("namoru-batch: 取り消しファイルを作成できません: '" + StateHome() + "/namoru/"))
      << o.err;
  EXPECT_EQ(State(), before);
  // Told to keep none, the run goes ahead.
  EXPECT_EQ(Run({"--no-journal", "--name", "x", P("a.txt")}).status, 0);
}

TEST_F(BatchUndo, UndoPutsBackPermissionBitsTimesToTheNanosecondAndTheStoredValueExactly) {
  // 0666 comes back 0666, not what clearing read-only would make of it; the
  // times below the millisecond come back; a file without user.DOSATTRIB has
  // none again, one with Samba's plain form has exactly that.
  const std::string open = MakeFile("open.txt");
  ::chmod(open.c_str(), 0666);
  Stamp(open, Utc(2019, 3, 4, 5, 6, 7), 987654321);
  const std::string samba = MakeFile("samba.txt");
  ASSERT_EQ(::setxattr(samba.c_str(), "user.DOSATTRIB", "0x20", 4, 0), 0);
  ::chmod(samba.c_str(), 0640);
  Stamp(samba, Utc(2018, 1, 1), 123);
  const TreeState before = State("", true);
  ASSERT_FALSE(before.at("open.txt").dosAttrib.has_value());

  const Outcome run = Run({"--attr", "rh", "--created", "2001-2-3 4:5:6", "--modified", "2002-*-* *:*:*",
                           "--undo-file", "run.undo", open, samba});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(State("", true), before);
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, open + " ： ファイル名変更なし、ファイル日時変更成功、属性変更成功\n" + samba +
                          " ： ファイル名変更なし、ファイル日時変更成功、属性変更成功\n");
  EXPECT_EQ(State("", true), before);
}

TEST_F(BatchUndo, ARunKilledInTheMiddleIsTakenBackFromItsJournal) {
  MakeFolder("d");
  for (int i = 0; i < 3000; ++i) MakeFile("d/f" + std::to_string(10000 + i) + ".txt");
  const TreeState before = State("d", true);
  Invocation inv({"--name", "n", "--ext", "e", "--attr", "r", "--times", P("d")});
  inv.killAfterLines = 700;
  const Outcome killed = Run(inv);
  EXPECT_EQ(killed.status, -1);  // ended by the signal
  ASSERT_NE(State("d"), before);

  const Outcome undo = Run({"--undo-last"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out.find("変更なし（"), std::string::npos) << "a file was left alone";
  EXPECT_EQ(State("d", true), before);
}

TEST_F(BatchUndo, AVersionOneUndoFileIsStillTakenBack) {
  // What namoru-batch wrote before the journal: a file renamed by that run.
  const std::string old = MakeFile("a.txt");
  ASSERT_EQ(::rename(old.c_str(), P("n0.txt").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(::stat(P("n0.txt").c_str(), &st), 0);
  ChangeLog r;
  r.OldPath = old;
  r.NewPath = P("n0.txt");
  r.OldAttr = r.NewAttr = kAttrArchive;
  FileIdentity after{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                     st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
  namoru::test::LegacyUndoBytes legacy(false, CodePage::Utf8);
  legacy.Add({r, after});
  WriteFile(P("old.undo"), legacy.Finished());

  const Outcome undo = Run({"--undo", "old.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, P("n0.txt") + " → " + old + " ： 変更成功、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace namoru::batch::test
