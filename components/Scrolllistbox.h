#pragma once
// TScrollListBox: a list box whose lines can be scrolled sideways, so that full
// paths and result lines can be read to their end. The horizontal extent is set
// by its owner through DispHorzScrollBar after it has changed the lines; the box
// does not follow its lines by itself.
//
// The lines are texts in the active code page, kept as their original bytes, so
// a path that is no valid text of the code page still names the right file; they
// are turned into QString only to be drawn. A list of 100,000 lines stays fast:
// the lines live in one vector behind a light model and every row has the same
// height.

#include <QAbstractListModel>
#include <QListView>

#include <chrono>
#include <vector>

#include "engine/Text.h"

namespace namoru {

// The rows of a TScrollListBox.
class TScrollListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TScrollListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  const std::vector<Text>& Lines() const { return lines_; }
  // Inserts at position (clamped to the end) and returns the position used.
  int Insert(int position, const Text& line);
  void InsertSortedBatch(std::vector<Text> batch);
  // widths: the lines' widths measured already (as many as lines), else none.
  void AppendBatch(std::vector<Text> batch, std::vector<int> widths = {});
  void Replace(int i, const Text& line);
  void ReplaceAll(std::vector<Text> lines);  // same number of lines
  void Remove(int i);
  void Reset(std::vector<Text> lines);

  void SetItemSize(QSize size);
  QSize ItemSize() const { return itemSize_; }

  // The measured width of each line in pixels, -1 where it has not been measured
  // since the line last changed.
  std::vector<int>& Widths() { return widths_; }
  void ForgetWidths() { widths_.assign(lines_.size(), -1); }

 private:
  std::vector<Text> lines_;
  std::vector<int> widths_;  // parallel to lines_
  QSize itemSize_;
};

class TScrollListBox : public QListView {
  Q_OBJECT

 public:
  explicit TScrollListBox(QWidget* owner = nullptr);
  ~TScrollListBox() override;

  // Measures every line in the list's own font and sets the horizontal extent
  // to the widest. The old list box measured in the window's default font, which
  // cut long lines or left the range too wide; measuring with the font the lines
  // are drawn in makes the extent fit exactly. A line's width is kept until the
  // line or the font changes, so measuring a long list again after a small
  // change costs only the lines that changed; the extent is the same.
  void DispHorzScrollBar();
  // The same, piece by piece, for a long list whose window is already open:
  // measures lines not measured yet for about `budget`, in list order, and
  // widens the extent to the widest line measured so far. True once every
  // line has been measured; the extent is then the one DispHorzScrollBar sets.
  // (Measuring a line takes tens of microseconds: 100,000 lines take seconds.)
  bool DispHorzScrollBarFor(std::chrono::milliseconds budget);
  // The extent set by the last DispHorzScrollBar, in pixels (0 before any).
  int HorzExtent() const { return horzExtent_; }

  // --- The list box operations its owners use --------------------------------
  int Count() const;
  const Text& Item(int i) const;
  const std::vector<Text>& Items() const;
  // Replaces the text of line i in place and clears its selection mark.
  void SetItem(int i, const Text& line);
  // Hands a line to the list: with sorting on it goes to its place in ascending
  // order, letter case ignored (after lines that compare equal); else to the end.
  // Returns its index.
  int Add(const Text& line);
  // As Add for each line in turn, in one step (the same final order).
  void AddRange(std::vector<Text> lines);
  // The same for lines whose widths were measured already in the list's font
  // (a LineMeasurer's, one per line), which DispHorzScrollBar then takes as
  // its own. Widths that do not fit are dropped and the lines measured anew.
  void AddRange(std::vector<Text> lines, std::vector<int> widths);
  void Delete(int i);
  void Clear();

  bool Sorted() const { return sorted_; }
  // Switching sorting on or off leaves the lines in their present order.
  void SetSorted(bool sorted) { sorted_ = sorted; }

  bool Selected(int i) const;
  void SetSelected(int i, bool selected);
  // The selection mark of every line, in one pass (fast for long lists).
  std::vector<bool> SelectionMarks() const;
  // Sets every line's text and mark at once (the number of lines stays).
  void SetLinesAndMarks(std::vector<Text> lines, const std::vector<bool>& marks);
  // Removes the lines whose mark is set, keeping the order of the others.
  void DeleteMarked(const std::vector<bool>& marks);

  void SetItemHeight(int height);
  int ItemHeight() const;


 protected:
  void updateGeometries() override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyExtent();
  void SelectRows(const std::vector<bool>& marks);

  TScrollListModel* model_;
  bool sorted_ = false;
  int horzExtent_ = 0;
};

}  // namespace namoru
