/*
 * Fills a table with the names, times and warnings that a run would give the listed files. Rows
 * arrive by two paths: a worker thread plans the whole list and posts batches to TakeRows, while
 * RowNow works out a single row when a view asks for one not yet there. Restart raises a
 * generation number that ties rows and batches to their rules, so anything older is ignored. The
 * rows are touched on the model's thread only; a worker has its own settings and shares just the
 * constant path list and two atomic flags. The destructor joins the workers, which hold a plain
 * pointer to the model.
 */
#include "Preview.h"

#include <QBrush>
#include <QColor>
#include <QMetaObject>

#include <algorithm>
#include <unordered_map>

#include "components/QtText.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Plan.h"
#include "engine/Run.h"
#include "engine/names/GivenNames.h"
#include "engine/os/SmbPath.h"

namespace namoru {

namespace {

// How many rows the worker hands over at once.
constexpr std::size_t kRowsPerHandover = 4096;

// Fields are padded with zeros to a fixed width, as in 2024/03/05 07:08:09; the casts match the %u
// conversions.
QString TimeText(const SystemTime& t) {
  return QString::asprintf("%04u/%02u/%02u %02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay),
                           unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
}

// A name no file can have: the run would not start.
Text StopNote(const Text& reason) { return SysText("この名前にはできません（変換は始まりません）: ") + reason; }

// The row of a file from its record.
TPreviewModel::Row RowOf(const ChangeLog& record, const ChangeSettings& settings, Text note, bool fails) {
  // An empty newName means the path does not change. New times are shown only when they were read
  // and nothing refused them. A name problem replaces the plan's note, while a refused time fills
  // the note only if it is still empty; any note marks the row.
  TPreviewModel::Row row;
  if (record.NewPath != record.OldPath) row.newName = Text(LastElementView(record.NewPath));
  const bool refused = record.OldAttr == kAttrFailed || record.TimeRefused != TimeRefusal::None;
  if (settings.ChangeDateTime && record.TimesRead && !refused) {
    row.make = record.NewMakeTime;
    row.update = record.NewUpdateTime;
  }
  if (!record.NameProblem.empty()) {
    note = record.NameProblem;
  } else if (settings.ChangeDateTime && record.TimeRefused != TimeRefusal::None && note.empty()) {
    note = TimeRefusalText(record.TimeRefused);
  }
  row.note = std::move(note);
  row.marked = fails || !row.note.empty();
  return row;
}

}  // namespace

// What one worker works on; the model and the worker share it.
struct TPreviewModel::Work {
  // Set by the model's thread and polled by the worker.
  std::atomic<bool> cancelled{false};
  // Set by the worker's thread as its last act, so joining it then hardly waits.
  std::atomic<bool> ended{false};
  // From here to names, the fields are filled in before the thread starts; afterwards they are the
  // worker's alone.
  std::uint32_t generation = 0;
  std::shared_ptr<const std::vector<Text>> paths;
  ChangeSettings settings;
  NameRecipeChoice names;
  std::thread thread;

