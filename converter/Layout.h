#pragma once
// The main window's controls: which there are, their names, captions and
// places, and the focus order. Building them connects nothing; the window and
// its option panels attach the handlers.

#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QToolButton;
class QValidator;
class QWidget;

namespace namoru {

class TOpenDialog;
class TScrollListBox;

// The registered list with its buttons (mpBvlList, mpLblList, mpScrollListBox,
// mpSbtnUp, mpSbtnDown, mpBbtnAdd, mpBbtnErase, mpBbtnClr, mpOpenDialog).
struct ListControls {
  QFrame* frame = nullptr;
  QLabel* label = nullptr;
  TScrollListBox* box = nullptr;
  QToolButton* up = nullptr;
  QToolButton* down = nullptr;
  QPushButton* add = nullptr;
  QPushButton* erase = nullptr;
  QPushButton* clear = nullptr;
  TOpenDialog* openDialog = nullptr;
};

// The file-name panel (mp…FileName…) or the extension panel (mp…ExtName…).
struct NamePanelControls {
  QFrame* frame = nullptr;
  QCheckBox* on = nullptr;  // the panel's switch
  QLineEdit* text = nullptr;
  QComboBox* position = nullptr;  // "後" or "前": where the serial number goes
  QLineEdit* start = nullptr;     // the serial number's start value
  // What the switch enables: the four labels and the three boxes.
  std::vector<QWidget*> panel;
};

// The timestamp panel: a date line and a time line for the creation time
// (mp…FileMake…) and for the last-write time (mp…FileUpdate…).
struct TimePanelControls {
  QFrame* frame = nullptr;
  QCheckBox* on = nullptr;
  QComboBox* makeYear = nullptr;
  QComboBox* makeMonth = nullptr;
  QComboBox* makeDay = nullptr;
  QComboBox* makeHour = nullptr;
  QComboBox* makeMin = nullptr;
  QComboBox* makeSec = nullptr;
  QComboBox* updateYear = nullptr;
  QComboBox* updateMonth = nullptr;
  QComboBox* updateDay = nullptr;
  QComboBox* updateHour = nullptr;
  QComboBox* updateMin = nullptr;
  QComboBox* updateSec = nullptr;
  QPushButton* makeToday = nullptr;
  QPushButton* makeNow = nullptr;
  QPushButton* updateToday = nullptr;
  QPushButton* updateNow = nullptr;
  // Everything in the frame but the switch.
  std::vector<QWidget*> panel;
};

// The attribute panel (mpBvlReadOnly, mpChkboxAttr and the four boxes).
struct AttrPanelControls {
  QFrame* frame = nullptr;
  QCheckBox* on = nullptr;
  QCheckBox* readOnly = nullptr;
  QCheckBox* hidden = nullptr;
  QCheckBox* archive = nullptr;
  QCheckBox* system = nullptr;
  std::vector<QWidget*> panel;
};

struct MainControls {
  ListControls list;
  NamePanelControls name;
  NamePanelControls ext;
  TimePanelControls time;
  AttrPanelControls attr;
  QPushButton* change = nullptr;  // mpBbtnChange, "変換実行"
  QPushButton* help = nullptr;    // mpBtnHelp
  QPushButton* exit = nullptr;    // mpBtnCancel, "終了"
};

// Builds every control on form in the window's stacking order, each in its
// initial state: the panels disabled, every combo box at item 0, the list
// empty and sorted.
MainControls BuildMainControls(QWidget* form);

// A validator that takes only text the active code page can write.
QValidator* NewCodePageValidator(QObject* parent);

// The focus order of the window; the focus starts at the add button.
void SetMainTabOrder(QWidget* form, const MainControls& c);

}  // namespace namoru
