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
  const int fd = os.CreateNewFile(path, 0600);
  if (fd < 0) {
    *error = os.LastError();
    return nullptr;
  }
  std::unique_ptr<JournalWriter> w(new JournalWriter(path, fd));
  if (!w->Append(EncodeJournalHeader(header))) {
    *error = w->error_;
    // A journal without its header is no journal; nothing has been changed.
    w->Finish();
    os.DeleteFile(path);
    return nullptr;
  }
  return w;
}

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) TheOs().CloseFile(fd_);
}

bool JournalWriter::Fail() {
  error_ = TheOs().LastError();
  failed_ = true;
  return false;
}

bool JournalWriter::Append(const std::string& bytes) {
  if (broken_ || fd_ < 0) return false;
  Os& os = TheOs();
  if (!os.WriteAll(fd_, bytes)) {
    Fail();
    const int error = error_;
    // A full disk leaves part of the bytes behind; without them the file ends
    // after a whole record again, and the blocks they took are free.
    if (!os.TruncateFile(fd_, length_)) broken_ = true;
    error_ = error;
    return false;
  }
  length_ += bytes.size();
  return true;
}

bool JournalWriter::WriteIntents(const std::vector<Intent>& intents) {
  std::string bytes;
  for (const Intent& i : intents) bytes += EncodeJournalRecord(i);
  if (!Append(bytes)) return false;
  Os& os = TheOs();
  // One fdatasync for the group: with the header and the outcomes before
  // them, the intents are on the disk before any of their files is touched.
  if (!os.SyncData(fd_)) return Fail();
  if (!folderSynced_) {
    // A new file's name is durable only once its folder is.
    if (!os.SyncFolder(FolderOf(path_))) return Fail();
    folderSynced_ = true;
  }
  for (const Intent& i : intents) {
    // An intent written again for a file looked at afresh is the same file.
    if (!lastIntended_ || i.position > *lastIntended_) {
      ++intended_;
      lastIntended_ = i.position;
    }
  }
  return true;
}

bool JournalWriter::WriteOutcomes(const std::vector<Outcome>& outcomes) {
  std::string bytes;
  for (const Outcome& o : outcomes) bytes += EncodeJournalRecord(o);
  if (!Append(bytes)) return false;
  for (const Outcome& o : outcomes) {
    touched_ = touched_ || (o.reached && !(o.nameFailed && o.attrFailed && o.timeFailed));
  }
  outcomes_ += outcomes.size();
  return true;
}

bool JournalWriter::Finish() {
  if (fd_ < 0) return !failed_;
  Os& os = TheOs();
  if (!os.SyncData(fd_)) Fail();
  os.CloseFile(fd_);
  fd_ = -1;
  return !failed_;
}

int AppendTakenBack(const Text& path, std::uint64_t wholeLength, const TakenBack& mark) {
  Os& os = TheOs();
  const int fd = os.OpenToAppend(path);
  if (fd < 0) return os.LastError();
  // Bytes after the last whole record (a run cut short) would hide the mark
  // from the reader, which stops there.
  bool ok = os.TruncateFile(fd, wholeLength) && os.WriteAll(fd, EncodeJournalRecord(mark)) && os.SyncData(fd);
  const int error = ok ? 0 : os.LastError();
  os.CloseFile(fd);
  return error;
}

}  // namespace namoru
