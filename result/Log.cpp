#include "Log.h"

#include <QPushButton>
#include <QShowEvent>

#include <utility>

#include <QMessageBox>

#include "components/LineMeasurer.h"
#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "components/UiFont.h"
#include "engine/Apply.h"
#include "engine/Errors.h"
#include "engine/journal/Undo.h"
#include "result/LogLayout.h"

namespace namoru {

// The result log over the window's list: line i is row i.
class TLogForm::LogLines : public ResultLog {
 public:
  explicit LogLines(TScrollListBox* box) : box_(box) {}
  void Append(const Text& line) override { box_->Add(line); }
  void Replace(std::size_t i, const Text& line) override { box_->SetItem(static_cast<int>(i), line); }
  std::size_t Count() const override { return static_cast<std::size_t>(box_->Count()); }

 private:
  TScrollListBox* box_;
};

TLogForm::TLogForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("LogForm"));
  setWindowTitle(QStringLiteral("ナモル - 処理結果"));
  setAccessibleName(windowTitle());
  setFont(UiFont(12));
  setModal(true);
  resize(kLogClientSize);

  mpBtnOK = new QPushButton(QStringLiteral("閉じる"), this);
  mpBtnOK->setObjectName(QStringLiteral("mpBtnOK"));
  mpBtnOK->setAccessibleName(mpBtnOK->text());
  mpBtnOK->setGeometry(kLogCloseRect);
  mpBtnOK->setAutoDefault(false);

  mpBtnUndo = new QPushButton(QStringLiteral("元に戻す"), this);
  mpBtnUndo->setObjectName(QStringLiteral("mpBtnUndo"));
  mpBtnUndo->setAccessibleName(mpBtnUndo->text());
  mpBtnUndo->setGeometry(kLogUndoRect);
  mpBtnUndo->setAutoDefault(false);
  mpBtnUndo->setEnabled(false);

  mpScrollListBox = new TScrollListBox(this);
  mpScrollListBox->setObjectName(QStringLiteral("mpScrollListBox"));
  mpScrollListBox->setAccessibleName(QStringLiteral("処理結果"));
  mpScrollListBox->setGeometry(kLogListRect);
  mpScrollListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  mpScrollListBox->SetSorted(false);

  setTabOrder(mpBtnOK, mpBtnUndo);
  setTabOrder(mpBtnUndo, mpScrollListBox);

  log_ = std::make_unique<LogLines>(mpScrollListBox);

  connect(mpBtnOK, &QPushButton::clicked, this, &TLogForm::mpBtnOKClick);
  connect(mpBtnUndo, &QPushButton::clicked, this, &TLogForm::mpBtnUndoClick);
}

TLogForm::~TLogForm() = default;

std::unique_ptr<LineMeasurer> TLogForm::StartMeasuring() const {
  return std::make_unique<LineMeasurer>(mpScrollListBox->font(), ActiveCodePage());
}

RunOutcome TLogForm::ShowRun(ConversionRun run, std::unique_ptr<LineMeasurer> measured) {
  run_ = std::move(run);
  outcome_ = RunOutcome{};
  if (measured && measured->Font() == mpScrollListBox->font()) {
    // Measured while the run went on; FormShow measures what is left.
    mpScrollListBox->AddRange(run_->lines.TakeLines(), measured->Take());
  } else {
    mpScrollListBox->AddRange(run_->lines.TakeLines());
  }
  measured.reset();
  mpBtnOK->setFocus();
  exec();
  // The loop can also end because the program is ending; the run goes then too.
  if (isVisible()) reject();
  return std::exchange(outcome_, RunOutcome{});
}

void TLogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TLogForm::FormShow() {
  mpScrollListBox->DispHorzScrollBar();
  // The undo has something to do when at least one step of one file succeeded
  // or had nothing to do.
  bool undoable = false;
  const std::size_t lines = static_cast<std::size_t>(mpScrollListBox->Count());
  if (run_) {
    for (std::size_t i = 0; i < lines && i < run_->records.Count(); ++i) {
      if (!NothingReached(run_->records.At(i))) {
        undoable = true;
        break;
      }
    }
  }
  mpBtnUndo->setEnabled(undoable);
}

void TLogForm::mpBtnOKClick() {
  outcome_.closedBy = RunOutcome::Closed::CloseButton;
  if (run_) {
    const std::size_t lines = static_cast<std::size_t>(mpScrollListBox->Count());
    for (std::size_t i = 0; i < lines && i < run_->records.Count(); ++i) {
      const ChangeLog& r = run_->records.At(i);
      if (HasFailure(r)) outcome_.failedPaths.push_back(PathAfterRun(r));
    }
  }
  accept();
}

void TLogForm::mpBtnUndoClick() {
  if (run_) {
    if (run_->journal.empty()) {
      UndoChanges(run_->records, run_->settings.ChangeDateTime, *log_);
    } else {
      TakeBackFromJournal();
    }
  }
  outcome_.closedBy = RunOutcome::Closed::UndoButton;
  reject();
}

void TLogForm::TakeBackFromJournal() {
  // The journal is what the undo goes by, as namoru-batch --undo does: each
  // file is checked to be the one the run left before it is put back exactly,
  // and the journal then says that the run has been taken back.
  const Text& path = run_->journal;
  const JournalCheck check = CheckJournal(path);
  Text problem;
  if (check.refusal != UndoRefusal::None) {
    problem = UndoRefusalText(path, check);
  } else {
    const UndoSummary summary = TakeBackJournal(path, check, TakenBackBy::Window,
                                                [this](std::uint64_t position, const Text& line) {
                                                  if (position < log_->Count()) log_->Replace(position, line);
                                                });
    problem = UndoProblemText(path, summary);
  }
  if (!problem.empty()) {
    QMessageBox::critical(this, QStringLiteral("ナモル"), ToQString(WithFullStop(problem)));
  }
}

void TLogForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

// Removes every line and releases the run.
void TLogForm::FormClose() {
  mpScrollListBox->Clear();
  run_.reset();
}

}  // namespace namoru