  // The whole plan, handed to model in pieces on its thread.
  void Run(TPreviewModel* model) {
    const std::vector<Text>& list = *paths;
    // Reasons by list position for files whose name was refused outright; their rows show the
    // reason instead of the planned record.
    std::unordered_map<std::size_t, Text> stops;
    // All names are made before planning begins, because PlanFiles receives them through
    // settings.Given.
    if (!names.Empty()) {
      try {
        const NameRecipe recipe(names, settings);
        const std::vector<std::int64_t> counters = CounterIndexes(list, recipe.CounterPerFolder());
        NameGiver giver(recipe);
        auto given = std::make_shared<GivenNames>();
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (cancelled) return;
          GivenName name;
          try {
            name = giver.Give(list[i], i, counters[i]);
          } catch (const ConversionError& error) {
            name.stop = error.Message();
          }
          if (name.stop) {
            // A refused file still adds an entry, so the entries stay in step with the list
            // positions. The text is copied here because the next line moves it away.
            given->AddProblem(*name.stop);
            stops.emplace(i, std::move(*name.stop));
          } else if (name.problem) {
            given->AddProblem(std::move(*name.problem));
          } else {
            given->AddName(name.name);
          }
        }
        settings.Given = std::move(given);
      } catch (const RecipeError&) {
        return;  // the window says why, from its own recipe
      }
    }
    std::vector<Row> rows;
    std::size_t first = 0;
    // Posts the collected rows to the model's thread. The batch is moved into the queued call, and
    // rows is then assigned anew because a moved-from vector has no promised size, which the batch
    // test depends on.
    const auto handOver = [&](bool last) {
      QMetaObject::invokeMethod(
          model,
          [model, generation = generation, first, rows = std::move(rows), last]() mutable {
            model->TakeRows(generation, first, std::move(rows), last);
          },
          Qt::QueuedConnection);
      rows = {};
    };
    PlanFiles(
        [&](std::size_t i) -> std::optional<Text> {
          // A cancel is noticed here, before the next path is handed out, and again after each
          // finished row.
          if (cancelled || i >= list.size()) return std::nullopt;
          return list[i];
        },
        settings,
        [&](const PlannedFile& file) {
          Row row;
          if (const auto stop = stops.find(file.position); stop != stops.end()) {
            row.note = StopNote(stop->second);
            row.marked = true;
          } else if (file.record) {
            row = RowOf(*file.record, settings, file.note, file.fails);
          } else {
            row.note = file.note;
            row.marked = true;
          }
          row.generation = generation;
          row.planned = true;
          // TakeRows places row i of a batch at first + i, so only the position of the first row
          // is kept. 10000 files travel as batches at 0, 4096 and 8192, the last with 1808 rows.
          if (rows.empty()) first = file.position;
          rows.push_back(std::move(row));
          if (rows.size() == kRowsPerHandover) handOver(false);
          return !cancelled;
        });
    // The closing batch may be empty, as with exactly 4096 files; it still has to go, since it
    // alone brings PlanDone. A cancelled worker sends none.
    if (!cancelled) handOver(true);
  }
};

TPreviewModel::TPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

TPreviewModel::~TPreviewModel() { StopWorkers(true); }

// Without wait, only ended workers are joined and the caller is not held up. The others stay in
// workers_, which keeps their Work alive while the thread uses it, until a later call collects
// them.
void TPreviewModel::StopWorkers(bool wait) {
  for (const std::shared_ptr<Work>& work : workers_) work->cancelled = true;
  // Workers that have ended are joined; the others end at their next file.
  std::erase_if(workers_, [wait](const std::shared_ptr<Work>& work) {
    if (!wait && !work->ended) return false;
    if (work->thread.joinable()) work->thread.join();
    return true;
  });
}

void TPreviewModel::Clear() {
  StopWorkers(false);
  beginResetModel();
  paths_.reset();
  rows_.clear();
  active_ = false;
  planned_ = false;
  marked_ = 0;
  recipe_.reset();
  giver_.reset();
  counters_.clear();
  endResetModel();
}

void TPreviewModel::Restart(std::shared_ptr<const std::vector<Text>> paths, const ChangeSettings& settings,
                            const NameRecipeChoice& names) {
  StopWorkers(false);
  // This alone makes every stored row and every batch still queued out of date. The first call
  // makes it 1, so a fresh row's 0 does not match.
  ++generation_;
  planned_ = false;
  marked_ = 0;
  // With an unchanged row count the model is not reset, so views keep their selection and scroll
  // position while a rule is edited.
  const bool sameRows = paths_ && paths && paths_->size() == paths->size();
  if (!sameRows) beginResetModel();
  // The paths are searched for shares only when another list object comes in, not at every change
  // of a rule.
  if (paths != paths_) {
    onShares_ = paths && std::any_of(paths->begin(), paths->end(), [](const Text& p) { return IsSmbPath(p); });
  }
  paths_ = std::move(paths);
  settings_ = settings;
  settings_.Given.reset();
  giver_.reset();
  recipe_.reset();
  namesInUse_ = !names.Empty();
  active_ = false;
  rows_.resize(paths_ ? paths_->size() : 0);
  // Ends what was begun above, so it has to run on the failing way out too: a begun reset must be
  // closed. It comes after active_ is settled because views may ask for data at once.
  const auto shown = [&] {
    if (!sameRows) {
      endResetModel();
    } else if (!rows_.empty()) {
      emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, kColumns - 1));
    }
  };
  try {
    if (namesInUse_) {
      recipe_ = std::make_unique<NameRecipe>(names, settings_);
      giver_ = std::make_unique<NameGiver>(*recipe_);
      if (recipe_->CounterPerFolder()) {
        // An empty counters_ tells RowNow to use the list position as the counter.
        counters_ = CounterIndexes(*paths_, true);
      } else {
        counters_.clear();
      }
    }
  } catch (const RecipeError&) {
    shown();
    throw;
  }
  active_ = paths_ && !paths_->empty() && !onShares_ && (namesInUse_ || settings_.AnySwitchOn());
  shown();
  if (!active_) return;
  auto work = std::make_shared<Work>();
  work->generation = generation_;
  work->paths = paths_;
  work->settings = settings_;
  work->names = names;
  // A plain pointer is enough, since workers_ holds the Work until its thread is joined.
  Work* raw = work.get();
  work->thread = std::thread([raw, this] {
    raw->Run(this);
    raw->ended = true;
  });
  workers_.push_back(std::move(work));
}

