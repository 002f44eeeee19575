#include "batch/Batch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/HelpText.h"
#include "batch/NameOptions.h"
#include "batch/Options.h"
#include "batch/Registration.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/FileOrder.h"
#include "engine/Path.h"
#include "engine/Plan.h"
#include "engine/RuleFile.h"
#include "engine/Run.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/JournalWriter.h"
#include "engine/journal/Undo.h"
#include "engine/names/GivenNames.h"
#include "engine/names/NameRecipe.h"
#include "engine/os/Os.h"
#include "engine/os/SmbBackend.h"
#include "engine/os/SmbPath.h"

namespace namoru::batch {
namespace {

Text ListErrorText(const Text& name) { return SysText("パスの一覧を読めません: '") + name + "'"; }
Text EmptyPathText(const Text& name) { return SysText("パスの一覧に空のパスがあります: '") + name + "'"; }

// A --files0-from list, read as it comes: NUL-separated paths, the last one
// optionally NUL-terminated. An empty path is refused: made absolute it would
// name the current folder and register everything in it.
class ListFile {
 public:
  // Opens the list ("-": stdinFile); throws UsageError. A list that can be
  // read twice (a regular file) is checked whole for an empty path first, so
  // that such a list changes nothing; in a pipe, an empty path stops the run
  // where it comes.
  ListFile(const Text& name, std::FILE* stdinFile) : name_(name) {
    if (name == "-") {
      fd_ = ::fileno(stdinFile);
    } else {
      // A pipe (a shell's process substitution) is read as it comes.
      Result<Fd> fd = TheOs().OpenToRead(name, Wait::Yes);
      if (!fd) throw UsageError{ListErrorText(name) + " (" + std::strerror(fd.Error()) + ")"};
      owned_ = std::move(*fd);
      fd_ = owned_.Get();
    }
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    seekable_ = start >= 0;
    if (seekable_) {
      CheckForEmptyPaths();
      if (::lseek(fd_, start, SEEK_SET) != start) throw UsageError{ListErrorText(name_)};
    }
  }

  // The next path of the list, nothing at its end, or when a stop was asked
  // for while it waited for its writer. waiting is called before a read that
  // may wait for the writer. Throws UsageError.
  std::optional<Text> Next(const std::function<void()>& waiting) {
    for (;;) {
      const std::size_t end = buffer_.find('\0', begin_);
      if (end != std::string::npos || (atEnd_ && begin_ < buffer_.size())) {
        const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
        if (stop == begin_) throw UsageError{EmptyPathText(name_)};
        Text path(buffer_, begin_, stop - begin_);
        begin_ = end == std::string::npos ? buffer_.size() : end + 1;
        return path;
      }
      if (atEnd_) return std::nullopt;
      buffer_.erase(0, begin_);
      begin_ = 0;
      if (!seekable_ && waiting) waiting();
      const std::size_t kept = buffer_.size();
      buffer_.resize(kept + kChunk);
      const std::optional<std::size_t> n = Read(buffer_.data() + kept, kChunk);
      buffer_.resize(kept + n.value_or(0));
      if (!n) {
        interrupted_ = true;
        atEnd_ = true;
        buffer_.clear();
      } else if (*n == 0) {
        atEnd_ = true;
      }
    }
  }

  bool Interrupted() const { return interrupted_; }

  // Whether Next can answer without waiting for the list's writer.
  bool AtHand() const {
    if (atEnd_ || seekable_ || buffer_.find('\0', begin_) != std::string::npos) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }
  bool AtEnd() const { return atEnd_ && begin_ >= buffer_.size(); }

 private:
  static constexpr std::size_t kChunk = 65536;

  // Up to size bytes; nothing when a stop was asked for while waiting.
  std::optional<std::size_t> Read(char* into, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw UsageError{ListErrorText(name_)};
      if (StopRequested()) return std::nullopt;
    }
  }

