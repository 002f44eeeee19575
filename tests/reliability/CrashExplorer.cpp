/*
 * Records one conversion over real files, then rebuilds a crash of it and judges the undo that
 * follows. Record lays out the scenario's files, runs the conversion (and, when asked, its undo)
 * under a recorder, and returns the calls with the starting inodes. Check hands that record and
 * one crash state to a Replayer, runs the undo in one of three ways and compares the folder with
 * the scenario's files. Both use the same two folders and empty them first, so Check depends on
 * the Recorded value and not on what Record left on the disk.
 */
#include "tests/reliability/CrashExplorer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "batch/Batch.h"
#include "batch/Options.h"
#include "engine/DosAttrib.h"
#include "engine/FileTime.h"
#include "engine/Run.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/Undo.h"
#include "engine/os/Os.h"
#include "tests/support/TempFolder.h"

// Passed to the spawned program, which so inherits the XDG_STATE_HOME set by the Explorer
// constructor and looks in the same journal folder.
extern char** environ;

namespace namoru::crash {
namespace {

// A file that cannot be opened reads as an empty text, the same as an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// namoru-batch's entry point in this process, its output into files.
int BatchHere(const std::vector<std::string>& args, const std::string& out, const std::string& err,
              std::string* errText) {
  batch::Streams streams;
  streams.out = std::fopen(out.c_str(), "w+");
  streams.err = std::fopen(err.c_str(), "w+");
  // Either open may have failed alone, so the stream that did open is closed before giving up.
  if (!streams.out || !streams.err) {
    if (streams.out) std::fclose(streams.out);
    if (streams.err) std::fclose(streams.err);
    *errText = "cannot open the output files";
    return -1;
  }
  const int status = batch::RunBatch(args, streams);
  // Closed before the error text is read back, since what is still in the stream's buffer is not
  // in the file yet.
  std::fclose(streams.out);
  std::fclose(streams.err);
  *errText = ReadText(err);
  return status;
}

int BatchProgram(const std::string& program, const std::string& out, const std::string& err, std::string* errText) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--undo-last"), nullptr};
  pid_t pid = 0;
  // posix_spawn does not search PATH: a program given without a slash is looked for in the current
  // directory. The two file actions take effect in the child, so this process keeps its own
  // output.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *errText = "cannot start " + program;
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait; it is taken up again so that the child is reaped and status
  // is filled in.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *errText = ReadText(err);
  // A normal end gives the exit status, a death by signal 128 plus its number: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

FolderImage MakeFiles(std::size_t count, const std::function<std::string(std::size_t)>& name,
                      const std::function<std::int64_t(std::size_t)>& lastWrite) {
  static const mode_t kModes[] = {0644, 0444, 0600, 0640, 0755, 0444, 0664};
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t base = 1551434400LL * kSecond;  // 2019-03-01 10:00:00 UTC
  FolderImage image;
  for (std::size_t i = 0; i < count; ++i) {
    FileImage f;
    // Each file differs in length as well as text: file 2 is "file 2" and a newline, then 14 times
    // 'c'; file 0 has the first line alone.
    f.content = "file " + std::to_string(i) + "\n" + std::string(i * 7, static_cast<char>('a' + i % 26));
    f.mode = kModes[i % std::size(kModes)];
    const auto n = static_cast<std::int64_t>(i);
    // The part below a second is never a round value: file 1 is written one hour after base plus
    // 7919 + 123 = 8042 ns. An undo that dropped the nanoseconds would show up in the comparison.
    f.lastWriteNs = lastWrite ? lastWrite(i) : base + n * 3600 * kSecond + (n * 7919 + 123) % kSecond;
    f.lastAccessNs = f.lastWriteNs + 3 * 86400 * kSecond + 17 * n + 1;
    // Files 2, 5, 8 and so on get no stored value, so the undo must also bring back its absence.
    if (i % 3 != 2) {
      DosAttrib a;
      // Bit 0x1 follows the mode, set when the owner may not write. File 1 has mode 0444 and 1 % 4
      // == 1, so it gets 0x20 + 0x1 + 0x2 = 0x23.
      a.attrib = 0x20 | ((f.mode & 0200) == 0 ? 0x1 : 0) | (i % 4 == 1 ? 0x2 : 0);
      a.createTime = FileTimeFromUnix(1548979200 + n * 61, n * 100 + 300);
      f.dosAttrib = EncodeDosAttrib(a);
    }
    // emplace keeps the first file of a name, so a name function that repeats itself gives fewer
    // than count files.
    image.emplace(name(i), std::move(f));
  }
  return image;
}

std::string DescribeState(const std::vector<Call>& calls, const CrashState& state) {
  std::ostringstream s;
  s << (state.kind == CrashState::Kind::InOrder     ? "process crash"
        : state.kind == CrashState::Kind::Reordered ? "power cut"
                                                    : "power cut, torn write")
    << " after " << state.made << " of " << calls.size() << " calls";
  if (state.made > 0) s << " (last: " << calls[state.made - 1].Describe() << ")";
  const std::set<std::size_t> reached(state.reached.begin(), state.reached.end());
  std::size_t lost = 0;
  for (std::size_t i = 0; i < state.made; ++i) {
    const Call& c = calls[i];
    if (!c.Succeeded() || reached.count(i) != 0) continue;
    // ForEachCrashState leaves syncs out of reached because they change nothing themselves;
    // without this line each one would be listed as lost.
    if (c.kind == CallKind::SyncData || c.kind == CallKind::Sync || c.kind == CallKind::SyncAll) continue;
    if (lost++ == 0) s << "\n    not on the disk:";
    s << "\n      #" << i << ' ' << c.Describe();
  }
  if (state.tear) {
    s << "\n    torn: #" << state.tear->call << ' ' << calls[state.tear->call].Describe() << ", its first "
      << state.tear->kept << " bytes " << (state.tear->zeros ? "then zeros" : "and no more");
  }
  return s.str();
}

Explorer::Explorer(std::string work, std::string batchProgram)
    : work_(std::move(work)),
      dir_(work_ + "/files"),
      stateDir_(work_ + "/state/namoru"),
      batchProgram_(std::move(batchProgram)) {
  ::mkdir(work_.c_str(), 0700);
  ::mkdir((work_ + "/state").c_str(), 0700);
  ::setenv("XDG_STATE_HOME", (work_ + "/state").c_str(), 1);
}

Recorded Explorer::Record(const Scenario& s) {
  Recorded r;
  // Journals of an earlier scenario must go, or the undo could pick one of them as the last run.
  test::RemoveTempFolder(dir_);
  test::RemoveTempFolder(stateDir_);
  ::mkdir(stateDir_.c_str(), 0700);
  // Done before the recorder is in place: making the files is not part of the record, and r.start
  // keeps the inodes and status-change times by which the calls and the journal know them.
  r.start = MakeFolder(dir_, s.files);
  std::vector<std::string> args = s.options;
  std::vector<Text> paths;
  for (const std::string& name : s.order) {
    paths.push_back(dir_ + "/" + name);
    args.push_back(paths.back());
  }
  batch::BatchOptions o;
  try {
    o = batch::ParseOptions(args);
  } catch (const batch::UsageError& e) {
    r.error = "options: " + e.message;
    return r;
  }
  RecordingSys recorder;
  {
    const ScopedOs through(recorder);
    // The converter window's run (RunOverList), a stop between files as its 中止 asks.
    JournalHeader header;
    header.codePage = ActiveCodePage();
    header.timeSetting = o.settings.ChangeDateTime;
    header.startedNs = NowNs();
    Text journalPath;
    Text message;
    std::unique_ptr<JournalWriter> journal = CreateStateJournal(header, &journalPath, &message);
    if (!journal) {
      r.error = "journal: " + message;
      return r;
    }
    ConversionRun run;
    run.settings = o.settings;
    RunHooks hooks;
    hooks.journal = journal.get();
    std::size_t done = 0;
    // done is the number of files finished, and stopBefore compares with it: a value of 2 stops
    // the run once two files are through, a value of 0 before the first.
    hooks.afterFile = [&done](std::size_t) { ++done; };
    if (s.stopBefore) hooks.stopBefore = [&done, &s] { return done >= *s.stopBefore; };
    try {
      RunConversion(paths, run.settings, run.records, run.lines, hooks);
    } catch (const ConversionError&) {
      // Stopped by an error (an impossible date): the files before it keep their changes.
    }
    if (const std::optional<Text> unfinished = FinishStateJournal(*journal)) r.error = "journal: " + *unfinished;
    // Taken after the journal is finished, so the calls before this index are the whole conversion
    // and those from it on are the undo. Without undoItself it equals the number of calls.
    r.undoFrom = recorder.Calls().size();
    if (s.undoItself) {
      std::string err;
      const int status = BatchHere({"--undo-last"}, work_ + "/record-out", work_ + "/record-err", &err);
      if (status != 0) r.error = "the recorded undo ended with status " + std::to_string(status) + ": " + err;
    }
  }
  r.calls = recorder.Calls();
  return r;
}

StateVerdict Explorer::Check(const Scenario& s, const Recorded& r, const CrashState& state, UndoWay way) {
  StateVerdict v;
  Replayer replay(dir_, stateDir_, s.files, r.calls, r.start);
  if (const std::string error = replay.Build(state); !error.empty()) {
    v.ok = false;
    v.detail = "the state could not be built: " + error;
    return v;
  }
  // Kept to prove later that an undo which refuses leaves the files as the crash left them.
  const FolderImage crashed = ReadFolder(dir_);
  // Looked up before the undo runs, since a successful undo marks the run and it would no longer
  // be found.
  const std::optional<LastRun> last = NewestRunNotTakenBack(stateDir_);
  v.refused = !last || last->check.refusal != UndoRefusal::None;
  std::string said;
  // The status of the batch ways is not used: the verdict rests on the files, the journal's mark
  // and the text in said.
  switch (way) {
    case UndoWay::BatchInProcess:
      BatchHere({"--undo-last"}, work_ + "/out", work_ + "/err", &said);
      break;
    case UndoWay::BatchProgram:
      BatchProgram(batchProgram_.empty() ? "namoru-batch" : batchProgram_, work_ + "/out", work_ + "/err", &said);
      break;
    case UndoWay::Window:
      // What 直前の変換を元に戻す does once the question is answered.
      if (!last) {
        said = "元に戻していない変換の記録がありません。";
      } else if (last->check.refusal != UndoRefusal::None) {
        said = UndoRefusalText(last->path, last->check);
      } else {
        const UndoSummary summary =
            TakeBackJournal(last->path, last->check, TakenBackBy::Window, [](std::uint64_t, const Text&) {});
        said = UndoProblemText(last->path, summary);
      }
      break;
  }
  const FolderImage after = ReadFolder(dir_);
  v.files = s.files.size();
  // Compared even when the undo refused: a refusal passes only if the crash had left every file as
  // it started.
  std::string problems = DescribeDifference(s.files, after);
  if (!problems.empty()) problems = "  not as they started after the undo:\n" + problems;
  if (v.refused) {
    if (!(after == crashed)) problems += "  the undo refused the journal but changed files\n";
    if (said.empty()) problems += "  the undo refused the journal without a word\n";
  } else if (const std::optional<LastRun> again = NewestRunNotTakenBack(stateDir_)) {
    // Taken back once, the run is marked so: the next undo of the last run
    // goes to an older one, or says there is none.
    problems += "  the run is not marked as taken back: " + again->path + "\n";
  }
  if (!problems.empty()) {
    v.ok = false;
    v.detail = problems + "  the undo said: " + (said.empty() ? std::string("(nothing)") : said);
    // The window way writes no output file, and one found there could be from an earlier check.
    if (way != UndoWay::Window) v.detail += "\n  its lines:\n" + ReadText(work_ + "/out");
  }
  return v;
}

}  // namespace namoru::crash
