// The registered list's context menu and the plan of a run: how the menu
// opens, when its items can be chosen, and the plan window's lines in both
// code pages, with a foreseen clash, a refused file and an impossible date,
// while no file is touched.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>

#include "RunFiles.h"
#include "MainFormFixture.h"
#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "result/LinesForm.h"
#include "result/Log.h"

using namespace namoru;
using namespace namoru::test;

namespace {

enum class Opening { RightClick, MenuKey, ShiftF10 };

// What the plan window showed.
struct Plan {
  bool opened = false;
  QString title;
  QString listName;
  QSize listSize;
  std::vector<Text> lines;
  int unexpected = 0;  // modal windows that were not the plan
};

// Every file of a folder with its content, creation and last-write times and
// attributes: what a plan must leave alone. (Reading the content for the
// comparison moves the last-access time itself.)
struct FileState {
  std::string content;
  FileTime creation = 0, write = 0;
  std::uint32_t attr = 0;
  bool operator==(const FileState&) const = default;
};
std::map<Text, FileState> FolderState(const Text& folder) {
  std::map<Text, FileState> state;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const Text path = e.path().string();
    std::ifstream in(path, std::ios::binary);
    const Times times = ReadTimes(path);
    state[path] = {std::string(std::istreambuf_iterator<char>(in), {}), times.creation, times.write,
                   TheOs().GetFileAttributes(path)};
  }
  return state;
}

}  // namespace

Q_DECLARE_METATYPE(Opening)
Q_DECLARE_METATYPE(CodePage)

class PlanTest : public QObject, MainFormFixture {
  Q_OBJECT

 private:
  Text P(const Text& name) const { return root_ + "/" + name; }

