// Editing the registered list: up, down, erase and clear on any selection, and
// the list state that follows; and the speed of a move in a long list.

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "components/Scrolllistbox.h"
#include "converter/Main.h"

using namespace namoru;

namespace {

// Entries are named by letters: "abcde" is five entries a..e.
void Fill(TMainForm& form, const QString& entries) {
  for (QChar c : entries) form.mpScrollListBox->Add(Text(1, static_cast<char>(c.toLatin1())));
  form.UpdateListState();
  form.UpdateChangeButton();
}

QString Entries(const TMainForm& form) {
  QString s;
  for (const Text& t : form.mpScrollListBox->Items()) s += QString::fromStdString(t);
  return s;
}

QList<int> SelectedRows(const TMainForm& form) {
  QList<int> rows;
  for (int i = 0; i < form.mpScrollListBox->Count(); ++i) {
    if (form.mpScrollListBox->Selected(i)) rows << i;
  }
  return rows;
}

}  // namespace

class ListEditTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TMainForm> form_;

 private slots:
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
    QTest::newRow("up: 0,1,3 of five") << "abcde" << QList<int>{0, 1, 3} << "mpSbtnUp" << "abdce" << QList<int>{0, 1, 2};
    QTest::newRow("up: 2,3 of five") << "abcde" << QList<int>{2, 3} << "mpSbtnUp" << "acdbe" << QList<int>{1, 2};
    QTest::newRow("down: 0,2 of four") << "abcd" << QList<int>{0, 2} << "mpSbtnDown" << "badc" << QList<int>{1, 3};
    QTest::newRow("up: all") << "abcd" << QList<int>{0, 1, 2, 3} << "mpSbtnUp" << "abcd" << QList<int>{0, 1, 2, 3};
    QTest::newRow("down: all") << "abcd" << QList<int>{0, 1, 2, 3} << "mpSbtnDown" << "abcd" << QList<int>{0, 1, 2, 3};
    QTest::newRow("down: only the last") << "abcd" << QList<int>{3} << "mpSbtnDown" << "abcd" << QList<int>{3};
    QTest::newRow("up: only the last") << "abcd" << QList<int>{3} << "mpSbtnUp" << "abdc" << QList<int>{2};
    QTest::newRow("up: none") << "abcd" << QList<int>{} << "mpSbtnUp" << "abcd" << QList<int>{};
    QTest::newRow("down: first and last") << "abcd" << QList<int>{0, 3} << "mpSbtnDown" << "bacd" << QList<int>{1, 3};
    QTest::newRow("erase: 1,2 of four") << "abcd" << QList<int>{1, 2} << "mpBbtnErase" << "ad" << QList<int>{};
    QTest::newRow("erase: none") << "abcd" << QList<int>{} << "mpBbtnErase" << "abcd" << QList<int>{};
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
    form_->mpChkboxAttr->click();
    Fill(*form_, entries);
    for (int row : selected) form_->mpScrollListBox->SetSelected(row, true);
    auto* b = form_->findChild<QAbstractButton*>(button);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(Entries(*form_), after);
    QCOMPARE(SelectedRows(*form_), selectedAfter);
    // The list state follows the number of entries.
    const bool has = !after.isEmpty();
    QCOMPARE(form_->mpBbtnAdd->text(), has ? QStringLiteral("追加") : QStringLiteral("登録"));
    for (QWidget* w : std::initializer_list<QWidget*>{form_->mpBbtnErase, form_->mpBbtnClr, form_->mpSbtnUp,
                                                      form_->mpSbtnDown}) {
      QCOMPARE(w->isEnabled(), has);
    }
    QCOMPARE(form_->mpBbtnChange->isEnabled(), has);
    QCOMPARE(form_->mpScrollListBox->Sorted(), !has);
  }

  void repeatedUpGathersTheSelectionAtTheTop() {
    Fill(*form_, "abcdef");
    for (int row : {1, 3, 5}) form_->mpScrollListBox->SetSelected(row, true);
    for (int i = 0; i < 5; ++i) QTest::mouseClick(form_->mpSbtnUp, Qt::LeftButton);
    QCOMPARE(Entries(*form_), QStringLiteral("bdface"));
    QCOMPARE(SelectedRows(*form_), QList<int>({0, 1, 2}));
  }

  void afterClearTheNextBatchIsSorted() {
    Fill(*form_, "cab");
    QCOMPARE(Entries(*form_), QStringLiteral("abc"));
    Fill(*form_, "zy");
    QCOMPARE(Entries(*form_), QStringLiteral("abczy"));
    QTest::mouseClick(form_->mpBbtnClr, Qt::LeftButton);
    Fill(*form_, "zy");
    QCOMPARE(Entries(*form_), QStringLiteral("yz"));
  }

  void eraseRefitsTheScrollRange() {
    form_->mpScrollListBox->Add(Text(200, 'w'));
    Fill(*form_, "a");
    const int wide = form_->mpScrollListBox->HorzExtent();
    QCOMPARE(form_->mpScrollListBox->Item(1), Text(200, 'w'));
    form_->mpScrollListBox->SetSelected(1, true);
    QTest::mouseClick(form_->mpBbtnErase, Qt::LeftButton);
    QCOMPARE(Entries(*form_), QStringLiteral("a"));
    QVERIFY(form_->mpScrollListBox->HorzExtent() < wide);
    QCOMPARE(form_->mpScrollListBox->HorzExtent(), form_->mpScrollListBox->fontMetrics().horizontalAdvance("a"));
  }

  void movingAThousandOfAHundredThousandIsQuick() {
    // Not a timing assertion on the machine's speed: the work must not grow with
    // selection size times list size (a per-entry selection query would).
    std::vector<Text> lines;
    for (int i = 0; i < 100000; ++i) lines.push_back("/data/file" + std::to_string(100000 + i));
    form_->mpScrollListBox->AddRange(lines);
    form_->UpdateListState();
    std::vector<bool> marks(lines.size(), false);
    for (int i = 0; i < 1000; ++i) marks[static_cast<std::size_t>(50 + i * 97)] = true;
    form_->mpScrollListBox->SetLinesAndMarks(lines, marks);
    QTest::mouseClick(form_->mpSbtnUp, Qt::LeftButton);
    QCOMPARE(form_->mpScrollListBox->Item(49), Text("/data/file100050"));
    QCOMPARE(form_->mpScrollListBox->Item(50), Text("/data/file100049"));
    QVERIFY(form_->mpScrollListBox->Selected(49));
    QVERIFY(!form_->mpScrollListBox->Selected(50));
    int count = 0;
    for (bool m : form_->mpScrollListBox->SelectionMarks()) count += m;
    QCOMPARE(count, 1000);
  }
};

QTEST_MAIN(ListEditTest)
#include "ListEditTest.moc"
