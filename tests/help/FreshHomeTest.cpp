// The help viewer writes nothing under the user's home folder: started with a
// fresh HOME, its window shown, every page turned to and the window closed,
// the folder is still empty.

#include <QApplication>
#include <QDirIterator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "help/Help.h"
#include "help/SingleInstance.h"

int main(int argc, char* argv[]) {
  QTemporaryDir home;
  QTemporaryDir runtime;
  if (!home.isValid() || !runtime.isValid()) return 2;
  qputenv("HOME", QFile::encodeName(home.path()));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) qunsetenv(name);
  // The single-instance server's socket belongs in the runtime folder, which
  // is not the home folder.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

  int failures = 0;
  {
    QApplication app(argc, argv);
    namoru::TSingleInstance guard;
    if (guard.Acquire() != namoru::eInstFirst) {
      std::fprintf(stderr, "not the first instance\n");
      ++failures;
    }
    auto form = std::make_unique<namoru::THelpForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) ++failures;
    if (auto* tabs = form->findChild<QTabWidget*>()) {
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
      }
    } else {
      std::fprintf(stderr, "no pages\n");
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
