#pragma once
// A private Samba server for the tests of the SMB backend: its own smbd on
// 127.0.0.1 at a free non-standard port, every folder it keeps (configuration,
// state, locks, pid file, password database, logs) inside its own temporary
// folder, one share open to guests and one that asks for a user and password.
// smbd runs in a process group of its own, since when it ends it signals its
// whole group, and it is stopped by its process id.
//
// smbclient, a client we did not write, reads back what the backend wrote.
//
// The server needs root here (smbd changes to the share's user for each
// request, and the private password database is written by smbpasswd in root's
// local mode). Where it cannot start, Reason() says why and the tests skip.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace namoru::test {

// Runs a program with argv (no shell) and stdin from a string; gives its exit
// status and standard output (standard error joined to it). Bounded: a program
// still running after timeoutSeconds is killed.
struct ProgramResult {
  int status = -1;
  std::string output;
};

inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                                const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 60) {
  ProgramResult result;
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& e : extraEnv) env.push_back(e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return result;
  }
  if (!input.empty()) {
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in[1], input.data(), input.size());
  }
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buf[4096];
  bool open = true;
  int status = 0;
  for (;;) {
    if (open) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        result.output.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) open = false;
    }
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Drain what is left.
      for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.output += "\n[killed after timeout]";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(out[0]);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// What smbclient's allinfo says of one file.
struct SmbInfo {
  bool found = false;
  std::time_t created = 0, accessed = 0, written = 0;  // whole seconds, UTC
  unsigned attributes = 0;                             // the attribute word, hex in the output
  std::string raw;
};

class SmbServer {
 public:
  static constexpr const char* kUser = "namoru";
  static constexpr const char* kPassword = "Kakusi-1234";
  static constexpr const char* kGuestShare = "guest";
  static constexpr const char* kAuthShare = "auth";

  SmbServer() { reason_ = Start(); }
  ~SmbServer() {
    Stop();
    if (!dir_.empty()) RunProgram({"/bin/rm", "-rf", dir_});
  }
  SmbServer(const SmbServer&) = delete;
  SmbServer& operator=(const SmbServer&) = delete;

  // Empty when the server runs; otherwise why not.
  const std::string& Reason() const { return reason_; }
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  const std::string& Dir() const { return dir_; }
  // The folder on this machine that a share serves.
  std::string ShareDir(const std::string& share) const { return dir_ + "/" + share; }
  // smb://127.0.0.1:PORT/share
  std::string Url(const std::string& share) const {
    return "smb://127.0.0.1:" + std::to_string(port_) + "/" + share;
  }

