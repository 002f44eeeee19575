#include "InputRoute.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace namoru {

namespace {

// The top-level widget whose window this is.
QWidget* WidgetOfWindow(const QWindow* window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return top;
  }
  return nullptr;
}

bool IsKey(const QEvent& event) {
  return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease ||
         event.type() == QEvent::ShortcutOverride;
}

// As QWidgetWindow picks the receiver of a mouse button event.
QWidget* MouseTarget(QWidget* top, const QMouseEvent& event, QWidget* pressed) {
  if (QWidget* grabber = QWidget::mouseGrabber()) return grabber;
  // While a popup is open it takes every click, inside it or not.
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  // From a press to the release the pressed widget keeps the pointer.
  if (event.type() != QEvent::MouseButtonPress && pressed && (pressed == top || top->isAncestorOf(pressed))) {
    return pressed;
  }
  QWidget* child = top->childAt(event.position().toPoint());
  return child ? child : top;
}

// As QWidgetWindow picks the receiver of a key.
QWidget* KeyTarget(QWidget* top) {
  if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  return top->focusWidget() ? top->focusWidget() : top;
}

}  // namespace

bool IsMouseButton(const QEvent& event) {
  return event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonRelease ||
         event.type() == QEvent::MouseButtonDblClick;
}

QWidget* InputTarget(QObject* receiver, const QEvent& event, QWidget* pressed) {
  if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver);
  if (const auto* window = qobject_cast<const QWindow*>(receiver)) {
    QWidget* top = WidgetOfWindow(window);
    if (!top) return nullptr;
    if (IsMouseButton(event)) return MouseTarget(top, static_cast<const QMouseEvent&>(event), pressed);
    if (IsKey(event)) return KeyTarget(top);
    // A wheel turn, a drop, a menu request or a touch: somewhere in this window.
    return top;
  }
  // A shortcut goes to the action or shortcut object: it serves the widget that owns it.
  for (QObject* owner = receiver->parent(); owner; owner = owner->parent()) {
    if (owner->isWidgetType()) return static_cast<QWidget*>(owner);
  }
  return nullptr;
}

bool BelongsToWindow(const QWidget* widget, const QWidget* window) {
  for (const QWidget* top = widget->window(); top;) {
    if (top == window) return true;
    if (top->windowType() != Qt::Popup || !top->parentWidget()) return false;
    top = top->parentWidget()->window();
  }
  return false;
}

}  // namespace namoru
