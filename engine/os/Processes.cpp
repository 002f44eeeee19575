// Starting a program, and collecting it when it ends.

#include <system_error>
#include <thread>

#include "Os.h"
#include "Sys.h"

namespace namoru {

Status Os::StartProgram(const Text& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (const int rc = sys_.Spawn(&pid, path.c_str(), argv); rc != 0) return Failure{rc};
  // Nobody waits for the program, but its exit status must be collected or it
  // stays a zombie as long as we run.
  try {
    std::thread([sys = &sys_, pid] {
      int status = 0;
      sys->Waitpid(pid, &status);
    }).detach();
  } catch (const std::system_error&) {
    // Out of threads: the program runs all the same; only its exit status waits
    // for us to end. Starting it was what was asked, so that still succeeded.
  }
  return Status();
}

}  // namespace namoru
