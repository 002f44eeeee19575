#include "ErrorDisplay.h"

#include <QMessageBox>

#include "components/QtText.h"
#include "engine/Errors.h"

namespace namoru {

void ShowExceptionDisplay(QWidget* parent, const Text& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("ナモル"), ToQString(WithFullStop(message)),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("ExceptionDisplay"));
  // Modal to every window of the program, as the result window may be open too.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace namoru