  // Opens the list's menu the given way; the menu that popped up.
  QMenu* OpenMenu(Opening how) {
    TScrollListBox* box = Box();
    box->setFocus();
    switch (how) {
      case Opening::RightClick:
        // Through the window, as the window system delivers it, so that Qt
        // turns the right button into a context menu request.
        QTest::mouseClick(form_->windowHandle(), Qt::RightButton, Qt::NoModifier,
                          box->viewport()->mapTo(form_.get(), QPoint(20, 5)));
        break;
      case Opening::MenuKey:
        QTest::keyClick(box, Qt::Key_Menu);
        break;
      case Opening::ShiftF10:
        QTest::keyClick(box, Qt::Key_F10, Qt::ShiftModifier);
        break;
    }
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  static QAction* Item(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (!action) qFatal("no menu item %s", name);
    return action;
  }

  // Chooses 変換予定を表示 from the menu and reads the plan window, which the
  // test then closes with Esc.
  Plan ChoosePlan(QMenu* menu) {
    Plan plan;
    ModalAnswerer answerer({[&](QWidget* modal) {
      auto* window = qobject_cast<TLinesForm*>(modal);
      QVERIFY(window);
      plan.opened = true;
      plan.title = window->windowTitle();
      auto* list = Find<TScrollListBox>(window, "mpScrollListBox");
      plan.listName = list->accessibleName();
      plan.listSize = list->size();
      plan.lines = list->Items();
      QCOMPARE(Find<QPushButton>(window, "mpBtnOK")->text(), QStringLiteral("閉じる"));
      QTest::keyClick(window, Qt::Key_Escape);
    }});
    QAction* item = Item(menu, "mpMenuPlan");
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    plan.unexpected = answerer.Unexpected();
    return plan;
  }

 private slots:
  void init() { OpenForm(); }
  void cleanup() { CloseForm(); }

  void menuOpens_data() {
    QTest::addColumn<Opening>("how");
    QTest::newRow("right click") << Opening::RightClick;
    QTest::newRow("Menu key") << Opening::MenuKey;
    QTest::newRow("Shift+F10") << Opening::ShiftF10;
  }
  void menuOpens() {
    QFETCH(Opening, how);
    // An empty list: nothing to plan, whatever is ticked.
    Control<QCheckBox>("mpChkboxAttr")->click();
    QMenu* menu = OpenMenu(how);
    QVERIFY(menu);
    QCOMPARE(Item(menu, "mpMenuPlan")->text(), QStringLiteral("変換予定を表示"));
    QCOMPARE(Item(menu, "mpMenuUndoLast")->text(), QStringLiteral("直前の変換を元に戻す…"));
    QVERIFY(!Item(menu, "mpMenuPlan")->isEnabled());
    menu->close();

    // Entries but no switch ticked: still nothing.
    DropAndRegister(form_.get(), {MakeFile(root_, "a.txt")});
    Control<QCheckBox>("mpChkboxAttr")->click();
    menu = OpenMenu(how);
    QVERIFY(menu);
    QVERIFY(!Item(menu, "mpMenuPlan")->isEnabled());
    menu->close();

    // Entries and a switch: the plan can be shown.
    Control<QCheckBox>("mpChkboxExtName")->click();
    menu = OpenMenu(how);
    QVERIFY(menu);
    QVERIFY(Item(menu, "mpMenuPlan")->isEnabled());
    const Plan plan = ChoosePlan(menu);
    QVERIFY(plan.opened);
    QCOMPARE(plan.unexpected, 0);
    QCOMPARE(plan.lines.size(), std::size_t(1));
  }

  void planInBothCodePages_data() {
    QTest::addColumn<CodePage>("cp");
    QTest::newRow("UTF-8") << CodePage::Utf8;
    QTest::newRow("CP932") << CodePage::Cp932;
  }
  void planInBothCodePages() {
    QFETCH(CodePage, cp);
    const CodePage before = ActiveCodePage();
    SetActiveCodePage(cp);
    const auto t = [cp](const char* utf8) { return FromUtf8(utf8, cp).value(); };
    // 1.txt to 2.txt clashes with 2.txt, which the run renames only afterwards;
    // 写真.txt is gone; the creation day 31 cannot be given to a file made in
    // April, so the run would stop at 4月.txt and never reach 最後.txt.
    const Text one = MakeFile(root_, "1.txt");
    const Text two = MakeFile(root_, "2.txt");
    const Text gone = P(t("写真.txt"));
    const Text april = MakeFile(root_, t("4月.txt"));
    const Text last = MakeFile(root_, t("最後.txt"));
    StampTimes(one, Local(2020, 1, 10), Local(2020, 1, 11, 8, 9, 10));
    StampTimes(two, Local(2020, 3, 10), Local(2020, 3, 11));
    StampTimes(april, Local(2020, 4, 10), Local(2020, 4, 11));
    StampTimes(last, Local(2020, 5, 10), Local(2020, 5, 11));
    const auto untouched = FolderState(root_);

    // The first drop on an empty list is sorted; the second keeps its order.
    DropAndRegister(form_.get(), {one});
    DropAndRegister(form_.get(), {two, gone, april, last});
    QCOMPARE(Box()->Items(), (std::vector<Text>{one, two, gone, april, last}));
    Control<QCheckBox>("mpChkboxFileName")->click();
    Control<QLineEdit>("mpMedtFileName")->setText("2");
    Control<QCheckBox>("mpChkboxDateTime")->click();
    Control<QComboBox>("mpComboFileMakeDay")->setCurrentText("31");

    QMenu* menu = OpenMenu(Opening::RightClick);
    QVERIFY(menu);
    const Plan plan = ChoosePlan(menu);
    SetActiveCodePage(before);

    QVERIFY(plan.opened);
    QCOMPARE(plan.unexpected, 0);
    QCOMPARE(plan.title, QStringLiteral("ナモル - 変換予定"));
    QCOMPARE(plan.listName, QStringLiteral("変換予定"));
    QCOMPARE(plan.listSize, QSize(661, 321));
    const std::vector<Text> expected{
        one + t(" → ") + two + t(" ： 変更予定、作成 2020/01/31 12:00:00 更新 2020/01/11 08:09:10、属性 0x20"
                                 "（名前の変更は失敗します：同じ名前のファイルがあります）"),
        two + t(" → ") + P("3.txt") + t(" ： 変更予定、作成 2020/03/31 12:00:00 更新 2020/03/11 12:00:00、属性 0x20"),
        gone + t(" ： 変更不可（ファイルが見つかりません）"),
        april + t(" ： ここで変換が止まります（日付に変換できない値が渡されました）"),
        last + t(" ： 変換されません（4 番目のファイルで変換が止まります）"),
    };
    QCOMPARE(plan.lines, expected);
    // The plan touched nothing: names, contents and times are as they were,
    // and the list and the window are as before.
    QCOMPARE(FolderState(root_), untouched);
    QCOMPARE(Box()->Items(), (std::vector<Text>{one, two, gone, april, last}));
    QCOMPARE(form_->windowTitle(), QStringLiteral("ナモル"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
};

QTEST_MAIN(PlanTest)
#include "PlanTest.moc"
