// The converter writes nothing under the user's home folder: started with a
// fresh HOME, its windows shown, the open dialog opened and cancelled, the
// window closed and the application ended, the folder is still empty.

#include <QApplication>
#include <QDirIterator>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "converter/Main.h"
#include "result/Log.h"

int main(int argc, char* argv[]) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  // Everything Qt or the libraries beneath it would keep for the user lands
  // under HOME when the XDG folders are not set.
  qputenv("HOME", QFile::encodeName(home.path()));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) qunsetenv(name);

  int failures = 0;
  {
    QApplication app(argc, argv);
    auto form = std::make_unique<namoru::TMainForm>();
    auto* logForm = new namoru::TLogForm(form.get());  // owned by the main window
    form->SetLogForm(logForm);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) ++failures;

    // 追加 opens the open dialog; it is cancelled as soon as it shows.
    bool dialogSeen = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        dialogSeen = true;
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
      }
    });
    cancel.start(10);
    auto* add = form->findChild<QPushButton*>(QStringLiteral("mpBbtnAdd"));
    if (add == nullptr) {
      std::fprintf(stderr, "no add button\n");
      ++failures;
    } else {
      add->click();
    }
    cancel.stop();
    if (!dialogSeen) {
      std::fprintf(stderr, "the open dialog did not show\n");
      ++failures;
    }
    form->close();
    form.reset();
    QApplication::processEvents();
  }

  QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    std::fprintf(stderr, "written under HOME: %s\n", qPrintable(it.next()));
    ++failures;
  }
  std::fprintf(stderr, failures == 0 ? "PASS\n" : "FAIL\n");
  return failures == 0 ? 0 : 1;
}
