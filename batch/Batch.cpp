#include "batch/Batch.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "batch/HelpText.h"
#include "batch/Options.h"
#include "batch/Registration.h"
#include "batch/UndoFile.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Run.h"
#include "engine/os/Os.h"
#include "engine/os/SmbBackend.h"
#include "engine/os/SmbPath.h"

namespace namoru::batch {
namespace {

// The run's own texts, in the active code page.
Text Colon() { return SysText(" ： "); }
Text Arrow() { return SysText(" → "); }
Text Comma() { return SysText("、"); }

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

Text FormatTime(const SystemTime& t) {
  char s[48];
  std::snprintf(s, sizeof s, "%04u/%02u/%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return s;
}

// The path a record's file has once the run is done with it.
const Text& PathAfterRun(const ChangeLog& r) { return r.NameFailed ? r.OldPath : r.NewPath; }

bool WasRefused(const ChangeLog& r) { return r.NameFailed && r.AttrFailed && r.TimeFailed; }

// The identity of the file a path names now (links followed, as the run's
// operations follow them).
FileIdentity Identify(const Text& path) {
  FileIdentity id;
  const Result<namoru::FileIdentity> now = TheOs().Identify(path);
  if (!now) return id;
  id.known = true;
  id.device = now->device;
  id.inode = now->inode;
  id.size = now->size;
  id.lastWriteNs = now->lastWriteNs;
  id.statusChangeNs = now->statusChangeNs;
  return id;
}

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

int Convert(const BatchOptions& o, const std::vector<Text>& files, Printer& printer) {
  std::unique_ptr<UndoFileWriter> undo;
  if (o.undoFileOut) {
    // Created before the first file is touched: a name that is taken stops the
    // command while everything is still as it was.
    Text error;
    undo = UndoFileWriter::Create(*o.undoFileOut, o.settings.ChangeDateTime, &error);
    if (!undo) {
      printer.Error(error);
      return kExitStopped;
    }
  }

  ChangeLogList records;
  PrintingLog log(printer);
  bool anyFailed = false;
  bool undoWriteFailed = false;
  bool stopped = false;  // interrupted, or the lines could not be written

  // A file whose change cannot be recorded could not be undone: stop before the
  // next one rather than go on unrecorded.
  const PathSource source = [&](std::size_t i) -> std::optional<Text> {
    if (undoWriteFailed || stopped || i >= files.size()) return std::nullopt;
    if (StopRequested() || printer.OutputFailed()) {
      stopped = true;
      return std::nullopt;
    }
    return files[i];
  };
  const AfterFile after = [&](std::size_t i) {
    const ChangeLog& r = records.At(i);
    anyFailed = anyFailed || HasFailure(r);
    if (undo) {
      UndoEntry entry{r, {}};
      if (!WasRefused(r)) entry.after = Identify(PathAfterRun(r));
      if (!undo->Write(entry)) undoWriteFailed = true;
    }
    printer.Progress(i + 1);
  };

  int status = kExitOk;
  try {
    RunConversion(source, o.settings, records, log, after);
  } catch (const ConversionError& e) {
    printer.Error(ConversionErrorText(e));
    status = kExitStopped;
  }
  printer.EndProgress();
  if (undo && (!undo->Finish() || undoWriteFailed)) {
    printer.Error(SysText("取り消しファイルに書き込めませんでした: '") + *o.undoFileOut +
                  SysText("'（書き込めなかったファイルより後は変換していません）"));
    return kExitStopped;
  }
  if (status != kExitOk) return status;
  if (stopped || printer.OutputFailed()) return Stopped(printer);
  return anyFailed ? kExitSomeFailed : kExitOk;
}

// A log of one line for undoing one record at a time: the undo never needs the
// lines of other files, and each is printed as it is done.
class SingleLineLog : public ResultLog {
 public:
  explicit SingleLineLog(Printer& printer) : printer_(printer) {}
  void Append(const Text&) override {}
  void Replace(std::size_t, const Text& line) override { printer_.Line(line); }
  std::size_t Count() const override { return 1; }

 private:
  Printer& printer_;
};

int Undo(const Text& path, Printer& printer) {
  Text error;
  std::unique_ptr<UndoFileReader> reader = UndoFileReader::Open(path, &error);
  if (!reader) {
    printer.Error(error);
    return kExitStopped;
  }
  bool anyFailed = false;
  std::uint64_t done = 0;
  while (std::optional<UndoEntry> entry = reader->Next()) {
    // Stopping between files is safe: the files done are back where they were,
    // and a second --undo with the same file finds them there and leaves them.
    if (StopRequested() || printer.OutputFailed()) return Stopped(printer);
    ++done;
    ChangeLog& r = entry->record;
    // Before a file is touched, it must still be the one the run left at that
    // path: a file moved away, replaced or written to since is left alone.
    if (!WasRefused(r)) {
      const Text& now = PathAfterRun(r);
      const FileIdentity id = Identify(now);
      const char* reason = nullptr;
      if (!entry->after.known) {
        reason = "変更なし（実行後のファイルを確認できません）";
      } else if (!id.known) {
        reason = "変更なし（ファイルが見つかりません）";
      } else if (id != entry->after) {
        reason = "変更なし（ファイルが実行後に変更されています）";
      }
      if (reason) {
        printer.Line(now + Colon() + SysText(reason));
        anyFailed = true;
        continue;
      }
    }
    const std::uint8_t marks[] = {r.NameFailed, r.AttrFailed, r.TimeFailed};
    ChangeLogList one;
    one.Append() = r;
    SingleLineLog log(printer);
    UndoChanges(one, reader->TimeSetting(), log);
    const ChangeLog& u = one.At(0);
    const std::uint8_t after[] = {u.NameFailed, u.AttrFailed, u.TimeFailed};
    anyFailed = anyFailed || !std::equal(std::begin(marks), std::end(marks), std::begin(after));
  }
  if (done != reader->Count()) {
    printer.Error(SysText("取り消しファイルを最後まで読めませんでした: '") + path + "'");
    return kExitStopped;
  }
  return anyFailed ? kExitSomeFailed : kExitOk;
}

}  // namespace

Text DryRunLine(const ChangeLog& r, const ChangeSettings& settings) {
  if (r.OldAttr == kAttrFailed) return r.OldPath + Colon() + SysText("変更不可");
  Text line = r.OldPath == r.NewPath
                  ? r.OldPath + Colon() + SysText("ファイル名変更なし")
                  : r.OldPath + Arrow() + r.NewPath + Colon() + SysText("変更予定");
  line += Comma();
  if (!settings.ChangeDateTime) {
    line += SysText("ファイル日時変更なし");
  } else if (!r.TimesRead) {
    line += SysText("ファイル日時読み取り不可");
  } else {
    line += SysText("作成 ") + FormatTime(r.NewMakeTime) + SysText(" 更新 ") +
            FormatTime(r.NewUpdateTime);
  }
  char attr[16];
  std::snprintf(attr, sizeof attr, "0x%X", r.NewAttr);
  line += Comma() + SysText("属性 ") + attr;
  return line;
}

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
      return Undo(o.undoFileIn, undoPrinter);
    }
    case Mode::Convert:
      break;
  }
  Printer runPrinter(streams, files.size());
  return o.dryRun ? DryRun(files, o.settings, runPrinter) : Convert(o, files, runPrinter);
}

}  // namespace namoru::batch
