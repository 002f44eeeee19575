// namoru-batch on a share against one smbclient session making the same
// changes, over a network of a chosen round trip.
//
//   smb_bench [N] [--rounds=R] [--rtt=MS[,MS...]] [--goal]
//
// Starts a private Samba server on 127.0.0.1 (as the tests do; needs root and
// the samba and smbclient packages) and, for each round trip, a proxy of its
// own on the loopback that holds every piece of data for half the round trip
// each way and counts the SMB2 requests. For each side of each round it makes
// N fresh files in a folder of the guest share, with the archive bit as files
// written over SMB have it (outside the timed part), then
// times, in alternating order:
//   - name only: namoru-batch --name, against one smbclient session sending a
//     "rename" per file;
//   - all four (name, extension, times, attributes): namoru-batch with all four
//     conversions, against one session sending "rename", "utimes" and
//     "setmode" per file.
// Prints each round, then the medians, the ratios and the SMB2 requests per
// file of each side (sign-in and listing included), command by command.
// NAMORU_BATCH=path measures another build of namoru-batch.
//
// Defaults: 200 files, 3 rounds, round trips of 0 and 2 ms. --goal: 2,000
// files, round trips of 0, 2 and 20 ms (long: at 20 ms the smbclient session
// alone takes minutes a round).

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DelayProxy.h"
#include "tests/engine/SmbServer.h"

namespace {

using namoru::bench::DelayProxy;
using namoru::test::ProgramResult;
using namoru::test::RunProgram;
using namoru::test::SmbServer;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutSeconds = 4 * 3600;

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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  double seconds = 0;
  double cpu = 0;  // the client's own, user and system
  DelayProxy::Counts requests{};
  bool ok = true;
};

Measured Timed(DelayProxy& proxy, const std::function<bool()>& f) {
  const DelayProxy::Counts before = proxy.Requests();
  const auto start = Clock::now();
  const double cpuBefore = ChildrenCpuSeconds();
  Measured m;
  m.ok = f();
  m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu = ChildrenCpuSeconds() - cpuBefore;
  // The last requests of a closing session may still be on their way.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const DelayProxy::Counts after = proxy.Requests();
  for (std::size_t i = 0; i < after.size(); ++i) m.requests[i] = after[i] - before[i];
  return m;
}

std::uint64_t Total(const DelayProxy::Counts& c) {
  std::uint64_t t = 0;
  for (std::uint64_t v : c) t += v;
  return t;
}

