// A run over 100,000 registered files with all four conversions on: the
// engine's own run against the window's run (the result window filled, opened,
// measured and scrolled to its end), and scrolling the filled result window.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/run_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "engine/Apply.h"
#include "engine/Run.h"
#include "result/Log.h"
#include "tests/converter/UiTestSupport.h"

namespace {

constexpr int kFiles = 100000;

std::string Folder() { return std::filesystem::temp_directory_path() / "namoru-bench-run"; }

std::vector<namoru::Text> FreshFiles() {
  const std::string folder = Folder();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<namoru::Text> paths;
  paths.reserve(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(folder + "/DSC" + std::to_string(1000000 + i) + ".JPG");
    ::close(::open(paths.back().c_str(), O_CREAT | O_WRONLY, 0644));
  }
  return paths;
}

// All four conversions, as the window's panels set them below.
namoru::ChangeSettings AllFour() {
  namoru::ChangeSettings s;
  s.ChangeFileName = true;
  s.FileNameText = "photo";
  s.FileNameStart = "000001    ";
  s.ChangeExtName = true;
  s.ExtNameText = "jpg";
  s.ExtNameStart = "          ";
  s.ChangeDateTime = true;
  s.FileMake.Year = 2001;
  s.FileUpdate.Hour = 12;
  s.ChangeAttr = true;
  s.Archive = true;
  s.Hidden = true;
  return s;
}

void BM_EngineRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<namoru::Text> paths = FreshFiles();
    namoru::ChangeLogList records;
    namoru::LinesResultLog log;
    state.ResumeTiming();
    namoru::RunConversion(paths, AllFour(), records, log);
    if (log.Count() != paths.size()) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_WindowRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<namoru::Text> paths = FreshFiles();
    namoru::TMainForm form;
    auto* logForm = new namoru::TLogForm(&form);
    form.SetLogForm(logForm);
    form.show();
    namoru::test::DropAndRegister(&form, paths);
    using namoru::test::Find;
    Find<QCheckBox>(&form, "mpChkboxFileName")->click();
    Find<QLineEdit>(&form, "mpEdtFileName")->setText("photo");
    Find<QLineEdit>(&form, "mpMedtFileName")->setText("000001");
    Find<QCheckBox>(&form, "mpChkboxExtName")->click();
    Find<QLineEdit>(&form, "mpEdtExtName")->setText("jpg");
    Find<QCheckBox>(&form, "mpChkboxDateTime")->click();
    Find<QComboBox>(&form, "mpComboFileMakeYear")->setCurrentText("2001");
    Find<QComboBox>(&form, "mpComboFileUpdateHour")->setCurrentText("12");
    Find<QCheckBox>(&form, "mpChkboxAttr")->click();
    Find<QCheckBox>(&form, "mpChkboxArchive")->click();
    Find<QCheckBox>(&form, "mpChkboxHidden")->click();
    auto* results = Find<namoru::TScrollListBox>(logForm, "mpScrollListBox");
    std::size_t lines = 0;
    // Once the result window is open: scroll it to its end, then close it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QApplication::activeModalWidget() == logForm) {
        lines = static_cast<std::size_t>(results->Count());
        results->scrollToBottom();
        results->horizontalScrollBar()->setValue(results->horizontalScrollBar()->maximum());
        results->viewport()->repaint();
        logForm->close();
      }
    });
    closer.start(0);
    state.ResumeTiming();
    Find<QPushButton>(&form, "mpBbtnChange")->click();
    if (lines != paths.size()) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_WindowRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ScrollFilledResultWindow(benchmark::State& state) {
  namoru::TLogForm window;
  auto* results = window.findChild<namoru::TScrollListBox*>(QStringLiteral("mpScrollListBox"));
  std::vector<namoru::Text> lines;
  for (int i = 0; i < kFiles; ++i) {
    lines.push_back("/tmp/namoru-bench-run/DSC" + std::to_string(1000000 + i) +
                    ".JPG → /tmp/namoru-bench-run/photo" + std::to_string(1 + i) +
                    ".jpg ： 変更成功、ファイル日時変更成功、属性変更成功");
  }
  // The lines as a run leaves them in the window; shown without its modal loop.
  results->AddRange(std::move(lines));
  window.show();
  QCoreApplication::processEvents();
  results->DispHorzScrollBar();
  QScrollBar* bar = results->verticalScrollBar();
  int step = 0;
  for (auto _ : state) {
    // A page down and a jump across the list, each painted at once.
    bar->setValue((step * 7919) % (bar->maximum() + 1));
    benchmark::DoNotOptimize(results->viewport()->grab());
    ++step;
  }
}
BENCHMARK(BM_ScrollFilledResultWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
