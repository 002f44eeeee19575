#pragma once
// The busy pointer over the program's windows while a BusyPointer lives.

#include <QApplication>

namespace namoru {

class BusyPointer {
 public:
  BusyPointer() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace namoru
