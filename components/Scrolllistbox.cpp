#include "Scrolllistbox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <iterator>

#include "LineMeasurer.h"
#include "QtText.h"

namespace namoru {

// --- TScrollListModel ---------------------------------------------------------

TScrollListModel::TScrollListModel(QObject* parent) : QAbstractListModel(parent) {}

int TScrollListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TScrollListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      return ToQString(lines_[static_cast<std::size_t>(index.row())]);
    case Qt::SizeHintRole:
      return itemSize_;
    default:
      return {};
  }
}

int TScrollListModel::Insert(int position, const Text& line) {
  position = std::clamp(position, 0, static_cast<int>(lines_.size()));
  beginInsertRows(QModelIndex(), position, position);
  lines_.insert(lines_.begin() + position, line);
  widths_.insert(widths_.begin() + position, -1);
  endInsertRows();
  return position;
}

void TScrollListModel::AppendBatch(std::vector<Text> batch, std::vector<int> widths) {
  if (batch.empty()) return;
  if (widths.size() != batch.size()) widths.assign(batch.size(), -1);
  const int first = static_cast<int>(lines_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(batch.begin()),
                std::make_move_iterator(batch.end()));
  widths_.insert(widths_.end(), widths.begin(), widths.end());
  endInsertRows();
}

void TScrollListModel::InsertSortedBatch(std::vector<Text> batch) {
  if (batch.empty()) return;
  const CodePage cp = ActiveCodePage();
  auto less = [cp](const Text& a, const Text& b) { return namoru::LessIgnoringCase(a, b, cp); };
  // A stable sort and a merge that puts present lines before equal new ones give
  // exactly the order that inserting the lines one by one after their equals gives.
  // A folder's files come in order already: one pass tells, and spares the sort.
  if (!std::is_sorted(batch.begin(), batch.end(), less)) std::stable_sort(batch.begin(), batch.end(), less);
  if (lines_.empty() || !less(batch.front(), lines_.back())) {
    AppendBatch(std::move(batch));
    return;
  }
  std::vector<Text> merged;
  merged.reserve(lines_.size() + batch.size());
  std::merge(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()),
             std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()),
             std::back_inserter(merged), less);
  Reset(std::move(merged));
}

