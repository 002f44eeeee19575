// Editing the registered list through the window: the up, down, erase and
// clear buttons on a selection, and the list state that follows; and the speed
// of a move in a long list. The moves themselves: list_edit_test.cpp.

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"

using namespace namoru;
using namoru::test::Find;

// Works one main window per test function: drops paths into it, selects rows, clicks a button and
// reads the list box back. Fill turns a string of letters into paths below Root, and Entries cuts
// that same prefix off again, so cases compare short strings such as "abdce". The temporary folder
// is one for the whole run; only the window is made anew, by init and cleanup.
class ListEditTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> form_;

  // The closing slash belongs to the prefix: Entries drops exactly this many bytes from each item.
  Text Root() const { return test::PathText(dir_.path()) + "/"; }
  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Find<TScrollListBox>(form_.get(), "mpScrollListBox"); }

  // Registers entries by a drop: "abcde" is five entries a..e in the temporary
  // folder (no file needs to exist). As the first batch, they are sorted.
  void Fill(const QString& entries) {
    std::vector<Text> paths;
    for (QChar c : entries) paths.push_back(Root() + Text(1, static_cast<char>(c.toLatin1())));
    test::DropAndRegister(form_.get(), paths);
  }

  // The entries by their names, the folder left out.
  QString Entries() const {
    QString s;
    // substr throws when an item is shorter than Root, so every path in the list must lie below
    // it.
    for (const Text& t : Box()->Items()) s += QString::fromStdString(t.substr(Root().size()));
    return s;
  }

  QList<int> SelectedRows() const {
    QList<int> rows;
    for (int i = 0; i < Box()->Count(); ++i) {
      if (Box()->Selected(i)) rows << i;
    }
    return rows;
  }

 private slots:
  // Qt Test calls this before each data row as well, so no row sees the list or the switches of
  // the one before.
  void init() {
    form_ = std::make_unique<TMainForm>();
    form_->show();
  }
  void cleanup() { form_.reset(); }

  void edit_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("selectedAfter");
    // a and b are already at the top and stay; d at row 3 changes places with c, which gives abdce
    // with rows 0 to 2 selected.
    QTest::newRow("up: 0,1,3 of five") << "abcde" << QList<int>{0, 1, 3} << "mpSbtnUp" << "abdce"
                                       << QList<int>{0, 1, 2};
    // Both selected entries drop by one: c passes d and a passes b, so abcd becomes badc and the
    // selection 1 and 3.
    QTest::newRow("down: 0,2 of four") << "abcd" << QList<int>{0, 2} << "mpSbtnDown" << "badc" << QList<int>{1, 3};
    QTest::newRow("up: none") << "abcd" << QList<int>{} << "mpSbtnUp" << "abcd" << QList<int>{};
    QTest::newRow("erase: 1,2 of four") << "abcd" << QList<int>{1, 2} << "mpBbtnErase" << "ad" << QList<int>{};
    QTest::newRow("erase: none") << "abcd" << QList<int>{} << "mpBbtnErase" << "abcd" << QList<int>{};
    // The row numbers are those before the erase; rows that shift up as others go must not lead to
    // a wrong entry being removed.
    QTest::newRow("erase: alternate") << "abcde" << QList<int>{0, 2, 4} << "mpBbtnErase" << "bd" << QList<int>{};
    QTest::newRow("erase: all") << "abc" << QList<int>{0, 1, 2} << "mpBbtnErase" << "" << QList<int>{};
    QTest::newRow("clear: some selected") << "abc" << QList<int>{1} << "mpBbtnClr" << "" << QList<int>{};
  }

  void edit() {
    QFETCH(QString, entries);
    QFETCH(QList<int>, selected);
    QFETCH(QString, button);
    QFETCH(QString, after);
    QFETCH(QList<int>, selectedAfter);
    // The convert button needs a ticked switch as well as an entry. With this one on, its state
    // below depends on the list alone.
    Control<QCheckBox>("mpChkboxAttr")->click();
    Fill(entries);
    for (int row : selected) Box()->SetSelected(row, true);
    auto* b = form_->findChild<QAbstractButton*>(button);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(Entries(), after);
    QCOMPARE(SelectedRows(), selectedAfter);
    // The list state follows the number of entries.
    const bool has = !after.isEmpty();
    QCOMPARE(Control<QPushButton>("mpBbtnAdd")->text(), has ? QStringLiteral("追加") : QStringLiteral("登録"));
    for (const char* name : {"mpBbtnErase", "mpBbtnClr", "mpSbtnUp", "mpSbtnDown"}) {
      QCOMPARE(Control<QAbstractButton>(name)->isEnabled(), has);
    }
    QCOMPARE(Control<QPushButton>("mpBbtnChange")->isEnabled(), has);
    // An empty list sorts its next batch; a list with entries must not, or it would undo the order
    // made by hand.
    QCOMPARE(Box()->Sorted(), !has);
  }

  void repeatedUpGathersTheSelectionAtTheTop() {
    Fill("abcdef");
    for (int row : {1, 3, 5}) Box()->SetSelected(row, true);
    // Three clicks do the work: badcfe, bdafce, bdface. The last two must change nothing, as the
    // block has reached the top.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(Control<QToolButton>("mpSbtnUp"), Qt::LeftButton);
    QCOMPARE(Entries(), QStringLiteral("bdface"));
    QCOMPARE(SelectedRows(), QList<int>({0, 1, 2}));
  }

  void afterClearTheNextBatchIsSorted() {
    Fill("cab");
    QCOMPARE(Entries(), QStringLiteral("abc"));
    Fill("zy");
    QCOMPARE(Entries(), QStringLiteral("abczy"));
    QTest::mouseClick(Control<QPushButton>("mpBbtnClr"), Qt::LeftButton);
    Fill("zy");
    QCOMPARE(Entries(), QStringLiteral("yz"));
  }

  void eraseRefitsTheScrollRange() {
    const Text wide = Root() + Text(200, 'w');
    // The long name sorts after "a", so it lands at row 1.
    test::DropAndRegister(form_.get(), {wide, Root() + "a"});
    const int extent = Box()->HorzExtent();
    QCOMPARE(Box()->Item(1), wide);
    Box()->SetSelected(1, true);
    QTest::mouseClick(Control<QPushButton>("mpBbtnErase"), Qt::LeftButton);
    QCOMPARE(Entries(), QStringLiteral("a"));
    QVERIFY(Box()->HorzExtent() < extent);
    QCOMPARE(Box()->HorzExtent(), Box()->fontMetrics().horizontalAdvance(QString::fromStdString(Root() + "a")));
  }

  void movingAThousandOfAHundredThousandIsQuick() {
    // Not a timing assertion on the machine's speed: the work must not grow with
    // selection size times list size (a per-entry selection query would).
    std::vector<Text> lines;
    // Counting from 100000 keeps every number at six digits, so sorting by text leaves line i at
    // row i.
    for (int i = 0; i < 100000; ++i) lines.push_back(Root() + "file" + std::to_string(100000 + i));
    test::DropAndRegister(form_.get(), lines);
    QCOMPARE(Box()->Count(), 100000);
    std::vector<bool> marks(lines.size(), false);
    // The marks fall on rows 50, 147 and so on up to 96953. No two are neighbours, so each marked
    // entry has an unmarked one to pass.
    for (int i = 0; i < 1000; ++i) marks[static_cast<std::size_t>(50 + i * 97)] = true;
    Box()->SetLinesAndMarks(lines, marks);
    QTest::mouseClick(Control<QToolButton>("mpSbtnUp"), Qt::LeftButton);
    QCOMPARE(Box()->Item(49), Root() + "file100050");
    QCOMPARE(Box()->Item(50), Root() + "file100049");
    QVERIFY(Box()->Selected(49));
    QVERIFY(!Box()->Selected(50));
    int count = 0;
    // Adds each mark as 0 or 1: the move may neither lose nor double a selection.
    for (bool m : Box()->SelectionMarks()) count += m;
    QCOMPARE(count, 1000);
  }
};

QTEST_MAIN(ListEditTest)
#include "ListEditTest.moc"
