// How many system calls converting one file costs, per kind of conversion and
// for its undo: the exact count per call, so that a change that adds one is
// seen. A journalled run over two files is compared with the same run over one
// (each in a fresh folder and under a fresh layer): what the run, its journal
// and its group cost once cancels out, and what remains is the second file's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Run.h"
#include "engine/journal/JournalWriter.h"
#include "engine/journal/Undo.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"
#include "tests/support/TempFolder.h"

namespace namoru {
namespace {

using Counts = std::map<std::string, long>;

// The real system calls, each counted by name. The clock is left out: it is
// no file operation, and the time zone is read afresh only once a second.
class CountingSys : public Sys {
 public:
  Counts counts;

  int Open(const char* p, int f, mode_t m) override { return Count("Open"), Sys::Open(p, f, m); }
  int Close(int fd) override { return Count("Close"), Sys::Close(fd); }
  int Stat(const char* p, struct stat* st) override { return Count("Stat"), Sys::Stat(p, st); }
  int Lstat(const char* p, struct stat* st) override { return Count("Lstat"), Sys::Lstat(p, st); }
  int Fstat(int fd, struct stat* st) override { return Count("Fstat"), Sys::Fstat(fd, st); }
  int Statx(int fd, unsigned int m, struct statx* s) override { return Count("Statx"), Sys::Statx(fd, m, s); }
  ssize_t GetXattr(const char* p, const char* n, void* b, size_t s) override {
    return Count("GetXattr"), Sys::GetXattr(p, n, b, s);
  }
  ssize_t FgetXattr(int fd, const char* n, void* b, size_t s) override {
    return Count("FgetXattr"), Sys::FgetXattr(fd, n, b, s);
  }
  int SetXattr(const char* p, const char* n, const void* b, size_t s) override {
    return Count("SetXattr"), Sys::SetXattr(p, n, b, s);
  }
  int FsetXattr(int fd, const char* n, const void* b, size_t s, int flags) override {
    return Count("FsetXattr"), Sys::FsetXattr(fd, n, b, s, flags);
  }
  int RemoveXattr(const char* p, const char* n) override { return Count("RemoveXattr"), Sys::RemoveXattr(p, n); }
  int FremoveXattr(int fd, const char* n) override { return Count("FremoveXattr"), Sys::FremoveXattr(fd, n); }
  ssize_t Read(int fd, void* b, size_t s) override { return Count("Read"), Sys::Read(fd, b, s); }
  ssize_t Pread(int fd, void* b, size_t s, off_t o) override { return Count("Pread"), Sys::Pread(fd, b, s, o); }
  ssize_t Write(int fd, const void* b, size_t s) override { return Count("Write"), Sys::Write(fd, b, s); }
  int Ftruncate(int fd, off_t l) override { return Count("Ftruncate"), Sys::Ftruncate(fd, l); }
  int Fdatasync(int fd) override { return Count("Fdatasync"), Sys::Fdatasync(fd); }
  int Fsync(int fd) override { return Count("Fsync"), Sys::Fsync(fd); }
  int Chmod(const char* p, mode_t m) override { return Count("Chmod"), Sys::Chmod(p, m); }
  int Fchmod(int fd, mode_t m) override { return Count("Fchmod"), Sys::Fchmod(fd, m); }
  int MayWrite(int fd) override { return Count("MayWrite"), Sys::MayWrite(fd); }
  int Fstatfs(int fd, struct statfs* st) override { return Count("Fstatfs"), Sys::Fstatfs(fd, st); }
  uid_t EffectiveUser() override { return Count("EffectiveUser"), Sys::EffectiveUser(); }
  int Futimens(int fd, const UnixStamp t[2]) override { return Count("Futimens"), Sys::Futimens(fd, t); }
  int Utimens(const char* p, const UnixStamp t[2]) override { return Count("Utimens"), Sys::Utimens(p, t); }
  int RenameNoReplace(const char* f, const char* t) override {
    return Count("RenameNoReplace"), Sys::RenameNoReplace(f, t);
  }
  int Rename(const char* f, const char* t) override { return Count("Rename"), Sys::Rename(f, t); }
  int Link(const char* f, const char* t) override { return Count("Link"), Sys::Link(f, t); }
  int Unlink(const char* p) override { return Count("Unlink"), Sys::Unlink(p); }
  int Mkdir(const char* p, mode_t m) override { return Count("Mkdir"), Sys::Mkdir(p, m); }
  ssize_t ReadLink(const char* p, char* b, size_t s) override { return Count("ReadLink"), Sys::ReadLink(p, b, s); }
  DIR* OpenDir(const char* p) override { return Count("OpenDir"), Sys::OpenDir(p); }
  struct dirent* ReadDir(DIR* d) override { return Count("ReadDir"), Sys::ReadDir(d); }
  int CloseDir(DIR* d) override { return Count("CloseDir"), Sys::CloseDir(d); }
  char* Getcwd(char* b, size_t s) override { return Count("Getcwd"), Sys::Getcwd(b, s); }
  int Chdir(const char* p) override { return Count("Chdir"), Sys::Chdir(p); }
  int GetDescriptorLimit(rlim_t* soft) override { return Count("GetDescriptorLimit"), Sys::GetDescriptorLimit(soft); }

