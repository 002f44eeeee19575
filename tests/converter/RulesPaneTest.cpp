// The rules pane of the main window: hidden at start with the window as it
// was, shown and hidden from the list's menu, each control editing the rules,
// the run taking them as namoru-batch does, its undo, and the order of the list
// chosen from the menu.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

#include "RunFiles.h"
#include "TypeText.h"
#include "MainFormFixture.h"
#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "converter/RulesPane.h"
#include "result/Log.h"
#include "tests/support/SamplePhotos.h"

using namespace namoru;
using namespace namoru::test;

// Each test drives the pane through its real controls in a window that init opens and cleanup
// closes. AddRule fills the rule editor and adds the rule, and Convert starts the run and answers
// the result window. What the controls did is then read where it matters to the test: from the
// pane's Names(), Times() and Problem(), from the texts in the list, or from the names and times
// of the files in root_.
class RulesPaneTest : public QObject, MainFormFixture {
  Q_OBJECT

 private:
  // Types into the pane's rule editor and adds the rule.
  void AddRule(int kind, int part, const QString& find, const QString& replacement, int form = 0) {
    // The kind comes first because it decides which of the other fields can be used: the form is
    // disabled for a rule that takes none.
    Control<QComboBox>("mpComboRuleKind")->setCurrentIndex(kind);
    Control<QComboBox>("mpComboRulePart")->setCurrentIndex(part);
    // With both texts empty the rule is taken to be one with a form, such as case or width. One
    // text is enough for the other branch, where form is ignored: an empty find with a replacement
    // reaches the editor as it is, and so does a find with nothing to replace it.
    if (find.isEmpty() && replacement.isEmpty()) {
      Control<QComboBox>("mpComboRuleForm")->setCurrentIndex(form);
    } else {
      QLineEdit* f = Control<QLineEdit>("mpEdtRuleFind");
      QLineEdit* r = Control<QLineEdit>("mpEdtRuleReplace");
      // Cleared first so that texts left from an earlier rule do not mix with the typed ones.
      f->clear();
      r->clear();
      TypeText(f, find);
      TypeText(r, replacement);
    }
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleAdd"), Qt::LeftButton);
  }
  // Runs the conversion and closes the result window with the given button;
  // the result lines.
  std::vector<Text> Convert(const char* button = "mpBtnOK") {
    std::vector<Text> lines;
    // Set up before the click below, which returns only after the modal result window is closed.
    // The lambda fills lines while that click is still running, and it copies them before it
    // presses the button that closes the window. For any window other than a TLogForm the check
    // fails and returns before a button is pressed.
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* window = qobject_cast<TLogForm*>(modal);
      QVERIFY(window);
      lines = Find<TScrollListBox>(window, "mpScrollListBox")->Items();
      Find<QPushButton>(window, button)->click();
    }});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    // QCOMPARE returns without a value on failure, so it needs a void function around it; the
    // lines are returned even when it fails.
    [&] { QCOMPARE(answerer.Unexpected(), 0); }();
    return lines;
  }

 private slots:
  void init() { OpenForm(); }
  void cleanup() { CloseForm(); }

  // Grown near the foot of its screen, the window moves up as far as it must
  // to stay on it, and no further than the screen's top.
  void theGrownWindowStaysOnItsScreen() {
    const QRect available = form_->screen()->availableGeometry();
    // The frame's top is placed its own height plus 20 above the screen's bottom. QRect's bottom
    // is top + height - 1, so the gap comes out as 21: with the screen's bottom at 1000 and a
    // frame 500 high, the top is at 480 and the bottom at 979.
    form_->move(available.left(), available.bottom() - form_->frameGeometry().height() - 20);
    // Waited for, since the window system may carry out a move later than the call.
    QTRY_COMPARE(form_->frameGeometry().bottom(), available.bottom() - 21);
    ShowPane();
    const QRect frame = form_->frameGeometry();
    // Where the grown frame fits, it ends exactly on the screen's last row. Where it is higher
    // than the screen, the top wins, so that the title bar can still be reached.
    if (frame.height() <= available.height()) {
      QCOMPARE(frame.bottom(), available.bottom());
    } else {
      QCOMPARE(frame.top(), available.top());
    }
    // Shown where there is room, it stays where it is.
    Choose("mpMenuRules");
    // The pane is hidden again by now, and the top left corner leaves the most room below, so
    // showing it gives no reason to move.
    form_->move(available.topLeft());
    QTRY_COMPARE(form_->frameGeometry().topLeft(), available.topLeft());
    ShowPane();
    QCOMPARE(form_->frameGeometry().topLeft(), available.topLeft());
  }

  void hiddenAtStartShownAndHiddenFromTheMenu() {
    QCOMPARE(form_->size(), QSize(738, 471));
    // Made when first asked for: until then the window holds nothing new.
    QVERIFY(!form_->findChild<TRulesPane*>());
    // The menu offers it also on an empty list.
    QMenu* menu = OpenMenu();
    QVERIFY(menu);
    auto* item = menu->findChild<QAction*>(QStringLiteral("mpMenuRules"));
    QCOMPARE(item->text(), QStringLiteral("名前と日時の規則"));
    QVERIFY(item->isCheckable() && !item->isChecked());
    // With no files there is nothing to put in order.
    QVERIFY(!menu->findChild<QMenu*>(QStringLiteral("mpMenuOrder"))->isEnabled());
    menu->close();

    ShowPane();
    // The window grows by the pane's height alone; its width and the area above stay as they were.
    QCOMPARE(form_->size(), QSize(738, 471 + TRulesPane::kHeight));
    // The bottom of a QRect is its last row and still part of it, so it has to be less than the
    // height for the whole pane to be inside the window.
    QVERIFY(Pane()->geometry().bottom() < form_->height());
    QCOMPARE(QApplication::focusWidget(), Control<QWidget>("mpEdtNameTemplate"));
    // Opened anew to read the tick that goes with the shown pane.
    menu = OpenMenu();
    QVERIFY(menu->findChild<QAction*>(QStringLiteral("mpMenuRules"))->isChecked());
    menu->close();

    QTest::mouseClick(Control<QPushButton>("mpBtnRulesClose"), Qt::LeftButton);
    QVERIFY(!Pane()->isVisible());
    QCOMPARE(form_->size(), QSize(738, 471));
    // Shown again so that the menu item, too, is tried as a way to hide it; the close button was
    // the first.
    ShowPane();
    Choose("mpMenuRules");
    QVERIFY(!Pane()->isVisible());
  }

  void everyControlNamedAndReachedByTab() {
    ShowPane();
    // The order Tab is to follow. The buttons for changing, moving and removing a rule are left
    // out, because they are disabled while the list is empty.
    const char* const order[] = {"mpBtnRulesOpen", "mpBtnRulesSave", "mpBtnRulesClose", "mpEdtNameTemplate", "mpEdtExtTemplate", "mpLstRules",
                                 "mpComboRuleKind", "mpComboRulePart",   "mpComboRuleForm",  "mpEdtRuleFind",
                                 "mpEdtRuleReplace", "mpBtnRuleAdd",     "mpChkboxCounterPerFolder",
                                 "mpComboMakeFrom",  "mpEdtMakeShift",   "mpComboUpdateFrom", "mpEdtUpdateShift"};
    Control<QWidget>("mpBtnRulesOpen")->setFocus();
    for (const char* name : order) {
      QWidget* w = Control<QWidget>(name);
      // Comes before the test for enabled, so a disabled control must have its name for screen
      // readers as well.
      QVERIFY2(!w->accessibleName().isEmpty(), name);
      if (!w->isEnabled()) continue;  // the form waits for a rule that takes one
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
      // Sent to the widget that has the focus, as a real key press would be, so each step starts
      // where the last one ended.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      // Buttons with nothing to act on are passed over.
      while (QApplication::focusWidget() && !QApplication::focusWidget()->isEnabled()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
    }
    // Other tests choose these entries by index, 2 for the date taken and 1 for the other time, so
    // a change in their order has to be carried over there.
    QCOMPARE(Control<QComboBox>("mpComboMakeFrom")->itemText(2), QStringLiteral("撮影日時"));
    QCOMPARE(Control<QComboBox>("mpComboUpdateFrom")->itemText(1), QStringLiteral("もう一方の日時"));
  }

  void rulesAddedChangedSwitchedOffMovedRemoved() {
    ShowPane();
    TRulesPane* pane = Pane();
    auto* list = Control<QListWidget>("mpLstRules");
    // No rule is chosen yet, so there is none to write the editor back to.
    QVERIFY(!Control<QPushButton>("mpBtnRuleChange")->isEnabled());
    // A replacement needs something to find.
    AddRule(0, 0, QString(), QStringLiteral("x"));
    QCOMPARE(list->count(), 0);
    QCOMPARE(Control<QLabel>("mpLblRulesProblem")->text(), QStringLiteral("検索する文字列を入れてください"));

    AddRule(0, 0, QStringLiteral("IMG"), QStringLiteral("写真"));
    // Kind 1 is the regular expression and part 2 the whole name, as the comparison with
    // names.rules[1] below shows.
    AddRule(1, 2, QStringLiteral("(\\d+)"), QStringLiteral("#$1"));
    AddRule(3, 0, QString(), QString(), 0);  // 全角半角: 半角
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("置換（名前）: 'IMG' → '写真'"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("正規表現で置換（名前と拡張子）: '(\\d+)' → '#$1'"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("全角半角（名前）: 半角"));
    NameRecipeChoice names = pane->Names();
    QCOMPARE(names.rules.size(), std::size_t(3));
    // The outer parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QVERIFY((names.rules[1] == NameRuleChoice{NameRuleKind::RegexReplace, RulePart::Whole, "(\\d+)", "#$1"}));
    // A rule with a form keeps it as a word in its first text, here "half" for index 0, and leaves
    // the second empty.
    QVERIFY((names.rules[2] == NameRuleChoice{NameRuleKind::Width, RulePart::Stem, "half", ""}));

    // Choosing a rule shows it in the editor; 変更 writes the editor back.
    list->setCurrentRow(0);
    QCOMPARE(Control<QLineEdit>("mpEdtRuleFind")->text(), QStringLiteral("IMG"));
    // Only the editor changes here; the rule in the list takes the new part with the click on 変更.
    Control<QComboBox>("mpComboRulePart")->setCurrentIndex(1);
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleChange"), Qt::LeftButton);
    QCOMPARE(pane->Names().rules[0].part, RulePart::Ext);

    // Down, then up again; the first cannot go up, the last not down.
    QVERIFY(!Control<QPushButton>("mpBtnRuleUp")->isEnabled());
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleDown"), Qt::LeftButton);
    // The selection goes along with the moved rule, which is why the click on Up further down
    // brings back the same rule without choosing it again.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(pane->Names().rules[1].first, Text("IMG"));
    QCOMPARE(pane->Names().rules[0].kind, NameRuleKind::RegexReplace);
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleUp"), Qt::LeftButton);
    QCOMPARE(pane->Names().rules[0].first, Text("IMG"));

    // A rule switched off stays in the list and out of the run.
    list->item(1)->setCheckState(Qt::Unchecked);
    // Names() leaves out the rule in row 1, so the places shift: its rules[1] is the width rule
    // from row 2 of the list.
    names = pane->Names();
    QCOMPARE(names.rules.size(), std::size_t(2));
    QCOMPARE(names.rules[1].kind, NameRuleKind::Width);
    QCOMPARE(list->count(), 3);

    list->setCurrentRow(2);
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleRemove"), Qt::LeftButton);
    QCOMPARE(list->count(), 2);
    // Two rows are left, IMG and the one switched off, and only IMG counts for the run.
    QCOMPARE(pane->Names().rules.size(), std::size_t(1));
  }

  void timeRulesAndShifts_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("shift");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("seconds");
    // An empty field is readable and means no shift.
    QTest::newRow("none") << 0 << QString() << true << qint64(0);
    QTest::newRow("an hour") << 2 << QStringLiteral("+0 01:00:00") << true << qint64(3600);
    // The sign holds for days and time together: -(86400 + 30) = -86430, not a day back and 30
    // seconds forward.
    QTest::newRow("back a day") << 1 << QStringLiteral("-1 00:00:30") << true << qint64(-86430);
    QTest::newRow("no form") << 0 << QStringLiteral("1 hour") << false << qint64(0);
    // Right in form but not in value: minutes end at 59, and 60 is refused rather than carried
    // over into the hour.
    QTest::newRow("minutes out of range") << 0 << QStringLiteral("+0 00:60:00") << false << qint64(0);
  }
  void timeRulesAndShifts() {
    QFETCH(int, from);
    QFETCH(QString, shift);
    QFETCH(bool, readable);
    QFETCH(qint64, seconds);
    ShowPane();
    Control<QComboBox>("mpComboMakeFrom")->setCurrentIndex(from);
    TypeText(Control<QLineEdit>("mpEdtMakeShift"), shift);
    const std::optional<TimeRules> times = Pane()->Times();
    QCOMPARE(times.has_value(), readable);
    QCOMPARE(Pane()->Problem().isEmpty(), readable);
    if (!readable) {
      // There are two shift fields, so the message starts with the name of the one that cannot be
      // read.
      QVERIFY(Control<QLabel>("mpLblRulesProblem")->text().startsWith(QStringLiteral("作成日時をずらす量")));
      // Times() gave no value here, so the lines below must not look into it.
      return;
    }
    // The place in the combo box is also the value of the enum, so the entries and the enum have
    // to keep the same order.
    QCOMPARE(static_cast<int>(times->makeFrom), from);
    QCOMPARE(times->makeShift, seconds);
    QCOMPARE(times->updateShift, 0);
  }

  void runTakesTheRulesAndUndoes() {
    const Text a = MakeFile(root_, "IMG_2.JPG");
    const Text b = MakeFile(root_, "IMG_10.JPG");
    const Text c = MakeFile(root_, "IMG_1.JPG");
    // Only IMG_2 gets known times, so it can be recognised by them after all three files have new
    // names.
    StampTimes(a, Local(2019, 8, 15, 10), Local(2019, 8, 15, 10));
    DropAndRegister(form_.get(), {a, b, c});
    // Nothing ticked: nothing to do, also with the pane shown but empty.
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    ShowPane();
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());

    Choose("mpMenuOrderNaturalUp");
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("旅行_{n:001}"));
    TypeText(Control<QLineEdit>("mpEdtExtTemplate"), QStringLiteral("{ext}"));
    AddRule(2, 1, QString(), QString(), 0);  // the extension in lower case
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    // The last write at 10:00 plus one hour gives a creation time of 11:00; the write time itself
    // has no rule and stays at 10:00.
    Control<QComboBox>("mpComboMakeFrom")->setCurrentIndex(1);  // from the last write
    TypeText(Control<QLineEdit>("mpEdtMakeShift"), QStringLiteral("+0 01:00:00"));

    const std::vector<Text> lines = Convert("mpBtnOK");
    QCOMPARE(lines.size(), std::size_t(3));
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"旅行_001.jpg", "旅行_002.jpg", "旅行_003.jpg"}));
    // In natural order: 1, 2, 10 (registered by name: 1, 10, 2).
    QCOMPARE(ReadTimes(root_ + "/旅行_002.jpg").creation, Local(2019, 8, 15, 11));
    QCOMPARE(ReadTimes(root_ + "/旅行_002.jpg").write, Local(2019, 8, 15, 10));

    // The same rules again, and this time taken back.
    QCOMPARE(Box()->Count(), 0);
    // The finished run emptied the list, so the files are dropped again, now under their new
    // names.
    DropAndRegister(form_.get(), {root_ + "/旅行_001.jpg", root_ + "/旅行_002.jpg"});
    // Only the template is replaced; the other rules in the pane still stand for this run.
    Control<QLineEdit>("mpEdtNameTemplate")->setText(QStringLiteral("{name}_x"));
    Convert("mpBtnUndo");
    // The two renamed files have their names back; the third was not part of this run.
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"旅行_001.jpg", "旅行_002.jpg", "旅行_003.jpg"}));
  }

  void photosNamedAndTimedFromTheDateTaken() {
    const Text a = root_ + "/IMG_0042.JPG";
    const Text b = root_ + "/IMG_0043.JPG";
    MakeFile(root_, "IMG_0042.JPG", JpegWithDate("2019:08:15 10:20:30"));
    MakeFile(root_, "IMG_0043.JPG", JpegWithDate("2019:08:16 09:00:00"));
    DropAndRegister(form_.get(), {a, b});
    Choose("mpMenuOrderTakenDown");
    // Descending by date taken, the photo of the 16th comes before that of the 15th.
    QCOMPARE(Box()->Item(0), b);
    ShowPane();
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("{taken:%Y-%m-%d}_{name}"));
    // An empty replacement deletes what was found: 2019-08-15_IMG_0042 becomes 2019-08-15_0042.
    AddRule(1, 0, QStringLiteral("IMG_"), QString());
    AddRule(2, 1, QString(), QString(), 0);  // the extension in lower case
    for (const char* from : {"mpComboMakeFrom", "mpComboUpdateFrom"}) Control<QComboBox>(from)->setCurrentIndex(2);
    for (const char* shift : {"mpEdtMakeShift", "mpEdtUpdateShift"}) {
      TypeText(Control<QLineEdit>(shift), QStringLiteral("+0 01:00:00"));
    }
    Convert();
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"2019-08-15_0042.jpg", "2019-08-16_0043.jpg"}));
    const Times times = ReadTimes(root_ + "/2019-08-15_0042.jpg");
    // Taken at 10:20:30 plus one hour. Both times come from the date in the photo, each with its
    // own shift, so they end up equal.
    QCOMPARE(times.creation, Local(2019, 8, 15, 11, 20, 30));
    QCOMPARE(times.write, Local(2019, 8, 15, 11, 20, 30));

    // Taken back.
    DropAndRegister(form_.get(), {root_ + "/2019-08-15_0042.jpg"});
    Control<QLineEdit>("mpEdtNameTemplate")->setText(QStringLiteral("x"));
    Convert("mpBtnUndo");
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"2019-08-15_0042.jpg", "2019-08-16_0043.jpg"}));
  }

  void hiddenPaneLeavesTheRunToThePanels() {
    const Text a = MakeFile(root_, "a.txt");
    DropAndRegister(form_.get(), {a});
    ShowPane();
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("b"));
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesClose"), Qt::LeftButton);
    // The template still stands in the field, but a hidden pane does not count, and no panel is
    // ticked.
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    // The extension panel alone; the template waits in the hidden pane.
    Control<QCheckBox>("mpChkboxExtName")->click();
    TypeText(Control<QLineEdit>("mpEdtExtName"), QStringLiteral("md"));
    Convert();
    // Had the hidden template been used, the file would be b.md.
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"a.md"}));
  }

  void rulesThatCannotBeUsedStopBeforeAnyFile_data() {
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("expect");
    QTest::newRow("unknown token") << QStringLiteral("{nope}") << QStringLiteral("{nope}");
    // An empty expectation marks the row that gets past the checks and is run.
    QTest::newRow("two files, one name") << QStringLiteral("same") << QString();
    QTest::newRow("a slash") << QStringLiteral("a/b") << QStringLiteral("\"/\"");
  }
  void rulesThatCannotBeUsedStopBeforeAnyFile() {
    QFETCH(QString, nameTemplate);
    QFETCH(QString, expect);
    const Text a = MakeFile(root_, "a.txt");
    const Text b = MakeFile(root_, "b.txt");
    DropAndRegister(form_.get(), {a, b});
    ShowPane();
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), nameTemplate);
    if (expect.isEmpty()) {
      // Two files given one name: the second rename fails and says so; the
      // first is renamed.
      const std::vector<Text> lines = Convert();
      QCOMPARE(lines.size(), std::size_t(2));
      // a.txt comes first and takes the name; b.txt finds it in use and keeps its own, so nothing
      // is overwritten.
      QCOMPARE(NamesIn(root_), (std::vector<std::string>{"b.txt", "same.txt"}));
      return;
    }
    ModalAnswerer answerer({ModalAnswerer::Click(QMessageBox::Ok)});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(answerer.Boxes().size(), std::size_t(1));
    QCOMPARE(answerer.Boxes()[0].caption, QStringLiteral("ナモル"));
    QVERIFY2(answerer.Boxes()[0].text.contains(expect), qPrintable(answerer.Boxes()[0].text));
    // Rules that cannot be built are also told in the pane, as long as they stand.
    if (nameTemplate.contains(QLatin1Char('{'))) {
      // Lets a posted update of the pane reach the label before it is read. The row with the slash
      // is left out, as its message is checked in the box alone.
      QCoreApplication::processEvents();
      QVERIFY(Control<QLabel>("mpLblRulesProblem")->text().contains(expect));
    }
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The files stay registered, so the rules can be corrected and the run started again.
    QCOMPARE(Box()->Count(), 2);
  }

  void orderFromTheMenu_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("expect");
    // Compared character by character, a10 comes before a2 because 1 is less than 2; natural order
    // compares 2 with 10 as numbers. In both, B1 comes after the a's, so the capital does not
    // count.
    QTest::newRow("name") << QStringLiteral("mpMenuOrderNameUp") << QStringList{"a10", "a2", "B1"};
    QTest::newRow("natural") << QStringLiteral("mpMenuOrderNaturalUp") << QStringList{"a2", "a10", "B1"};
    QTest::newRow("natural, descending") << QStringLiteral("mpMenuOrderNaturalDown") << QStringList{"B1", "a10", "a2"};
    QTest::newRow("modified") << QStringLiteral("mpMenuOrderModifiedUp") << QStringList{"B1", "a10", "a2"};
    QTest::newRow("created, descending") << QStringLiteral("mpMenuOrderCreatedDown") << QStringList{"a2", "B1", "a10"};
  }
  void orderFromTheMenu() {
    QFETCH(QString, item);
    QFETCH(QStringList, expect);
    const Text a2 = MakeFile(root_, "a2");
    const Text a10 = MakeFile(root_, "a10");
    const Text b1 = MakeFile(root_, "B1");
    // The creation time comes first, then the last write. By creation the order is a10, B1, a2 and
    // by last write B1, a10, a2, so taking one time for the other would show.
    StampTimes(a2, Local(2020, 1, 3), Local(2020, 1, 3));
    StampTimes(a10, Local(2020, 1, 1), Local(2020, 1, 2));
    StampTimes(b1, Local(2020, 1, 2), Local(2020, 1, 1));
    DropAndRegister(form_.get(), {a2, b1, a10});
    // From an order none of the cases gives.
    Choose("mpMenuOrderNameDown");
    // This gives B1, a2, a10 beforehand, so an item that did nothing would fail in each row.
    Choose(item.toLatin1().constData());
    QStringList got;
    for (const Text& path : Box()->Items()) got << QString::fromStdString(path.substr(path.rfind('/') + 1));
    QCOMPARE(got, expect);
  }
};

QTEST_MAIN(RulesPaneTest)
#include "RulesPaneTest.moc"
