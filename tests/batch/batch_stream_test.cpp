// namoru-batch takes a --files0-from list as it comes: from a pipe whose writer
// is still writing, the first file is converted and its line printed before the
// rest of the list exists.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BatchFixture.h"

namespace namoru::batch::test {
namespace {

const std::string kRenamed = " ： 変更成功";

// namoru-batch with standard input and output on pipes held by the test.
class Streaming {
 public:
  Streaming(const std::vector<std::string>& args, const std::string& cwd, const std::string& stateHome,
            const std::string& errPath) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LC_ALL");
      ::setenv("TZ", "UTC", 1);
      ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
      ::setenv("HOME", (stateHome + "/home").c_str(), 1);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 ||
          ::chdir(cwd.c_str()) != 0) {
        ::_exit(127);
      }
      std::vector<char*> argv;
      std::string program = NAMORU_BATCH_PATH;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    writer_ = in[1];
    reader_ = out[0];
  }
  ~Streaming() {
    CloseList();
    if (reader_ >= 0) ::close(reader_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseList() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

  // The next line of standard output without its newline; nothing when none
  // comes within a minute (the program waits for the rest of the list) or the
  // output ends.
  std::optional<std::string> Line() {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd p{reader_, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The rest of standard output, then the exit status.
  std::string Rest() {
    std::string rest = std::exchange(pending_, {});
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader_, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
    return rest;
  }
  int Wait() {
    int status = 0;
    const pid_t pid = std::exchange(pid_, -1);
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int writer_ = -1;
  int reader_ = -1;
  std::string pending_;
};

class BatchStream : public BatchTest {};

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(BatchStream, ConvertsTheFirstFileOfAPipedListBeforeTheListIsComplete) {
  const struct {
    const char* why;
    std::vector<std::string> options;
    bool renames;
  } cases[] = {
      {"with its journal", {}, true},
      {"without a journal", {"--no-journal"}, true},
      {"dry run", {"--dry-run"}, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string folder = "d" + std::to_string(round++);
    const std::string a = MakeFile(folder + "/a.txt");
    const std::string b = MakeFile(folder + "/b.txt");
    std::vector<std::string> args = {"--name", "n", "--files0-from", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Streaming run(args, P(folder), StateHome(), dir_ + ".err");

    run.Write(std::string("a.txt") + '\0');
    const std::optional<std::string> first = run.Line();
    ASSERT_TRUE(first) << "no line for the first file while the list was still open";
    if (c.renames) {
      EXPECT_EQ(*first, a + " → " + P(folder + "/n0.txt") + kRenamed + "、ファイル日時変更なし、属性変更なし");
      // On the disk already, while the list's writer has not finished.
      EXPECT_TRUE(Exists(P(folder + "/n0.txt")));
      EXPECT_FALSE(Exists(a));
    } else {
      EXPECT_EQ(*first, a + " → " + P(folder + "/n0.txt") + " ： 変更予定、ファイル日時変更なし、属性 0x20");
    }
    EXPECT_TRUE(Exists(b));

    run.Write("b.txt");
    run.CloseList();
    const std::string rest = run.Rest();
    EXPECT_EQ(run.Wait(), 0) << ReadFile(dir_ + ".err");
    if (c.renames) {
      EXPECT_EQ(rest, b + " → " + P(folder + "/n1.txt") + kRenamed + "、ファイル日時変更なし、属性変更なし\n");
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"n0.txt", "n1.txt"}));
    } else {
      EXPECT_EQ(rest, b + " → " + P(folder + "/n1.txt") + " ： 変更予定、ファイル日時変更なし、属性 0x20\n");
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
  }
}

// A pipe cannot be read twice to look for an empty path first: the files
// before it are converted, recorded and printed, and the command stops there.
TEST_F(BatchStream, AnEmptyPathInAPipedListStopsTheRunThere) {
  const std::string a = MakeFile("a.txt");
  MakeFile("b.txt");
  Streaming run({"--name", "n", "--undo-file", P("run.undo"), "--files0-from", "-"}, dir_, StateHome(),
                dir_ + ".err");
  run.Write(std::string("a.txt") + '\0' + '\0' + "b.txt" + '\0');
  run.CloseList();
  const std::string out = run.Rest();
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(out, a + " → " + P("n0.txt") + kRenamed + "、ファイル日時変更なし、属性変更なし\n");
  EXPECT_EQ(ReadFile(dir_ + ".err"),
            "namoru-batch: パスの一覧に空のパスがあります: '-'\n"
            "namoru-batch: 使い方は namoru-batch --help で確かめてください\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "n0.txt"}));

  // The journal holds the converted file, and it goes back.
  const Outcome undo = Run({"--undo", "run.undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A list that names files before their folder (as find -depth writes it): the
// folder, walked when the list reaches it, does not register a file again under
// the name the run has just given it. Each file is converted once. (Planned
// ahead for the journal, the folder may be walked before the rename: the file
// then comes again under its old name, which is gone, and cannot be changed.)
TEST_F(BatchStream, AFolderNamedAfterItsFilesConvertsEachFileOnce) {
  struct Case {
    const char* folder;
    bool pipe;
    std::vector<std::string> journal;
  };
  const Case cases[] = {{"file", false, {}},
                        {"pipe", true, {}},
                        {"file-no-journal", false, {"--no-journal"}},
                        {"pipe-no-journal", true, {"--no-journal"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    MakeFile(folder + "/a.txt");
    MakeFile(folder + "/b.txt");
    const std::string list = folder + "/a.txt" + '\0' + folder + '\0';
    WriteFile(P(folder + ".list"), list);
    std::vector<std::string> args = {"--name", "n", "--files0-from", c.pipe ? "-" : folder + ".list"};
    args.insert(args.end(), c.journal.begin(), c.journal.end());
    const Outcome o = Run(Invocation{args, c.pipe ? list : ""});
    EXPECT_LE(o.status, 1) << o.err;
    const std::vector<std::string> names = Names(folder);
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_EQ(name.substr(0, 1), "n") << name;
    // No line takes a name the run gave.
    std::size_t renamed = 0;
    for (std::size_t at = 0; at < o.out.size();) {
      const std::size_t end = o.out.find('\n', at);
      const std::string line = o.out.substr(at, end - at);
      EXPECT_NE(line.rfind(P(folder + "/n"), 0), 0u) << line;
      if (line.find(kRenamed) != std::string::npos) ++renamed;
      at = end + 1;
    }
    EXPECT_EQ(renamed, 2u) << o.out;
  }
}

}  // namespace
}  // namespace namoru::batch::test
