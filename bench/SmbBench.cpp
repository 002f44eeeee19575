// How much a conversion on a share costs over a bare smbclient loop that makes
// the same changes.
//
//   smb_bench [N] [--rounds=R]
//
// Starts a private Samba server on 127.0.0.1 (as the tests do; needs root and
// the samba and smbclient packages), makes N files (default 1000) in a fresh
// folder of its guest share for each side of each round (default 3), and times:
//   - name only: one smbclient process running N "rename" commands, against the
//     engine's run renaming the same files through the SMB backend;
//   - name, times and attributes: smbclient's "rename", "utimes" and "setmode"
//     for each file, against the engine's run with all four conversions.
// Files are made outside the timed stretches. Prints each round and the medians.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/Apply.h"
#include "engine/Run.h"
#include "engine/os/SmbBackend.h"
#include "tests/engine/SmbServer.h"

namespace {

using namoru::Text;
using namoru::test::ProgramResult;
using namoru::test::SmbServer;
using Clock = std::chrono::steady_clock;

class CountingLog : public namoru::ResultLog {
 public:
  void Append(const Text&) override { ++count_; }
  void Replace(std::size_t, const Text&) override {}
  std::size_t Count() const override { return count_; }

 private:
  std::size_t count_ = 0;
};

std::vector<std::string> MakeFolder(const SmbServer& server, const std::string& folder, std::size_t n) {
  const std::string local = server.ShareDir(SmbServer::kGuestShare) + "/" + folder;
  if (mkdir(local.c_str(), 0755) != 0) {
    std::perror("mkdir");
    std::exit(1);
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    std::ofstream(local + "/" + names.back()) << "content";
  }
  return names;
}

double Seconds(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 1000;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      n = std::strtoul(argv[i], nullptr, 10);
    }
  }
  if (n == 0 || rounds < 1) {
    std::fprintf(stderr, "usage: smb_bench [N] [--rounds=R]\n");
    return 2;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  SmbServer server;
  if (!server.Reason().empty()) {
    std::fprintf(stderr, "smb_bench: no server: %s\n", server.Reason().c_str());
    return 1;
  }
  std::printf("smb_bench: %zu files, server on 127.0.0.1:%d\n", n, server.Port());

  namoru::ChangeSettings nameOnly;
  nameOnly.ChangeFileName = true;
  nameOnly.FileNameText = "p";
  namoru::ChangeSettings all = nameOnly;
  all.ChangeExtName = true;
  all.ExtNameText = "bak";
  all.ChangeDateTime = true;
  all.FileMake = {2001, 2, 3, 4, 5, 6};
  all.FileUpdate.Year = 2002;
  all.ChangeAttr = true;
  all.Hidden = true;
  all.ReadOnly = true;

  struct Side {
    const char* title;
    const namoru::ChangeSettings* settings;
    bool full;
    std::vector<double> bare, engine;
  };
  Side sides[] = {{"name only", &nameOnly, false, {}, {}}, {"name, times, attributes", &all, true, {}, {}}};
  int folder = 0;
  for (int round = 0; round < rounds; ++round) {
    for (Side& side : sides) {
      // The bare loop: one smbclient for all the files.
      const std::string bareFolder = "bare" + std::to_string(folder++);
      std::vector<std::string> names = MakeFolder(server, bareFolder, n);
      std::string commands = "cd " + bareFolder;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string to = "p" + std::to_string(i) + (side.full ? ".bak" : ".txt");
        commands += "; rename " + names[i] + " " + to;
        if (side.full) {
          commands += "; utimes " + to + " \"2001:02:03-04:05:06\" -1 \"2002:06:15-12:00:00\" -1";
          commands += "; setmode " + to + " +rh";
        }
      }
      ProgramResult r;
      side.bare.push_back(Seconds([&] { r = server.Client(SmbServer::kGuestShare, commands); }));
      if (r.status != 0) std::fprintf(stderr, "smbclient: %.300s\n", r.output.c_str());

      // The engine's run over the same number of fresh files.
      const std::string engineFolder = "engine" + std::to_string(folder++);
      names = MakeFolder(server, engineFolder, n);
      std::vector<Text> paths;
      for (const std::string& name : names) paths.push_back(server.Url(SmbServer::kGuestShare) + "/" + engineFolder + "/" + name);
      std::size_t failed = 0;
      side.engine.push_back(Seconds([&] {
        namoru::ChangeLogList records;
        CountingLog log;
        namoru::RunConversion(paths, *side.settings, records, log);
        for (std::size_t i = 0; i < records.Count(); ++i) failed += namoru::HasFailure(records.At(i));
      }));
      std::printf("round %d, %-24s bare %.2f s  engine %.2f s%s\n", round + 1, side.title, side.bare.back(),
                  side.engine.back(), failed ? "  (some files failed!)" : "");
      std::fflush(stdout);
    }
  }
  for (const Side& side : sides) {
    const double bare = Median(side.bare), engine = Median(side.engine);
    std::printf("median, %-24s bare %.2f s  engine %.2f s  ratio %.2f  (%.1f ms per file)\n", side.title, bare,
                engine, engine / bare, engine * 1000.0 / static_cast<double>(n));
  }
  namoru::TheSmbBackend().Disconnect();
  return 0;
}