void TPreviewModel::TakeRows(std::uint32_t generation, std::size_t first, std::vector<Row> rows, bool last) {
  // A batch of generation 7 that arrives when the model is at 8 is dropped here, before it can
  // overwrite newer rows.
  if (generation != generation_ || first + rows.size() > rows_.size()) return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only the worker's rows are counted, so a row that RowNow made earlier is not counted twice.
    if (rows[i].marked) ++marked_;
    rows_[first + i] = std::move(rows[i]);
  }
  if (!rows.empty()) {
    emit dataChanged(index(static_cast<int>(first), kNewName),
                     index(static_cast<int>(first + rows.size()) - 1, kColumns - 1));
  }
  if (last) {
    // Set before the signal, so that a slot asking Planned gets true.
    planned_ = true;
    StopWorkers(false);
    emit PlanDone();
  }
}

// The row is kept in the mutable rows_, so a redraw under the same rules does not work it out
// again; the worker's row later replaces it.
const TPreviewModel::Row& TPreviewModel::RowNow(int r) const {
  Row& row = rows_[static_cast<std::size_t>(r)];
  if (row.generation == generation_) return row;
  // Worked out now, from the file alone; the worker's plan adds the clashes.
  const auto i = static_cast<std::size_t>(r);
  const Text& path = (*paths_)[i];
  Row made;
  try {
    if (namesInUse_) {
      const std::int64_t counter = counters_.empty() ? static_cast<std::int64_t>(i) : counters_[i];
      GivenName name = giver_->Give(path, i, counter);
      if (name.stop) {
        made.note = StopNote(*name.stop);
        made.marked = true;
      } else {
        // The set holds this one name, so the record below is built with index 0, not the row's.
        // The settings are copied to leave settings_ without given names.
        auto one = std::make_shared<GivenNames>();
        if (name.problem) {
          one->AddProblem(std::move(*name.problem));
        } else {
          one->AddName(name.name);
        }
        ChangeSettings settings = settings_;
        settings.Given = std::move(one);
        made = RowOf(BuildChangeLog(path, 0, settings), settings, {}, false);
      }
    } else {
      made = RowOf(BuildChangeLog(path, static_cast<std::int64_t>(i), settings_), settings_, {}, false);
    }
  } catch (const ConversionError& error) {
    made.note = error.Message();
    made.marked = true;
  }
  // Rows that failed are stamped too, or each redraw would try them again.
  made.generation = generation_;
  row = std::move(made);
  return row;
}

int TPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !paths_ || index.row() >= static_cast<int>(rows_.size())) return {};
  const auto column = static_cast<Column>(index.column());
  // Answered before active_ is looked at, so the paths still show when the rules could not be
  // built.
  if (column == kPath) {
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return ToQString((*paths_)[index.row()]);
    return {};
  }
  if (onShares_ && column == kNote && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
    return QStringLiteral("共有フォルダのファイルを含む一覧はプレビューしません（変換予定を表示で確かめられます）");
  }
  if (!active_) return {};
  // Other roles are turned away before RowNow, which may have to work out a whole row.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole) return {};
  const Row& row = RowNow(index.row());
  if (role == Qt::ForegroundRole) {
    return row.marked ? QVariant(QBrush(QColor(0xc0, 0, 0))) : QVariant();
  }
  if (role == Qt::ToolTipRole && !row.note.empty()) return ToQString(row.note);
  switch (column) {
    case kNewName:
      // The label for an unchanged name is held back on a marked row, where the note explains what
      // is wrong.
      return row.newName.empty() ? (row.marked ? QString() : QStringLiteral("（変更なし）")) : ToQString(row.newName);
    case kNewTimes:
      if (!row.make || !row.update) return {};
      return QStringLiteral("作成 ") + TimeText(*row.make) + QStringLiteral(" 更新 ") + TimeText(*row.update);
    case kNote:
      return ToQString(row.note);
    default:
      return {};
  }
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kPath: return QStringLiteral("ファイル");
    case kNewName: return QStringLiteral("新しい名前");
    case kNewTimes: return QStringLiteral("新しい日時");
    case kNote: return QStringLiteral("注意");
    default: return {};
  }
}

}  // namespace namoru
