#pragma once
// The run from the main window: over the entries of the registered list as
// they stand, with the windows repainted after each file, and what the
// result window's closing leaves in the list.

#include "engine/Run.h"
#include "engine/Settings.h"

namespace namoru {

class TScrollListBox;
struct RunOutcome;

// Runs the conversion over the list's entries, entry i asked for afresh before
// file i, with its journal in the state folder. After each file the windows
// repaint; holding input back meanwhile is left to the caller. An error that
// stops the run (an invalid start, an impossible date, a journal that cannot
// be made or written) is kept in the run, with the files done before it.
ConversionRun RunOverList(const TScrollListBox& list, const ChangeSettings& settings);

// After the close button the list holds exactly the files with a failure,
// under their present paths; after any other way of closing it stays as it is.
void ApplyOutcome(const RunOutcome& outcome, TScrollListBox& list);

}  // namespace namoru
