#pragma once
// The exception display: an error that ends a handler or start-up is shown in a
// modal box with the stop icon, an OK button, the application title as caption
// and the message with the full-stop rule applied.

#include "engine/Text.h"

class QWidget;

namespace namoru {

// message: in the active code page.
void ShowExceptionDisplay(QWidget* parent, const Text& message);

}  // namespace namoru
