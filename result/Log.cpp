#include "Log.h"

#include <QPushButton>
#include <QShowEvent>

#include "components/Scrolllistbox.h"
#include "components/UiFont.h"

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
  // 684 x 396 outside; the client area within the default sizeable border.
  resize(676, 369);

  mpBtnOK = new QPushButton(QStringLiteral("閉じる"), this);
  mpBtnOK->setObjectName(QStringLiteral("mpBtnOK"));
  mpBtnOK->setAccessibleName(mpBtnOK->text());
  mpBtnOK->setGeometry(584, 337, 85, 26);
  mpBtnOK->setAutoDefault(false);

  mpBtnUndo = new QPushButton(QStringLiteral("元に戻す"), this);
  mpBtnUndo->setObjectName(QStringLiteral("mpBtnUndo"));
  mpBtnUndo->setAccessibleName(mpBtnUndo->text());
  mpBtnUndo->setGeometry(8, 337, 85, 26);
  mpBtnUndo->setAutoDefault(false);
  mpBtnUndo->setEnabled(false);

  mpScrollListBox = new TScrollListBox(this);
  mpScrollListBox->setObjectName(QStringLiteral("mpScrollListBox"));
  mpScrollListBox->setAccessibleName(QStringLiteral("処理結果"));
  mpScrollListBox->setGeometry(8, 8, 661, 321);
  mpScrollListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  mpScrollListBox->SetSorted(false);

  setTabOrder(mpBtnOK, mpBtnUndo);
  setTabOrder(mpBtnUndo, mpScrollListBox);

  log_ = std::make_unique<LogLines>(mpScrollListBox);

  connect(mpBtnOK, &QPushButton::clicked, this, &TLogForm::mpBtnOKClick);
  connect(mpBtnUndo, &QPushButton::clicked, this, &TLogForm::mpBtnUndoClick);
}

TLogForm::~TLogForm() = default;

void TLogForm::SetChangeLogList(std::unique_ptr<ChangeLogList> list) { changeLogList_ = std::move(list); }

ResultLog& TLogForm::Log() { return *log_; }

int TLogForm::ShowModal() {
  mpBtnOK->setFocus();
  return exec();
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
  if (changeLogList_) {
    for (std::size_t i = 0; i < lines && i < changeLogList_->Count(); ++i) {
      const ChangeLog& r = changeLogList_->At(i);
      if (!r.NameFailed || !r.AttrFailed || !r.TimeFailed) {
        undoable = true;
        break;
      }
    }
  }
  mpBtnUndo->setEnabled(undoable);
}

void TLogForm::mpBtnOKClick() {
  if (registeredList_) {
    registeredList_->Clear();
    if (changeLogList_) {
      std::vector<Text> failed;
      const std::size_t lines = static_cast<std::size_t>(mpScrollListBox->Count());
      for (std::size_t i = 0; i < lines && i < changeLogList_->Count(); ++i) {
        ChangeLog& r = changeLogList_->At(i);
        if (!HasFailure(r)) continue;
        // Reversing the record puts the path the file has now into OldPath.
        ReverseChange(r);
        failed.push_back(r.OldPath);
      }
      registeredList_->AddRange(std::move(failed));
    }
  }
  accept();
}

void TLogForm::mpBtnUndoClick() {
  if (changeLogList_) UndoChanges(*changeLogList_, timeSetting_, *log_);
  reject();
}

void TLogForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TLogForm::FormClose() { ReleaseRun(); }

void TLogForm::ReleaseRun() {
  mpScrollListBox->Clear();
  changeLogList_.reset();
}

}  // namespace namoru
