// Lanes for files on shares: each a backend of its own (a library context
// serves one thread), signed in as the process's was.

#include "Lanes.h"

#include "SmbBackend.h"
#include "SmbClientLibrary.h"
#include "SmbPath.h"

namespace namoru {

Text LaneKey(const Text& path) {
  if (!IsSmbPath(path)) return Text();
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Text();
  // With the path emptied, files in different folders of one share no longer differ in what the
  // key is built from.
  loc->path.clear();
  return SmbShareUrl(*loc);
}

namespace {

class SmbLane : public Lane {
 public:
  SmbLane(std::unique_ptr<SmbBackend> backend, Text path) : backend_(std::move(backend)), path_(std::move(path)) {}
  bool Connect() override {
    SmbBackend::UseOnThisThread(backend_.get());
    const bool reached = backend_->Reach(path_);
    // Resets to none, not to the backend set before, so a Connect between Enter and Leave would
    // end that use; operations after Connect need an Enter of their own.
    SmbBackend::UseOnThisThread(nullptr);
    return reached;
  }
  void Enter() override { SmbBackend::UseOnThisThread(backend_.get()); }
  void Leave() override { SmbBackend::UseOnThisThread(nullptr); }

 private:
  // Enter hands the thread only a raw pointer to this, so Leave must come before the lane is
  // destroyed.
  std::unique_ptr<SmbBackend> backend_;
  Text path_;
};

}  // namespace

std::unique_ptr<Lane> MakeLane(const Text& path) {
  if (!IsSmbPath(path)) return nullptr;
  if (!SmbClient() || !SmbClient()->threads) return nullptr;  // one file at a time
  return std::make_unique<SmbLane>(TheSmbBackend().ForAnotherThread(), path);
}

bool TimesAfterRename(const Text& path) { return IsSmbPath(path); }

Status SetFileTimesAhead(Os& os, const Fd& fd, const TimeState& present, FileTime creation, FileTime lastAccess,
                         FileTime lastWrite, std::uint32_t wordAhead) {
  // An empty fd skips the handle test and goes to os.
  if (fd && SmbBackend::IsHandle(fd.Get())) {
    return smb_layer::SetFileTimes(fd, creation, lastAccess, lastWrite, wordAhead);
  }
  // wordAhead is dropped here, so the attribute step still has to write the word.
  return os.SetFileTimes(fd, present, creation, lastAccess, lastWrite);
}

}  // namespace namoru
