#include "Os.h"

#include <map>
#include <mutex>

#include "Internal.h"
#include "Sys.h"

namespace namoru {
namespace {

// The system calls each layer is written over, for the operations of the
// layer that are not members of Os (os_internal::SysOf). A layer made at the
// place of one gone takes its entry over.
std::mutex& LayersMutex() {
  static auto* const m = new std::mutex;
  return *m;
}
std::map<const Os*, Sys*>& Layers() {
  static auto* const layers = new std::map<const Os*, Sys*>;
  return *layers;
}

Os*& InstalledOs() {
  // Never destroyed: a reaper thread may still use it while the process exits.
  static Os* const real = new Os(RealSys());
  static Os* installed = real;
  return installed;
}

}  // namespace

Os::Os(Sys& sys) : sys_(sys) {
  const std::lock_guard<std::mutex> lock(LayersMutex());
  Layers()[this] = &sys;
}

Sys& os_internal::SysOf(const Os& os) {
  const std::lock_guard<std::mutex> lock(LayersMutex());
  return *Layers().at(&os);
}

Sys& RealSys() {
  static Sys* const real = new Sys;
  return *real;
}

Os& TheOs() { return *InstalledOs(); }

ScopedOs::ScopedOs(Os& os) : previous_(InstalledOs()) { InstalledOs() = &os; }

ScopedOs::ScopedOs(Sys& sys) : own_(std::make_unique<Os>(sys)), previous_(InstalledOs()) {
  InstalledOs() = own_.get();
}

ScopedOs::~ScopedOs() { InstalledOs() = previous_; }

}  // namespace namoru
