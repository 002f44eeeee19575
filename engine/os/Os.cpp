#include "Os.h"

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

ScopedOs::ScopedOs(Os& os) : previous_(InstalledOs()) { InstalledOs() = &os; }

ScopedOs::ScopedOs(Sys& sys) : own_(std::make_unique<Os>(sys)), previous_(InstalledOs()) {
  InstalledOs() = own_.get();
}

ScopedOs::~ScopedOs() { InstalledOs() = previous_; }

}  // namespace namoru
