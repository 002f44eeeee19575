#include "JournalWriter.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru {
namespace {

Text FolderOf(const Text& path) {
  const Text folder = SplitPath(path).folder;
  return folder.empty() ? Text(".") : folder;
}

Text ErrorText(int error) { return error == 0 ? Text() : Text(std::strerror(error)); }

}  // namespace

JournalError::JournalError(const Text& path, int error, std::size_t changed)
    : ConversionError(
          changed == 0
              ? SysText("取り消しの記録を書き込めないため、ファイルを変更する前に止めました（") + ErrorText(error) +
                    SysText("）: '") + path + "'"
              : SysText("取り消しの記録を書き込めないため、次のファイルの前で止めました（") + ErrorText(error) +
                    SysText("）。変更した ") + std::to_string(changed) + SysText(" 件のファイル（一覧の先頭から ") +
                    std::to_string(changed) + SysText(" 件）の記録は '") + path + SysText("' にあります")),
      changed_(changed) {}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<JournalWriter> JournalWriter::Create(const Text& path, const JournalHeader& header, int* error) {
  Os& os = TheOs();
  // The records name the user's files, which may be private: 0600.
  Result<Fd> fd = os.CreateFile(path, 0600);
  if (!fd) {
    *error = fd.Error();
    return nullptr;
  }
  std::unique_ptr<JournalWriter> w(new JournalWriter(path, std::move(*fd)));
  if (!w->Append(EncodeJournalHeader(header))) {
    *error = w->error_;
    // A journal without its header is no journal; nothing has been changed.
    w->Finish();
    os.DeleteFile(path);
    return nullptr;
  }
  return w;
}

bool JournalWriter::Fail(int error) {
  if (!failed_) error_ = error;  // the first failure is the one to report
  failed_ = true;
  return false;
}

bool JournalWriter::Append(const std::string& bytes) {
  if (broken_ || !fd_) return false;
  Os& os = TheOs();
  if (const Status written = os.WriteAll(fd_, bytes); !written) {
    Fail(written.Error());
    // A full disk leaves part of the bytes behind; without them the file ends
    // after a whole record again, and the blocks they took are free.
    if (!os.TruncateFile(fd_, length_)) broken_ = true;
    return false;
  }
  length_ += bytes.size();
  return true;
}

bool JournalWriter::WriteIntents(const std::vector<IntentParts>& intents) {
  std::string& bytes = buffer_;
  bytes.clear();
  for (const IntentParts& i : intents) AppendIntentRecord(bytes, i.position, *i.planned, i.plannedLastWriteNs, i.before);
  if (!Append(bytes)) return false;
  Os& os = TheOs();
  // One fdatasync for the group: with the header and the outcomes before
  // them, the intents are on the disk before any of their files is touched.
  if (const Status synced = os.SyncData(fd_); !synced) return Fail(synced.Error());
  if (!folderSynced_) {
    // A new file's name is durable only once its folder is.
    if (const Status synced = os.SyncFolder(FolderOf(path_)); !synced) return Fail(synced.Error());
    folderSynced_ = true;
  }
  for (const IntentParts& i : intents) {
    // An intent written again for a file looked at afresh is the same file.
    if (!lastIntended_ || i.position > *lastIntended_) {
      ++intended_;
      lastIntended_ = i.position;
    }
  }
  return true;
}

bool JournalWriter::WriteOutcomes(const std::vector<Outcome>& outcomes) {
  std::string& bytes = buffer_;
  bytes.clear();
  for (const Outcome& o : outcomes) AppendOutcomeRecord(bytes, o);
  if (!Append(bytes)) return false;
  for (const Outcome& o : outcomes) {
    touched_ = touched_ || (o.reached && !(o.nameFailed && o.attrFailed && o.timeFailed));
  }
  outcomes_ += outcomes.size();
  return true;
}

bool JournalWriter::Finish() {
  if (!fd_) return !failed_;
  if (const Status synced = TheOs().SyncData(fd_); !synced) Fail(synced.Error());
  if (const int closed = fd_.Close(); closed != 0) Fail(closed);
  return !failed_;
}

int AppendTakenBack(const Text& path, std::uint64_t wholeLength, const TakenBack& mark) {
  Os& os = TheOs();
  Result<Fd> fd = os.OpenToAppend(path);
  if (!fd) return fd.Error();
  // Bytes after the last whole record (a run cut short) would hide the mark
  // from the reader, which stops there.
  Status s = os.TruncateFile(*fd, wholeLength);
  if (s) s = os.WriteAll(*fd, EncodeJournalRecord(mark));
  if (s) s = os.SyncData(*fd);
  if (!s) return s.Error();
  return fd->Close();
}

}  // namespace namoru
