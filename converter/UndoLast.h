#pragma once
// 直前の変換を元に戻す…: the newest run in the state folder's journals that has
// not been taken back, whichever way it ended (its result window closed,
// stopped by an error or by the user, the program killed), taken back after a
// question, with the journal's checks, as namoru-batch --undo-last does.

#include <optional>

#include "engine/journal/Undo.h"

class QWidget;

namespace namoru {

// The run the menu item would take back; nothing when there is none.
std::optional<LastRun> FindLastRun();

// Asks about the newest run not taken back ("YYYY/MM/DD hh:mm:ss の変換（N
// ファイル）を元に戻しますか？") and, on はい, takes it back and shows the lines
// in a window of the result window's form. Leaves the registered list alone.
void UndoLastRun(QWidget* window);

}  // namespace namoru
