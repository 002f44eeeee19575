#pragma once
// The registered list's context menu, opened by a right click, the Menu key or
// Shift+F10: 変換予定を表示 (the plan of a run with the present settings),
// 直前の変換を元に戻す… (taking back the newest run that has not been taken
// back), 並べ替え (the order of processing, and so of the numbers) and
// 名前と日時の規則 (the rules pane, shown or hidden). The menu only asks; the
// main window does the work.

#include <QObject>

#include "engine/FileOrder.h"

class QAction;
class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;

namespace namoru {

class TScrollListBox;

class TListMenu : public QObject {
  Q_OBJECT

 public:
  // The menu belongs to window and opens over list.
  TListMenu(TScrollListBox* list, QWidget* window);

  // Whether each item can be chosen, asked each time the menu opens.
  void SetStates(bool canPlan, bool canUndoLast, bool canOrder, bool rulesShown);

  // True for the keys that open a context menu from the keyboard.
  static bool IsMenuKey(const QKeyEvent& key);
  // Opens the menu beside the list's current entry (the keyboard's way).
  void OpenAtCurrentEntry();

  QMenu* Menu() const { return menu_; }

 signals:
  // About to open: the window sets the items' states.
  void AboutToOpen();
  void PlanChosen();
  void UndoLastChosen();
  void OrderChosen(FileOrder order, bool reverse);
  // The rules pane to be shown (true) or hidden.
  void RulesChosen(bool show);

 private:
  void Open(const QPoint& globalPos);

  TScrollListBox* list_;
  QMenu* menu_;
  QAction* plan_;
  QAction* undoLast_;
  QMenu* order_;
  QAction* rules_;
};

}  // namespace namoru
