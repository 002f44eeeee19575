#pragma once
// Runs the real namoru-batch binary on real files in a temporary folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace namoru::batch::test {

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct Invocation {
  explicit Invocation(std::vector<std::string> a, std::string in = {})
      : args(std::move(a)), stdinData(std::move(in)) {}
  std::vector<std::string> args;
  std::string stdinData;
  std::string cwd;          // empty: the test's temporary folder
  std::string locale = "C.UTF-8";
  bool stderrOnTerminal = false;  // standard error on a pseudo-terminal
  bool stdoutClosed = false;      // standard output a pipe that nobody reads
  // XDG_STATE_HOME of the program (none: the test's state folder; empty:
  // unset) and HOME (none: a folder inside the test's state folder).
  std::optional<std::string> stateHome;
  std::optional<std::string> home;
  // Killed with SIGKILL once this many result lines have come (0: never);
  // standard output is then a pipe that the test reads.
  std::size_t killAfterLines = 0;
  // atLines called once this many result lines have come (0: never), the
  // program going on to its end; standard output is then a pipe that the test
  // reads.
  std::size_t actAfterLines = 0;
  std::function<void()> atLines;
};

// What a test compares before and after a command: per name of the tree, the
// attribute word, the permission bits, last-write, last-access and creation
// times (creation to the millisecond, the precision of the old platform's
// records), and user.DOSATTRIB byte for byte.
struct FileState {
  std::uint32_t attr = 0;
  unsigned mode = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t atimeNs = 0;
  std::int64_t creationMs = 0;
  std::optional<std::string> dosAttrib;
  friend bool operator==(const FileState&, const FileState&) = default;
};
using TreeState = std::map<std::string, FileState>;

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside the temporary folder.
  std::string P(const std::string& relative) const { return dir_ + "/" + relative; }
  // Creates a file (and its folders) stamped to mtime/atime, in seconds since 1970.
  std::string MakeFile(const std::string& relative, std::int64_t mtime = kReference,
                       const std::string& content = "x");
  void MakeFolder(const std::string& relative);
  void Stamp(const std::string& path, std::int64_t mtime, std::int64_t nsec = 0);

  Outcome Run(Invocation inv);
  Outcome Run(std::vector<std::string> args) { return Run(Invocation{std::move(args)}); }

  // XDG_STATE_HOME of the runs: beside the temporary folder, removed with it.
  std::string StateHome() const { return dir_ + ".state"; }
  // The names in its namoru folder, sorted.
  std::vector<std::string> Journals() const;

  // Every entry below the folder (names relative to it, folders included),
  // except undo files, which the commands themselves write and read. Last-access
  // times only where asked for: reading a list or an undo file moves them.
  TreeState State(const std::string& relative = "", bool withAccess = false) const;
  std::vector<std::string> Names(const std::string& relative = "") const;

  // Makes the files (names relative to the folder t) in that order, runs the
  // options with their paths after them, and expects a run that went through
  // with a line for each file and left t holding the names expected (in any
  // order); t is removed afterwards.
  void ExpectNamesAfterRun(const std::vector<std::string>& options, const std::vector<std::string>& files,
                           std::vector<std::string> expected);

  std::string ReadFile(const std::string& path) const;
  void WriteFile(const std::string& path, const std::string& bytes) const;

  // 2020-06-15 12:00:00 UTC; the tests run in UTC, so local time is the same.
  static constexpr std::int64_t kReference = 1592222400;

  std::string dir_;
};

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& out);

// Seconds since 1970 of a UTC calendar time.
std::int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

}  // namespace namoru::batch::test