std::string Breakdown(const DelayProxy::Counts& c, std::size_t files) {
  std::string out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == 0) continue;
    char part[64];
    std::snprintf(part, sizeof part, "%s%.2f %s", out.empty() ? "" : ", ", static_cast<double>(c[i]) / files,
                  namoru::bench::Smb2CommandName(i));
    out += part;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 200;
  int rounds = 3;
  std::vector<int> rtts = {0, 2};
  bool nGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else if (std::strncmp(argv[i], "--rtt=", 6) == 0) {
      rtts.clear();
      for (const char* p = argv[i] + 6; *p;) {
        char* end = nullptr;
        rtts.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p) break;
      }
    } else if (std::strcmp(argv[i], "--goal") == 0) {
      if (!nGiven) n = 2000;
      rtts = {0, 2, 20};
    } else {
      n = std::strtoul(argv[i], nullptr, 10);
      nGiven = true;
    }
  }
  if (n == 0 || rounds < 1 || rtts.empty()) {
    std::fprintf(stderr, "usage: smb_bench [N] [--rounds=R] [--rtt=MS[,MS...]] [--goal]\n");
    return 2;
  }
  // NAMORU_BATCH: another build of the program to measure (an earlier one, say).
  const char* chosen = std::getenv("NAMORU_BATCH");
  const std::string batch = chosen && *chosen ? chosen : NAMORU_BATCH_PATH;
  SmbServer server;
  if (!server.Reason().empty()) {
    std::fprintf(stderr, "smb_bench: no server: %s\n", server.Reason().c_str());
    return 1;
  }
  const std::string work = server.Dir() + "/bench";
  mkdir(work.c_str(), 0700);
  const std::string clientConf = work + "/client.conf";
  std::ofstream(clientConf) << "[global]\n  client min protocol = SMB2_02\n";
  std::printf("smb_bench: %zu files, %d rounds, server on 127.0.0.1:%d\n", n, rounds, server.Port());

  struct Side {
    const char* title;
    bool full;
  };
  const Side sides[] = {{"name only", false}, {"all four", true}};
  int folder = 0;
  struct Row {
    std::vector<double> bare, batch, bareCpu, batchCpu;
    DelayProxy::Counts bareRequests{}, batchRequests{};
  };
  std::map<std::pair<int, int>, Row> rows;  // (rtt, side)

  for (const int rtt : rtts) {
    DelayProxy proxy(server.Port(), std::chrono::milliseconds(rtt), std::chrono::seconds(kTimeoutSeconds));
    if (proxy.Port() == 0) {
      std::fprintf(stderr, "smb_bench: the proxy could not listen\n");
      return 1;
    }
    const std::string url = "smb://127.0.0.1:" + std::to_string(proxy.Port()) + "/" + SmbServer::kGuestShare;
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t s = 0; s < std::size(sides); ++s) {
        const Side& side = sides[s];
        Row& row = rows[{rtt, static_cast<int>(s)}];
        // smbclient first in even rounds, namoru-batch first in odd ones.
        for (int turn = 0; turn < 2; ++turn) {
          const bool bareTurn = (turn == 0) == (round % 2 == 0);
          const std::string name = (bareTurn ? "bare" : "batch") + std::to_string(folder++);
          const std::vector<std::string> files = MakeFolder(server, name, n);
          // As files written over SMB have it, the archive bit (straight to the
          // server, not through the proxy).
          std::string archive = "cd " + name;
          for (const std::string& f : files) archive += "; setmode " + f + " +a";
          server.Client(SmbServer::kGuestShare, archive);
          if (bareTurn) {
            std::string commands = "cd " + name;
            for (std::size_t i = 0; i < files.size(); ++i) {
              const std::string to = "p" + std::to_string(i) + (side.full ? ".bak" : ".txt");
              commands += "; rename " + files[i] + " " + to;
              if (side.full) {
                commands += "; utimes " + to + " \"2001:02:03-04:05:06\" -1 \"2002:06:15-12:00:00\" -1";
                commands += "; setmode " + to + " +rh";
              }
            }
            ProgramResult r;
            const Measured m = Timed(proxy, [&] {
              r = RunProgram({"/usr/bin/smbclient", "//127.0.0.1/" + std::string(SmbServer::kGuestShare), "-p",
                              std::to_string(proxy.Port()), "-s", clientConf, "-m", "SMB3", "-N", "-c", commands},
                             "", {"TZ=UTC"}, kTimeoutSeconds);
              return r.status == 0;
            });
            if (!m.ok) std::fprintf(stderr, "smbclient: %.300s\n", r.output.c_str());
            row.bare.push_back(m.seconds);
            row.bareCpu.push_back(m.cpu);
            row.bareRequests = m.requests;
          } else {
            std::vector<std::string> args = {batch, "--name", "p", "--undo-file", work + "/undo" + name};
            if (side.full) {
              for (const char* a : {"--ext", "bak", "--created", "2001-02-03 04:05:06", "--modified",
                                    "2002-*-* *:*:*", "--attr", "rh"}) {
                args.push_back(a);
              }
            }
            args.push_back("--");
            for (const std::string& f : files) args.push_back(url + "/" + name + "/" + f);
            ProgramResult r;
            const Measured m = Timed(proxy, [&] {
              r = RunProgram(args, "", {"TZ=UTC", "XDG_STATE_HOME=" + work}, kTimeoutSeconds);
              return r.status == 0;
            });
            if (!m.ok) std::fprintf(stderr, "namoru-batch (status %d): %.600s\n", r.status, r.output.c_str());
            row.batch.push_back(m.seconds);
            row.batchCpu.push_back(m.cpu);
            row.batchRequests = m.requests;
          }
        }
        std::printf("%2d ms, round %d, %-9s smbclient %7.2f s (CPU %.2f s)  namoru-batch %7.2f s (CPU %.2f s)\n", rtt,
                    round + 1, side.title, row.bare.back(), row.bareCpu.back(), row.batch.back(), row.batchCpu.back());
        std::fflush(stdout);
      }
    }
  }

  std::printf("\n| %zu files | namoru-batch | smbclient, one session | ratio | requests a file: namoru-batch | smbclient |\n",
              n);
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto& [key, row] : rows) {
    const double bare = Median(row.bare), batch = Median(row.batch);
    std::printf("| %s, %d ms round trip | %.2f s | %.2f s | %.2f | %.1f | %.1f |\n", sides[key.second].title,
                key.first, batch, bare, batch / bare, static_cast<double>(Total(row.batchRequests)) / n,
                static_cast<double>(Total(row.bareRequests)) / n);
  }
  std::printf("\nSMB2 requests a file, by command (last round):\n");
  for (const auto& [key, row] : rows) {
    std::printf("  %s, %d ms: namoru-batch %s\n", sides[key.second].title, key.first,
                Breakdown(row.batchRequests, n).c_str());
    std::printf("  %s, %d ms: smbclient    %s\n", sides[key.second].title, key.first,
                Breakdown(row.bareRequests, n).c_str());
  }
  return 0;
}
