#pragma once
// TLinesForm: a window of the result window's form that only shows lines and
// closes, without an undo: the plan of a run before it runs ("ナモル - 変換予定")
// and the lines of a run taken back from the menu ("ナモル - 処理結果").

#include <QDialog>

#include <vector>

#include "engine/Text.h"

class QPushButton;
class QTimer;

namespace namoru {

class TScrollListBox;

class TLinesForm : public QDialog {
  Q_OBJECT

 public:
  // title: the window's caption; listName: the accessible name of its list.
  TLinesForm(const QString& title, const QString& listName, QWidget* owner = nullptr);
  ~TLinesForm() override;

  // Shows the lines modally until the window is closed (閉じる, Esc or the
  // title bar), then lets them go.
  void ShowLines(std::vector<Text> lines);

 private:
  QPushButton* mpBtnOK = nullptr;
  TScrollListBox* mpScrollListBox = nullptr;
  // Measures the lines for the sideways scrolling while the window is open.
  QTimer* measurer_ = nullptr;
};

}  // namespace namoru
