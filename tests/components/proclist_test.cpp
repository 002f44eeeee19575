// TProcList against a folder laid out as /proc (links that the test makes) and
// against the real /proc with a process the test starts itself.

#include "components/Proclist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "engine/Text.h"

extern char** environ;

namespace namoru {
namespace {

using testing::ScopedCodePage;
using testing::TempDir;
using Names = std::vector<Text>;

Names ListOf(TProcList& list) {
  Names names;
  for (int i = 0; i < list.GetProcessNo(); ++i) names.push_back(list.GetProcess(i));
  return names;
}

// A process folder: /proc/PID/exe is a link whose target is the executable.
void AddProcess(const TempDir& root, const Text& pid, const Text& exe) {
  ASSERT_EQ(mkdir((root / pid).c_str(), 0755), 0) << pid;
  if (!exe.empty()) {
    ASSERT_EQ(symlink(exe.c_str(), (root / pid + "/exe").c_str()), 0) << pid;
  }
}

class ProcListFakeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids in an order where text order and number order differ; 7 is a process
    // whose executable cannot be read (a kernel thread, another user's).
    AddProcess(root_, "12", "/opt/twelve");
    AddProcess(root_, "3", "/usr/bin/Three");
    AddProcess(root_, "40", longTarget_);
    AddProcess(root_, "7", "");
    AddProcess(root_, "5", "/usr/bin/three");
    // Enough more that the directory cannot hand them over in order by chance.
    for (int pid = 41; pid <= 60; ++pid) {
      AddProcess(root_, std::to_string(pid), "/bin/p" + std::to_string(pid));
      expected_.push_back("/bin/p" + std::to_string(pid));
    }
    // Not processes.
    AddProcess(root_, "self", "/usr/bin/self");
    AddProcess(root_, "1x", "/usr/bin/1x");
    testing::WriteFile(root_ / "uptime");
  }

  TempDir root_;
  const Text longTarget_ = "/" + std::string(1500, 'p');  // past any first buffer
  Names expected_{"/usr/bin/Three", "/usr/bin/three", "", "/opt/twelve", longTarget_};
};

TEST_F(ProcListFakeRootTest, OneEntryPerProcessInAscendingIdOrder) {
  ScopedProcRoot proc(root_.path());
  TProcList list;
  EXPECT_TRUE(list.Update());
  EXPECT_EQ(list.GetError(), ePrcLstErrNone);
  EXPECT_EQ(ListOf(list), expected_);
}