  // An empty path: a NUL first in the list or right after another.
  void CheckForEmptyPaths() {
    std::string chunk(kChunk, '\0');
    bool afterSeparator = true;  // the start of the list counts as one
    for (;;) {
      const std::optional<std::size_t> n = Read(chunk.data(), chunk.size());
      if (!n) throw UsageError{ListErrorText(name_)};
      if (*n == 0) return;
      for (std::size_t k = 0; k < *n; ++k) {
        const bool separator = chunk[k] == '\0';
        if (separator && afterSeparator) throw UsageError{EmptyPathText(name_)};
        afterSeparator = separator;
      }
    }
  }

  Text name_;
  Fd owned_;
  int fd_ = -1;
  bool seekable_ = false;
  std::string buffer_;
  std::size_t begin_ = 0;
  bool atEnd_ = false;
  bool interrupted_ = false;
};

// The registered list, taken one file at a time: the operands first, then the
// --files0-from lists, each path made absolute. Operands are registered (a
// folder walked) before the first file is taken; a list is read as its paths
// are taken, so that a run holds only the file it is working on. Paths are not
// put through GetLongPath: a script gets its lines back under the paths it gave,
// and on a case-sensitive file system GetLongPath would give them back unchanged
// anyway, at a few system calls per component.
class RegisteredFiles {
 public:
  // Throws UsageError: a path that cannot be registered, a list that cannot be
  // opened or holds an empty path.
  RegisteredFiles(const BatchOptions& o, const Streams& streams) : cwd_(TheOs().GetCurrentDirectory()) {
    for (const Text& arg : o.paths) registration_.Add(Absolute(arg));
    for (const Text& list : o.filesFrom) lists_.push_back(std::make_unique<ListFile>(list, streams.in));
  }

  // waiting: as for ListFile::Next. Throws UsageError.
  std::optional<Text> Next(const std::function<void()>& waiting) {
    for (;;) {
      if (std::optional<Text> file = registration_.Next()) return file;
      if (list_ == lists_.size()) return std::nullopt;
      if (std::optional<Text> path = lists_[list_]->Next(waiting)) {
        registration_.Add(Absolute(*path));
        continue;
      }
      if (lists_[list_]->Interrupted()) {
        interrupted_ = true;
        return std::nullopt;
      }
      lists_[list_++].reset();  // closed as soon as it is read
    }
  }

  // The status registration read of the path Next has just handed, if any.
  const struct stat* Seen() const { return registration_.Seen(); }

  // A name the run gave a file: while a list is still to be read, a folder it
  // names later does not register that file again.
  void NoteGivenName(const Text& path) {
    if (list_ < lists_.size()) registration_.NoteGivenName(path);
  }

  // Whether a stop was asked for while a list waited for its writer.
  bool Interrupted() const { return interrupted_; }

  // Whether Next can answer without waiting for a list's writer.
  bool AtHand() const {
    if (!registration_.Empty()) return true;
    for (std::size_t k = list_; k < lists_.size(); ++k) {
      if (!lists_[k]->AtEnd()) return lists_[k]->AtHand();
    }
    return true;
  }

 private:
  Text Absolute(const Text& arg) const {
    if (arg.empty()) throw UsageError{SysText("空のパスは登録できません")};
    if (IsSmbPath(arg)) {
      // A share's path as a file manager or the user writes it: escapes decoded
      // into the program's code page, so the lines show it as given.
      std::optional<Text> decoded = DecodeSmbArgument(arg);
      if (!decoded) {
        throw UsageError{SysText("smb:// のパスを解釈できません（smb://[[ドメイン;]ユーザー@]サーバー[:ポート]/共有/パス）: '") +
                         arg + "'"};
      }
      return *decoded;
    }
    if (arg[0] == '/') return MakeAbsolute(arg, "/");
    if (!cwd_) throw UsageError{SysText("現在のフォルダが分からないため、相対パスを使えません: ") + arg};
    return MakeAbsolute(arg, *cwd_);
  }

