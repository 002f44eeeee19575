// The result window on its own: the undo button decided when it shows, the
// close button handing back exactly the files with a failure under their
// present paths, the undo button, and the run released however it closes.

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "components/Scrolllistbox.h"
#include "engine/os/Os.h"
#include "result/Log.h"
#include "tests/converter/UiTestSupport.h"

using namespace namoru;
using namoru::test::Find;
using namoru::test::ModalAnswerer;

namespace {

struct Marks {
  int name, attr, time;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Marks>)

class LogFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TLogForm> window_;

  // A run's records and lines as the run leaves them: line i is record i's path.
  static ConversionRun Run(const std::vector<ChangeLog>& records, std::size_t lines) {
    ConversionRun run;
    for (const ChangeLog& r : records) run.records.Append() = r;
    for (std::size_t i = 0; i < lines; ++i) run.lines.Append(records[i].OldPath);
    return run;
  }

  static ChangeLog Record(const Text& oldPath, const Text& newPath, Marks m) {
    ChangeLog r;
    r.OldPath = oldPath;
    r.NewPath = newPath;
    r.OldAttr = r.NewAttr = kAttrArchive;
    r.NameFailed = static_cast<std::uint8_t>(m.name);
    r.AttrFailed = static_cast<std::uint8_t>(m.attr);
    r.TimeFailed = static_cast<std::uint8_t>(m.time);
    return r;
  }

  struct Shown {
    bool undoEnabled = false;
    RunOutcome outcome;
  };

