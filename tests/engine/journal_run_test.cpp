// A journalled run on real files: it changes files exactly as a run without a
// journal, a run ended at any changing system call is taken back to exactly
// where it started, a journal that cannot be written stops the run before the
// next file, and the undo leaves alone what is not certainly the run's change.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "JournalTestSupport.h"
#include "engine/Errors.h"
#include "engine/Run.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/JournalWriter.h"
#include "engine/journal/Undo.h"
#include "engine/os/Sys.h"
#include "os_test_support.h"

namespace namoru {
namespace {

using test::ExactStates;

ChangeSettings AllFour() {
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "n";
  s.ChangeExtName = true;
  s.ExtNameText = "bak";
  s.ChangeDateTime = true;
  s.FileMake.Year = 2001;
  s.FileUpdate.Year = 2002;
  s.FileUpdate.Sec = 30;
  s.ChangeAttr = true;
  s.Archive = true;
  s.ReadOnly = true;
  return s;
}

JournalHeader HeaderFor(const ChangeSettings& s) {
  JournalHeader h;
  h.timeSetting = s.ChangeDateTime;
  h.startedNs = NowNs();
  return h;
}

class JournalRun : public ostest::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Files whose undo a careless restore would get wrong: permission bits that
  // a cleared read-only bit does not give back, times below the millisecond,
  // a stored value of Samba's own form, and none at all.
  std::vector<Text> MakeFiles() {
    const std::vector<Text> files = {MakeFile("a.txt", "a", 0666), MakeFile("b.txt", "bb", 0444),
                                     MakeFile("c.txt", "ccc", 0640), MakeFile("d.txt", "dddd", 0604)};
    ostest::StoreDosAttrib(files[2], std::string("0x22\0", 5));
    ::chmod(files[2].c_str(), 0640);
    const UnixStamp times[2] = {{1588748889, 123456789}, {1551675967, 987654321}};
    for (const Text& f : files) ::utimensat(AT_FDCWD, f.c_str(), times, 0);
    return files;
  }

  Text JournalPath() const { return Path("run.undo"); }

