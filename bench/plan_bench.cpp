// The plan of a run over 100,000 registered files with all four conversions
// on, against namoru-batch's dry run of the same files and settings: the
// command in-process (registration, one line per file written to a file), the
// engine's plan alone, and the window's plan (from the menu item to a painted
// plan window; the window goes on measuring its lines for the sideways
// scrolling while it is open, which is not counted).
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/plan_bench

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/Batch.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "engine/Plan.h"
#include "result/LinesForm.h"
#include "result/Log.h"
#include "tests/converter/UiTestSupport.h"
#include "bench/WindowBenchMain.h"

namespace {

constexpr int kFiles = 100000;

std::string Folder() { return namoru::bench::BenchFolder() + "/plan"; }

const std::vector<namoru::Text>& Files() {
  static const std::vector<namoru::Text> paths = [] {
    const std::string folder = Folder();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/files");
    std::vector<namoru::Text> made;
    made.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
      made.push_back(folder + "/files/DSC" + std::to_string(1000000 + i) + ".JPG");
      ::close(::open(made.back().c_str(), O_CREAT | O_WRONLY, 0644));
    }
    return made;
  }();
  return paths;
}

// All four conversions, as the window's panels set them below and as the
// command's options give them.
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

void BM_BatchDryRun(benchmark::State& state) {
  const std::vector<namoru::Text>& paths = Files();
  const std::string list = Folder() + "/list";
  {
    std::FILE* f = std::fopen(list.c_str(), "wb");
    for (const namoru::Text& p : paths) std::fwrite(p.c_str(), 1, p.size() + 1, f);
    std::fclose(f);
  }
  const std::vector<std::string> args{"--dry-run", "--name", "photo", "--name-start", "000001", "--ext", "jpg",
                                      "--created", "2001-*-* *:*:*", "--modified", "*-*-* 12:*:*", "--attr", "ah",
                                      "--files0-from", list};
  for (auto _ : state) {
    state.PauseTiming();
    namoru::batch::Streams streams;
    streams.out = std::fopen((Folder() + "/out").c_str(), "wb");
    streams.err = std::fopen((Folder() + "/err").c_str(), "wb");
    state.ResumeTiming();
    const int status = namoru::batch::RunBatch(args, streams);
    state.PauseTiming();
    std::fclose(streams.out);
    std::fclose(streams.err);
    if (status != 0) state.SkipWithError("dry run failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchDryRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EnginePlan(benchmark::State& state) {
  const std::vector<namoru::Text>& paths = Files();
  for (auto _ : state) {
    const namoru::RunPlan plan = namoru::PlanConversion(
        [&paths](std::size_t i) -> std::optional<namoru::Text> {
          if (i >= paths.size()) return std::nullopt;
          return paths[i];
        },
        AllFour());
    if (plan.lines.size() != paths.size()) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_EnginePlan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WindowPlan(benchmark::State& state) {
  const std::vector<namoru::Text>& paths = Files();
  namoru::TMainForm form;
  form.SetLogForm(new namoru::TLogForm(&form));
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
  auto* planItem = Find<QAction>(&form, "mpMenuPlan");
  for (auto _ : state) {
    std::size_t lines = 0;
    // Once the plan window is open and painted, it is closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* window = qobject_cast<namoru::TLinesForm*>(QApplication::activeModalWidget())) {
        auto* list = Find<namoru::TScrollListBox>(window, "mpScrollListBox");
        lines = static_cast<std::size_t>(list->Count());
        list->viewport()->repaint();
        window->close();
      }
    });
    closer.start(0);
    planItem->trigger();
    if (lines != paths.size()) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_WindowPlan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return namoru::bench::RunWindowBenchmarks(argc, argv);
}