  // Ends the server: SIGTERM to its process, then SIGKILL to its own process
  // group (the group smbd leads, made for it at the start) if it lingers.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(-pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Children serving connections end by themselves once the parent is gone;
    // make sure none is left in the group.
    kill(-pid_, SIGKILL);
    pid_ = -1;
  }

  // Starts the server again after Stop, on the same port with the same shares
  // and state: a server that comes back. Empty when it runs; otherwise why not.
  std::string Restart() {
    Stop();
    return Launch();
  }

  // Stops every process of the server's group without ending it, so that a
  // client's requests go unanswered; Thaw lets it go on.
  void Freeze() {
    if (pid_ > 0) kill(-pid_, SIGSTOP);
  }
  void Thaw() {
    if (pid_ > 0) kill(-pid_, SIGCONT);
  }

  // smbclient against a share, as a guest or as the share's user (through an
  // authentication file, never on the command line).
  ProgramResult Client(const std::string& share, const std::string& commands, bool asUser = false) const {
    std::vector<std::string> args = {"/usr/bin/smbclient", "//127.0.0.1/" + share,
                                     "-p", std::to_string(port_), "-s", clientConf_, "-m", "SMB3"};
    if (asUser) {
      args.push_back("-A");
      args.push_back(authFile_);
    } else {
      args.push_back("-N");
    }
    args.push_back("-c");
    args.push_back(commands);
    return RunProgram(args, "", {"TZ=UTC"}, 120);
  }

  // allinfo of a file in a share, relative path with "/" separators.
  SmbInfo AllInfo(const std::string& share, const std::string& path, bool asUser = false) const {
    SmbInfo info;
    std::string quoted = "\"" + path + "\"";
    ProgramResult r = Client(share, "allinfo " + quoted, asUser);
    info.raw = r.output;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      auto value = [&](const char* key) -> std::optional<std::string> {
        std::string k = key;
        if (line.compare(0, k.size(), k) != 0) return std::nullopt;
        std::string v = line.substr(k.size());
        v.erase(0, v.find_first_not_of(" \t"));
        return v;
      };
      if (auto v = value("create_time:")) info.created = ParseTime(*v), info.found = true;
      if (auto v = value("access_time:")) info.accessed = ParseTime(*v);
      if (auto v = value("write_time:")) info.written = ParseTime(*v);
      if (auto v = value("attributes:")) {
        const std::size_t open = v->rfind('(');
        if (open != std::string::npos) info.attributes = static_cast<unsigned>(std::stoul(v->substr(open + 1), nullptr, 16));
      }
    }
    return info;
  }

  // Names in a folder of a share ("" for its root), "." and ".." left out.
  std::vector<std::string> List(const std::string& share, const std::string& folder = "") const {
    std::vector<std::string> names;
    std::string cmd = folder.empty() ? "ls" : "cd \"" + folder + "\"; ls";
    ProgramResult r = Client(share, cmd);
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      // "  name                     A      6  Thu Dec 17 07:02:39 2026"
      if (line.size() < 3 || line[0] != ' ' || line[1] != ' ') continue;
      std::string rest = line.substr(2);
      // The name ends where a run of blanks precedes the attribute letters and size.
      std::size_t end = rest.find("  ");
      while (end != std::string::npos) {
        std::size_t next = rest.find_first_not_of(' ', end);
        if (next != std::string::npos && (std::isdigit(static_cast<unsigned char>(rest[next])) ||
                                          std::string("ADHRSN").find(rest[next]) != std::string::npos))
          break;
        end = rest.find("  ", next);
      }
      std::string name = rest.substr(0, end);
      if (name != "." && name != ".." && !name.empty()) names.push_back(name);
    }
    return names;
  }

 private:
  static std::time_t ParseTime(const std::string& text) {
    // "Thu Dec 17 07:02:39 2026 UTC"
    std::tm tm{};
    if (!strptime(text.c_str(), "%a %b %d %H:%M:%S %Y", &tm)) return 0;
    return timegm(&tm);
  }

  static int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  bool Accepts() const {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
  }

  static bool WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return ok;
  }

  std::string Start() {
    for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbclient", "/usr/bin/smbpasswd"}) {
      if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed (scripts/deps.sh installs samba and smbclient)";
    }
    if (geteuid() != 0) return "a private smbd needs root here (it changes to the share's user for each request)";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/namoru-smbd-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "no temporary folder for the server";
    dir_ = buf.data();
    // The guest account and the share user are root, the only account the
    // tests may count on; the share user is known to clients as kUser.
    for (const char* sub : {"run", "lock", "state", "cache", "private", "log", "ncalrpc", kGuestShare, kAuthShare}) {
      if (mkdir((dir_ + "/" + sub).c_str(), 0755) != 0) return "cannot make the server's folders";
    }
    chmod((dir_ + "/private").c_str(), 0700);
    port_ = FreePort();
    if (port_ <= 0) return "no free port on 127.0.0.1";
    const std::string conf = dir_ + "/smb.conf";
    std::ostringstream c;
    c << "[global]\n"
      << "  netbios name = NAMORUTEST\n  workgroup = WORKGROUP\n  server role = standalone server\n"
      << "  map to guest = Bad User\n  guest account = root\n"
      << "  smb ports = " << port_ << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
      << "  disable netbios = yes\n  server min protocol = SMB2_02\n"
      << "  pid directory = " << dir_ << "/run\n  lock directory = " << dir_ << "/lock\n"
      << "  state directory = " << dir_ << "/state\n  cache directory = " << dir_ << "/cache\n"
      << "  private dir = " << dir_ << "/private\n  ncalrpc dir = " << dir_ << "/ncalrpc\n"
      << "  log file = " << dir_ << "/log/log.%m\n  log level = 1\n  max log size = 0\n"
      << "  passdb backend = tdbsam:" << dir_ << "/private/passdb.tdb\n"
      << "  username map = " << dir_ << "/usermap\n"
      << "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n"
      << "  ea support = yes\n  store dos attributes = yes\n  kernel oplocks = no\n"
      << "  idmap config * : backend = tdb\n  idmap config * : range = 3000-7999\n"
      << "[" << kGuestShare << "]\n  path = " << dir_ << "/" << kGuestShare
      << "\n  guest ok = yes\n  read only = no\n  force user = root\n"
      << "[" << kAuthShare << "]\n  path = " << dir_ << "/" << kAuthShare
      << "\n  guest ok = no\n  valid users = root\n  read only = no\n";
    if (!WriteFile(conf, c.str(), 0644)) return "cannot write the server's configuration";
    if (!WriteFile(dir_ + "/usermap", std::string("root = ") + kUser + "\n", 0644)) return "cannot write the user map";
    clientConf_ = dir_ + "/client.conf";
    if (!WriteFile(clientConf_, "[global]\n  client min protocol = SMB2_02\n", 0644)) return "cannot write the client configuration";
    authFile_ = dir_ + "/auth.txt";
    if (!WriteFile(authFile_, std::string("username = ") + kUser + "\npassword = " + kPassword + "\ndomain = WORKGROUP\n", 0600))
      return "cannot write the authentication file";
    ProgramResult added = RunProgram({"/usr/bin/smbpasswd", "-L", "-c", conf, "-s", "-a", "root"},
                                     std::string(kPassword) + "\n" + kPassword + "\n");
    if (added.status != 0) return "smbpasswd could not add the share's user: " + added.output;
    return Launch();
  }

  std::string Launch() {
    const std::string conf = dir_ + "/smb.conf";
    const std::string log = dir_ + "/log/smbd.out";
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
      setsid();  // its own session and process group
      // A test run that is killed or crashes takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      for (int f = 3; f < 1024; ++f) close(f);
      execl("/usr/sbin/smbd", "smbd", "-F", "--no-process-group", "--debug-stdout", "-s", conf.c_str(), nullptr);
      _exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return "smbd ended at once: " + s.str();
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        return "smbd did not listen within 20 seconds";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

  std::string reason_;
  std::string dir_;
  std::string clientConf_;
  std::string authFile_;
  int port_ = -1;
  pid_t pid_ = -1;
};

}  // namespace namoru::test
