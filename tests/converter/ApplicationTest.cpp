// An exception that escapes an event handler of the converter: it is shown in
// the exception display, then the program ends with a non-zero status, also
// when it escaped inside a modal loop or before the main loop ran. Each case
// runs in a process of its own: this test program started again with the
// case's name, so the status checked is a real process's exit status.

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "converter/Application.h"
#include "engine/Errors.h"

namespace {

// Writes a line for the parent to read.
void Say(const QString& line) {
  std::fputs((line + '\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// Writes down every message box that opens, once, and presses OK on the
// exception display; other boxes stay open until their loop ends.
class BoxWatcher : public QObject {
 public:
  BoxWatcher() {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || seen_.contains(box)) return;
    seen_.append(box);
    Say(QStringLiteral("box %1 %2: %3").arg(box->icon() == QMessageBox::Critical ? "critical" : "other",
                                            box->windowTitle(), box->text()));
    if (box->icon() == QMessageBox::Critical) box->button(QMessageBox::Ok)->click();
  }

  QTimer timer_;
  QList<QMessageBox*> seen_;
};

void Throw(const char* which) {
  if (std::strcmp(which, "conversion") == 0) throw namoru::InvalidDateError();
  throw std::runtime_error("boom");
}

// A modal question; says how its loop ended.
void AskAndSay(const char* name) {
  QMessageBox question(QMessageBox::NoIcon, QStringLiteral("ナモル"), QString::fromLatin1(name),
                       QMessageBox::Yes | QMessageBox::No);
  const int answer = question.exec();
  Say(QStringLiteral("%1 ended %2").arg(QString::fromLatin1(name)).arg(answer == QMessageBox::Yes ? "yes" : "other"));
}

int RunCase(const char* name) {
  int argc = 1;
  char program[] = "ApplicationTest";
  char* argv[] = {program, nullptr};
  namoru::TConverterApplication app(argc, argv);
  BoxWatcher watcher;
  const QString which = QString::fromLatin1(name);
  if (which == "plain" || which == "conversion") {
    // A handler of the main loop throws.
    QTimer::singleShot(0, [name] { Throw(name); });
  } else if (which == "modal") {
    // A handler throws while a modal box runs its own loop; a box opened after
    // that closes at once, and the program still ends.
    QTimer::singleShot(0, [] {
      QTimer::singleShot(50, [] { Throw("plain"); });
      AskAndSay("first");
      AskAndSay("second");
    });
  } else if (which == "before") {
    // A handler throws in a modal loop before the main loop runs, as a folder
    // question of the command line's paths does.
    QTimer::singleShot(50, [] { Throw("plain"); });
    AskAndSay("question");
  } else if (which == "none") {
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  }
  const int status = app.Exec();
  Say(QStringLiteral("status %1").arg(status));
  return status;
}

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void handlerException_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said");
    const QString display = QStringLiteral("box critical ナモル: ");
    const QString failed = QStringLiteral("status %1").arg(namoru::kExitHandlerError);
    QTest::newRow("std::exception") << "plain" << namoru::kExitHandlerError
                                    << QStringList{display + "boom.", failed};
    QTest::newRow("ConversionError") << "conversion" << namoru::kExitHandlerError
                                     << QStringList{display + "日付に変換できない値が渡されました.", failed};
    QTest::newRow("inside a modal loop")
        << "modal" << namoru::kExitHandlerError
        << QStringList{"box other ナモル: first", display + "boom.", "first ended other", "second ended other", failed};
    QTest::newRow("before the main loop")
        << "before" << namoru::kExitHandlerError
        << QStringList{"box other ナモル: question", display + "boom.", "question ended other", failed};
    QTest::newRow("no exception") << "none" << 0 << QStringList{"status 0"};
  }

  void handlerException() {
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(out.split('\n', Qt::SkipEmptyParts), said);
    QCOMPARE(child.exitCode(), status);
  }
};

int main(int argc, char* argv[]) {
  if (argc == 3 && std::strcmp(argv[1], "--case") == 0) return RunCase(argv[2]);
  QApplication app(argc, argv);
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
