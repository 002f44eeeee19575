// NamoruHelp: the help viewer. One copy per user; a later start hands over to
// the running copy, which raises its window, and ends with exit code 1.

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <csignal>
#include <exception>

#include "components/AppStartup.h"
#include "help/Help.h"
#include "help/SingleInstance.h"

namespace {

const QString kTitle = QStringLiteral("ナモル ヘルプ");

}  // namespace

int main(int argc, char* argv[]) {
  // The converter starts us with its own standard output and error; when those
  // are a pipe that its reader has closed, Qt's first warning must not end us.
  std::signal(SIGPIPE, SIG_IGN);

  namoru::BeginStart("NamoruHelp");
  QApplication app(argc, argv);
  namoru::EndStart();
  app.setApplicationName(QStringLiteral("NamoruHelp"));
  app.setApplicationDisplayName(kTitle);

  namoru::TSingleInstance guard;
  if (guard.Acquire() == namoru::eInstOther) {
    guard.AskFirstToRaise();
    return 1;
  }

  QTranslator translator;
  // What Qt draws itself (the text pages' context menu) speaks Japanese too.
  namoru::LoadQtJapanese(translator);
  app.setWindowIcon(QIcon(QStringLiteral(":/help/namoru.svg")));

  try {
    namoru::THelpForm form;
    QObject::connect(&guard, &namoru::TSingleInstance::RaiseRequested, &form, &namoru::THelpForm::BringToFront);
    form.show();
    app.exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, kTitle, QString::fromLocal8Bit(error.what()));
  }
  return 0;
}