void TScrollListModel::Replace(int i, const Text& line) {
  lines_[static_cast<std::size_t>(i)] = line;
  widths_[static_cast<std::size_t>(i)] = -1;
  const QModelIndex at = index(i);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

void TScrollListModel::ReplaceAll(std::vector<Text> lines) {
  lines_ = std::move(lines);
  ForgetWidths();
  if (!lines_.empty()) emit dataChanged(index(0), index(static_cast<int>(lines_.size()) - 1), {Qt::DisplayRole});
}

void TScrollListModel::Remove(int i) {
  beginRemoveRows(QModelIndex(), i, i);
  lines_.erase(lines_.begin() + i);
  widths_.erase(widths_.begin() + i);
  endRemoveRows();
}

void TScrollListModel::Reset(std::vector<Text> lines) {
  beginResetModel();
  lines_ = std::move(lines);
  ForgetWidths();
  endResetModel();
}

void TScrollListModel::SetItemSize(QSize size) { itemSize_ = size; }

// --- TScrollListBox -------------------------------------------------------------

TScrollListBox::TScrollListBox(QWidget* owner) : QListView(owner), model_(new TScrollListModel(this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  model_->SetItemSize(QSize(0, fontMetrics().height()));
}

TScrollListBox::~TScrollListBox() = default;

void TScrollListBox::DispHorzScrollBar() {
  const std::vector<Text>& lines = model_->Lines();
  std::vector<int>& widths = model_->Widths();
  MeasureLines(font(), ActiveCodePage(), lines, widths);
  int widest = 0;
  for (const int width : widths) widest = std::max(widest, width);
  horzExtent_ = widest;
  ApplyExtent();
}

bool TScrollListBox::DispHorzScrollBarFor(std::chrono::milliseconds budget) {
  const QFontMetrics metrics(font());
  const CodePage cp = ActiveCodePage();
  const std::vector<Text>& lines = model_->Lines();
  std::vector<int>& widths = model_->Widths();
  const auto end = std::chrono::steady_clock::now() + budget;
  int widest = 0;
  bool all = true;
  std::size_t measured = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (widths[i] < 0) {
      if (!all) continue;
      // At least a few lines a call, so that every call gets on; the clock is
      // read every sixteen lines only.
      if (measured > 0 && measured % 16 == 0 && std::chrono::steady_clock::now() >= end) {
        all = false;
        continue;
      }
      widths[i] = LineWidth(metrics, lines[i], cp);
      ++measured;
    }
    widest = std::max(widest, widths[i]);
  }
  // The extent only grows while the lines are measured; the last piece sets
  // it exactly as DispHorzScrollBar does.
  if (all || widest > horzExtent_) {
    horzExtent_ = all ? widest : std::max(widest, horzExtent_);
    ApplyExtent();
  }
  return all;
}

void TScrollListBox::ApplyExtent() {
  // A row is drawn with the style's text margin on either side; the row is made
  // that much wider than the extent so that the widest line shows to its end.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int width = horzExtent_ > 0 ? horzExtent_ + 2 * margin : 0;
  model_->SetItemSize(QSize(width, ItemHeight()));
  // Laying the rows out again drops the row size the view keeps for uniform
  // rows; the selection and the position stay.
  doItemsLayout();
}

void TScrollListBox::updateGeometries() {
  QListView::updateGeometries();
  // The extent alone decides the sideways range: no extent, no scrolling.
  const int content = model_->ItemSize().width();
  const int range = std::max(0, content - viewport()->width());
  horizontalScrollBar()->setRange(0, range);
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

void TScrollListBox::changeEvent(QEvent* event) {
  // Widths measured in another font mean nothing now.
  if (event->type() == QEvent::FontChange) model_->ForgetWidths();
  QListView::changeEvent(event);
}

void TScrollListBox::SetItemHeight(int height) {
  model_->SetItemSize(QSize(model_->ItemSize().width(), height));
  doItemsLayout();
}

int TScrollListBox::ItemHeight() const { return model_->ItemSize().height(); }

int TScrollListBox::Count() const { return static_cast<int>(model_->Lines().size()); }

const Text& TScrollListBox::Item(int i) const { return model_->Lines().at(static_cast<std::size_t>(i)); }

const std::vector<Text>& TScrollListBox::Items() const { return model_->Lines(); }

void TScrollListBox::SetItem(int i, const Text& line) {
  if (selectionModel()->hasSelection()) SetSelected(i, false);
  model_->Replace(i, line);
}

int TScrollListBox::Add(const Text& line) {
  const auto& lines = model_->Lines();
  int position = static_cast<int>(lines.size());
  if (sorted_) {
    const CodePage cp = ActiveCodePage();
    // Paths of one folder mostly arrive in order: try the end first.
    if (!lines.empty() && LessIgnoringCase(line, lines.back(), cp)) {
      auto at = std::upper_bound(lines.begin(), lines.end(), line,
                                 [cp](const Text& a, const Text& b) { return LessIgnoringCase(a, b, cp); });
      position = static_cast<int>(at - lines.begin());
    }
  }
  return model_->Insert(position, line);
}

void TScrollListBox::AddRange(std::vector<Text> lines) {
  if (lines.empty()) return;
  if (!sorted_) {
    model_->AppendBatch(std::move(lines));
  } else if (selectionModel()->hasSelection()) {
    // A merge rebuilds the rows and would drop the marks; keep them line by line.
    for (const Text& line : lines) Add(line);
  } else {
    model_->InsertSortedBatch(std::move(lines));
  }
}

void TScrollListBox::AddRange(std::vector<Text> lines, std::vector<int> widths) {
  if (sorted_ || widths.size() != lines.size()) return AddRange(std::move(lines));
  model_->AppendBatch(std::move(lines), std::move(widths));
}

void TScrollListBox::Delete(int i) { model_->Remove(i); }

void TScrollListBox::Clear() { model_->Reset({}); }

bool TScrollListBox::Selected(int i) const { return selectionModel()->isSelected(model_->index(i)); }

void TScrollListBox::SetSelected(int i, bool selected) {
  selectionModel()->select(model_->index(i),
                           selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

std::vector<bool> TScrollListBox::SelectionMarks() const {
  std::vector<bool> marks(model_->Lines().size(), false);
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) {
      if (row >= 0 && row < static_cast<int>(marks.size())) marks[static_cast<std::size_t>(row)] = true;
    }
  }
  return marks;
}

void TScrollListBox::SelectRows(const std::vector<bool>& marks) {
  // One selection of whole runs, set in one call: marking 1,000 rows one at a
  // time would merge ranges a thousand times.
  QItemSelection selection;
  const int count = static_cast<int>(marks.size());
  for (int row = 0; row < count;) {
    if (!marks[static_cast<std::size_t>(row)]) {
      ++row;
      continue;
    }
    int last = row;
    while (last + 1 < count && marks[static_cast<std::size_t>(last + 1)]) ++last;
    selection.select(model_->index(row), model_->index(last));
    row = last + 1;
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TScrollListBox::SetLinesAndMarks(std::vector<Text> lines, const std::vector<bool>& marks) {
  model_->ReplaceAll(std::move(lines));
  SelectRows(marks);
}

void TScrollListBox::DeleteMarked(const std::vector<bool>& marks) {
  const auto& lines = model_->Lines();
  std::vector<Text> kept;
  kept.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= marks.size() || !marks[i]) kept.push_back(lines[i]);
  }
  if (kept.size() != lines.size()) model_->Reset(std::move(kept));
}

}  // namespace namoru
