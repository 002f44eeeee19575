// Registering a folder of 100,000 files into an empty list (the sorted insertion
// and the scroll-range fit included), against enumerating the same folder; and
// moving a selection of 1,000 entries in a list of 100,000.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/register_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/Folder.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "tests/converter/UiTestSupport.h"
#include "bench/WindowBenchMain.h"

namespace {

// Times the main window's file list at 100,000 entries, from reading a real folder to registering,
// measuring, sorting and moving lines. The enumeration and registration benchmarks share one
// folder on disk, made on first use, so their times can be set side by side. The other benchmarks
// work on path strings alone and create no files. Setup sits before the loops or between
// PauseTiming and ResumeTiming where it should not count.
constexpr int kFiles = 100000;

// The static's initializer runs once, on the first call, and later calls return the same path.
// Files left in place are opened again, not duplicated. Seven-digit numbers, DSC1000000 to
// DSC1099999, keep name order equal to number order.
const std::string& BigFolder() {
  static const std::string folder = [] {
    const std::string path = namoru::bench::BenchFolder() + "/register";
    std::filesystem::create_directories(path);
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = path + "/DSC" + std::to_string(1000000 + i) + ".JPG";
      ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    return path;
  }();
  return folder;
}

namoru::TScrollListBox* ListOf(const QWidget& form) {
  return form.findChild<namoru::TScrollListBox*>(QStringLiteral("mpScrollListBox"));
}

// Answers every folder question with Yes.
void AnswerYes() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    box->button(QMessageBox::Yes)->click();
  }
}

void BM_EnumerateFolder(benchmark::State& state) {
  // Fetched before the loop, so creating the files is not timed.
  const namoru::Text folder = BigFolder();
  for (auto _ : state) {
    namoru::TFolder enumerator;
    enumerator.Open(folder);
    std::vector<namoru::Text> paths;
    for (int i = 0; i < enumerator.GetFileNo(); ++i) paths.push_back(enumerator.GetFolderName() + "/" + enumerator.Files(i));
    benchmark::DoNotOptimize(paths);
    if (static_cast<int>(paths.size()) != kFiles) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_EnumerateFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegisterFolderIntoEmptyList(benchmark::State& state) {
  const namoru::Text folder = BigFolder();
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, &AnswerYes);
  // Registration can stop in a message box with its own event loop. The timer still fires inside
  // that loop, so the click comes from there; the wait for the next tick, about 1 ms, counts in
  // the result.
  answer.start(1);
  for (auto _ : state) {
    state.PauseTiming();
    namoru::TMainForm form;
    form.show();
    state.ResumeTiming();
    // The window is destroyed at the end of the round with the clock running, so its teardown
    // counts too.
    namoru::test::DropAndRegister(&form, {folder});
    if (ListOf(form)->Count() != kFiles) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_RegisterFolderIntoEmptyList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MeasureHundredThousandLines(benchmark::State& state) {
  std::vector<namoru::Text> lines;
  for (int i = 0; i < kFiles; ++i) lines.push_back("/tmp/namoru-bench-register/DSC" + std::to_string(1000000 + i) + ".JPG");
  for (auto _ : state) {
    // A new list each time: every line is measured, none is known yet.
    state.PauseTiming();
    namoru::TScrollListBox box;
    box.AddRange(lines);
    state.ResumeTiming();
    box.DispHorzScrollBar();
  }
}
BENCHMARK(BM_MeasureHundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortedBatchOfHundredThousand(benchmark::State& state) {
  std::vector<namoru::Text> lines;
  for (int i = 0; i < kFiles; ++i) lines.push_back("/tmp/namoru-bench-register/DSC" + std::to_string(1000000 + i) + ".JPG");
  for (auto _ : state) {
    namoru::TScrollListBox box;
    // Set before the lines go in, so AddRange meets a box already in sorted mode. The input is in
    // ascending order.
    box.SetSorted(true);
    box.AddRange(lines);
  }
}
BENCHMARK(BM_SortedBatchOfHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoveThousandInHundredThousand(benchmark::State& state) {
  namoru::TMainForm form;
  form.show();
  // Entries of files that need not exist, registered as a drop registers them.
  const std::string folder = namoru::bench::BenchFolder() + "/moves";
  std::vector<namoru::Text> lines;
  for (int i = 0; i < kFiles; ++i) lines.push_back(folder + "/DSC" + std::to_string(1000000 + i) + ".JPG");
  namoru::test::DropAndRegister(&form, lines);
  std::vector<bool> marks(lines.size(), false);
  // Marks 50, 147, 244 and so on up to 50 + 999 * 97 = 96953, inside the list. No two marked lines
  // touch, and 50 lines lie above the first.
  for (int i = 0; i < 1000; ++i) marks[static_cast<std::size_t>(50 + i * 97)] = true;
  ListOf(form)->SetLinesAndMarks(lines, marks);
  auto* upButton = form.findChild<QToolButton*>(QStringLiteral("mpSbtnUp"));
  auto* downButton = form.findChild<QToolButton*>(QStringLiteral("mpSbtnDown"));
  bool up = true;
  for (auto _ : state) {
    (up ? upButton : downButton)->click();
    // Up and down alternate, so the selection does not drift to the top however many rounds the
    // library chooses.
    up = !up;
  }
}
BENCHMARK(BM_MoveThousandInHundredThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return namoru::bench::RunWindowBenchmarks(argc, argv);
}