TEST_F(ProcListFakeRootTest, FirstReadRunsTheUpdate) {
  struct Case {
    const char* what;
    std::function<void(TProcList&)> read;
  };
  const Case cases[] = {
      {"count", [](TProcList& l) { EXPECT_EQ(l.GetProcessNo(), 25); }},
      {"entry", [](TProcList& l) { EXPECT_EQ(l.GetProcess(3), "/opt/twelve"); }},
      {"index", [](TProcList& l) { EXPECT_EQ(l.GetProcessIndex("/OPT/TWELVE"), 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedProcRoot proc(root_.path());
    TProcList list;
    c.read(list);
  }

  // An implicit update that fails is recorded in the component's Error.
  ScopedProcRoot missing(root_ / "missing");
  TProcList list;
  EXPECT_EQ(list.GetError(), ePrcLstErrNone);
  EXPECT_EQ(list.GetProcessNo(), 0);
  EXPECT_EQ(list.GetError(), ePrcLstErrGetProcess);
}

TEST_F(ProcListFakeRootTest, FailedUpdateLeavesAnEmptyListThatStaysEmpty) {
  const Text later = root_ / "later";
  ScopedProcRoot proc(later);
  TProcList list;
  EXPECT_FALSE(list.Update());
  EXPECT_EQ(list.GetError(), ePrcLstErrGetProcess);
  EXPECT_EQ(list.GetProcessNo(), 0);
  EXPECT_EQ(list.GetProcess(0), "");

  // The folder becomes readable: reads still do not retry by themselves.
  ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
  AddProcess(root_, "later/9", "/bin/nine");
  EXPECT_EQ(list.GetProcessNo(), 0);
  EXPECT_EQ(list.GetError(), ePrcLstErrGetProcess);
  EXPECT_TRUE(list.Update());
  EXPECT_EQ(list.GetError(), ePrcLstErrNone);
  EXPECT_EQ(ListOf(list), Names{"/bin/nine"});
}

TEST_F(ProcListFakeRootTest, ComponentsShareTheListButNotTheError) {
  const Text later = root_ / "later";
  ScopedProcRoot proc(later);
  TProcList first;
  TProcList second;
  EXPECT_FALSE(first.Update());
  EXPECT_EQ(second.GetProcessNo(), 0);  // present though empty: no update of its own
  EXPECT_EQ(second.GetError(), ePrcLstErrNone);

  ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
  AddProcess(root_, "later/9", "/bin/nine");
  EXPECT_TRUE(second.Update());
  EXPECT_EQ(ListOf(first), Names{"/bin/nine"});
  EXPECT_EQ(first.GetError(), ePrcLstErrGetProcess);
  EXPECT_EQ(second.GetError(), ePrcLstErrNone);

  // The list outlives the component that made it.
  { TProcList third; EXPECT_EQ(third.GetProcessNo(), 1); }
  EXPECT_EQ(first.GetProcess(0), "/bin/nine");
}

TEST_F(ProcListFakeRootTest, ReadsOutsideTheListAreEmpty) {
  ScopedProcRoot proc(root_.path());
  TProcList list;
  EXPECT_EQ(list.GetProcess(-1), "");
  EXPECT_EQ(list.GetProcess(list.GetProcessNo()), "");
  EXPECT_EQ(list.GetProcess(2), "");  // the unreadable process: counted, empty
}

TEST_F(ProcListFakeRootTest, ProcessIndexComparesWholeEntriesWithoutCase) {
  ScopedProcRoot proc(root_.path());
  TProcList list;
  struct Case {
    const char* what;
    Text name;
    int index;
  };
  const Case cases[] = {
      {"exact, behind an unreadable process", "/opt/twelve", 3},
      {"other letter case", "/OPT/Twelve", 3},
      {"first of two equal forms", "/USR/BIN/THREE", 0},
      {"long entry", AnsiUpper(longTarget_), 4},
      {"bare file name", "twelve", -1},
      {"prefix of an entry", "/opt/twelv", -1},
      {"entry is a prefix", "/opt/twelve2", -1},
      {"empty name, though an entry is empty", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list.GetProcessIndex(c.name), c.index);
  }
}

TEST(ProcListCodePageTest, Cp932TrailBytesAreNotLetters) {
  TempDir root;
  AddProcess(root, "1", "/x/\x83\x61");  // a kana whose second byte is "a"
  ScopedProcRoot proc(root.path());
  ScopedCodePage cp932(CodePage::Cp932);
  TProcList list;
  EXPECT_EQ(list.GetProcessIndex("/X/\x83\x61"), 0);
  EXPECT_EQ(list.GetProcessIndex("/X/\x83\x41"), -1);  // another kana, not "A"
}

TEST(ProcListOwnerTest, OwnerDestroysTheComponent) {
  auto* owner = new QObject;
  QPointer<TProcList> list = new TProcList(owner);
  delete owner;
  EXPECT_TRUE(list.isNull());
}

// --- The real /proc ---

class ProcListRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of sleep under a name of our own, so no other process on the
    // machine can stand for it.
    const Text program = dir_ / "namoru-sleeper";
    std::filesystem::copy_file(SleepProgram(), program);
    char* resolved = realpath(program.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    path_ = resolved;
    free(resolved);
    char arg0[] = "namoru-sleeper";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(posix_spawn(&child_, path_.c_str(), nullptr, nullptr, argv, environ), 0);
  }

  void TearDown() override { StopChild(); }

  void StopChild() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = 0;
  }

  static Text SleepProgram() {
    for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"}) {
      if (access(candidate, X_OK) == 0) return candidate;
    }
    return "/usr/bin/sleep";
  }

  TempDir dir_;
  Text path_;
  pid_t child_ = 0;
};

TEST_F(ProcListRealTest, FindsTheChildByItsPathInOtherLetterCase) {
  ScopedProcRoot proc("/proc");
  TProcList list;
  ASSERT_TRUE(list.Update());
  EXPECT_EQ(list.GetError(), ePrcLstErrNone);
  // Ourselves at least, and the child.
  EXPECT_GE(list.GetProcessNo(), 2);

  const int index = list.GetProcessIndex(AnsiUpper(path_));
  ASSERT_GE(index, 0);
  EXPECT_EQ(list.GetProcess(index), path_);

  // Once the child has ended, a new list no longer holds it.
  StopChild();
  ASSERT_TRUE(list.Update());
  EXPECT_EQ(list.GetProcessIndex(path_), -1);
}

}  // namespace
}  // namespace namoru
