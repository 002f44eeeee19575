#pragma once
// The places of the result window's controls, which the windows of its form
// (the plan of a run, the lines of an undo) share.

#include <QRect>
#include <QSize>

namespace namoru {

// 684 x 396 outside; the client area within the default sizeable border.
inline constexpr QSize kLogClientSize{676, 369};
inline constexpr QRect kLogListRect{8, 8, 661, 321};
inline constexpr QRect kLogCloseRect{584, 337, 85, 26};
inline constexpr QRect kLogUndoRect{8, 337, 85, 26};

}  // namespace namoru
