// The folder walk on real folders: what it asks, in which order, what each
// answer gives, links that loop back, and folders that cannot be read.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "FileFixture.h"
#include "engine/FolderWalk.h"
#include "engine/os/Os.h"
#include "engine/os/Sys.h"

namespace namoru {
namespace {

using test::TempFolder;

constexpr FolderAnswer Y = FolderAnswer::Yes;
constexpr FolderAnswer N = FolderAnswer::No;
constexpr FolderAnswer C = FolderAnswer::Cancel;

// Answers the questions from a script (Yes once it runs out) and writes down
// what the walk did, in order: "? F" for a question, "F/a F/b" for the files
// of one folder, paths relative to the temporary folder.
class Recorder {
 public:
  Recorder(const TempFolder& dir, std::deque<FolderAnswer> answers = {})
      : root_(dir.Path() + "/"), answers_(std::move(answers)) {}

  FolderWalk Walk() {
    return FolderWalk(
        [this](const Text& folder) {
          events_.push_back("? " + Relative(folder));
          if (answers_.empty()) return Y;
          const FolderAnswer answer = answers_.front();
          answers_.pop_front();
          return answer;
        },
        [this](std::vector<Text> files) {
          std::string line;
          for (const Text& file : files) line += (line.empty() ? "" : " ") + Relative(file);
          events_.push_back(line);
        });
  }

  const std::vector<std::string>& Events() const { return events_; }
  std::size_t AnswersLeft() const { return answers_.size(); }

 private:
  std::string Relative(const Text& path) const {
    return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
  }

  Text root_;
  std::deque<FolderAnswer> answers_;
  std::vector<std::string> events_;
};

void MakeFolder(const TempFolder& dir, const char* name) {
  ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0) << name;
}

// F holds b, A, .hidden and the subfolders S1 (x, T/t, U/u) and S2 (y).
Text MakeTree(const TempFolder& dir) {
  for (const char* folder : {"F", "F/S1", "F/S1/T", "F/S1/U", "F/S2"}) MakeFolder(dir, folder);
  for (const char* file : {"F/b", "F/A", "F/.hidden", "F/S1/x", "F/S1/T/t", "F/S1/U/u", "F/S2/y"}) {
    dir.MakeFile(file);
  }
  return dir / "F";
}

struct AnswerCase {
  const char* name;
  std::deque<FolderAnswer> answers;
  std::vector<std::string> events;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class FolderWalkAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FolderWalkAnswers, AsksAndTakesInOrder) {
  TempFolder dir;
  const Text top = MakeTree(dir);
  Recorder recorder(dir, GetParam().answers);
  recorder.Walk().Walk(top);
  EXPECT_EQ(recorder.Events(), GetParam().events);
  EXPECT_EQ(recorder.AnswersLeft(), 0u);
}

// Each folder's files come before the question about its first subfolder;
// subfolders in letter-case-ignoring order, depth first.
INSTANTIATE_TEST_SUITE_P(
    Answers, FolderWalkAnswers,
    ::testing::Values(
        AnswerCase{"YesEverywhere",
                   {Y, Y, Y, Y, Y},
                   {"? F", "F/A F/b", "? F/S1", "F/S1/x", "? F/S1/T", "F/S1/T/t", "? F/S1/U", "F/S1/U/u",
                    "? F/S2", "F/S2/y"}},
        AnswerCase{"NoAtTheTop", {N}, {"? F"}},
        AnswerCase{"CancelAtTheTop", {C}, {"? F"}},
        AnswerCase{"CancelAtS1SkipsS2", {Y, C}, {"? F", "F/A F/b", "? F/S1"}},
        AnswerCase{"NoAtS1GoesOnWithS2", {Y, N, Y}, {"? F", "F/A F/b", "? F/S1", "? F/S2", "F/S2/y"}},
        AnswerCase{"CancelInS1SkipsTheRestOfS1Only",
                   {Y, Y, C, Y},
                   {"? F", "F/A F/b", "? F/S1", "F/S1/x", "? F/S1/T", "? F/S2", "F/S2/y"}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(FolderWalkTest, LinksThatLoopOrRepeatAreEnteredOnceUnderTheSpellingFirstMet) {
  TempFolder dir;
  MakeFolder(dir, "F");
  MakeFolder(dir, "F/S");
  dir.MakeFile("F/a");
  dir.MakeFile("F/S/s");
  // F/loop is F itself; F/also is a second way into F/S, met before F/S.
  ASSERT_EQ(::symlink((dir / "F").c_str(), (dir / "F/loop").c_str()), 0);
  ASSERT_EQ(::symlink("S", (dir / "F/also").c_str()), 0);

  Recorder recorder(dir);
  FolderWalk walk = recorder.Walk();
  walk.Walk(dir / "F");
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"? F", "F/a", "? F/also", "F/also/s"}));

  // The same walk never enters a folder twice, whichever path names it.
  walk.Walk(dir / "F/S");
  walk.Walk(dir / "F");
  EXPECT_EQ(recorder.Events().size(), 4u);

  // A new walk starts with nothing entered.
  Recorder fresh(dir);
  fresh.Walk().Walk(dir / "F/S");
  EXPECT_EQ(fresh.Events(), (std::vector<std::string>{"? F/S", "F/S/s"}));
}

TEST(FolderWalkTest, AFolderAnsweredNoCountsAsEntered) {
  TempFolder dir;
  MakeFolder(dir, "F");
  dir.MakeFile("F/a");
  Recorder recorder(dir, {N});
  FolderWalk walk = recorder.Walk();
  walk.Walk(dir / "F");
  walk.Walk(dir / "F");
  EXPECT_EQ(recorder.Events(), std::vector<std::string>{"? F"});
}

// Fails the listing of one folder, as for a folder the user may not read.
class UnreadableFolderSys : public Sys {
 public:
  explicit UnreadableFolderSys(Text folder) : folder_(std::move(folder)) {}

  DIR* OpenDir(const char* path) override {
    if (folder_ == path) {
      errno = EACCES;
      return nullptr;
    }
    return Sys::OpenDir(path);
  }

 private:
  Text folder_;
};

TEST(FolderWalkTest, AnUnreadableFolderGivesNothingAndTheWalkGoesOn) {
  TempFolder dir;
  const Text top = MakeTree(dir);
  UnreadableFolderSys sys(dir / "F/S1");
  ScopedOs scoped(sys);
  Recorder recorder(dir);
  recorder.Walk().Walk(top);
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"? F", "F/A F/b", "? F/S1", "? F/S2", "F/S2/y"}));
}

TEST(FolderWalkTest, AFolderThatCannotBeExaminedIsNotAskedAbout) {
  TempFolder dir;
  Recorder recorder(dir);
  recorder.Walk().Walk(dir / "missing");
  EXPECT_EQ(recorder.Events(), std::vector<std::string>{});
}

TEST(FolderWalkTest, AnEmptyFolderAnsweredYesGivesNoFiles) {
  TempFolder dir;
  MakeFolder(dir, "E");
  Recorder recorder(dir);
  recorder.Walk().Walk(dir / "E");
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"? E", ""}));
}

}  // namespace
}  // namespace namoru
