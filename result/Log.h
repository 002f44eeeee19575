#pragma once
// TLogForm, the result window: one line per registered file telling what became
// of it, an undo button for the whole run and a close button that hands the
// files with a failure back. Created hidden at start-up and reused for every
// run: it takes a run, shows it, and gives back how it was closed.

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

#include "components/LineMeasurer.h"
#include "engine/Run.h"
#include "engine/Text.h"

class QPushButton;

namespace namoru {

class TScrollListBox;

// How the result window was closed, and what that leaves for the registered list.
struct RunOutcome {
  enum class Closed {
    CloseButton,  // "閉じる"
    UndoButton,   // "元に戻す": the run has been undone
    Dismissed,    // the title bar or Esc
  };
  Closed closedBy = Closed::Dismissed;
  // After the close button: the files with a failure, under the paths they
  // have now, in the order of the run; empty after any other way of closing.
  std::vector<Text> failedPaths;
};

class TLogForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLogForm(QWidget* owner = nullptr);
  ~TLogForm() override;

  // Shows the run's lines modally and holds the run until the window closes,
  // however it closes; then releases it and tells how it was closed. measured:
  // the run's lines as they came, handed to a measurer from StartMeasuring.
  RunOutcome ShowRun(ConversionRun run, std::unique_ptr<LineMeasurer> measured = nullptr);
  // A measurer of lines in the font and code page of the window's list, to be
  // given the lines of a run while it goes on.
  std::unique_ptr<LineMeasurer> StartMeasuring() const;
  // True only while a run is shown.
  bool HoldsRun() const { return run_.has_value(); }

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing ends here: either button, Esc, the title bar.
  void done(int result) override;

 private:
  class LogLines;

  void FormShow();
  void FormClose();
  void mpBtnOKClick();
  void mpBtnUndoClick();
  void TakeBackFromJournal();

  QPushButton* mpBtnOK = nullptr;
  QPushButton* mpBtnUndo = nullptr;
  TScrollListBox* mpScrollListBox = nullptr;

  // The result log over mpScrollListBox, which the undo rewrites.
  std::unique_ptr<LogLines> log_;
  std::optional<ConversionRun> run_;
  RunOutcome outcome_;
};

}  // namespace namoru
