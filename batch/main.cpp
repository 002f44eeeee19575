// namoru-batch: converts files from the command line with the engine of the
// converter window.

#include <unistd.h>

#include <string>
#include <vector>

#include "batch/Batch.h"
#include "engine/Text.h"

int main(int argc, char** argv) {
  // Names, texts and result lines are bytes in the locale's code page.
  namoru::InitCodePageFromLocale();
  namoru::batch::CatchStopSignals();
  namoru::batch::Streams streams;
  streams.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  return namoru::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc), streams);
}
