#include "Os.h"

#include "SmbBackend.h"
#include "SmbPath.h"
#include "Sys.h"

namespace namoru {
namespace {

Os*& InstalledOs() {
  // Never destroyed: a reaper thread may still use it while the process exits.
  static Os* const real = new Os(RealSys());
  static Os* installed = real;
  return installed;
}

}  // namespace

Os::Os(Sys& sys) : sys_(sys) {}

Sys& RealSys() {
  static Sys* const real = new Sys;
  return *real;
}

Os& TheOs() { return *InstalledOs(); }

Text Os::LaneKey(const Text& path) {
  if (!IsSmbPath(path)) return Text();
  return smb_layer::LaneKey(path);
}

std::unique_ptr<Os::Lane> Os::MakeLane(const Text& path) {
  if (!IsSmbPath(path)) return nullptr;
  return smb_layer::MakeLane(path);
}

ScopedOs::ScopedOs(Os& os) : previous_(InstalledOs()) { InstalledOs() = &os; }

ScopedOs::ScopedOs(Sys& sys) : own_(std::make_unique<Os>(sys)), previous_(InstalledOs()) {
  InstalledOs() = own_.get();
}

ScopedOs::~ScopedOs() { InstalledOs() = previous_; }

}  // namespace namoru
