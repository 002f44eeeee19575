#pragma once
// Where an input event is going. Input from the window system reaches the
// top-level QWindow first, and that window hands it on to one of its widgets:
// a mouse button to the widget that holds the pointer since a press, else to
// the widget under the pointer; a key to the focus widget (of the open popup,
// if there is one). A filter that decides on input decides on that widget, not
// on the QWindow that carries the event there. An event sent straight to a
// widget, as tests send them, reaches that widget.

class QEvent;
class QObject;
class QWidget;

namespace namoru {

// The widget that the event, arriving at receiver, is going to; pressed is
// the widget that a mouse press let through before holds until the release.
// nullptr when no widget can be told.
QWidget* InputTarget(QObject* receiver, const QEvent& event, QWidget* pressed);

// True for a mouse button event: press, release or double click.
bool IsMouseButton(const QEvent& event);

// True when widget is window itself, one of its controls, or in a popup opened
// from it (a drop-down list, a context menu).
bool BelongsToWindow(const QWidget* widget, const QWidget* window);

}  // namespace namoru
