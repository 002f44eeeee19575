// TScrollListBox on its own: the horizontal extent measured in the list's own
// font, the sorted and unsorted insertion, and the bulk operations.

#include <QScrollBar>
#include <QTest>

#include <memory>

#include "components/LineMeasurer.h"
#include "components/Scrolllistbox.h"
#include "components/UiFont.h"

using namespace namoru;

namespace {

int Width(const TScrollListBox& box, const Text& line) {
  return box.fontMetrics().horizontalAdvance(QString::fromStdString(line));
}

std::vector<Text> AddedOneByOne(const std::vector<Text>& lines) {
  TScrollListBox box;
  box.SetSorted(true);
  for (const Text& line : lines) box.Add(line);
  return box.Items();
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<namoru::Text>)

class ScrollListBoxTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TScrollListBox> box_;

 private slots:
  void init() {
    SetActiveCodePage(CodePage::Utf8);
    box_ = std::make_unique<TScrollListBox>();
    box_->setFont(UiFont(12));
    box_->resize(200, 150);
    box_->show();
    QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
  }
  void cleanup() {
    box_.reset();
    SetActiveCodePage(CodePage::Utf8);
  }

  void emptyListHasNoExtent() {
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), 0);
    QCOMPARE(box_->horizontalScrollBar()->maximum(), 0);
  }

  void extentIsTheWidestLineInTheListsFont() {
    const Text longest = "/home/user/写真/とても長いファイルの名前がここにあります/DSC0001.JPG";
    box_->Add("/a");
    box_->Add(longest);
    box_->Add("/bb");
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, longest));
    // The range lets the whole line be scrolled into view, no further.
    QVERIFY(box_->horizontalScrollBar()->maximum() > 0);
    QVERIFY(box_->horizontalScrollBar()->maximum() + box_->viewport()->width() >= box_->HorzExtent());
    QVERIFY(box_->horizontalScrollBar()->maximum() + box_->viewport()->width() <= box_->HorzExtent() + 12);
  }

  void measuredInTheListsOwnFont() {
    // A bigger font gives a wider extent: the measure follows the list's font,
    // not a default one.
    const Text line = "ナモルで変換するファイル";
    box_->Add(line);
    box_->DispHorzScrollBar();
    const int small = box_->HorzExtent();
    box_->setFont(UiFont(24));
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, line));
    QVERIFY(box_->HorzExtent() > small);
  }

  void doubleByteLineMeasuredWhole() {
    // The whole text of a CP932 line: its two-byte characters count, not its bytes.
    SetActiveCodePage(CodePage::Cp932);
    const Text line = "\x83\x65\x83\x58\x83\x67\x83\x65\x83\x58\x83\x67";  // テストテスト
    box_->Add(line);
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), box_->fontMetrics().horizontalAdvance(QStringLiteral("テストテスト")));
  }

  void linesMeasuredOnAnotherThreadAreMeasuredExactly() {
    // Mixed scripts, as result lines are: the widths are the list's own, to the pixel.
    const std::vector<Text> lines = {
        "/home/user/写真/DSC0001.JPG → /home/user/写真/旅行01.jpg ： "
        "変更成功、ファイル日時変更成功、属性変更成功",
        "/a ： 変更不可", "", Text(120, 'W'), "ナモルで変換するファイル"};
    std::vector<int> widths;
    {
      LineMeasurer measurer(box_->font(), CodePage::Utf8);
      for (const Text& line : lines) measurer.Add(line);
      widths = measurer.Take();
    }
    QCOMPARE(widths.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) QCOMPARE(widths[i], Width(*box_, lines[i]));

    // Lines enough to be measured in several turns of the thread, the last
    // turn short: every width in the order its line came.
    std::vector<Text> many;
    for (int i = 0; i < 1000; ++i) many.push_back(Text(static_cast<std::size_t>(1 + i % 97), i % 2 ? 'W' : 'i'));
    {
      LineMeasurer measurer(box_->font(), CodePage::Utf8);
      for (const Text& line : many) measurer.Add(line);
      widths = measurer.Take();
    }
    QCOMPARE(widths.size(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i) QCOMPARE(widths[i], Width(*box_, many[i]));

    // A Shift_JIS line in a measurer of that code page: its characters, not its bytes.
    LineMeasurer cp932(box_->font(), CodePage::Cp932);
    cp932.Add("\x83\x65\x83\x58\x83\x67");  // テスト
    QCOMPARE(cp932.Take(), std::vector<int>{box_->fontMetrics().horizontalAdvance(QStringLiteral("テスト"))});
  }

  void aLongListIsMeasuredOnSeveralThreadsToThePixel() {
    // Enough lines for the measuring to be shared among threads; every width
    // is the one the list's own metrics give, and the widest sets the extent.
    std::vector<Text> lines;
    for (int i = 0; i < 9000; ++i) {
      const Text filler(static_cast<std::size_t>(i % 37), 'W');
      lines.push_back("/home/user/写真/" + filler + "旅行" + std::to_string(i) + ".jpg");
    }
    lines[6543] = "/home/user/" + Text(300, 'M') + "/とても長い名前.JPG";
    std::vector<int> widths(lines.size(), -1);
    widths[7] = 3;  // a width known already stays as it is
    MeasureLines(box_->font(), CodePage::Utf8, lines, widths);
    const QFontMetrics metrics = box_->fontMetrics();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int expected = i == 7 ? 3 : metrics.horizontalAdvance(QString::fromStdString(lines[i]));
      if (widths[i] != expected) {
        QFAIL(qPrintable(QStringLiteral("line %1: %2, not %3").arg(i).arg(widths[i]).arg(expected)));
      }
    }
    box_->AddRange(lines);
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), metrics.horizontalAdvance(QString::fromStdString(lines[6543])));
  }

  void widthsHandedWithTheLinesServeTheExtent() {
    box_->SetSorted(false);
    const std::vector<Text> lines = {"a", Text(80, 'm'), "bb"};
    LineMeasurer measurer(box_->font(), CodePage::Utf8);
    for (const Text& line : lines) measurer.Add(line);
    box_->AddRange(lines, measurer.Take());
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(80, 'm')));

    // The list takes the widths handed as its own: it measures nothing again.
    box_->Clear();
    box_->AddRange({"a", "bb"}, {7, 9});
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), 9);
    // A line replaced since is measured anew.
    box_->SetItem(1, Text(60, 'q'));
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(60, 'q')));

    // Widths that do not match the lines in number are dropped.
    box_->Clear();
    box_->AddRange({"a", Text(40, 'z')}, {500});
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(40, 'z')));
  }

  void removingTheLongestShrinksOnlyWhenMeasuredAgain() {
    box_->Add("short");
    box_->Add(Text(300, 'm'));
    box_->DispHorzScrollBar();
    const int wide = box_->HorzExtent();
    box_->Delete(1);
    QCOMPARE(box_->HorzExtent(), wide);  // not followed by itself
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, "short"));
  }

  void replacedAndInsertedLinesAreMeasuredAnew() {
    box_->AddRange({"a", "bb"});
    box_->DispHorzScrollBar();
    box_->SetItem(0, Text(90, 'q'));
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(90, 'q')));
    box_->Add(Text(200, 'r'));
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(200, 'r')));
    box_->Clear();
    box_->Add("s");
    box_->DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), Width(*box_, "s"));
  }

  void measuredPieceByPieceEndsAtTheSameExtent() {
    // 40 lines, the widest far down the list: each call measures a few more
    // lines (a budget of nothing still gets on), the extent only grows, and
    // the last call sets the extent that measuring all at once gives.
    std::vector<Text> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(Text(std::size_t(10 + (i * 7) % 23), 'w'));
    lines[33] = Text(120, 'W');
    box_->AddRange(lines);
    int calls = 0;
    int previous = 0;
    bool done = false;
    while (!done) {
      done = box_->DispHorzScrollBarFor(std::chrono::milliseconds(0));
      ++calls;
      QVERIFY(box_->HorzExtent() >= previous);
      previous = box_->HorzExtent();
      QVERIFY(calls <= 40);
    }
    QVERIFY(calls > 1);
    QCOMPARE(box_->HorzExtent(), Width(*box_, Text(120, 'W')));
    TScrollListBox whole;
    whole.setFont(box_->font());
    whole.AddRange(lines);
    whole.DispHorzScrollBar();
    QCOMPARE(box_->HorzExtent(), whole.HorzExtent());
  }

  void rowsAreWideEnoughForTheExtent() {
    box_->Add(Text(100, 'x'));
    box_->DispHorzScrollBar();
    const QRect row = box_->visualRect(box_->model()->index(0, 0));
    QVERIFY(row.width() >= box_->HorzExtent());
  }

  void sortedInsertionIgnoresCase_data() {
    QTest::addColumn<std::vector<Text>>("added");
    QTest::addColumn<std::vector<Text>>("expected");
    QTest::newRow("c a B") << std::vector<Text>{"c", "a", "B"} << std::vector<Text>{"a", "B", "c"};
    QTest::newRow("equal keep arrival order") << std::vector<Text>{"b", "A", "a", "B"}
                                              << std::vector<Text>{"A", "a", "b", "B"};
    QTest::newRow("prefix first") << std::vector<Text>{"/x/ab", "/x/a", "/x/a/b"}
                                  << std::vector<Text>{"/x/a", "/x/a/b", "/x/ab"};
    QTest::newRow("bytes above 0x7f after ASCII") << std::vector<Text>{"\xe5\x86\x99", "z", "Z"}
                                                  << std::vector<Text>{"z", "Z", "\xe5\x86\x99"};
  }

  void sortedInsertionIgnoresCase() {
    QFETCH(std::vector<Text>, added);
    QFETCH(std::vector<Text>, expected);
    QCOMPARE(AddedOneByOne(added), expected);
    TScrollListBox batch;
    batch.SetSorted(true);
    batch.AddRange(added);
    QCOMPARE(batch.Items(), expected);
  }

  void secondByteOfACp932CharacterIsNotCaseFolded() {
    // 0x83 0x61 ("ソ" is 0x83 0x5C; 0x83 0x61 is "チ") must not sort as if its
    // second byte were "A".
    SetActiveCodePage(CodePage::Cp932);
    QVERIFY(namoru::LessIgnoringCase("\x83\x41", "\x83\x61"));
    QVERIFY(!namoru::LessIgnoringCase("\x83\x61", "\x83\x41"));
    QVERIFY(!namoru::LessIgnoringCase("a", "A") && !namoru::LessIgnoringCase("A", "a"));
  }

  void batchIntoAFilledSortedListEqualsOneByOne() {
    const std::vector<Text> first{"m", "C", "x"};
    const std::vector<Text> second{"b", "M", "y", "a", "X"};
    std::vector<Text> all = first;
    all.insert(all.end(), second.begin(), second.end());
    box_->SetSorted(true);
    box_->AddRange(first);
    box_->AddRange(second);
    QCOMPARE(box_->Items(), AddedOneByOne(all));
  }

  void unsortedAppends() {
    box_->SetSorted(false);
    box_->Add("c");
    box_->AddRange({"a", "b"});
    QCOMPARE(box_->Items(), (std::vector<Text>{"c", "a", "b"}));
  }

  void replacingALineClearsItsMark() {
    box_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    box_->AddRange({"a", "b", "c"});
    box_->SetSelected(1, true);
    box_->SetSelected(2, true);
    box_->SetItem(1, "B");
    QCOMPARE(box_->Items(), (std::vector<Text>{"a", "B", "c"}));
    QCOMPARE(box_->SelectionMarks(), (std::vector<bool>{false, false, true}));
  }

  void measuringKeepsTheSelection() {
    box_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    box_->AddRange({"a", Text(80, 'b'), "c"});
    box_->SetSelected(2, true);
    box_->DispHorzScrollBar();
    QCOMPARE(box_->SelectionMarks(), (std::vector<bool>{false, false, true}));
  }

  void linesKeepTheirBytes() {
    const Text invalid = "/tmp/\x83\x65\xff.txt";  // no valid UTF-8
    box_->Add(invalid);
    QCOMPARE(box_->Item(0), invalid);
    QVERIFY(box_->model()->data(box_->model()->index(0, 0)).toString().contains(QChar(0xFFFD)));
  }

  void deleteMarkedKeepsTheOthersInOrder() {
    box_->AddRange({"a", "b", "c", "d"});
    box_->DeleteMarked({true, false, true, false});
    QCOMPARE(box_->Items(), (std::vector<Text>{"b", "d"}));
    box_->Clear();
    QCOMPARE(box_->Count(), 0);
  }
};

QTEST_MAIN(ScrollListBoxTest)
#include "ScrollListBoxTest.moc"
