// A converter run for the undo tests to kill: registers the files given on its
// command line, renames them to n1, n2, ... and, once its title tells that at
// least STOP files are done, stops itself (SIGSTOP) in the middle of the run,
// so that the test can kill it there at a known point.
//
//   converter_RunChild STOP FILE...
// Runs under the state folder the test gives it (XDG_STATE_HOME).

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "converter/Main.h"
#include "result/Log.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  const long long stopAt = std::atoll(argv[1]);
  std::vector<namoru::Text> files(argv + 2, argv + argc);
  namoru::TMainForm form(files);
  form.SetLogForm(new namoru::TLogForm(&form));
  form.show();
  form.findChild<QCheckBox*>(QStringLiteral("mpChkboxFileName"))->click();
  form.findChild<QLineEdit*>(QStringLiteral("mpEdtFileName"))->setText(QStringLiteral("n"));
  form.findChild<QLineEdit*>(QStringLiteral("mpMedtFileName"))->setText(QStringLiteral("1"));
  QObject::connect(&form, &QWidget::windowTitleChanged, [stopAt](const QString& title) {
    static const QRegularExpression progress(QStringLiteral("^ナモル - 変換中 ([\\d,]+) / "));
    const QRegularExpressionMatch m = progress.match(title);
    if (m.hasMatch() && m.captured(1).remove(QLatin1Char(',')).toLongLong() >= stopAt) std::raise(SIGSTOP);
  });
  // The title is redrawn at every file, so the stop comes right at STOP.
  form.SetProgressClock([tick = std::chrono::steady_clock::time_point{}]() mutable {
    return tick += std::chrono::seconds(1);
  });
  form.findChild<QPushButton*>(QStringLiteral("mpBbtnChange"))->click();
  // Reached only when the run ended before it could stop.
  return 3;
}
