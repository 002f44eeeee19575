#pragma once
// TProcList: the running processes of the machine by the path of their
// executable files, read from /proc: one entry per process in ascending process
// id, the target of /proc/PID/exe, or the empty text where that cannot be read
// (kernel threads, other users' processes). The list is one per program, shared
// by every TProcList; it does not exist until the first update, whether asked for
// or started by the first read. Failures come back as results and as the
// component's own Error; nothing is raised and nothing is shown.

#include <QObject>

#include <cstdint>

#include "engine/Text.h"

namespace namoru {

enum EProcListError : std::uint8_t {
  ePrcLstErrNone = 0,
  ePrcLstErrOsVersion = 1,
  ePrcLstErrNtPsapiDll = 2,
  ePrcLstErrNtVdmdbgDll = 3,
  ePrcLstErrDllFuncP = 4,
  ePrcLstErrAllocMem = 5,
  ePrcLstErrGetProcess = 6,  // the process folder could not be read
  ePrcLstErr95Kernel32Dll = 7,
};

class TProcList : public QObject {
  Q_OBJECT

 public:
  explicit TProcList(QObject* owner = nullptr);
  ~TProcList() override;  // the shared list stays

  // Replaces the shared list with a new one (empty when the read fails) and
  // records the outcome in this component's Error.
  bool Update();

  // The entry at index; the empty text outside 0 .. GetProcessNo() - 1. Runs
  // Update first while the shared list does not exist.
  Text GetProcess(int index);
  // Number of entries. Runs Update first while the shared list does not exist.
  int GetProcessNo();
  // Index of the first entry equal to name when both are upper-cased (ASCII
  // letters only), or -1. The whole entry counts, so a bare file name does not
  // match a path; an empty name never matches. Entries that are empty (process
  // not readable) do not end the walk.
  int GetProcessIndex(const Text& name);

  // Outcome of the last Update run through this component.
  EProcListError GetError() const { return error_; }

 private:
  void EnsureList();

  EProcListError error_ = ePrcLstErrNone;
};

// Reads the processes from another folder laid out as /proc, and starts from a
// program without a list, for the lifetime of the object (tests). The shared list
// is discarded again when it ends.
class ScopedProcRoot {
 public:
  explicit ScopedProcRoot(const Text& root);
  ~ScopedProcRoot();
  ScopedProcRoot(const ScopedProcRoot&) = delete;
  ScopedProcRoot& operator=(const ScopedProcRoot&) = delete;

 private:
  Text previous_;
};

}  // namespace namoru