 private:
  void Count(const char* call) { ++counts[call]; }
};

// The counts of b less those of a, calls whose difference is 0 left out.
Counts Difference(const Counts& a, const Counts& b) {
  Counts d = b;
  for (const auto& [call, n] : a) d[call] -= n;
  std::erase_if(d, [](const auto& entry) { return entry.second == 0; });
  return d;
}

std::string Shown(const Counts& c) {
  std::string s;
  for (const auto& [call, n] : c) s += call + " " + std::to_string(n) + ", ";
  return s;
}

ChangeSettings ReadOnly(ChangeSettings s) {
  s.ReadOnly = true;
  return s;
}

// The last write from the creation time: the creation time itself has no rule.
ChangeSettings LastWriteFromCreation() {
  ChangeSettings s;
  s.ChangeDateTime = true;
  s.FileUpdateFrom = TimeFrom::Other;
  return s;
}

ChangeSettings Settings(bool name, bool times, bool attributes) {
  ChangeSettings s;
  if (name) {
    s.ChangeFileName = true;
    s.FileNameText = "n";
    s.ChangeExtName = true;
    s.ExtNameText = "bak";
  }
  if (times) {
    s.ChangeDateTime = true;
    s.FileMake.Year = 2001;
    s.FileUpdate.Year = 2002;
  }
  if (attributes) {
    s.ChangeAttr = true;
    s.Hidden = true;
    s.Archive = true;
  }
  return s;
}

// Whether files made in a fresh temporary folder are written without asking
// the kernel first: their owner's write bit decides on a local disk's file
// system (ext2 to ext4, xfs, f2fs) mounted to be written. Elsewhere each kept
// file costs one question.
bool OwnerBitsDecideWriting() {
  const test::TempFolderGuard folder("namoru-count-fs");
  struct statfs fs {};
  if (!folder.Made() || ::statfs(folder.Path().c_str(), &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return (fs.f_flags & ST_RDONLY) == 0 && (type == 0xEF53 || type == 0x58465342 || type == 0xF2F52010);
}

struct Measured {
  Counts run;
  Counts undo;
};

// A journalled run over `files` fresh one-byte files, then its undo, each
// under a fresh layer over counting system calls. withSeen: each path comes
// with its status read right before it is handed, as namoru-batch's
// registration hands it (read outside the count).
Measured RunAndUndo(const ChangeSettings& settings, int files, bool withSeen = false) {
  const test::TempFolderGuard folder("namoru-count");
  EXPECT_TRUE(folder.Made());
  const std::string& dir = folder.Path();
  std::vector<Text> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i) + ".txt");
    std::ofstream(paths.back(), std::ios::binary) << "x";
  }
  const Text journalPath = dir + "/run.undo";
  Measured m;
  {
    CountingSys sys;
    ScopedOs use(sys);
    JournalHeader header;
    header.timeSetting = settings.ChangeDateTime;
    int error = 0;
    std::unique_ptr<JournalWriter> journal = JournalWriter::Create(journalPath, header, &error);
    EXPECT_TRUE(journal) << error;
    if (!journal) return m;
    ChangeLogList records;
    LinesResultLog log;
    RunHooks hooks;
    hooks.journal = journal.get();
    struct stat seen {};
    if (withSeen) hooks.seenOfPath = [&seen]() -> const struct stat* { return &seen; };
    const PathSource source = [&](std::size_t i) -> std::optional<Text> {
      if (i >= paths.size()) return std::nullopt;
      EXPECT_EQ(::stat(paths[i].c_str(), &seen), 0);
      return paths[i];
    };
    RunConversion(source, settings, records, log, hooks);
    EXPECT_TRUE(journal->Finish());
    for (std::size_t i = 0; i < records.Count(); ++i) EXPECT_FALSE(HasFailure(records.At(i))) << log.Lines()[i];
    m.run = sys.counts;
  }
  {
    CountingSys sys;
    ScopedOs use(sys);
    const JournalCheck check = CheckJournal(journalPath);
    EXPECT_EQ(check.refusal, UndoRefusal::None);
    const UndoSummary summary = TakeBackJournal(journalPath, check, TakenBackBy::Batch, [](std::uint64_t, const Text&) {});
    EXPECT_EQ(summary.takenBack, static_cast<std::size_t>(files));
    EXPECT_FALSE(summary.anyFailed);
    m.undo = sys.counts;
  }
  return m;
}

TEST(SystemCallCount, OneFilePerKindOfConversionAndItsUndo) {
  struct Case {
    const char* what;
    ChangeSettings settings;
    Counts run;   // the calls of one more file in the run
    Counts undo;  // and in its undo
  };
  // The undo of a file: one look at which file the path names (its status
  // serves putting it back, after the rename back as well), the stored value
  // read to compare, then only what differs.
  const Case cases[] = {
      {"name only",
       Settings(true, false, false),
       // The status and stored value; the rename; the look at the file it left.
       {{"GetXattr", 1}, {"RenameNoReplace", 1}, {"Stat", 2}},
       {{"GetXattr", 1}, {"RenameNoReplace", 1}, {"Stat", 1}}},
      {"times only",
       Settings(false, true, false),
       // Checked, opened and read once; the stored value, which the file did
       // not have, created with the creation time in the one write that
       // checks it is still absent; the times; the look; closed.
       {{"Close", 1}, {"FgetXattr", 1}, {"FsetXattr", 1}, {"Fstat", 1}, {"Futimens", 1}, {"Open", 1},
        {"Stat", 1}, {"Statx", 1}},
       {{"GetXattr", 1}, {"RemoveXattr", 1}, {"Stat", 1}, {"Utimens", 1}}},
      {"the last write from the creation time",
       LastWriteFromCreation(),
       // As for the times, but the creation time, which has no rule, is left
       // as it is: no stored value is written for it.
       {{"Close", 1}, {"FgetXattr", 1}, {"Fstat", 1}, {"Futimens", 1}, {"Open", 1}, {"Stat", 1}, {"Statx", 1}},
       {{"GetXattr", 1}, {"Stat", 1}, {"Utimens", 1}}},
      {"attributes only",
       Settings(false, false, true),
       {{"GetXattr", 1}, {"SetXattr", 1}, {"Stat", 2}},
       {{"GetXattr", 1}, {"RemoveXattr", 1}, {"Stat", 1}}},
      {"all four",
       Settings(true, true, true),
       // The stored value is written once, with the creation time and the new
       // word together; the look after goes through the file still open.
       {{"Close", 1}, {"FgetXattr", 1}, {"FsetXattr", 1}, {"Fstat", 1}, {"Futimens", 1}, {"Open", 1},
        {"RenameNoReplace", 1}, {"Stat", 1}, {"Statx", 1}},
       {{"GetXattr", 1}, {"RemoveXattr", 1}, {"RenameNoReplace", 1}, {"Stat", 1}, {"Utimens", 1}}},
      {"all four, read-only",
       ReadOnly(Settings(true, true, true)),
       // The write bits go after the stored value, through the open file.
       {{"Close", 1}, {"Fchmod", 1}, {"FgetXattr", 1}, {"FsetXattr", 1}, {"Fstat", 1}, {"Futimens", 1},
        {"Open", 1}, {"RenameNoReplace", 1}, {"Stat", 1}, {"Statx", 1}},
       // The mode it had comes back first, which lets the stored value go.
       {{"Chmod", 1}, {"GetXattr", 1}, {"RemoveXattr", 1}, {"RenameNoReplace", 1}, {"Stat", 1}, {"Utimens", 1}}},
  };
  // A file kept open is asked about once, where its owner's write bit does not
  // decide on its own whether it may be written.
  const bool asked = !OwnerBitsDecideWriting();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Counts expectedRun = c.run;
    if (asked && c.settings.ChangeDateTime) expectedRun["MayWrite"] = 1;
    const Measured one = RunAndUndo(c.settings, 1);
    const Measured two = RunAndUndo(c.settings, 2);
    const Counts run = Difference(one.run, two.run);
    const Counts undo = Difference(one.undo, two.undo);
    EXPECT_EQ(run, expectedRun) << Shown(run);
    EXPECT_EQ(undo, c.undo) << Shown(undo);

    // The status a path comes with serves as planning's look (the check
    // before the open, or the snapshot's status): one stat fewer, the rest
    // and the undo as they were.
    const Counts seenRun = Difference(RunAndUndo(c.settings, 1, true).run, RunAndUndo(c.settings, 2, true).run);
    Counts expected = expectedRun;
    if (--expected["Stat"] == 0) expected.erase("Stat");
    EXPECT_EQ(seenRun, expected) << Shown(seenRun);
  }
}

}  // namespace
}  // namespace namoru
