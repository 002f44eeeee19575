// The result window on its own: the undo button decided when it shows, the
// close button handing back exactly the files with a failure under their
// present paths, the undo button, and the records released however it closes.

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
using namoru::test::ModalAnswerer;

namespace {

struct Marks {
  int name, attr, time;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Marks>)

class LogFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TScrollListBox> registered_;
  std::unique_ptr<TLogForm> window_;

  // A run's records and lines as the run leaves them: line i is record i's path.
  void Fill(const std::vector<ChangeLog>& records, std::size_t lines) {
    auto list = std::make_unique<ChangeLogList>();
    for (const ChangeLog& r : records) list->Append() = r;
    window_->SetChangeLogList(std::move(list));
    for (std::size_t i = 0; i < lines; ++i) window_->Log().Append(records[i].OldPath);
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

  // Shows the window modally; action closes it. Returns whether undo was enabled.
  bool ShowAndClose(std::function<void(TLogForm*)> action) {
    bool undo = false;
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* w = qobject_cast<TLogForm*>(modal);
      undo = w->mpBtnUndo->isEnabled();
      action(w);
    }});
    window_->ShowModal();
    return undo;
  }

 private slots:
  void init() {
    registered_ = std::make_unique<TScrollListBox>();
    window_ = std::make_unique<TLogForm>();
    window_->SetRegisteredList(registered_.get());
  }
  void cleanup() {
    window_.reset();
    registered_.reset();
  }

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
    window_->mpBtnUndo->setEnabled(!undo);
    Fill(records, static_cast<std::size_t>(lines));
    QCOMPARE(ShowAndClose([](TLogForm* w) { w->close(); }), undo);
  }

  void closeButtonHandsBackTheFailedFiles() {
    registered_->AddRange({"/d/a", "/d/b", "/d/c", "/d/e"});
    Fill({Record("/d/a", "/d/A1", {0, 0, 0}),    // converted completely: leaves the list
          Record("/d/b", "/d/B2", {1, 0, 0}),    // rename failed: its registered path
          Record("/d/c", "/d/C3", {0, 1, 0}),    // renamed, attributes failed: its new path
          Record("/d/e", "/d/e", {1, 1, 1})},    // unchangeable
         4);
    ShowAndClose([](TLogForm* w) { w->mpBtnOK->click(); });
    QCOMPARE(registered_->Items(), (std::vector<Text>{"/d/b", "/d/C3", "/d/e"}));
    QCOMPARE(window_->result(), int(QDialog::Accepted));
    QCOMPARE(window_->mpScrollListBox->Count(), 0);
    QVERIFY(window_->GetChangeLogList() == nullptr);
  }

  void everyWayOfClosingReleasesTheRecords_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("close button") << 0;
    QTest::newRow("undo button") << 1;
    QTest::newRow("title bar") << 2;
    QTest::newRow("Esc") << 3;
  }

  void everyWayOfClosingReleasesTheRecords() {
    QFETCH(int, way);
    registered_->AddRange({"/nowhere/a"});
    Fill({Record("/nowhere/a", "/nowhere/b", {0, 0, 0})}, 1);
    ShowAndClose([way](TLogForm* w) {
      switch (way) {
        case 0: w->mpBtnOK->click(); break;
        case 1: w->mpBtnUndo->click(); break;
        case 2: w->close(); break;
        default: QTest::keyClick(w, Qt::Key_Escape); break;
      }
    });
    QVERIFY(!window_->isVisible());
    QCOMPARE(window_->mpScrollListBox->Count(), 0);
    QVERIFY(window_->GetChangeLogList() == nullptr);
    // Only the close button rewrites the registered list.
    QCOMPARE(registered_->Count(), way == 0 ? 0 : 1);
  }

  void undoButtonRenamesBack() {
    QTemporaryDir dir;
    const Text p = test::PathText(dir.path()) + "/before.txt";
    const Text q = test::PathText(dir.path()) + "/after.txt";
    std::ofstream(q) << "x";  // as the run left it
    ChangeLog r = Record(p, q, {0, 0, 0});
    r.OldAttr = r.NewAttr = TheOs().GetFileAttributes(q);
    registered_->AddRange({p});
    Fill({r}, 1);
    ShowAndClose([](TLogForm* w) { w->mpBtnUndo->click(); });
    QVERIFY(std::filesystem::exists(p));
    QVERIFY(!std::filesystem::exists(q));
    QCOMPARE(window_->result(), int(QDialog::Rejected));
    QCOMPARE(registered_->Items(), std::vector<Text>{p});
  }

  void showingMeasuresTheLog() {
    Fill({Record(Text(150, 'w'), Text(150, 'w'), {1, 1, 1})}, 1);
    int extent = -1;
    ShowAndClose([&](TLogForm* w) {
      extent = w->mpScrollListBox->HorzExtent();
      w->close();
    });
    QCOMPARE(extent, window_->mpScrollListBox->fontMetrics().horizontalAdvance(QString(150, 'w')));
  }
};

QTEST_MAIN(LogFormTest)
#include "LogFormTest.moc"
