#include "ListMenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include "components/Scrolllistbox.h"

namespace namoru {

TListMenu::TListMenu(TScrollListBox* list, QWidget* window) : QObject(window), list_(list) {
  menu_ = new QMenu(window);
  menu_->setObjectName(QStringLiteral("mpPopupList"));
  plan_ = menu_->addAction(QStringLiteral("変換予定を表示"));
  plan_->setObjectName(QStringLiteral("mpMenuPlan"));
  undoLast_ = menu_->addAction(QStringLiteral("直前の変換を元に戻す…"));
  undoLast_->setObjectName(QStringLiteral("mpMenuUndoLast"));
  // The menu has closed by the time an item is triggered.
  connect(plan_, &QAction::triggered, this, &TListMenu::PlanChosen);
  connect(undoLast_, &QAction::triggered, this, &TListMenu::UndoLastChosen);

  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the place in its viewport.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { Open(list_->viewport()->mapToGlobal(pos)); });
}

void TListMenu::SetStates(bool canPlan, bool canUndoLast) {
  plan_->setEnabled(canPlan);
  undoLast_->setEnabled(canUndoLast);
}

bool TListMenu::IsMenuKey(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
         (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

void TListMenu::OpenAtCurrentEntry() {
  // Below the current entry where it can be seen, else at the list's corner.
  QRect rect = list_->visualRect(list_->currentIndex());
  QPoint at = rect.isValid() && list_->viewport()->rect().intersects(rect) ? rect.bottomLeft() : QPoint(0, 0);
  Open(list_->viewport()->mapToGlobal(at));
}

void TListMenu::Open(const QPoint& globalPos) {
  emit AboutToOpen();
  menu_->popup(globalPos);
}

}  // namespace namoru
