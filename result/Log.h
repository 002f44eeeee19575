#pragma once
// TLogForm, the result window: one line per registered file telling what became
// of it, an undo button for the whole run and a close button that hands the
// files with a failure back to the registered list. Created hidden at start-up
// and reused for every run.

#include <QDialog>

#include <memory>

#include "engine/Apply.h"
#include "engine/ChangeLog.h"

class QPushButton;

namespace namoru {

class TScrollListBox;

class TLogForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLogForm(QWidget* owner = nullptr);
  ~TLogForm() override;

  // The run hands over its records; the window owns them until it closes.
  void SetChangeLogList(std::unique_ptr<ChangeLogList> list);
  ChangeLogList* GetChangeLogList() const { return changeLogList_.get(); }
  // The timestamp switch of the run, which the undo and the close button need.
  void SetTimeSetting(bool changeDateTime) { timeSetting_ = changeDateTime; }
  // The main window's registered list, which the close button rebuilds.
  void SetRegisteredList(TScrollListBox* list) { registeredList_ = list; }

  // The result log: the lines of mpScrollListBox.
  ResultLog& Log();

  // Shows the window modally and returns its modal result once it has closed.
  int ShowModal();

  // Removes every line and releases the records. What FormClose does; the run
  // calls it too when an error stopped it before the window could be shown.
  void ReleaseRun();

  // --- Handlers ---------------------------------------------------------------
  void FormShow();
  void FormClose();
  void mpBtnOKClick();
  void mpBtnUndoClick();

  QPushButton* mpBtnOK = nullptr;
  QPushButton* mpBtnUndo = nullptr;
  TScrollListBox* mpScrollListBox = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing ends here: either button, Esc, the title bar.
  void done(int result) override;

 private:
  class LogLines;

  std::unique_ptr<LogLines> log_;
  std::unique_ptr<ChangeLogList> changeLogList_;
  TScrollListBox* registeredList_ = nullptr;
  bool timeSetting_ = false;
};

}  // namespace namoru
