#pragma once
// The converter's application object. An exception that escapes an event
// handler (each handler catches what it expects at its own edge) is shown in
// the exception display, and then the program ends with kExitHandlerError:
// its windows may be in any state, so it does not go on as if nothing had
// happened, and the caller sees that it failed.

#include <QApplication>

#include "engine/Text.h"

namespace namoru {

inline constexpr int kExitHandlerError = 1;

class TConverterApplication : public QApplication {
  Q_OBJECT

 public:
  // argc and argv as QApplication takes them: they must outlive the object.
  TConverterApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // True once an exception has escaped a handler; every event loop has been
  // told to end then, and no further one runs.
  bool Failed() const { return failed_; }

  // Runs the event loop: the status the program ends with.
  int Exec();

 private:
  void EndAfterError(const Text& message);

  bool failed_ = false;
};

}  // namespace namoru