  const std::optional<Text> cwd_;
  Registration registration_;
  std::vector<std::unique_ptr<ListFile>> lists_;
  std::size_t list_ = 0;
  bool interrupted_ = false;
};

// What a run takes its files from: the registered files as they come, or the
// whole list read first (--sort orders it; a progress line shows its length).
class FileSource {
 public:
  FileSource(const BatchOptions& o, const Streams& streams) : registered_(o, streams) {
    // Names beyond the serial number are all made, and checked, before the
    // first file is touched; an order needs every file too.
    const bool names = !o.names.Empty() || o.namesFrom;
    if (!o.sort && !streams.errIsTerminal && !o.order && !o.reverse && !names) return;
    whole_ = true;
    while (std::optional<Text> file = registered_.Next({})) {
      files_.push_back(std::move(*file));
      const struct stat* seen = registered_.Seen();
      seen_.push_back(seen ? std::optional<struct stat>(*seen) : std::nullopt);
    }
    if (!o.sort && !o.order && !o.reverse) return;
    // Each look goes with its path into the new order: the first look of a
    // path serves every place it holds (the looks are of the same file).
    std::unordered_map<Text, std::size_t> first;
    first.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) first.try_emplace(files_[i], i);
    if (o.sort) SortIgnoringCase(files_);
    if (o.order || o.reverse) OrderFiles(files_, o.order.value_or(FileOrder::List), o.reverse);
    std::vector<std::optional<struct stat>> ordered;
    ordered.reserve(files_.size());
    for (const Text& f : files_) ordered.push_back(seen_[first.at(f)]);
    seen_ = std::move(ordered);
  }

  // The whole list, where it was read first.
  const std::vector<Text>& All() const { return files_; }

  // The number of files when the whole list was read first, else 0.
  std::size_t Total() const { return whole_ ? files_.size() : 0; }

  // The next file, or nothing: at the end, or after an error in a list (Error
  // says which) or a stop asked for while waiting for one. waiting is called
  // before the list's writer is waited for.
  std::optional<Text> Next(const std::function<void()>& waiting) {
    if (whole_) {
      if (next_ == files_.size()) return std::nullopt;
      return std::move(files_[next_++]);
    }
    if (error_) return std::nullopt;
    try {
      return registered_.Next(waiting);
    } catch (const UsageError& e) {
      error_ = e.message;
      return std::nullopt;
    }
  }

  void NoteGivenName(const Text& path) {
    if (!whole_) registered_.NoteGivenName(path);
  }

  // What registration read of the path Next has just handed, where it read
  // it: right before, or for a list read whole as the list was read, before
  // its names were made (the run's open checks the file again all the same).
  const struct stat* Seen() const {
    if (!whole_) return registered_.Seen();
    return next_ > 0 && seen_[next_ - 1] ? &*seen_[next_ - 1] : nullptr;
  }

  const std::optional<Text>& Error() const { return error_; }
  bool Interrupted() const { return registered_.Interrupted(); }
  bool AtHand() const { return whole_ || error_ || registered_.AtHand(); }

 private:
  RegisteredFiles registered_;
  bool whole_ = false;
  std::vector<Text> files_;
  std::vector<std::optional<struct stat>> seen_;  // with files_, where registration looked
  std::size_t next_ = 0;
  std::optional<Text> error_;
};

// The list stopped at an error in it: said as a usage error is.
int ListStopped(const Text& message, Printer& printer) {
  printer.Error(message);
  printer.Error(SysText("使い方は namoru-batch --help で確かめてください"));
  return kExitStopped;
}

Text Quoted(const Text& path) { return "'" + path + "'"; }
Text ErrorText(int error) { return Text(std::strerror(error)); }

Text ConversionErrorText(const ConversionError& e) { return WithFullStop(e.Message()); }

// An interrupt or an output that cannot be written stops the command between
// two files; what was done has been printed (as far as it could) and recorded.
int Stopped(Printer& printer) {
  printer.Error(printer.OutputFailed()
                    ? SysText("結果を出力できないため、次のファイルの前で止めました")
                    : SysText("中断しました（次のファイルの前で止めました）"));
  return kExitStopped;
}

