/*
 * Builds the list's context menu once, in the constructor, and turns its items into signals,
 * leaving the work to whoever connects to them. A context menu request on the list and
 * OpenAtCurrentEntry both end in Open, which emits AboutToOpen before the menu pops up. A directly
 * connected handler can therefore call SetStates in time for the menu to show the present state.
 */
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
  order_ = menu_->addMenu(QStringLiteral("並べ替え"));
  order_->setObjectName(QStringLiteral("mpMenuOrder"));
  struct OrderItem {
    FileOrder order;
    const char* caption;
    const char* name;
  };
  static constexpr OrderItem kOrders[] = {
      {FileOrder::Name, "名前順", "Name"},
      {FileOrder::Natural, "自然順（2 が 10 より前）", "Natural"},
      {FileOrder::Modified, "更新日時順", "Modified"},
      {FileOrder::Created, "作成日時順", "Created"},
      {FileOrder::Taken, "撮影日時順", "Taken"},
  };
  // The ascending orders come first, then a separator and the descending ones; object names are
  // joined from the parts, as in mpMenuOrderNaturalDown.
  for (const bool reverse : {false, true}) {
    if (reverse) order_->addSeparator();
    for (const OrderItem& item : kOrders) {
      QAction* action = order_->addAction(QString::fromUtf8(item.caption) +
                                          (reverse ? QStringLiteral("・降順") : QStringLiteral("・昇順")));
      action->setObjectName(QStringLiteral("mpMenuOrder") + QString::fromLatin1(item.name) +
                            (reverse ? QStringLiteral("Down") : QStringLiteral("Up")));
      const FileOrder order = item.order;
      // The lambda runs long after the loop has ended, so it holds order and reverse by value.
      connect(action, &QAction::triggered, this, [this, order, reverse] { emit OrderChosen(order, reverse); });
    }
  }
  menu_->addSeparator();
  rules_ = menu_->addAction(QStringLiteral("名前と日時の規則"));
  rules_->setObjectName(QStringLiteral("mpMenuRules"));
  rules_->setCheckable(true);
  connect(rules_, &QAction::triggered, this, &TListMenu::RulesChosen);
  // The menu has closed by the time an item is triggered.
  connect(plan_, &QAction::triggered, this, &TListMenu::PlanChosen);
  connect(undoLast_, &QAction::triggered, this, &TListMenu::UndoLastChosen);

  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the place in its viewport.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { Open(list_->viewport()->mapToGlobal(pos)); });
}

void TListMenu::SetStates(bool canPlan, bool canUndoLast, bool canOrder, bool rulesShown) {
  plan_->setEnabled(canPlan);
  undoLast_->setEnabled(canUndoLast);
  order_->setEnabled(canOrder);
  // setChecked does not emit triggered, so setting the tick here raises no RulesChosen.
  rules_->setChecked(rulesShown);
}

bool TListMenu::IsMenuKey(const QKeyEvent& key) {
  // The keypad flag is ignored, but any other extra modifier fails the comparisons: Ctrl+Shift+F10
  // is no menu key.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  return (key.key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
         (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

void TListMenu::OpenAtCurrentEntry() {
  // Below the current entry where it can be seen, else at the list's corner.
  QRect rect = list_->visualRect(list_->currentIndex());
  // An entry scrolled out of view still has a valid rectangle, so validity alone is not enough.
  QPoint at = rect.isValid() && list_->viewport()->rect().intersects(rect) ? rect.bottomLeft() : QPoint(0, 0);
  Open(list_->viewport()->mapToGlobal(at));
}

void TListMenu::Open(const QPoint& globalPos) {
  emit AboutToOpen();
  // popup returns without waiting for a choice, which arrives later through the triggered signals.
  menu_->popup(globalPos);
}

}  // namespace namoru
