// The main window as built: every control's initial state, the focus order, the
// enabling rules of the option panels and the convert button, the date and time
// buttons at fixed clock values, the help button and the ways of closing.

#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "converter/OptionPanels.h"

using namespace namoru;
using namoru::test::Find;
using namoru::test::PathText;

namespace {

// Drives a real main window from outside: controls are found by object name, worked by clicks and
// key events, and checked through their own state or through the settings that the option panels
// gather from them. PanelControls gives the names that one switch governs, without the switch
// itself, and switchesEnableTheirPanels tells by them which controls may change. Each test
// function and each data row gets a window of its own from init, while the temporary folder lasts
// for the whole run. Tests of the date and time buttons put in a fixed clock before they click,
// and tests that expect no message box create a ModalAnswerer before the action and read its count
// afterwards.
QStringList PanelControls(const char* panel) {
  const QString p = QString::fromLatin1(panel);
  if (p == "name" || p == "ext") {
    const QString s = p == "name" ? "FileName" : "ExtName";
    return {"mpLbl" + s + "1", "mpLbl" + s + "2", "mpLbl" + s + "3", "mpLbl" + s + "4",
            "mpEdt" + s, "mpMedt" + s, "mpCombo" + s};
  }
  if (p == "attr") return {"mpChkboxReadOnly", "mpChkboxHidden", "mpChkboxArchive", "mpChkboxSystem"};
  // Reached for "time". Each of the two rows gives 4 names and then a label and a combo box for 6
  // units, so 16 a row and 32 in all.
  QStringList all;
  for (const QString row : {"FileMake", "FileUpdate"}) {
    all << "mpLbl" + row + "Date" << "mpLbl" + row + "Time" << "mpBtn" + row + "Today" << "mpBtn" + row + "Now";
    for (const QString unit : {"Year", "Month", "Day", "Hour", "Min", "Sec"}) {
      all << "mpLbl" + row + unit << "mpCombo" + row + unit;
    }
  }
  return all;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMainForm> form_;
  QTemporaryDir dir_;

  // Registers entries named in the temporary folder (no file needs to exist).
  void AddEntries(const std::vector<Text>& names) {
    std::vector<Text> paths;
    for (const Text& name : names) paths.push_back(PathText(dir_.path()) + "/" + name);
    test::DropAndRegister(form_.get(), paths);
    // Holds only if the list was empty before the call. A failure here is recorded but leaves just
    // this helper; the calling test goes on.
    QCOMPARE(Box()->Count(), int(paths.size()));
  }

  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Find<TScrollListBox>(form_.get(), "mpScrollListBox"); }
  TOptionPanels* Options() const { return Control<TOptionPanels>("OptionPanels"); }

