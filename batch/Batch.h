#pragma once
// namoru-batch: the conversion engine from the command line.

#include <string>
#include <vector>

#include "batch/Output.h"
#include "engine/ChangeLog.h"
#include "engine/Settings.h"

namespace namoru::batch {

inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitStopped = 2;

// Runs the command line (without the program name); returns the exit status.
// The active code page must have been set.
int RunBatch(const std::vector<std::string>& args, const Streams& streams);

}  // namespace namoru::batch