// A dry run of names made beyond the serial number: the plan of the whole
// list, which also tells the renames that would fail because a name is taken
// or given to an earlier file.
int DryRunPlanned(FileSource& files, const ChangeSettings& settings, Printer& printer) {
  const std::vector<Text>& all = files.All();
  const RunPlan plan = PlanConversion(
      [&all](std::size_t i) -> std::optional<Text> {
        if (i >= all.size()) return std::nullopt;
        return all[i];
      },
      settings);
  for (std::size_t i = 0; i < plan.lines.size(); ++i) {
    if (StopRequested() || printer.OutputFailed()) return Stopped(printer);
    printer.Line(plan.lines[i]);
    printer.Progress(i + 1);
  }
  if (!printer.Flush()) return Stopped(printer);
  if (plan.stopsAt) return kExitStopped;
  return plan.anyFails ? kExitSomeFailed : kExitOk;
}

int DryRun(FileSource& files, const ChangeSettings& settings, Printer& printer) {
  if (settings.Given) return DryRunPlanned(files, settings, printer);
  bool refused = false;
  try {
    for (std::size_t i = 0;; ++i) {
      if (StopRequested() || printer.OutputFailed()) return Stopped(printer);
      // The lines printed so far go out before the list's writer is waited for.
      const std::optional<Text> file = files.Next([&printer] { printer.Flush(); });
      if (!file) break;
      // Built exactly as the run builds it, so the two errors stop here at the
      // same file; nothing is applied.
      const ChangeLog record = BuildChangeLog(*file, static_cast<std::int64_t>(i), settings, nullptr, nullptr, files.Seen());
      refused = refused || record.OldAttr == kAttrFailed ||
                (settings.ChangeDateTime && record.TimeRefused != TimeRefusal::None);
      printer.Line(DryRunLine(record, settings));
      printer.Progress(i + 1);
    }
  } catch (const ConversionError& e) {
    printer.Error(ConversionErrorText(e));
    return kExitStopped;
  }
  if (files.Error()) return ListStopped(*files.Error(), printer);
  if (files.Interrupted() || !printer.Flush()) return Stopped(printer);
  return refused ? kExitSomeFailed : kExitOk;
}

// The run's journal: where --undo-file says, else a new one in the state
// folder. Nothing, with the reason printed, when it cannot be made; the run
// then stops while everything is still as it was.
std::unique_ptr<JournalWriter> OpenRunJournal(const BatchOptions& o, Printer& printer, Text* path) {
  JournalHeader header;
  header.codePage = ActiveCodePage();
  header.timeSetting = o.settings.ChangeDateTime;
  header.startedNs = NowNs();
  if (o.undoFileOut) {
    *path = *o.undoFileOut;
    int error = 0;
    std::unique_ptr<JournalWriter> journal = JournalWriter::Create(*path, header, &error);
    if (!journal) printer.Error(JournalCreateErrorText(*path, error));
    return journal;
  }
  Text message;
  std::unique_ptr<JournalWriter> journal = CreateStateJournal(header, path, &message);
  if (!journal) printer.Error(message + SysText("。--undo-file で場所を指定するか、--no-journal を指定してください"));
  return journal;
}