 private slots:
  void init() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
    // Focus changes and simulated clicks need a window that is really on screen, so no test starts
    // before it is.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void windowItself() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("ナモル"));
    QCOMPARE(form_->size(), QSize(738, 471));
    QCOMPARE(form_->minimumSize(), form_->maximumSize());  // not resizable
    QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!form_->windowIcon().isNull());
    // pixelSize gives -1 for a font set in points, so this also demands a size in pixels, which
    // does not vary with the screen's resolution.
    QCOMPARE(form_->font().pixelSize(), 12);
    // families lists the names asked for, not the font found, so this passes on a machine without
    // that font too.
    QVERIFY(form_->font().families().contains(QStringLiteral("ＭＳ Ｐゴシック")));
    QVERIFY(form_->acceptDrops());
  }

  void initialState_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("accessible");
    // The object name doubles as the row's tag, so a failure names the control at once.
    const auto row = [](const char* name, bool enabled, const QString& caption, const QString& accessible) {
      QTest::newRow(name) << QString::fromLatin1(name) << enabled << caption << accessible;
    };
    row("mpLblList", true, "変換ファイル一覧", "変換ファイル一覧");
    row("mpScrollListBox", true, "", "変換ファイル一覧");
    // The buttons that act on entries start disabled because the list is empty; the controls of
    // the four panels do because their switches are off.
    row("mpSbtnUp", false, "", "上へ");
    row("mpSbtnDown", false, "", "下へ");
    row("mpBbtnAdd", true, "登録", "登録");
    row("mpBbtnErase", false, "解除", "解除");
    row("mpBbtnClr", false, "全解除", "全解除");
    row("mpChkboxFileName", true, "ファイル名を変更する", "ファイル名を変更する");
    row("mpLblFileName1", false, "ファイル名を", "ファイル名を");
    row("mpLblFileName2", false, "の", "の");
    row("mpLblFileName3", false, "からの連番を足し合わせたものに変換します", "からの連番を足し合わせたものに変換します");
    row("mpLblFileName4", false, "に", "に");
    row("mpEdtFileName", false, "", "ファイル名のテキスト");
    row("mpComboFileName", false, "後", "ファイル名の連番位置");
    // Ten positions: the digit 0 and nine blanks. The start box of the extension has ten blanks
    // and no digit.
    row("mpMedtFileName", false, "0         ", "ファイル名の連番開始値");
    row("mpChkboxExtName", true, "拡張子を変更する", "拡張子を変更する");
    row("mpLblExtName1", false, "拡張子を", "拡張子を");
    row("mpLblExtName2", false, "の", "の");
    row("mpLblExtName3", false, "からの連番を足し合わせたものに変換します", "からの連番を足し合わせたものに変換します");
    row("mpLblExtName4", false, "に", "に");
    row("mpEdtExtName", false, "", "拡張子のテキスト");
    row("mpComboExtName", false, "後", "拡張子の連番位置");
    row("mpMedtExtName", false, "          ", "拡張子の連番開始値");
    row("mpChkboxDateTime", true, "タイムスタンプを変更する", "タイムスタンプを変更する");
    row("mpLblFileMakeDate", false, "ファイル作成日付", "ファイル作成日付");
    row("mpLblFileMakeTime", false, "作成時刻", "作成時刻");
    row("mpLblFileUpdateDate", false, "ファイル更新日付", "ファイル更新日付");
    row("mpLblFileUpdateTime", false, "更新時刻", "更新時刻");
    // The dashes are the first item of each date and time box and mean that no value is chosen;
    // settingsFromTheControls reads such a box as an empty optional.
    row("mpComboFileMakeYear", false, "----", "作成日付 年");
    row("mpComboFileMakeMonth", false, "--", "作成日付 月");
    row("mpComboFileMakeDay", false, "--", "作成日付 日");
    row("mpComboFileMakeHour", false, "--", "作成時刻 時");
    row("mpComboFileMakeMin", false, "--", "作成時刻 分");
    row("mpComboFileMakeSec", false, "--", "作成時刻 秒");
    row("mpComboFileUpdateYear", false, "----", "更新日付 年");
    row("mpComboFileUpdateMonth", false, "--", "更新日付 月");
    row("mpComboFileUpdateDay", false, "--", "更新日付 日");
    row("mpComboFileUpdateHour", false, "--", "更新時刻 時");
    row("mpComboFileUpdateMin", false, "--", "更新時刻 分");
    row("mpComboFileUpdateSec", false, "--", "更新時刻 秒");
    for (const char* unit : {"Make", "Update"}) {
      const QString base = QStringLiteral("mpLblFile") + QString::fromLatin1(unit);
      const QString captions[6] = {"年", "月", "日", "時", "分", "秒"};
      const char* units[6] = {"Year", "Month", "Day", "Hour", "Min", "Sec"};
      // Captions and unit names are paired by index. The tag may point into a QByteArray that ends
      // with this pass, since newRow copies it.
      for (int i = 0; i < 6; ++i) {
        const QByteArray name = (base + QString::fromLatin1(units[i])).toLatin1();
        QTest::newRow(name.constData()) << QString::fromLatin1(name) << false << captions[i] << captions[i];
      }
    }
    row("mpBtnFileMakeToday", false, "< 今日", "< 今日");
    row("mpBtnFileUpdateToday", false, "< 今日", "< 今日");
    row("mpBtnFileMakeNow", false, "< 現在", "< 現在");
    row("mpBtnFileUpdateNow", false, "< 現在", "< 現在");
    row("mpChkboxAttr", true, "属性を変更する", "属性を変更する");
    row("mpChkboxReadOnly", false, "読み取り専用", "読み取り専用");
    row("mpChkboxHidden", false, "隠しファイル", "隠しファイル");
    row("mpChkboxArchive", false, "アーカイブ", "アーカイブ");
    row("mpChkboxSystem", false, "システム", "システム");
    row("mpBbtnChange", false, "変換実行", "変換実行");
    row("mpBtnHelp", true, "ヘルプ", "ヘルプ");
    row("mpBtnCancel", true, "終了", "終了");
  }

  void initialState() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    QFETCH(QString, caption);
    QFETCH(QString, accessible);
    auto* w = form_->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->accessibleName(), accessible);
    // Stays empty for a widget of none of the kinds below. The list box is such a case, and its
    // row expects an empty caption.
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      shown = b->text();
      if (auto* c = qobject_cast<QCheckBox*>(w)) QVERIFY(!c->isChecked());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      shown = l->text();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // text() would leave out the blanks of an input mask; displayText keeps them, as the
      // ten-position start boxes need.
      shown = e->displayText();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      shown = c->currentText();
      QCOMPARE(c->currentIndex(), 0);
      QVERIFY(!c->isEditable());
    }
    QCOMPARE(shown, caption);
  }

  void comboItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("last");
    for (const char* row : {"Make", "Update"}) {
      const QString b = QStringLiteral("mpComboFile") + QString::fromLatin1(row);
      // The counts include the dashes at index 0: 1980 to 2100 are 121 years, so 122 items. An
      // index is therefore the year less 1979, the month or day itself, or the hour, minute or
      // second plus one.
      QTest::newRow(qPrintable(b + "Year")) << b + "Year" << 122 << "1980" << "2100";
      QTest::newRow(qPrintable(b + "Month")) << b + "Month" << 13 << "1" << "12";
      QTest::newRow(qPrintable(b + "Day")) << b + "Day" << 32 << "1" << "31";
      QTest::newRow(qPrintable(b + "Hour")) << b + "Hour" << 25 << "0" << "23";
      QTest::newRow(qPrintable(b + "Min")) << b + "Min" << 61 << "0" << "59";
      QTest::newRow(qPrintable(b + "Sec")) << b + "Sec" << 61 << "0" << "59";
    }
    // With two items the second is also the last, so both columns hold the same text.
    QTest::newRow("mpComboFileName") << "mpComboFileName" << 2 << "前" << "前";
    QTest::newRow("mpComboExtName") << "mpComboExtName" << 2 << "前" << "前";
  }

  void comboItems() {
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, second);
    QFETCH(QString, last);
    auto* c = form_->findChild<QComboBox*>(name);
    QVERIFY(c);
    QCOMPARE(c->count(), count);
    QCOMPARE(c->itemText(1), second);
    QCOMPARE(c->itemText(count - 1), last);
  }

  void startValueBoxes() {
    // Ten positions, digits only; the raw text keeps the blanks as spaces.
    QLineEdit* start = Control<QLineEdit>("mpMedtFileName");
    Control<QCheckBox>("mpChkboxFileName")->click();
    start->setFocus();
    // Selects the initial 0, so that the first digit typed replaces it.
    start->selectAll();
    // The letter is refused and takes up no position, so the 3 follows the 2 directly.
    QTest::keyClicks(start, "12a3");
    QCOMPARE(start->displayText(), QStringLiteral("123       "));
    // Three positions are filled, so of these eleven digits only the first seven, 4567890, find
    // room and the last four are dropped.
    QTest::keyClicks(start, "45678901234");
    QCOMPARE(start->displayText(), QStringLiteral("1234567890"));
    QCOMPARE(Options()->Settings().FileNameStart, Text("1234567890"));
    // The start value of the extension was not typed into and still reads as ten blanks, not as an
    // empty text.
    QCOMPARE(Options()->Settings().ExtNameStart, Text("          "));
  }

  void focusOrder() {
    const QStringList expected{
        "mpBbtnAdd", "mpChkboxFileName", "mpEdtFileName", "mpComboFileName", "mpMedtFileName",
        "mpChkboxExtName", "mpEdtExtName", "mpComboExtName", "mpMedtExtName", "mpChkboxDateTime",
        "mpComboFileMakeYear", "mpComboFileMakeMonth", "mpComboFileMakeDay", "mpBtnFileMakeToday",
        "mpComboFileMakeHour", "mpComboFileMakeMin", "mpComboFileMakeSec", "mpBtnFileMakeNow",
        "mpComboFileUpdateYear", "mpComboFileUpdateMonth", "mpComboFileUpdateDay", "mpBtnFileUpdateToday",
        "mpComboFileUpdateHour", "mpComboFileUpdateMin", "mpComboFileUpdateSec", "mpBtnFileUpdateNow",
        "mpChkboxAttr", "mpChkboxReadOnly", "mpChkboxHidden", "mpChkboxArchive", "mpChkboxSystem",
        "mpBbtnChange", "mpBtnCancel", "mpBtnHelp", "mpScrollListBox", "mpBbtnErase", "mpBbtnClr"};
    QStringList chain;
    QWidget* w = Control<QPushButton>("mpBbtnAdd");
    do {
      // The chain also runs through labels and other widgets that Tab skips, and these are left
      // out. Disabled controls stay in, since the focus policy does not depend on the enabled
      // state; most panels are off here.
      if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
      w = w->nextInFocusChain();
    } while (w != Control<QPushButton>("mpBbtnAdd") && chain.size() < 100);
    QCOMPARE(chain, expected);
    // Without a focus policy a click on the arrows leaves the focus where it was, and Tab passes
    // them by.
    QCOMPARE(Control<QToolButton>("mpSbtnUp")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(Control<QToolButton>("mpSbtnDown")->focusPolicy(), Qt::NoFocus);
  }

  void switchesEnableTheirPanels_data() {
    QTest::addColumn<QString>("switchName");
    QTest::addColumn<QString>("panel");
    QTest::newRow("file name") << "mpChkboxFileName" << "name";
    QTest::newRow("extension") << "mpChkboxExtName" << "ext";
    QTest::newRow("timestamp") << "mpChkboxDateTime" << "time";
    QTest::newRow("attributes") << "mpChkboxAttr" << "attr";
  }

  void switchesEnableTheirPanels() {
    QFETCH(QString, switchName);
    QFETCH(QString, panel);
    const QStringList controls = PanelControls(panel.toLatin1().constData());
    // Guards the lists themselves: a name lost from PanelControls would otherwise just go
    // unchecked.
    QCOMPARE(controls.size(), panel == "time" ? 32 : panel == "attr" ? 4 : 7);
    auto* box = form_->findChild<QCheckBox*>(switchName);
    const auto all = form_->findChildren<QWidget*>();
    auto enabledOthers = [&] {
      int n = 0;
      for (QWidget* w : all) {
        // Widgets not named with "mp", such as the OptionPanels container or those Qt makes inside
        // a control, do not count as controls of the window.
        if (!w->objectName().startsWith("mp") || controls.contains(w->objectName())) continue;
        n += w->isEnabled();
      }
      return n;
    };
    const int othersBefore = enabledOthers();

    // Clicks near the left edge, on the tick mark. A check box reacts only on its mark and text,
    // and the middle of a wide one may lie beyond both.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
    for (const QString& name : controls) QVERIFY2(form_->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    QCOMPARE(enabledOthers(), othersBefore);  // nothing outside the panel changed
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());  // the list is empty

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!box->isChecked());
    for (const QString& name : controls) QVERIFY2(!form_->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
  }

  // The rule under test: the button is enabled while the list has an entry and at least one switch
  // is ticked. The steps take away one condition at a time.
  void convertButtonRule() {
    // A switch ticked on an empty list: the panel, not the convert button.
    Control<QCheckBox>("mpChkboxFileName")->click();
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    // Registering a file afterwards enables it.
    test::ModalAnswerer none;
    test::DropOn(form_.get(), {test::MakeFile(PathText(dir_.path()), "a.txt")});
    // Polls instead of comparing once, so the entry may also arrive after the drop has returned.
    QTRY_COMPARE(Box()->Count(), 1);
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    // A second switch and then unticking both: the last one off disables it.
    Control<QCheckBox>("mpChkboxExtName")->click();
    Control<QCheckBox>("mpChkboxFileName")->click();
    // The extension switch alone still holds the button enabled after the file name switch goes
    // off.
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    Control<QCheckBox>("mpChkboxExtName")->click();
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    // Only the attribute switch, none of its boxes ticked: enabled.
    Control<QCheckBox>("mpChkboxAttr")->click();
    QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    QCOMPARE(none.Unexpected(), 0);
  }

  void attributeBoxesChangeNothingElse() {
    // Without an entry the convert button would be disabled all along, and the checks on it in the
    // loop would fail.
    AddEntries({"a"});
    Control<QCheckBox>("mpChkboxAttr")->click();
    const bool timePanel = Control<QComboBox>("mpComboFileMakeYear")->isEnabled();
    for (const char* name : {"mpChkboxReadOnly", "mpChkboxHidden", "mpChkboxArchive", "mpChkboxSystem"}) {
      auto* box = Control<QCheckBox>(name);
      box->click();
      QVERIFY(box->isChecked());
      QCOMPARE(Control<QComboBox>("mpComboFileMakeYear")->isEnabled(), timePanel);
      QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
      box->click();
      QVERIFY(!box->isChecked());
      QVERIFY(Control<QPushButton>("mpBbtnChange")->isEnabled());
    }
    Control<QCheckBox>("mpChkboxAttr")->click();
    // The attribute switch was the only one ticked, so turning it off disables the button although
    // the list still has its entry.
    QVERIFY(!Control<QPushButton>("mpBbtnChange")->isEnabled());
    QVERIFY(!Control<QCheckBox>("mpChkboxHidden")->isEnabled());
  }

  void panelKeepsItsValuesWhileOff() {
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setText(QStringLiteral("写真"));
    Control<QComboBox>("mpComboFileName")->setCurrentIndex(1);
    // The mask fills the three digits up with blanks to ten positions; the leading zeros must
    // survive, as they are part of the start value.
    Control<QLineEdit>("mpMedtFileName")->setText(QStringLiteral("001"));
    // The first click turns the panel off and the second turns it on again; the values set above
    // must outlast both.
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QCheckBox>("mpChkboxFileName")->click();
    QCOMPARE(Control<QLineEdit>("mpEdtFileName")->text(), QStringLiteral("写真"));
    QCOMPARE(Control<QComboBox>("mpComboFileName")->currentText(), QStringLiteral("前"));
    QCOMPARE(Control<QLineEdit>("mpMedtFileName")->displayText(), QStringLiteral("001       "));
    const ChangeSettings s = Options()->Settings();
    QVERIFY(s.ChangeFileName);
    QCOMPARE(s.FileNameText, Text("写真"));
    QCOMPARE(s.FileNameStart, Text("001       "));
    QVERIFY(s.FileNamePos == SerialPos::Before);
  }

  void settingsFromTheControls() {
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeYear")->setCurrentIndex(20);   // 1999
    Control<QComboBox>("mpComboFileMakeHour")->setCurrentIndex(1);    // 0
    Control<QComboBox>("mpComboFileUpdateSec")->setCurrentIndex(60);  // 59
    Control<QCheckBox>("mpChkboxAttr")->click();
    Control<QCheckBox>("mpChkboxReadOnly")->click();
    Control<QCheckBox>("mpChkboxSystem")->click();
    const ChangeSettings s = Options()->Settings();
    QVERIFY(s.ChangeDateTime && s.ChangeAttr && !s.ChangeFileName && !s.ChangeExtName);
    QCOMPARE(s.FileMake.Year, std::optional<int>(1999));
    // Hour 0 is a real choice at index 1 and must not be taken for the unset box, whose optional
    // is empty.
    QCOMPARE(s.FileMake.Hour, std::optional<int>(0));
    QCOMPARE(s.FileMake.Month, std::optional<int>());
    QCOMPARE(s.FileUpdate.Sec, std::optional<int>(59));
    QVERIFY(s.ReadOnly && s.System && !s.Hidden && !s.Archive);
  }

  void todayButtons_data() {
    QTest::addColumn<QDateTime>("clock");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("day");
    QTest::newRow("9 March 1999") << QDateTime(QDate(1999, 3, 9), QTime(13, 14, 15)) << "1999" << "3" << "9";
    // Only the year is replaced when the list does not have it; month and day still come from the
    // clock. The same goes for 1979, one year below the first.
    QTest::newRow("year 2101 gives 1980") << QDateTime(QDate(2101, 12, 31), QTime(1, 2, 3)) << "1980" << "12" << "31";
    QTest::newRow("year 1979 gives 1980") << QDateTime(QDate(1979, 1, 1), QTime(0, 0, 0)) << "1980" << "1" << "1";
    QTest::newRow("last year of the list") << QDateTime(QDate(2100, 2, 28), QTime(0, 0, 0)) << "2100" << "2" << "28";
  }

  void todayButtons() {
    QFETCH(QDateTime, clock);
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(QString, day);
    // The lambda holds its own copy of the time, so each call gives the same value, however long
    // the test runs.
    Options()->SetClock([clock] { return clock; });
    // The buttons belong to the timestamp panel, and a click on a disabled button does nothing.
    Control<QCheckBox>("mpChkboxDateTime")->click();
    // One row of the panel. Boxes 0 to 2 are year, month and day, boxes 3 to 5 hour, minute and
    // second; the checks below rely on that order.
    struct Row {
      QPushButton* button;
      QComboBox* boxes[6];
    };
    auto row = [this](const char* time) {
      const QString t = QString::fromLatin1(time);
      // The pointer from qPrintable is valid only until the end of the full expression, so the
      // lookup has to happen within it.
      Row r{Control<QPushButton>(qPrintable("mpBtnFile" + t + "Today")), {}};
      int i = 0;
      for (const char* unit : {"Year", "Month", "Day", "Hour", "Min", "Sec"}) {
        r.boxes[i++] = Control<QComboBox>(qPrintable("mpComboFile" + t + QString::fromLatin1(unit)));
      }
      return r;
    };
    const Row rows[2] = {row("Make"), row("Update")};
    for (const Row& row : rows) {
      // Moves the hour off its first item, so that a button that reset the time boxes would be
      // noticed.
      row.boxes[3]->setCurrentIndex(5);
      QTest::mouseClick(row.button, Qt::LeftButton);
      QCOMPARE(row.boxes[0]->currentText(), year);
      QCOMPARE(row.boxes[1]->currentText(), month);
      QCOMPARE(row.boxes[2]->currentText(), day);
      // The time boxes are not touched.
      QCOMPARE(row.boxes[3]->currentIndex(), 5);
      QCOMPARE(row.boxes[4]->currentIndex(), 0);
      QCOMPARE(row.boxes[5]->currentIndex(), 0);
    }
  }

  void nowButtons_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("second");
    // With 999 milliseconds on the clock, rounding would carry over to midnight; the fraction has
    // to be cut off.
    QTest::newRow("23:59:59") << QTime(23, 59, 59, 999) << "23" << "59" << "59";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "0" << "0" << "0";
    QTest::newRow("09:05:07.6 drops the fraction") << QTime(9, 5, 7, 600) << "9" << "5" << "7";
  }

  void nowButtons() {
    QFETCH(QTime, time);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, second);
    const QDateTime clock(QDate(2024, 6, 30), time);
    Options()->SetClock([clock] { return clock; });
    Control<QCheckBox>("mpChkboxDateTime")->click();
    // Index 4 is April while the clock says June, so a button that also filled in the date would
    // show here.
    Control<QComboBox>("mpComboFileMakeMonth")->setCurrentIndex(4);
    QTest::mouseClick(Control<QPushButton>("mpBtnFileMakeNow"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>("mpBtnFileUpdateNow"), Qt::LeftButton);
    QCOMPARE(Control<QComboBox>("mpComboFileMakeHour")->currentText(), hour);
    QCOMPARE(Control<QComboBox>("mpComboFileMakeMin")->currentText(), minute);
    QCOMPARE(Control<QComboBox>("mpComboFileMakeSec")->currentText(), second);
    QCOMPARE(Control<QComboBox>("mpComboFileUpdateHour")->currentText(), hour);
    QCOMPARE(Control<QComboBox>("mpComboFileUpdateMin")->currentText(), minute);
    QCOMPARE(Control<QComboBox>("mpComboFileUpdateSec")->currentText(), second);
    // The date boxes are not touched.
    QCOMPARE(Control<QComboBox>("mpComboFileMakeMonth")->currentIndex(), 4);
    QCOMPARE(Control<QComboBox>("mpComboFileMakeYear")->currentIndex(), 0);
    QCOMPARE(Control<QComboBox>("mpComboFileUpdateDay")->currentIndex(), 0);
  }

  void helpButtonStartsTheProgramWithoutAShell() {
    // The program's path holds a blank: it is not split, and no shell reads it.
    const Text marker = PathText(dir_.path()) + "/started";
    const Text program = PathText(dir_.path()) + "/Namoru Help";
    // The script writes the number of its arguments to the marker. The stream is a temporary and
    // closes at the end of this statement, which matters because Linux refuses to run a file that
    // is still open for writing.
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    form_->SetHelpProgramPath(program);
    QTest::mouseClick(Control<QPushButton>("mpBtnHelp"), Qt::LeftButton);
    // The program runs as a process of its own, so its file may appear only some time after the
    // click.
    QTRY_VERIFY(std::filesystem::exists(marker));
    // Polled as well: the shell creates the file before echo writes into it, so it can exist with
    // size 0 at first.
    QTRY_COMPARE(std::filesystem::file_size(marker), std::uintmax_t{2});  // "0\n": no arguments
  }

  void helpButtonMissingProgramIsSilent() {
    test::ModalAnswerer none;
    form_->SetHelpProgramPath(PathText(dir_.path()) + "/NamoruHelp");
    QTest::mouseClick(Control<QPushButton>("mpBtnHelp"), Qt::LeftButton);
    // Leaves time for a message box that would open only after the click has returned.
    QTest::qWait(50);
    QCOMPARE(none.Unexpected(), 0);
    QVERIFY(form_->isVisible());
  }

  void defaultHelpPathIsBesideTheProgram() {
    // On Linux this link leads to the running program's own file, so the expected folder does not
    // depend on the working directory or on how the test was started.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    QCOMPARE(DefaultHelpProgramPath(), (self.parent_path() / "NamoruHelp").native());
  }

  void escapeCloses_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("edit box") << "mpEdtFileName";
    QTest::newRow("start box") << "mpMedtExtName";
    QTest::newRow("combo box") << "mpComboFileMakeDay";
    QTest::newRow("list") << "mpScrollListBox";
    QTest::newRow("button") << "mpBbtnAdd";
  }

  void escapeCloses() {
    QFETCH(QString, focus);
    AddEntries({"a", "b"});  // closing asks nothing, whatever the list holds
    // Three of the controls in the data rows sit in panels that start disabled, and a disabled
    // widget cannot take the focus.
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QCheckBox>("mpChkboxExtName")->click();
    Control<QCheckBox>("mpChkboxDateTime")->click();
    auto* w = form_->findChild<QWidget*>(focus);
    w->setFocus();
    test::ModalAnswerer none;
    // The key goes to the focused control, not to the window: an edit box, a combo box or the list
    // must not keep Escape to itself.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!form_->isVisible());
    QCOMPARE(none.Unexpected(), 0);
  }

  // The counterpart of escapeCloses: the window's handling of Escape must let ordinary keys
  // through to the focused box and not close on them.
  void otherKeysPassOn() {
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setFocus();
    QTest::keyClicks(Control<QLineEdit>("mpEdtFileName"), "abc");
    QCOMPARE(Control<QLineEdit>("mpEdtFileName")->text(), QStringLiteral("abc"));
    QVERIFY(form_->isVisible());
  }

  void exitButtonAndCloseBox() {
    AddEntries({"a"});
    QTest::mouseClick(Control<QPushButton>("mpBtnCancel"), Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    // Closing only hides the window, and form_ still owns it, so the same object can be shown
    // again for the second way of closing.
    form_->show();
    QVERIFY(form_->close());
  }

  void editBoxTakesOnlyCodePageCharacters() {
    // In CP932 a character that Shift_JIS cannot write is refused as it is typed.
    const CodePage before = ActiveCodePage();
    SetActiveCodePage(CodePage::Cp932);
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpEdtFileName")->setFocus();
    for (const QString& typed : {QStringLiteral("写真"), QStringLiteral("😀"), QStringLiteral("1")}) {
      // Built by hand because keyClicks sends only Latin-1 characters, one at a time. Here both
      // characters of 写真 arrive in a single event.
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
      QApplication::sendEvent(Control<QLineEdit>("mpEdtFileName"), &key);
    }
    const QString shown = Control<QLineEdit>("mpEdtFileName")->text();
    // Read while CP932 is still active, because the text is expected in the bytes of that code
    // page.
    const Text read = Options()->Settings().FileNameText;
    // Put back before the comparisons: a failing QCOMPARE returns at once and would leave CP932
    // set for the tests that follow.
    SetActiveCodePage(before);
    QCOMPARE(shown, QStringLiteral("写真1"));
    // Two bytes for each of the two characters, then the digit. The literal is split because
    // "\x5e1" would be read as one longer hex escape.
    QCOMPARE(read, Text("\x8e\xca\x90\x5e" "1"));
  }
};

// Supplies a main that creates the QApplication the widgets need and runs the private slots; a
// slot with a partner ending in _data runs once for each of its rows.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
