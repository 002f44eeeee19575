#include "batch/Batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "batch/HelpText.h"
#include "batch/Options.h"
#include "batch/Registration.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Plan.h"
#include "engine/Run.h"
#include "engine/journal/JournalFolder.h"
#include "engine/journal/JournalWriter.h"
#include "engine/journal/Undo.h"
#include "engine/os/Os.h"
#include "engine/os/SmbBackend.h"
#include "engine/os/SmbPath.h"

namespace namoru::batch {
namespace {

// Reads a --files0-from list: NUL-separated paths, the last one optionally
// NUL-terminated. An empty path inside the list is refused: made absolute it
// would name the current folder and register everything in it.
std::vector<Text> ReadFiles0(const Text& name, std::FILE* stdinFile) {
  std::FILE* f = stdinFile;
  if (name != "-") {
    // A pipe (a shell's process substitution) is read as it comes.
    Result<Fd> fd = TheOs().OpenToRead(name, Wait::Yes);
    f = fd ? ::fdopen(fd->Get(), "rb") : nullptr;
    if (!f) {
      const int error = fd ? errno : fd.Error();
      throw UsageError{SysText("パスの一覧を読めません: '") + name + "' (" + std::strerror(error) + ")"};
    }
    fd->Release();  // the stream owns it now
  }
  std::string all;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  if (f != stdinFile) std::fclose(f);
  if (failed) throw UsageError{SysText("パスの一覧を読めません: '") + name + "'"};

  std::vector<Text> paths;
  std::size_t begin = 0;
  while (begin < all.size()) {
    std::size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    if (end == begin) {
      throw UsageError{SysText("パスの一覧に空のパスがあります: '") + name + "'"};
    }
    paths.emplace_back(all, begin, end - begin);
    begin = end + 1;
  }
  return paths;
}

// The registered list: operands first, then the --files0-from lists, each path
// made absolute. Paths are not put through GetLongPath: a script gets its lines
// back under the paths it gave, and on a case-sensitive file system GetLongPath
// would give them back unchanged anyway, at a few system calls per component.
std::vector<Text> RegisterFiles(const BatchOptions& o, const Streams& streams) {
  const std::optional<Text> cwd = TheOs().GetCurrentDirectory();
  auto absolute = [&](const Text& arg) -> Text {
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
    if (!cwd) throw UsageError{SysText("現在のフォルダが分からないため、相対パスを使えません: ") + arg};
    return MakeAbsolute(arg, *cwd);
  };
  Registration registration;
  for (const Text& arg : o.paths) registration.Add(absolute(arg));
  for (const Text& list : o.filesFrom) {
    for (const Text& arg : ReadFiles0(list, streams.in)) registration.Add(absolute(arg));
  }
  std::vector<Text> files = std::move(registration.Files());
  if (o.sort) SortIgnoringCase(files);
  return files;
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

int DryRun(const std::vector<Text>& files, const ChangeSettings& settings, Printer& printer) {
  bool refused = false;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (StopRequested() || printer.OutputFailed()) return Stopped(printer);
      // Built exactly as the run builds it, so the two errors stop here at the
      // same file; nothing is applied.
      const ChangeLog record = BuildChangeLog(files[i], static_cast<std::int64_t>(i), settings);
      refused = refused || record.OldAttr == kAttrFailed;
      printer.Line(DryRunLine(record, settings));
      printer.Progress(i + 1);
    }
  } catch (const ConversionError& e) {
    printer.Error(ConversionErrorText(e));
    return kExitStopped;
  }
  if (printer.OutputFailed()) return Stopped(printer);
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

int Convert(const BatchOptions& o, const std::vector<Text>& files, Printer& printer) {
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
  hooks.stopBefore = [&] {
    stopped = stopped || StopRequested() || printer.OutputFailed();
    return stopped;
  };
  hooks.afterFile = [&](std::size_t i) {
    anyFailed = anyFailed || HasFailure(records.At(i));
    printer.Progress(i + 1);
  };

  int status = kExitOk;
  try {
    RunConversion(files, o.settings, records, log, hooks);
  } catch (const ConversionError& e) {
    // An invalid start or an impossible date, or a journal that cannot be
    // written: the files before have their lines and their records.
    printer.Error(ConversionErrorText(e));
    status = kExitStopped;
  }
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
  if (stopped || printer.OutputFailed()) return Stopped(printer);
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
  if (printer.OutputFailed()) return Stopped(printer);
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

}  // namespace

int RunBatch(const std::vector<std::string>& args, const Streams& streams) {
  Printer printer(streams, 0);
  BatchOptions o;
  std::vector<Text> files;
  try {
    o = ParseOptions(args);
    if (o.smbAuth) {
      Text error;
      std::optional<SmbCredentials> credentials = ReadSmbAuthFile(*o.smbAuth, &error);
      if (!credentials) throw UsageError{error};
      TheSmbBackend().SetCredentials(std::move(credentials));
    }
    if (o.mode == Mode::Convert) files = RegisterFiles(o, streams);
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
    case Mode::Convert:
      break;
  }
  Printer runPrinter(streams, files.size());
  return o.dryRun ? DryRun(files, o.settings, runPrinter) : Convert(o, files, runPrinter);
}

}  // namespace namoru::batch
