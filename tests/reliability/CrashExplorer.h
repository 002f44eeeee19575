#pragma once
// Runs a conversion (or its undo) over a folder of real files through the
// recorder, then builds every crash state its record allows and does what a
// person would do after the crash: takes the last run back, as namoru-batch
// --undo-last does and as the converter's 直前の変換を元に戻す does (both go
// through NewestRunNotTakenBack and TakeBackJournal), and checks that every
// file is back exactly as it started and the run marked as taken back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/CallRecord.h"
#include "tests/reliability/CrashReplay.h"
#include "tests/reliability/CrashStates.h"

namespace namoru::crash {

struct Scenario {
  std::string name;
  FolderImage files;
  std::vector<std::string> order;    // the names in the order they are registered
  std::vector<std::string> options;  // namoru-batch's options for the conversion
  std::optional<std::size_t> stopBefore;  // the user stops the run before this file
  bool undoItself = false;           // the crash states are those of the undo
  Exploration exploration;
};

// How a state is taken back after the crash.
enum class UndoWay { BatchInProcess, Window, BatchProgram };

struct Recorded {
  std::vector<Call> calls;
  std::map<std::string, Placed> start;
  std::size_t undoFrom = 0;  // the first call of the recorded undo
  std::string error;  // the run could not be made
};

struct StateVerdict {
  bool ok = true;
  std::string detail;  // what went wrong
  std::size_t files = 0;
  bool refused = false;  // the undo found no journal it could take back
};

class Explorer {
 public:
  // work: a folder of the explorer's own; the run's files go to work/files,
  // its journals to work/state/namoru (XDG_STATE_HOME is set to work/state).
  explicit Explorer(std::string work, std::string batchProgram = std::string());

  const std::string& Folder() const { return dir_; }
  const std::string& StateFolder() const { return stateDir_; }

  // Makes the scenario's folder and runs it through the recorder.
  Recorded Record(const Scenario& s);
  // Builds the state from the record and checks the undo after it.
  StateVerdict Check(const Scenario& s, const Recorded& r, const CrashState& state, UndoWay way);

 private:
  std::string work_;
  std::string dir_;
  std::string stateDir_;
  std::string batchProgram_;
};

// What a state is, for a report: the crash point, the calls made that did not
// reach the disk, the tear.
std::string DescribeState(const std::vector<Call>& calls, const CrashState& state);

// A folder of `count` files of varied modes, times to the nanosecond, stored
// attribute values (some with none), read-only ones among them. name(i) names
// file i; lastWrite(i), when given, its last-write time.
FolderImage MakeFiles(std::size_t count, const std::function<std::string(std::size_t)>& name,
                      const std::function<std::int64_t(std::size_t)>& lastWrite = {});

}  // namespace namoru::crash