  // What a journalled run left: its records and its lines.
  struct Ran {
    ChangeLogList records;
    LinesResultLog log;
  };
  // Converts files with s, the run's journal at JournalPath() beside the hooks
  // given; a journal that cannot be made or finished fails the test.
  Ran RunJournalled(const std::vector<Text>& files, const ChangeSettings& s, RunHooks hooks = {}) {
    Ran ran;
    int error = 0;
    std::unique_ptr<JournalWriter> journal = JournalWriter::Create(JournalPath(), HeaderFor(s), &error);
    EXPECT_TRUE(journal) << error;
    if (!journal) return ran;
    hooks.journal = journal.get();
    RunConversion(files, s, ran.records, ran.log, hooks);
    EXPECT_TRUE(journal->Finish());
    return ran;
  }
};

TEST_F(JournalRun, UndoPutsEveryFileBackExactly) {
  const std::vector<Text> files = MakeFiles();
  const auto before = ExactStates(dir_);
  const ChangeSettings s = AllFour();
  {
    const Ran ran = RunJournalled(files, s);
    ASSERT_FALSE(HasFailure());
    for (const Text& line : ran.log.Lines()) EXPECT_NE(line.find(" ： 変更成功、ファイル日時変更成功、属性変更"), Text::npos) << line;
  }
  EXPECT_NE(ExactStates(dir_), before);
  struct stat st {};
  ASSERT_EQ(::stat(JournalPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const JournalCheck check = CheckJournal(JournalPath());
  ASSERT_EQ(check.refusal, UndoRefusal::None);
  EXPECT_EQ(check.intents, 4u);
  std::vector<Text> lines;
  const UndoSummary summary =
      TakeBackJournal(JournalPath(), check, TakenBackBy::Batch, [&](std::uint64_t, const Text& l) { lines.push_back(l); });
  EXPECT_FALSE(summary.anyFailed);
  EXPECT_EQ(summary.takenBack, 4u);
  EXPECT_TRUE(summary.markWritten);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Path("n0.bak") + " → " + files[0] + " ： 変更成功、ファイル日時変更成功、属性変更成功");
  EXPECT_EQ(ExactStates(dir_), before);

  // Taken back once: the journal says so, and a second undo is refused.
  const JournalCheck again = CheckJournal(JournalPath());
  EXPECT_EQ(again.refusal, UndoRefusal::AlreadyTakenBack);
  ASSERT_TRUE(again.takenBack.has_value());
  EXPECT_EQ(again.takenBack->by, TakenBackBy::Batch);
}

TEST_F(JournalRun, ARunEndedAtAnyChangeIsTakenBackToWhereItStarted) {
  const ChangeSettings s = AllFour();
  long total = -1;
  for (long crashAt = 0; total < 0 || crashAt <= total; ++crashAt) {
    SCOPED_TRACE("ended at changing call " + std::to_string(crashAt));
    TearDown();
    SetUp();
    const std::vector<Text> files = MakeFiles();
    const auto before = ExactStates(dir_);
    bool crashed = false;
    {
      test::CrashingSys sys(crashAt);
      ScopedOs scoped(sys);
      try {
        int error = 0;
        std::unique_ptr<JournalWriter> journal = JournalWriter::Create(JournalPath(), HeaderFor(s), &error);
        if (journal) {
          ChangeLogList records;
          LinesResultLog log;
          RunHooks hooks;
          hooks.journal = journal.get();
          RunConversion(
              [&](std::size_t i) { return i < files.size() ? std::optional<Text>(files[i]) : std::nullopt; }, s,
              records, log, hooks);
          journal->Finish();
        }
      } catch (const test::Crash&) {
        crashed = true;
      }
      if (!crashed) total = sys.Calls();
    }
    const JournalCheck check = CheckJournal(JournalPath());
    if (check.refusal == UndoRefusal::CannotOpen || check.refusal == UndoRefusal::Damaged) {
      // Ended before the header was whole: nothing has been touched.
      EXPECT_EQ(ExactStates(dir_), before);
      continue;
    }
    ASSERT_EQ(check.refusal, UndoRefusal::None);
    const UndoSummary summary = TakeBackJournal(JournalPath(), check, TakenBackBy::Batch, [](std::uint64_t, const Text&) {});
    EXPECT_EQ(summary.leftAlone, 0u);
    EXPECT_FALSE(summary.anyFailed);
    EXPECT_EQ(ExactStates(dir_), before);
  }
  EXPECT_GT(total, 20);  // every step of four files, and the journal's writes
}

TEST_F(JournalRun, AJournalRunChangesFilesExactlyAsARunWithoutOne) {
  // The same file twice, a link to an earlier file, a name an earlier file
  // gives up, a missing file: planning ahead must not change any outcome.
  auto make = [&] {
    const Text a = MakeFile("a.txt");
    const Text n1 = MakeFile("n1.txt");
    const Text b = MakeFile("b.txt");
    EXPECT_EQ(::symlink(a.c_str(), Path("link").c_str()), 0);
    return std::vector<Text>{a, a, Path("link"), n1, b, Path("gone.txt")};
  };
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "n";
  s.ChangeAttr = true;
  s.Hidden = true;

  auto run = [&](bool journalled) {
    TearDown();
    SetUp();
    const std::vector<Text> files = make();
    int error = 0;
    std::unique_ptr<JournalWriter> journal =
        journalled ? JournalWriter::Create(JournalPath(), HeaderFor(s), &error) : nullptr;
    ChangeLogList records;
    LinesResultLog log;
    RunHooks hooks;
    hooks.journal = journal.get();
    RunConversion([&](std::size_t i) { return i < files.size() ? std::optional<Text>(files[i]) : std::nullopt; }, s,
                  records, log, hooks);
    if (journal) journal->Finish();
    std::vector<Text> lines = log.Lines();
    for (Text& line : lines) {
      for (std::size_t at; (at = line.find(dir_)) != Text::npos;) line.erase(at, dir_.size());
    }
    auto names = ExactStates(dir_);
    return std::make_pair(lines, names.size());
  };
  const auto plain = run(false);
  const auto journalled = run(true);
  EXPECT_EQ(journalled.first, plain.first);
  EXPECT_EQ(journalled.second, plain.second);
  EXPECT_EQ(plain.first[1], "/a.txt ： 変更不可");
}

TEST_F(JournalRun, AChainOfRenamesGoesBackTheOtherWayRound) {
  // n1.txt becomes n0.txt, then b.txt takes the name n1.txt it gave up: n0.txt
  // can go back only once b.txt has.
  const Text n1 = MakeFile("n1.txt", "first");
  const Text b = MakeFile("b.txt", "second");
  const auto before = ExactStates(dir_);
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "n";
  {
    const Ran ran = RunJournalled({n1, b}, s);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(ran.log.Lines(), (std::vector<Text>{n1 + " → " + Path("n0.txt") + " ： 変更成功、ファイル日時変更なし、属性変更なし",
                                              b + " → " + n1 + " ： 変更成功、ファイル日時変更なし、属性変更なし"}));
  }
  std::vector<std::pair<std::uint64_t, Text>> lines;
  const JournalCheck check = CheckJournal(JournalPath());
  const UndoSummary summary = TakeBackJournal(JournalPath(), check, TakenBackBy::Batch,
                                              [&](std::uint64_t at, const Text& l) { lines.emplace_back(at, l); });
  EXPECT_FALSE(summary.anyFailed);
  EXPECT_EQ(summary.takenBack, 2u);
  EXPECT_EQ(lines, (std::vector<std::pair<std::uint64_t, Text>>{
                       {1, n1 + " → " + b + " ： 変更成功、ファイル日時変更なし、属性変更なし"},
                       {0, Path("n0.txt") + " → " + n1 + " ： 変更成功、ファイル日時変更なし、属性変更なし"}}));
  EXPECT_EQ(ExactStates(dir_), before);
  EXPECT_EQ(ostest::ReadContent(n1), std::optional<std::string>("first"));
}

TEST_F(JournalRun, OnlyRegularFilesAreConverted) {
  const Text fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Text folder = Path("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const Text socketPath = Path("socket");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::vector<Text> files = {fifo, folder, socketPath};
  // A device node only where this process may make one.
  const Text device = Path("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) files.push_back(device);

  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "z";
  ChangeLogList records;
  LinesResultLog log;
  RunConversion(files, s, records, log);
  ASSERT_EQ(log.Lines().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(log.Lines()[i], files[i] + " ： 変更不可");
    EXPECT_TRUE(ostest::Exists(files[i])) << files[i];
  }
  ::close(sock);
}

// System calls under which writes to the journal fail once it holds a given
// number of bytes, as on a full disk.
class FullDiskSys : public Sys {
 public:
  FullDiskSys(const Text& journal, std::uint64_t room) : journal_(journal), room_(room) {}

  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = Sys::Open(path, flags, mode);
    if (fd >= 0 && path == journal_) journalFd_ = fd;
    return fd;
  }
  ssize_t Write(int fd, const void* buf, size_t size) override {
    if (fd != journalFd_) return Sys::Write(fd, buf, size);
    if (written_ >= room_) {
      errno = ENOSPC;
      return -1;
    }
    const size_t n = std::min<std::uint64_t>(size, room_ - written_);
    written_ += n;
    return Sys::Write(fd, buf, n);
  }
  int Ftruncate(int fd, off_t length) override {
    if (fd == journalFd_) written_ = static_cast<std::uint64_t>(length);
    return Sys::Ftruncate(fd, length);
  }

 private:
  Text journal_;
  std::uint64_t room_;
  std::uint64_t written_ = 0;
  int journalFd_ = -1;
};

TEST_F(JournalRun, AFullDiskUnderTheJournalStopsTheRunBeforeTheNextFile) {
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "n";
  s.ChangeAttr = true;
  s.ReadOnly = true;
  // 200 files: the header and the first group of intents fit, the second does not.
  std::vector<Text> files;
  for (int i = 0; i < 200; ++i) files.push_back(MakeFile("f" + std::to_string(1000 + i) + ".txt", "x", 0664));
  const auto before = ExactStates(dir_);
  std::size_t changed = 0;
  {
    FullDiskSys sys(JournalPath(), 40'000);
    ScopedOs scoped(sys);
    int error = 0;
    std::unique_ptr<JournalWriter> journal = JournalWriter::Create(JournalPath(), HeaderFor(s), &error);
    ASSERT_TRUE(journal) << error;
    ChangeLogList records;
    LinesResultLog log;
    RunHooks hooks;
    hooks.journal = journal.get();
    try {
      RunConversion(files, s, records, log, hooks);
      ADD_FAILURE() << "the run went on without its journal";
    } catch (const JournalError& e) {
      changed = e.Changed();
      EXPECT_EQ(e.Message(), "取り消しの記録を書き込めないため、次のファイルの前で止めました（" +
                                 std::string(std::strerror(ENOSPC)) + "）。変更した " + std::to_string(changed) +
                                 " 件のファイル（一覧の先頭から " + std::to_string(changed) + " 件）の記録は '" +
                                 JournalPath() + "' にあります");
    }
    EXPECT_EQ(records.Count(), changed);
    EXPECT_EQ(log.Lines().size(), changed);
    EXPECT_FALSE(journal->Finish());
  }
  ASSERT_GT(changed, 0u);
  ASSERT_LT(changed, files.size());
  // The files before the stop changed, the others not at all.
  const auto after = ExactStates(dir_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].substr(dir_.size() + 1);
    EXPECT_EQ(after.count(name), i < changed ? 0u : 1u) << name;
  }
  // Every changed file has its records: the undo takes all of them back.
  const JournalCheck check = CheckJournal(JournalPath());
  ASSERT_EQ(check.refusal, UndoRefusal::None);
  const UndoSummary summary = TakeBackJournal(JournalPath(), check, TakenBackBy::Batch, [](std::uint64_t, const Text&) {});
  EXPECT_EQ(summary.takenBack, changed);
  EXPECT_FALSE(summary.anyFailed);
  EXPECT_EQ(ExactStates(dir_), before);
}

// A zone whose bias turns, as daylight saving time begins, when the test
// says; the clock moves on a second with it, as it would.
class TurningBiasSys : public Sys {
 public:
  time_t Now() override { return Sys::Now() + (turned_ ? 1 : 0); }
  struct tm* LocalTime(time_t t, struct tm* out) override {
    if (Sys::LocalTime(t, out) == nullptr) return nullptr;
    out->tm_gmtoff = turned_ ? 7200 : 3600;
    return out;
  }
  void Turn() { turned_ = true; }

 private:
  bool turned_ = false;
};

TEST_F(JournalRun, FilesAreWrittenWithTheBiasTheyWerePlannedWith) {
  // Only the year changes: the rest of each last-write time is kept. Daylight
  // saving time begins after the group was planned, before its files change.
  ChangeSettings s;
  s.ChangeDateTime = true;
  s.FileUpdate.Year = 2002;
  std::vector<Text> files;
  for (int i = 0; i < 3; ++i) files.push_back(MakeFile("f" + std::to_string(i) + ".txt", "x", 0644));
  const UnixStamp times[2] = {{1588748889, 0}, {1551675967, 987000000}};  // 2019-03-04 05:06:07.987 UTC
  for (const Text& f : files) ::utimensat(AT_FDCWD, f.c_str(), times, 0);
  const std::int64_t expected = 1015218367;  // 2002-03-04 05:06:07 UTC, to the second
  {
    TurningBiasSys sys;
    ScopedOs scoped(sys);
    RunHooks hooks;
    hooks.stopBefore = [&] {
      sys.Turn();
      return false;
    };
    const Ran ran = RunJournalled(files, s, hooks);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(ran.records.Count(), files.size());
  }
  const std::optional<std::string> bytes = ostest::ReadContent(JournalPath());
  ASSERT_TRUE(bytes.has_value());
  const JournalContents journal = ReadJournal(*bytes);
  ASSERT_EQ(journal.entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    struct stat st {};
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, expected) << "the hour moved with the bias";
    // The time written is the one the journal announced.
    ASSERT_TRUE(journal.entries[i].plannedLastWriteNs.has_value());
    EXPECT_EQ(*journal.entries[i].plannedLastWriteNs, expected * 1'000'000'000);
  }
}

TEST_F(JournalRun, AJournalWhoseHeaderCannotBeWrittenIsNotLeftBehind) {
  FullDiskSys sys(JournalPath(), 10);
  ScopedOs scoped(sys);
  int error = 0;
  EXPECT_FALSE(JournalWriter::Create(JournalPath(), HeaderFor(AllFour()), &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_FALSE(ostest::Exists(JournalPath()));
}

TEST_F(JournalRun, TheUndoLeavesAloneWhatChangedAfterTheRun) {
  const std::vector<Text> files = MakeFiles();
  ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "n";
  RunJournalled(files, s);
  ASSERT_FALSE(HasFailure());
  // n1 replaced by another file of the same name, n2 written to, n3's
  // permission bits changed, n0 as the run left it.
  ASSERT_EQ(::unlink(Path("n1.txt").c_str()), 0);
  MakeFile("n1.txt", "bb");
  std::ofstream(Path("n2.txt"), std::ios::app) << "more";
  ASSERT_EQ(::chmod(Path("n3.txt").c_str(), 0600), 0);

  std::vector<Text> lines;
  const JournalCheck check = CheckJournal(JournalPath());
  const UndoSummary summary =
      TakeBackJournal(JournalPath(), check, TakenBackBy::Window, [&](std::uint64_t, const Text& l) { lines.push_back(l); });
  EXPECT_TRUE(summary.anyFailed);
  EXPECT_EQ(summary.leftAlone, 3u);
  EXPECT_EQ(lines, (std::vector<Text>{
                       Path("n0.txt") + " → " + files[0] + " ： 変更成功、ファイル日時変更なし、属性変更なし",
                       Path("n1.txt") + " ： 変更なし（ファイルが実行後に変更されています）",
                       Path("n2.txt") + " ： 変更なし（ファイルが実行後に変更されています）",
                       Path("n3.txt") + " ： 変更なし（ファイルが実行後に変更されています）",
                   }));
  EXPECT_TRUE(ostest::Exists(files[0]));
  for (const char* name : {"n1.txt", "n2.txt", "n3.txt"}) EXPECT_TRUE(ostest::Exists(Path(name))) << name;
  EXPECT_EQ(ostest::Mode(Path("n3.txt")), 0600u);
}

TEST_F(JournalRun, JournalNamesSortAsTheRunsStartedAndOnlyTheNewestAreKept) {
  EXPECT_EQ(JournalName(1706702400'123456789), "20240131T120000.123456789Z.undo");
  EXPECT_EQ(JournalName(0), "19700101T000000.000000000Z.undo");
  EXPECT_TRUE(IsJournalName("20240131T120000.123456789Z.undo"));
  for (const char* other : {"20240131T120000.123456789Z.undo~", "run.undo", "20240131-120000.123456789Z.undo",
                            "2024013xT120000.123456789Z.undo"}) {
    EXPECT_FALSE(IsJournalName(other)) << other;
  }

  const Text state = Path("state/namoru");
  JournalHeader h;
  std::vector<Text> made;
  for (int i = 0; i < 23; ++i) {
    h.startedNs = 1706702400'000000000 + i * 1'000'000'000LL;
    Text path;
    int error = 0;
    std::unique_ptr<JournalWriter> w = CreateRunJournal(state, h, &path, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_TRUE(w->Finish());
    made.push_back(path);
  }
  MakeFile("state/namoru/notes.txt");
  PruneJournals(state, kJournalsKept);
  const std::vector<Text> kept = ListJournals(state);
  ASSERT_EQ(kept.size(), kJournalsKept);
  EXPECT_EQ(kept.front(), made.back());
  EXPECT_EQ(kept.back(), made[3]);
  EXPECT_TRUE(ostest::Exists(Path("state/namoru/notes.txt")));
  EXPECT_EQ(ostest::Mode(state), 0700u);
  EXPECT_EQ(ostest::Mode(Path("state")), 0700u);
  EXPECT_EQ(ostest::Mode(made.back()), 0600u);
}

// The files a journal names: one per position however often its intent was
// written again, less those the run never reached; positions far beyond the
// records (a damaged or foreign file) count as well.
TEST_F(JournalRun, CheckCountsEachPlannedPositionOnceLessTheOnesNotReached) {
  int error = 0;
  std::unique_ptr<JournalWriter> journal = JournalWriter::Create(JournalPath(), HeaderFor(AllFour()), &error);
  ASSERT_TRUE(journal) << std::strerror(error);
  ChangeLog record;
  record.OldPath = Path("a.txt");
  record.NewPath = Path("n.bak");
  record.OldAttr = record.NewAttr = kAttrArchive;
  auto intent = [&](std::uint64_t position) {
    IntentParts i;
    i.position = position;
    i.planned = &record;
    return i;
  };
  auto outcome = [](std::uint64_t position, bool reached) {
    Outcome o;
    o.position = position;
    o.reached = reached;
    return o;
  };
  constexpr std::uint64_t kFar = 5'000'000'000;
  std::vector<IntentParts> group;
  for (std::uint64_t p = 0; p < 70'000; ++p) group.push_back(intent(p));
  ASSERT_TRUE(journal->WriteIntents(group));
  // Planned again: the same files.
  ASSERT_TRUE(journal->WriteIntents({intent(5), intent(69'999), intent(kFar), intent(kFar)}));
  ASSERT_TRUE(journal->WriteOutcomes({outcome(0, true), outcome(7, false), outcome(69'998, false),
                                      outcome(kFar + 1, false)}));
  ASSERT_TRUE(journal->Finish());

  const JournalCheck check = CheckJournal(JournalPath());
  EXPECT_EQ(check.refusal, UndoRefusal::None);
  EXPECT_EQ(check.intents, 70'004u);
  EXPECT_EQ(check.files, 70'000u - 2 + 1);
}

}  // namespace
}  // namespace namoru
