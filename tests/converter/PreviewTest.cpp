// The live preview of the rules pane: new names and times beside each path as
// the user types, the rows that would clash, lack a date taken or get a name
// no file can have marked and explained, and the run giving the names the
// preview showed. No file is touched by the preview.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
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
#include "converter/Preview.h"
#include "converter/RulesPane.h"
#include "result/Log.h"

using namespace namoru;
using namespace namoru::test;

class PreviewTest : public QObject, MainFormFixture {
  Q_OBJECT

 private:
  QAbstractItemModel* Model() const { return Control<QTableView>("mpTblPreview")->model(); }
  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return Model()->data(Model()->index(row, column), role).toString();
  }
  bool Marked(int row) const {
    return Model()->data(Model()->index(row, TPreviewModel::kNewName), Qt::ForegroundRole).isValid();
  }
  // Lets the preview's new start run and waits for the whole plan.
  void WaitForPlan() {
    QCoreApplication::processEvents();
    auto* model = qobject_cast<TPreviewModel*>(Model());
    QTRY_VERIFY_WITH_TIMEOUT(model->Planned(), 20000);
  }
  void Type(const char* edit, const QString& text) {
    QLineEdit* e = Control<QLineEdit>(edit);
    e->clear();
    TypeText(e, text);
  }

 private slots:
  void init() { OpenForm(); }
  void cleanup() { CloseForm(); }

  void namesFollowTheTyping() {
    DropAndRegister(form_.get(), {MakeFile(root_, "IMG_2.JPG"), MakeFile(root_, "IMG_10.JPG")});
    ShowPane();
    QCOMPARE(Model()->rowCount(), 2);
    QCOMPARE(Model()->headerData(TPreviewModel::kNewName, Qt::Horizontal).toString(), QStringLiteral("新しい名前"));
    // Nothing to do yet: the paths alone.
    QCOMPARE(Cell(0, TPreviewModel::kPath), QString::fromStdString(root_ + "/IMG_10.JPG"));
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QString());

    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("旅"));
    QCoreApplication::processEvents();
    // The rows on the screen at once, before the worker's plan.
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QStringLiteral("旅.JPG"));
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("行_{n:001}"));
    WaitForPlan();
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QStringLiteral("旅行_001.JPG"));
    QCOMPARE(Cell(1, TPreviewModel::kNewName), QStringLiteral("旅行_002.JPG"));
    QVERIFY(!Marked(0) && !Marked(1));

    // The old panels combine with the rules: the extension from its panel.
    Control<QCheckBox>("mpChkboxExtName")->click();
    TypeText(Control<QLineEdit>("mpEdtExtName"), QStringLiteral("jpg"));
    WaitForPlan();
    QCOMPARE(Cell(1, TPreviewModel::kNewName), QStringLiteral("旅行_002.jpg"));
    // An order from the menu numbers anew.
    QTest::keyClick(Control<TScrollListBox>("mpScrollListBox"), Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* natural = menu->findChild<QAction*>(QStringLiteral("mpMenuOrderNaturalUp"));
    menu->close();
    natural->trigger();
    WaitForPlan();
    QCOMPARE(Cell(0, TPreviewModel::kPath), QString::fromStdString(root_ + "/IMG_2.JPG"));
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QStringLiteral("旅行_001.jpg"));
    // Nothing was touched.
    QCOMPARE(NamesIn(root_), (std::vector<std::string>{"IMG_10.JPG", "IMG_2.JPG"}));
  }

  void problemsMarkedAndExplained_data() {
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<int>("makeFrom");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("note");
    QTest::newRow("two files, one name") << QStringLiteral("same") << 0 << 1
                                         << QStringLiteral("1 番目のファイルが先にこの名前になります");
    QTest::newRow("a file has the name") << QStringLiteral("{name}{name}") << 0 << 0
                                         << QStringLiteral("同じ名前のファイルがあります");
    QTest::newRow("no name") << QStringLiteral("a/b") << 0 << 0 << QStringLiteral("\"/\"");
    QTest::newRow("no date taken") << QString() << 2 << 0 << QString();
  }
  void problemsMarkedAndExplained() {
    QFETCH(QString, nameTemplate);
    QFETCH(int, makeFrom);
    QFETCH(int, row);
    QFETCH(QString, note);
    // "a" and "aa": {name}{name} gives "a" the name "aa", which "aa" holds.
    DropAndRegister(form_.get(), {MakeFile(root_, "a.txt"), MakeFile(root_, "aa.txt"), MakeFile(root_, "x.txt")});
    MakeFile(root_, "c.txt");
    ShowPane();
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), nameTemplate);
    Control<QComboBox>("mpComboMakeFrom")->setCurrentIndex(makeFrom);
    WaitForPlan();
    QVERIFY(Marked(row));
    const QString text = Cell(row, TPreviewModel::kNote);
    if (note.isEmpty()) {
      QVERIFY2(text.contains(QStringLiteral("撮影日時")), qPrintable(text));
    } else {
      QVERIFY2(text.contains(note), qPrintable(text));
    }
    QCOMPARE(Cell(row, TPreviewModel::kNewName, Qt::ToolTipRole), text);
  }

  void newTimesShown() {
    const Text a = MakeFile(root_, "a.txt");
    StampTimes(a, Local(2019, 8, 15, 9), Local(2019, 8, 15, 10));
    DropAndRegister(form_.get(), {a});
    ShowPane();
    Control<QComboBox>("mpComboMakeFrom")->setCurrentIndex(1);
    TypeText(Control<QLineEdit>("mpEdtMakeShift"), QStringLiteral("+0 01:00:00"));
    WaitForPlan();
    QCOMPARE(Cell(0, TPreviewModel::kNewTimes), QStringLiteral("作成 2019/08/15 11:00:00 更新 2019/08/15 10:00:00"));
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QStringLiteral("（変更なし）"));
    // A shift that cannot be read: said in the pane, the preview shows the paths alone.
    TypeText(Control<QLineEdit>("mpEdtMakeShift"), QStringLiteral("x"));
    QCoreApplication::processEvents();
    QCOMPARE(Cell(0, TPreviewModel::kNewTimes), QString());
    QVERIFY(!Control<QLabel>("mpLblRulesProblem")->text().isEmpty());
    QCOMPARE(ReadTimes(a).creation, Local(2019, 8, 15, 9));
  }

  void runGivesWhatThePreviewShowed() {
    std::vector<Text> files;
    for (const char* name : {"ｐｈｏｔｏ１.txt", "ｐｈｏｔｏ２.txt", "notes.TXT"}) files.push_back(MakeFile(root_, name));
    DropAndRegister(form_.get(), files);
    ShowPane();
    Control<QComboBox>("mpComboRuleKind")->setCurrentIndex(3);  // 全角半角: 半角
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleAdd"), Qt::LeftButton);
    Control<QComboBox>("mpComboRuleKind")->setCurrentIndex(2);  // the extension in lower case
    Control<QComboBox>("mpComboRulePart")->setCurrentIndex(1);
    QTest::mouseClick(Control<QPushButton>("mpBtnRuleAdd"), Qt::LeftButton);
    WaitForPlan();
    std::vector<std::string> shown;
    for (int i = 0; i < Model()->rowCount(); ++i) shown.push_back(Cell(i, TPreviewModel::kNewName).toStdString());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (std::vector<std::string>{"notes.txt", "photo1.txt", "photo2.txt"}));
    // Closed by its title bar, the result window leaves the list as it was.
    ModalAnswerer answerer({[](QWidget* modal) { modal->close(); }});
    QTest::mouseClick(Control<QPushButton>("mpBbtnChange"), Qt::LeftButton);
    QCOMPARE(answerer.Unexpected(), 0);
    QCOMPARE(NamesIn(root_), shown);
    // The preview starts again after the run: the old names are gone.
    WaitForPlan();
    QCOMPARE(Model()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
      QVERIFY(Marked(i));
      QVERIFY2(Cell(i, TPreviewModel::kNote).contains(QStringLiteral("見つかりません")), qPrintable(Cell(i, 3)));
    }
  }

  void filesOnSharesAreNotPreviewed() {
    // The preview reaches no share: the window's own connections serve the
    // run and the plan, where a sign-in can be asked for.
    DropAndRegister(form_.get(), {MakeFile(root_, "a.txt")});
    Control<TScrollListBox>("mpScrollListBox")->AddRange({"smb://127.0.0.1:1/share/b.txt"});
    ShowPane();
    TypeText(Control<QLineEdit>("mpEdtNameTemplate"), QStringLiteral("x"));
    QCoreApplication::processEvents();
    QCOMPARE(Model()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(Cell(i, TPreviewModel::kNewName), QString());
      QVERIFY(Cell(i, TPreviewModel::kNote).startsWith(QStringLiteral("共有フォルダのファイルを含む一覧はプレビューしません")));
    }
    // Without it, the preview is back.
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesClose"), Qt::LeftButton);
    Control<TScrollListBox>("mpScrollListBox")->Delete(1);
    ShowPane();
    WaitForPlan();
    QCOMPARE(Cell(0, TPreviewModel::kNewName), QStringLiteral("x.txt"));
  }

  void hiddenPaneHasNoPreview() {
    DropAndRegister(form_.get(), {MakeFile(root_, "a.txt")});
    ShowPane();
    QCOMPARE(Model()->rowCount(), 1);
    QTest::mouseClick(Control<QPushButton>("mpBtnRulesClose"), Qt::LeftButton);
    QCOMPARE(Model()->rowCount(), 0);
    DropAndRegister(form_.get(), {MakeFile(root_, "b.txt")});
    QCoreApplication::processEvents();
    QCOMPARE(Model()->rowCount(), 0);
  }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