int Convert(const BatchOptions& o, FileSource& files, Printer& printer) {
  std::unique_ptr<JournalWriter> journal;
  Text journalPath;
  if (!o.noJournal) {
    // Created before the first file is touched: a journal that cannot be
    // made stops the command while everything is still as it was.
    journal = OpenRunJournal(o, printer, &journalPath);
    if (!journal) return kExitStopped;
  }

  ChangeLogList records;
  PrintingLog log(printer);
  bool anyFailed = false;
  bool stopped = false;  // interrupted, or the lines could not be written

  RunHooks hooks;
  hooks.journal = journal.get();
  hooks.nextPathAtHand = [&files] { return files.AtHand(); };
  hooks.seenOfPath = [&files] { return files.Seen(); };
  hooks.stopBefore = [&] {
    stopped = stopped || StopRequested() || printer.OutputFailed();
    return stopped;
  };
  hooks.afterFile = [&](std::size_t i) {
    const ChangeLog& r = records.At(i);
    anyFailed = anyFailed || HasFailure(r);
    if (!r.NameFailed && r.NewPath != r.OldPath) files.NoteGivenName(r.NewPath);
    // Its line is printed: nothing of the file is kept.
    records.ForgetBefore(i + 1);
    printer.Progress(i + 1);
  };

  int status = kExitOk;
  try {
    // The lines printed so far go out before the list's writer is waited for.
    RunConversion([&](std::size_t) { return files.Next([&printer] { printer.Flush(); }); }, o.settings, records,
                  log, hooks);
  } catch (const ConversionError& e) {
    // An invalid start or an impossible date, or a journal that cannot be
    // written: the files before have their lines and their records.
    printer.Error(ConversionErrorText(e));
    status = kExitStopped;
  }
  if (status == kExitOk && files.Error()) status = ListStopped(*files.Error(), printer);
  printer.EndProgress();
  if (journal) {
    // A run that touched no file leaves no journal in the state folder; one
    // the user named stays.
    const std::optional<Text> unfinished =
        o.undoFileOut ? (journal->Finish() ? std::nullopt
                                           : std::optional<Text>(SysText("取り消しファイルに書き込めませんでした: ") +
                                                                 Quoted(journalPath) + " (" +
                                                                 ErrorText(journal->LastError()) + ")"))
                      : FinishStateJournal(*journal);
    if (unfinished && status == kExitOk) {
      printer.Error(*unfinished);
      return kExitStopped;
    }
  }
  if (status != kExitOk) return status;
  if (stopped || files.Interrupted() || printer.OutputFailed()) return Stopped(printer);
  return anyFailed ? kExitSomeFailed : kExitOk;
}

// What the undo found of a journal that was not whole: how many records it
// read, what it decided by looking at the files, what it left alone.
Text IncompleteJournalText(const Text& path, const JournalCheck& check, const UndoSummary& summary) {
  Text text = Quoted(path) + SysText(": 完全な記録 ") + std::to_string(check.wholeRecords) + SysText(" 件を読みました");
  if (check.fileLength > check.wholeLength) {
    const std::string rest = std::to_string(check.fileLength - check.wholeLength);
    text += check.end == JournalEnd::Damaged
                ? SysText("（続く ") + rest + SysText(" バイトは壊れているため読んでいません）")
                : SysText("（末尾の ") + rest + SysText(" バイトは完全な記録ではないため読んでいません）");
  }
  if (summary.resolved > 0) {
    text += SysText("。実行の結果が記録されていない ") + std::to_string(summary.resolved) +
            SysText(" 件はファイルを確かめ、") + std::to_string(summary.resolvedTakenBack) +
            SysText(" 件を元に戻しました");
  }
  if (summary.leftAlone > 0) {
    text += SysText("。") + std::to_string(summary.leftAlone) +
            SysText(" 件は実行で変更したままのファイルと確かめられないため、触れずに残しました（理由は各行にあります）");
  }
  return text;
}

int Undo(const Text& path, const JournalCheck& check, Printer& printer) {
  const UndoSummary summary = TakeBackJournal(
      path, check, TakenBackBy::Batch, [&](std::uint64_t, const Text& line) { printer.Line(line); },
      // Stopping between files is safe: the files done are back where they
      // were, and a second --undo finds them there and leaves them.
      [&] { return StopRequested() || printer.OutputFailed(); });
  if (summary.stopped) return Stopped(printer);
  if (summary.readError != 0) {
    printer.Error(SysText("取り消しファイルを最後まで読めませんでした: ") + Quoted(path));
    return kExitStopped;
  }
  if (check.end != JournalEnd::Whole || check.fileLength > check.wholeLength || summary.resolved > 0) {
    printer.Error(IncompleteJournalText(path, check, summary));
  }
  if (summary.markError != 0) {
    printer.Error(MarkErrorText(path, summary.markError));
    return kExitStopped;
  }
  if (!printer.Flush()) return Stopped(printer);
  // Records after a damaged one could not be read: some of the run's changes
  // may be left, and the status says so.
  return summary.anyFailed || check.end == JournalEnd::Damaged ? kExitSomeFailed : kExitOk;
}

int UndoFile(const Text& path, Printer& printer) {
  const JournalCheck check = CheckJournal(path);
  if (check.refusal != UndoRefusal::None) {
    printer.Error(UndoRefusalText(path, check));
    return kExitStopped;
  }
  return Undo(path, check, printer);
}

