// A run over 100,000 registered files with all four conversions on: the
// engine's own run and namoru-batch's against the window's run (the result
// window filled, opened, measured and scrolled to its end), and scrolling the
// filled result window.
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
#include <sys/wait.h>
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
#include "bench/WindowBenchMain.h"

namespace {

constexpr int kFiles = 100000;

std::string Folder() { return namoru::bench::BenchFolder() + "/run"; }
// The state folder of the runs (their journals), beside the files.
std::string StateFolder() { return Folder() + ".state"; }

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
  // The new files reach the disk before the run, so that no run waits for
  // the writing back of the ones made for it.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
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

// namoru-batch on the same files with the same conversions, the paths in the
// order of the window's list, its lines into a file: what the window's run is
// measured against.
void BM_BatchRun(benchmark::State& state) {
  const std::string list = Folder() + ".list";
  const std::string out = Folder() + ".out";
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<namoru::Text> paths = FreshFiles();
    std::string bytes;
    for (const namoru::Text& p : paths) bytes.append(p).push_back('\0');
    {
      const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      if (fd >= 0) ::close(fd);
      if (!written) state.SkipWithError("list not written");
    }
    state.ResumeTiming();
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
      ::execl(NAMORU_BATCH_PATH, NAMORU_BATCH_PATH, "--name", "photo", "--name-start", "000001", "--ext", "jpg",
              "--created", "2001-*-* *:*:*", "--modified", "*-*-* 12:*:*", "--attr", "ha", "--files0-from",
              list.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("namoru-batch failed");
    }
  }
  std::filesystem::remove(list);
  std::filesystem::remove(out);
}
BENCHMARK(BM_BatchRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
  // The runs' journals go to a state folder of the benchmark's own.
  std::filesystem::create_directories(StateFolder());
  setenv("XDG_STATE_HOME", StateFolder().c_str(), 1);
  return namoru::bench::RunWindowBenchmarks(argc, argv);
}
