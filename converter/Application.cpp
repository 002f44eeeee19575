#include "Application.h"

#include <exception>

#include "ErrorDisplay.h"
#include "engine/Errors.h"

namespace namoru {

TConverterApplication::TConverterApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TConverterApplication::notify(QObject* receiver, QEvent* event) {
  // Qt cannot carry an exception through its own frames: it is caught here, at
  // the last point before them.
  try {
    return QApplication::notify(receiver, event);
  } catch (const ConversionError& error) {
    EndAfterError(error.Message());
  } catch (const std::exception& error) {
    EndAfterError(Text(error.what()));
  }
  return true;
}

void TConverterApplication::EndAfterError(const Text& message) {
  // An error while the first one is shown, or while the loops wind down, adds
  // nothing that the user could act on.
  if (failed_) return;
  failed_ = true;
  ShowExceptionDisplay(nullptr, message);
  // Ends the loop that runs and every loop around it; a modal box or window
  // opened after this closes at once.
  exit(kExitHandlerError);
}

int TConverterApplication::Exec() {
  if (failed_) return kExitHandlerError;
  const int status = exec();
  return failed_ ? kExitHandlerError : status;
}

}  // namespace namoru
