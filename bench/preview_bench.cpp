// The live preview while the user types, with 100,000 files registered: how
// long the window is blocked by each keystroke in the name template (the key,
// the new start of the preview and the rows on the screen drawn), how long it
// is blocked at most while the worker hands over its rows, and how long the
// worker takes to plan the whole list. Typing and backspacing alternate, so
// that each round starts from a different template.
//
// Run by hand: build/bench/preview_bench [files] [keystrokes]

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QKeyEvent>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "converter/Preview.h"

namespace {

// A key pressed and let go, as the window system delivers it to the edit box.
void Key(QWidget* to, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &release);
}

double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

struct Figures {
  double median = 0, max = 0;
};

Figures Summary(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 40;
  QApplication app(argc, argv);

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/namoru-preview-bench.XXXXXX";
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  std::vector<namoru::Text> paths;
  paths.reserve(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    paths.push_back(folder + "/DSC" + std::to_string(1000000 + i) + ".JPG");
    ::close(::open(paths.back().c_str(), O_CREAT | O_WRONLY, 0644));
  }

  {
    namoru::TMainForm form;
    form.show();
    auto* list = form.findChild<namoru::TScrollListBox*>(QStringLiteral("mpScrollListBox"));
    list->AddRange(paths);
    form.findChild<QAction*>(QStringLiteral("mpMenuRules"))->trigger();
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("mpEdtNameTemplate"));
    auto* view = form.findChild<QTableView*>(QStringLiteral("mpTblPreview"));
    auto* model = qobject_cast<namoru::TPreviewModel*>(view->model());
    edit->setFocus();
    QCoreApplication::processEvents();

    // The whole plan of one template, from its start to its last row.
    QElapsedTimer whole;
    edit->setText(QStringLiteral("photo_{n:000001}"));
    whole.start();
    while (!model->Planned()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double planMs = Ms(whole.nsecsElapsed());

    const QString typed = QStringLiteral("trip_{n:0001}_{name}");
    std::vector<double> keys, handovers;
    int at = 0;
    for (int k = 0; k < keystrokes; ++k) {
      // Typing forward, then backspacing the same characters.
      const bool back = (k / static_cast<int>(typed.size())) % 2 == 1;
      QElapsedTimer timer;
      timer.start();
      if (back) {
        Key(edit, Qt::Key_Backspace, QString());
        --at;
      } else {
        Key(edit, Qt::Key_unknown, QString(typed.at(at)));
        ++at;
      }
      // The new start of the preview and the rows on the screen.
      QCoreApplication::processEvents();
      view->viewport()->repaint();
      keys.push_back(Ms(timer.nsecsElapsed()));
      // The worker goes on behind, as between two keys of a fast typist
      // (about 80 ms); each turn of the event loop is a time the window is blocked.
      QElapsedTimer gap;
      gap.start();
      while (gap.elapsed() < 80) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        handovers.push_back(Ms(turn.nsecsElapsed()));
      }
    }
    const Figures k = Summary(keys);
    const Figures h = Summary(handovers);
    std::printf("preview of %d files, %d keystrokes in the name template\n", files, keystrokes);
    std::printf("  blocked per keystroke:        median %7.2f ms   max %7.2f ms\n", k.median, k.max);
    std::printf("  blocked per event-loop turn:  median %7.2f ms   max %7.2f ms\n", h.median, h.max);
    std::printf("  whole plan by the worker:     %7.0f ms\n", planMs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