  // Shows the run modally; action closes the window. Returns whether undo was
  // enabled, and how the window says it was closed.
  Shown ShowAndClose(ConversionRun run, std::function<void(TLogForm*)> action) {
    Shown shown;
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* w = qobject_cast<TLogForm*>(modal);
      QVERIFY(w->HoldsRun());
      shown.undoEnabled = Find<QPushButton>(w, "mpBtnUndo")->isEnabled();
      action(w);
    }});
    shown.outcome = window_->ShowRun(std::move(run));
    return shown;
  }

  TScrollListBox* Lines() const { return Find<TScrollListBox>(window_.get(), "mpScrollListBox"); }

 private slots:
  void init() { window_ = std::make_unique<TLogForm>(); }
  void cleanup() { window_.reset(); }

  void undoButtonDecidedOnShow_data() {
    QTest::addColumn<std::vector<Marks>>("marks");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("undo");
    QTest::newRow("every record unchangeable") << std::vector<Marks>{{1, 1, 1}, {1, 1, 1}} << 2 << false;
    QTest::newRow("one step of one file went well") << std::vector<Marks>{{1, 1, 1}, {1, 0, 1}} << 2 << true;
    QTest::newRow("all went well") << std::vector<Marks>{{0, 0, 0}} << 1 << true;
    QTest::newRow("only lines count") << std::vector<Marks>{{1, 1, 1}, {0, 0, 0}} << 1 << false;
    QTest::newRow("no records") << std::vector<Marks>{} << 0 << false;
  }

  void undoButtonDecidedOnShow() {
    QFETCH(std::vector<Marks>, marks);
    QFETCH(int, lines);
    QFETCH(bool, undo);
    std::vector<ChangeLog> records;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      records.push_back(Record("/x/" + std::to_string(i), "/x/" + std::to_string(i), marks[i]));
    }
    // A previous run that left the button enabled does not count.
    Find<QPushButton>(window_.get(), "mpBtnUndo")->setEnabled(!undo);
    const Shown shown = ShowAndClose(Run(records, static_cast<std::size_t>(lines)), [](TLogForm* w) { w->close(); });
    QCOMPARE(shown.undoEnabled, undo);
  }

  void closeButtonHandsBackTheFailedFiles() {
    ConversionRun run = Run({Record("/d/a", "/d/A1", {0, 0, 0}),   // converted completely: not handed back
                             Record("/d/b", "/d/B2", {1, 0, 0}),   // rename failed: its registered path
                             Record("/d/c", "/d/C3", {0, 1, 0}),   // renamed, attributes failed: its new path
                             Record("/d/e", "/d/e", {1, 1, 1})},   // unchangeable
                            4);
    const Shown shown = ShowAndClose(std::move(run), [](TLogForm* w) { Find<QPushButton>(w, "mpBtnOK")->click(); });
    QVERIFY(shown.outcome.closedBy == RunOutcome::Closed::CloseButton);
    QCOMPARE(shown.outcome.failedPaths, (std::vector<Text>{"/d/b", "/d/C3", "/d/e"}));
    QCOMPARE(window_->result(), int(QDialog::Accepted));
    QCOMPARE(Lines()->Count(), 0);
    QVERIFY(!window_->HoldsRun());
  }

  void everyWayOfClosingReleasesTheRun_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("closedBy");
    QTest::newRow("close button") << 0 << int(RunOutcome::Closed::CloseButton);
    QTest::newRow("undo button") << 1 << int(RunOutcome::Closed::UndoButton);
    QTest::newRow("title bar") << 2 << int(RunOutcome::Closed::Dismissed);
    QTest::newRow("Esc") << 3 << int(RunOutcome::Closed::Dismissed);
  }

  void everyWayOfClosingReleasesTheRun() {
    QFETCH(int, way);
    QFETCH(int, closedBy);
    // A failed rename, so that the close button has a path to hand back.
    const Shown shown = ShowAndClose(Run({Record("/nowhere/a", "/nowhere/b", {1, 0, 0})}, 1), [way](TLogForm* w) {
      switch (way) {
        case 0: Find<QPushButton>(w, "mpBtnOK")->click(); break;
        case 1: Find<QPushButton>(w, "mpBtnUndo")->click(); break;
        case 2: w->close(); break;
        default: QTest::keyClick(w, Qt::Key_Escape); break;
      }
    });
    QVERIFY(!window_->isVisible());
    QCOMPARE(Lines()->Count(), 0);
    QVERIFY(!window_->HoldsRun());
    QCOMPARE(int(shown.outcome.closedBy), closedBy);
    // Only the close button hands paths back for the registered list.
    QCOMPARE(shown.outcome.failedPaths, way == 0 ? std::vector<Text>{"/nowhere/a"} : std::vector<Text>{});
  }

  void undoButtonRenamesBack() {
    QTemporaryDir dir;
    const Text p = test::PathText(dir.path()) + "/before.txt";
    const Text q = test::PathText(dir.path()) + "/after.txt";
    std::ofstream(q) << "x";  // as the run left it
    ChangeLog r = Record(p, q, {0, 0, 0});
    r.OldAttr = r.NewAttr = TheOs().GetFileAttributes(q);
    const Shown shown = ShowAndClose(Run({r}, 1), [](TLogForm* w) { Find<QPushButton>(w, "mpBtnUndo")->click(); });
    QVERIFY(std::filesystem::exists(p));
    QVERIFY(!std::filesystem::exists(q));
    QCOMPARE(window_->result(), int(QDialog::Rejected));
    QVERIFY(shown.outcome.closedBy == RunOutcome::Closed::UndoButton);
    QCOMPARE(shown.outcome.failedPaths, std::vector<Text>{});
  }

  void showingMeasuresTheLog() {
    int extent = -1;
    ShowAndClose(Run({Record(Text(150, 'w'), Text(150, 'w'), {1, 1, 1})}, 1), [&](TLogForm* w) {
      extent = Find<TScrollListBox>(w, "mpScrollListBox")->HorzExtent();
      w->close();
    });
    QCOMPARE(extent, Lines()->fontMetrics().horizontalAdvance(QString(150, 'w')));
  }

  void theRunsLinesAreShown() {
    ConversionRun run = Run({Record("/d/a", "/d/b", {0, 0, 0}), Record("/d/c", "/d/c", {1, 1, 1})}, 2);
    run.lines.Replace(0, "/d/a → /d/b ： 変更成功");
    std::vector<Text> shown;
    ShowAndClose(std::move(run), [&](TLogForm* w) {
      shown = Find<TScrollListBox>(w, "mpScrollListBox")->Items();
      w->close();
    });
    QCOMPARE(shown, (std::vector<Text>{"/d/a → /d/b ： 変更成功", "/d/c"}));
  }
};

QTEST_MAIN(LogFormTest)
#include "LogFormTest.moc"
