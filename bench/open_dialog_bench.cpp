// The open dialog on a folder of 100,000 files: opening it (the listing, each
// entry's size and time, the sorting and the first paint), and sorting the
// shown list by size and back by name from the column headers.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/open_dialog_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "converter/OpenDialog.h"
#include "bench/WindowBenchMain.h"

namespace {

constexpr int kFiles = 100000;

const std::string& BigFolder() {
  static const std::string folder = [] {
    const std::string path = namoru::bench::BenchFolder() + "/open-dialog";
    std::filesystem::create_directories(path);
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = path + "/DSC" + std::to_string(1000000 + i) + ".JPG";
      const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
      // Sizes that differ, so sorting by size has work to do.
      if (fd >= 0 && ::ftruncate(fd, (i * 7919) % 65536) == 0) ::close(fd);
    }
    return path;
  }();
  return folder;
}

// The dialog starts in the current folder when nothing is remembered.
class InBigFolder {
 public:
  InBigFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(BigFolder());
    namoru::TOpenDialog::ForgetLastFolder();
  }
  ~InBigFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

void BM_OpenOnHundredThousandFiles(benchmark::State& state) {
  InBigFolder here;
  namoru::TOpenDialog dialog;
  for (auto _ : state) {
    dialog.show();
    QApplication::processEvents();
    state.PauseTiming();
    if (dialog.findChild<QTreeView*>()->model()->rowCount() != kFiles) state.SkipWithError("wrong count");
    dialog.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenOnHundredThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortHundredThousandBySizeAndName(benchmark::State& state) {
  InBigFolder here;
  namoru::TOpenDialog dialog;
  dialog.show();
  QApplication::processEvents();
  QHeaderView* header = dialog.findChild<QTreeView*>()->header();
  for (auto _ : state) {
    header->setSortIndicator(1, Qt::AscendingOrder);
    header->setSortIndicator(0, Qt::AscendingOrder);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SortHundredThousandBySizeAndName)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return namoru::bench::RunWindowBenchmarks(argc, argv);
}