// The newest run of the state folder not yet taken back.
int UndoLast(Printer& printer) {
  const std::optional<Text> folder = JournalFolderPath();
  if (!folder) {
    printer.Error(SysText("取り消しの記録の置き場所が分かりません（XDG_STATE_HOME も HOME も絶対パスではありません）"));
    return kExitStopped;
  }
  if (const std::optional<LastRun> last = NewestRunNotTakenBack(*folder)) {
    if (last->check.refusal != UndoRefusal::None) {
      printer.Error(UndoRefusalText(last->path, last->check));
      return kExitStopped;
    }
    return Undo(last->path, last->check, printer);
  }
  printer.Error(SysText("元に戻していない実行の記録がありません: ") + Quoted(*folder));
  return kExitStopped;
}

// --save-rules: what the command line gives, written to the file; no file converted.
int SaveRules(const BatchOptions& o, Printer& printer) {
  const RuleSet rules{o.settings, o.names, o.sort ? std::optional<FileOrder>(FileOrder::Name) : o.order, o.reverse};
  try {
    const Status saved = SaveRuleFile(*o.rulesOut, rules, o.force);
    if (saved) return kExitOk;
    Text message = RuleFileSaveFailure(*o.rulesOut, saved.Error());
    if (saved.Error() == EEXIST) message += SysText("。上書きするには --force を指定してください");
    printer.Error(message);
  } catch (const RuleFileError& e) {
    printer.Error(e.message);
  }
  return kExitStopped;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, const Streams& streams) {
  Printer printer(streams, 0);
  BatchOptions o;
  std::optional<FileSource> files;
  try {
    o = ParseOptions(args);
    if (o.smbAuth) {
      Text error;
      std::optional<SmbCredentials> credentials = ReadSmbAuthFile(*o.smbAuth, &error);
      if (!credentials) throw UsageError{error};
      TheSmbBackend().SetCredentials(std::move(credentials));
    }
    if (o.mode == Mode::SaveRules) {
      // A recipe that could not run is not saved either.
      const NameRecipe recipe(o.names, o.settings);
    }
    if (o.mode == Mode::Convert) {
      if (o.namesFrom) o.names.listNames = ReadNameList(*o.namesFrom);
      files.emplace(o, streams);
      if (!o.names.Empty()) {
        // Every name is made before the first file is touched: a name no file
        // can have stops the command while everything is as it was.
        const NameRecipe recipe(o.names, o.settings);
        o.settings.Given = GiveNames(files->All(), recipe);
      }
    }
  } catch (const RecipeError& e) {
    printer.Error(e.message);
    printer.Error(SysText("使い方は namoru-batch --help で確かめてください"));
    return kExitStopped;
  } catch (const NameStop& e) {
    printer.Error(e.Message());
    return kExitStopped;
  } catch (const ConversionError& e) {
    printer.Error(ConversionErrorText(e));
    return kExitStopped;
  } catch (const UsageError& e) {
    printer.Error(e.message);
    printer.Error(SysText("使い方は namoru-batch --help で確かめてください"));
    return kExitStopped;
  }

  switch (o.mode) {
    case Mode::Help: {
      const Text help = SysText(kHelpText);
      std::fwrite(help.data(), 1, help.size(), streams.out);
      return kExitOk;
    }
    case Mode::Version: {
      const Text version = Text(VersionText()) + "\n";
      std::fwrite(version.data(), 1, version.size(), streams.out);
      return kExitOk;
    }
    case Mode::Undo: {
      Printer undoPrinter(streams, 0);
      return o.undoLast ? UndoLast(undoPrinter) : UndoFile(o.undoFileIn, undoPrinter);
    }
    case Mode::SaveRules:
      return SaveRules(o, printer);
    case Mode::Convert:
      break;
  }
  Printer runPrinter(streams, files->Total());
  return o.dryRun ? DryRun(*files, o.settings, runPrinter) : Convert(o, *files, runPrinter);
}

}  // namespace namoru::batch
