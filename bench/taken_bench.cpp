// Last-write times from the date a photo was taken: namoru-batch against
// jhead -ft and exiftool '-FileModifyDate<DateTimeOriginal', on the same small
// JPEGs made fresh for every job and round. Each program runs as a child of
// its own: wall time and CPU time (user + system) of that child alone.
//
//   taken_bench [--files=N] [--rounds=R] [--batch=PATH]
//
// The jobs take turns in a different order each round; the table shows the
// medians. A job whose files did not all get the date taken fails the
// harness instead of showing as fast. A peer that is not installed (Debian's
// jhead, libimage-exiftool-perl) is left out with a word.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "engine/UnixStamp.h"
#include "tests/support/SamplePhotos.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace namoru::bench;

// 2021-07-04 09:08:07 in the UTC the children run in.
constexpr time_t kTaken = 1625389687;
constexpr time_t kBefore = 1592222400;

std::string FileName(long i) {
  char name[32];
  std::snprintf(name, sizeof name, "p%07ld.jpg", i);
  return name;
}

// A camera's JPEG in small: make, model, the three dates, exposure values, and
// Exiv2's blank image.
std::string SamplePhoto() {
  return namoru::test::PhotoBytes(Exiv2::ImageType::jpeg, {{"Exif.Image.Make", "Namoru"},
                                                           {"Exif.Image.Model", "Bench Camera"},
                                                           {"Exif.Image.DateTime", "2021:07:05 10:00:00"},
                                                           {"Exif.Photo.ExposureTime", "1/125"},
                                                           {"Exif.Photo.FNumber", "28/10"},
                                                           {"Exif.Photo.ISOSpeedRatings", "200"},
                                                           {"Exif.Photo.DateTimeOriginal", "2021:07:04 09:08:07"},
                                                           {"Exif.Photo.DateTimeDigitized", "2021:07:04 09:08:07"}});
}

void MakeFiles(const std::string& dir, long files, const std::string& bytes) {
  if (::mkdir(dir.c_str(), 0700) != 0) DieErrno("mkdir " + dir);
  const namoru::UnixStamp times[2] = {{kBefore, 0}, {kBefore, 0}};
  for (long i = 0; i < files; ++i) {
    const std::string path = dir + "/" + FileName(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) DieErrno("open " + path);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) DieErrno("write " + path);
    if (::futimens(fd, times) != 0) DieErrno("futimens " + path);
    ::close(fd);
  }
  ::sync();
}

// Every file got the date taken, to the second.
void Check(const std::string& job, const std::string& dir, long files) {
  for (long i = 0; i < files; ++i) {
    struct stat st;
    const std::string path = dir + "/" + FileName(i);
    if (::stat(path.c_str(), &st) != 0) DieErrno(job + ": stat " + path);
    if (st.st_mtim.tv_sec != kTaken) Die(job + " did not set " + path + " to the date taken");
  }
}

// Runs args in cwd, standard output and error to files in scratch, its journal
// and home there as well.
Measured RunIn(const std::vector<std::string>& args, const std::string& cwd, const std::string& scratch) {
  return RunChild(Child{args, cwd, scratch + "/out", scratch + "/err",
                        {{"TZ", "UTC"},
                         {"LC_ALL", "C.UTF-8"},
                         {"XDG_STATE_HOME", scratch + "/state"},
                         {"HOME", scratch + "/state"}}});
}

struct Job {
  std::string name;
  // The command line for a folder of files (the file names given where the program takes no folder).
  std::vector<std::string> (*argv)(const std::string& program, const std::string& dir, long files);
  std::string program;
  std::vector<double> wall, cpu;
};

std::vector<std::string> NamoruArgs(const std::string& program, const std::string& dir, long) {
  return {program, "--modified-from", "taken", "--no-journal", dir};
}
std::vector<std::string> NamoruJournalArgs(const std::string& program, const std::string& dir, long) {
  return {program, "--modified-from", "taken", dir};
}
std::vector<std::string> JheadArgs(const std::string& program, const std::string&, long files) {
  std::vector<std::string> args = {program, "-q", "-ft"};
  for (long i = 0; i < files; ++i) args.push_back(FileName(i));
  return args;
}
std::vector<std::string> ExiftoolArgs(const std::string& program, const std::string& dir, long) {
  return {program, "-q", "-FileModifyDate<DateTimeOriginal", dir};
}

}  // namespace

int main(int argc, char** argv) {
  long files = 10000;
  int rounds = 3;
  std::string batch = NAMORU_BATCH_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--files=", 0) == 0) {
      files = ParseCount(a.c_str() + 8, "--files");
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = static_cast<int>(ParseCount(a.c_str() + 9, "--rounds"));
    } else if (a.rfind("--batch=", 0) == 0) {
      batch = a.substr(8);
    } else {
      std::fprintf(stderr, "usage: taken_bench [--files=N] [--rounds=R] [--batch=PATH]\n");
      return 2;
    }
  }
  if (batch.empty() || batch[0] != '/') {
    // The children run in the folder of the files.
    char* absolute = ::realpath(batch.c_str(), nullptr);
    if (!absolute) DieErrno("namoru-batch " + batch);
    batch = absolute;
    std::free(absolute);
  }
  const std::string root = namoru::test::MakeTempFolder("namoru-taken-bench");
  if (root.empty()) DieErrno("mkdtemp");
  if (::mkdir((root + "/state").c_str(), 0700) != 0) DieErrno("mkdir state");

  std::vector<Job> jobs = {{"namoru-batch --modified-from taken --no-journal", NamoruArgs, batch, {}, {}},
                           {"namoru-batch --modified-from taken (journal)", NamoruJournalArgs, batch, {}, {}}};
  if (const auto jhead = InPath("jhead")) {
    jobs.push_back({"jhead -ft", JheadArgs, *jhead, {}, {}});
  } else {
    std::printf("jhead is not installed (Debian package jhead): left out\n");
  }
  if (const auto exiftool = InPath("exiftool")) {
    jobs.push_back({"exiftool '-FileModifyDate<DateTimeOriginal'", ExiftoolArgs, *exiftool, {}, {}});
  } else {
    std::printf("exiftool is not installed (Debian package libimage-exiftool-perl): left out\n");
  }

  const std::string photo = SamplePhoto();
  std::printf("taken_bench: %ld JPEGs of %zu bytes, %d rounds, in %s\n", files, photo.size(), rounds, root.c_str());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      Job& job = jobs[(k + static_cast<std::size_t>(round)) % jobs.size()];
      const std::string dir = root + "/files";
      MakeFiles(dir, files, photo);
      const Measured m = RunIn(job.argv(job.program, dir, files), dir, root);
      Check(job.name, dir, files);
      namoru::test::RemoveTempFolder(dir);
      job.wall.push_back(m.wall);
      job.cpu.push_back(m.cpu);
      std::printf("  round %d  %-48s wall %7.3f s  cpu %7.3f s\n", round + 1, job.name.c_str(), m.wall, m.cpu);
      std::fflush(stdout);
    }
  }
  namoru::test::RemoveTempFolder(root);

  std::printf("\nMedians of %d rounds, %ld files\n", rounds, files);
  std::printf("%-48s %10s %10s %12s\n", "job", "wall (s)", "cpu (s)", "files/s");
  for (const Job& job : jobs) {
    const double wall = Median(job.wall), cpu = Median(job.cpu);
    std::printf("%-48s %10.3f %10.3f %12.0f\n", job.name.c_str(), wall, cpu, static_cast<double>(files) / wall);
  }
  return 0;
}
