#pragma once
// The live preview of the rules pane: beside each registered path, the new
// name and the new times the run would give the file, and what would go wrong
// there (a clash, a missing date taken, a name no file can have). The rows come
// from the engine's plan, as the run's plan is made: the rows on the screen are
// worked out at once when they are drawn, every row by a worker thread behind,
// which also finds the clashes; new rules cancel the worker and start another.

#include <QAbstractTableModel>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/Settings.h"
#include "engine/SystemTime.h"
#include "engine/Text.h"
#include "engine/names/NameRecipe.h"

namespace namoru {

class NameGiver;

class TPreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kPath, kNewName, kNewTimes, kNote, kColumns };

  explicit TPreviewModel(QObject* parent = nullptr);
  ~TPreviewModel() override;

  // Starts over with these paths and rules (settings without names made;
  // names: the rules beyond the serial number, empty for none). The worker of
  // the rules before is told to stop and left to end by itself. Throws
  // RecipeError where the rules cannot be built; the rows then show the paths
  // alone.
  void Restart(std::shared_ptr<const std::vector<Text>> paths, const ChangeSettings& settings,
               const NameRecipeChoice& names);
  // No rows and no worker.
  void Clear();

  // Whether the worker has planned every row of the present rules.
  bool Planned() const { return planned_; }
  // The rows the plan marks (clashes, names no file can have, missing dates).
  std::size_t MarkedCount() const { return marked_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // Every row of the present rules is planned.
  void PlanDone();

 public:
  // One file's row as the plan gives it.
  struct Row {
    Text newName;  // empty: the name stays
    std::optional<SystemTime> make;
    std::optional<SystemTime> update;
    Text note;
    bool marked = false;
    std::uint32_t generation = 0;  // the rules it was made for
    bool planned = false;          // by the whole plan, clashes included
  };

 private:
  struct Work;
  void TakeRows(std::uint32_t generation, std::size_t first, std::vector<Row> rows, bool last);
  const Row& RowNow(int row) const;
  void StopWorkers(bool wait);

  std::shared_ptr<const std::vector<Text>> paths_;
  ChangeSettings settings_;
  bool active_ = false;  // something to preview
  // The list holds files on a share: they are reached through the window's
  // own connections only, so nothing is previewed.
  bool onShares_ = false;
  bool namesInUse_ = false;
  std::uint32_t generation_ = 0;
  // What the rows on the screen are made with, on this thread.
  std::unique_ptr<NameRecipe> recipe_;
  std::unique_ptr<NameGiver> giver_;
  std::vector<std::int64_t> counters_;
  mutable std::vector<Row> rows_;
  std::vector<std::shared_ptr<Work>> workers_;
  bool planned_ = false;
  std::size_t marked_ = 0;
};

}  // namespace namoru
