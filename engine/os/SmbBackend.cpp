#include "SmbBackend.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "SmbClientLibrary.h"

namespace namoru {
namespace {

constexpr std::uint32_t kDosBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

FileTime FromTs(const UnixStamp& ts) {
  if (ts.tv_sec == 0 && ts.tv_nsec == 0) return 0;
  return FileTimeFromUnix(ts);
}

// Whole seconds since 1970 (rounded down), as the library's attribute interface takes them.
long long UnixSeconds(FileTime t) {
  const long long s = static_cast<long long>(t / 10000000ULL);
  return s - kEpochDifferenceSeconds;
}

// The word as the server gives it, in the layer's form: directory for a
// folder, normal when no other bit is set.
std::uint32_t LayerWord(std::uint32_t server) {
  std::uint32_t attr = server & (kDosBits | kAttrDirectory);
  return attr == 0 ? kAttrNormal : attr;
}

// libsmbclient's stat gives the word back in the permission bits (read-only as
// no write bit, archive, system and hidden as the three execute bits).
std::uint32_t WordFromMode(mode_t mode) {
  std::uint32_t attr = 0;
  if (!(mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (mode & S_IXUSR) attr |= kAttrArchive;
  if (mode & S_IXGRP) attr |= kAttrSystem;
  if (mode & S_IXOTH) attr |= kAttrHidden;
  if (S_ISDIR(mode)) attr = (attr & ~kAttrReadOnly) | kAttrDirectory;
  return attr;
}

// Errors that say the server or the connection is gone, not the file.
bool IsConnectionError(int error) {
  switch (error) {
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
      return true;
    default:
      return false;
  }
}

bool IsRefusal(int error) { return error == EACCES || error == EPERM; }

bool KerberosTicketExists() {
  const char* name = std::getenv("KRB5CCNAME");
  std::string path;
  if (name && *name) {
    std::string n = name;
    if (n.rfind("FILE:", 0) == 0) {
      path = n.substr(5);
    } else if (n.find(':') == std::string::npos) {
      path = n;
    } else {
      return true;  // a keyring, KCM or other cache: the library finds out
    }
  } else {
    path = "/tmp/krb5cc_" + std::to_string(getuid());
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 0x80 || y >= 0x80) return false;
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

std::string LastElement(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

SmbLocation ParentOf(const SmbLocation& loc) {
  SmbLocation parent = loc;
  const std::size_t slash = loc.path.rfind('/');
  parent.path = slash == std::string::npos ? "" : loc.path.substr(0, slash);
  return parent;
}

std::string FolderKey(const SmbLocation& folder) {
  SmbLocation f = folder;
  if (f.path == "/") f.path.clear();
  return SmbUrl(f);
}

}  // namespace

void Secret::Wipe() {
  if (!value_.empty()) explicit_bzero(value_.data(), value_.size());
  value_.clear();
}

std::optional<SmbCredentials> ReadSmbAuthFile(const Text& path, Text* error) {
  auto fail = [&](const char* why) -> std::optional<SmbCredentials> {
    if (error) *error = SysText(why) + ": " + path;
    return std::nullopt;
  };
  // Opened without following a link, then checked through the descriptor, so
  // the file checked is the file read.
  Sys& sys = RealSys();
  const int raw = sys.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
  if (raw < 0) return fail("認証ファイルを開けません");
  Fd file(sys, raw);
  const int fd = file.Get();
  struct stat st;
  if (sys.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("認証ファイルが通常のファイルではありません");
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    return fail("認証ファイルは本人だけが読み書きできるもの（モード 0600）でなければ使えません");
  }
  Secret content;
  {
    std::string bytes;
    bytes.reserve(65536 + 4096);  // grown in place, so no copy of the password is left behind
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > 65536) break;
    }
    explicit_bzero(buf, sizeof buf);
    content = Secret(std::move(bytes));
  }
  file.Close();
  SmbCredentials c;
  const std::string& text = content.Value();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "username") {
      c.user = value;
    } else if (key == "password") {
      c.password = Secret(std::string(value));
    } else if (key == "domain") {
      c.domain = value;
    }
  }
  // "DOMAIN/user" and "DOMAIN\user" name the domain as well, where no domain line does.
  const std::size_t sep = c.user.find_first_of("/\\");
  if (sep != std::string::npos) {
    if (c.domain.empty()) c.domain = c.user.substr(0, sep);
    c.user = c.user.substr(sep + 1);
  }
  if (c.user.empty()) return fail("認証ファイルにユーザー名がありません");
  return c;
}

// --- Sessions --------------------------------------------------------------------

namespace {

// What the sign-in callback hands the library for the present attempt.
struct SignInData {
  std::string domain, user;
  Secret password;
};

void SignInCallback(SMBCCTX* c, const char* /*server*/, const char* /*share*/, char* workgroup,
                    int workgroupLength, char* user, int userLength, char* password, int passwordLength) {
  const auto* d = static_cast<const SignInData*>(SmbClient()->getOptionUserData(c));
  if (!d) return;
  if (!d->domain.empty()) std::snprintf(workgroup, static_cast<std::size_t>(workgroupLength), "%s", d->domain.c_str());
  std::snprintf(user, static_cast<std::size_t>(userLength), "%s", d->user.c_str());
  std::snprintf(password, static_cast<std::size_t>(passwordLength), "%s", d->password.Value().c_str());
}

}  // namespace

struct SmbBackend::SignIn {
  bool anonymous = false;
  bool kerberos = false;
  std::string domain, user;
  Secret password;
};

struct SmbBackend::Session {
  SmbLocation base;  // host, port, share, and the user the path names
  SMBCCTX* ctx = nullptr;
  SignInData signIn;
  bool connected = false;
  bool failed = false;  // every way to sign in was refused
  int failedError = 0;
  std::chrono::steady_clock::time_point downUntil{};

  ~Session() { Drop(); }
  void Drop() {
    if (ctx) {
      // Making and freeing contexts touches the library's shared state.
      std::lock_guard lock(SmbClient()->contexts);
      SmbClient()->free_context(ctx, 1);
    }
    ctx = nullptr;
    connected = false;
  }
};

struct SmbBackend::Handle {
  Text path;
  SmbLocation loc;
  Session* session = nullptr;
  Stat st;
};

namespace {

// Closing a descriptor of a file on a share gives its handle back.
class ClosingSys : public Sys {
 public:
  explicit ClosingSys(SmbBackend& backend) : backend_(backend) {}
  int Close(int fd) override {
    backend_.CloseFile(fd);
    return 0;
  }

 private:
  SmbBackend& backend_;
};

}  // namespace

SmbBackend::SmbBackend() : shared_(std::make_shared<Shared>()), handleSys_(std::make_unique<ClosingSys>(*this)) {}
SmbBackend::~SmbBackend() = default;

std::unique_ptr<SmbBackend> SmbBackend::ForAnotherThread() const {
  auto other = std::make_unique<SmbBackend>();
  other->shared_ = shared_;
  other->credentials_ = credentials_;
  other->timeoutMs_ = timeoutMs_;
  other->signIns_ = signIns_;
  other->worker_ = true;
  return other;
}

namespace {
thread_local SmbBackend* threadBackend = nullptr;
}  // namespace

void SmbBackend::UseOnThisThread(SmbBackend* backend) { threadBackend = backend; }

bool SmbBackend::Reach(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL);
  return SessionFor(*loc) != nullptr;
}

Sys& SmbBackend::HandleSys() { return *handleSys_; }

std::optional<SmbIdentity> SmbBackend::Identity(int handle) {
  const std::size_t i = static_cast<std::size_t>(handle - kHandleBase);
  if (handle < kHandleBase || i >= handles_.size() || !handles_[i]) return Fail(EBADF), std::nullopt;
  return Identity(handles_[i]->path);
}

void SmbBackend::SetCredentials(std::optional<SmbCredentials> credentials) { credentials_ = std::move(credentials); }
void SmbBackend::SetPrompt(Prompt prompt) { prompt_ = std::move(prompt); }
void SmbBackend::SetTimeoutMs(int ms) { timeoutMs_ = ms; }

void SmbBackend::Disconnect() {
  handles_.clear();
  sessions_.clear();
  signIns_.clear();
  std::lock_guard lock(shared_->mutex);
  shared_->listings.clear();
  shared_->down.clear();
}

bool SmbBackend::Fail(int error) {
  lastError_ = error;
  return false;
}

SmbBackend::Session* SmbBackend::SessionFor(const SmbLocation& loc) {
  SmbLocation key = loc;
  key.path.clear();
  const std::string k = SmbShareUrl(key);
  auto it = sessions_.find(k);
  if (it == sessions_.end()) {
    auto s = std::make_unique<Session>();
    s->base = key;
    it = sessions_.emplace(k, std::move(s)).first;
  }
  Session& s = *it->second;
  if (!Usable(s)) return nullptr;
  return &s;
}

bool SmbBackend::Usable(Session& s) {
  if (s.failed && std::chrono::steady_clock::now() < s.downUntil) return Fail(s.failedError);
  s.failed = false;
  // A server that failed to answer on another connection of this process
  // (another thread's) is taken as gone for this one as well.
  std::chrono::steady_clock::time_point downElsewhere{};
  {
    std::lock_guard lock(shared_->mutex);
    auto down = shared_->down.find(SmbShareUrl(s.base));
    if (down != shared_->down.end()) downElsewhere = down->second;
  }
  if (std::chrono::steady_clock::now() < downElsewhere && s.downUntil < downElsewhere) {
    s.Drop();
    s.downUntil = downElsewhere;
  }
  if (s.connected && s.ctx) return true;
  if (std::chrono::steady_clock::now() < s.downUntil) return Fail(lastError_ ? lastError_ : EHOSTDOWN);
  return Connect(s);
}

void SmbBackend::NoteFailure(Session& s, int error) {
  lastError_ = error;
  if (IsConnectionError(error)) {
    // Do not wait for this server again for a while: the rest of a run fails at once.
    s.Drop();
    s.downUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kDownSeconds);
    std::lock_guard lock(shared_->mutex);
    shared_->down[SmbShareUrl(s.base)] = s.downUntil;
  }
}

bool SmbBackend::Connect(Session& s) {
  using Attempt = SignIn;
  const bool userGiven = !s.base.user.empty();
  std::vector<Attempt> attempts;
  const std::string shareKey = SmbShareUrl(s.base);
  const auto found = signIns_.find(shareKey);
  const bool reuse = worker_ && found != signIns_.end();
  if (reuse) {
    attempts.push_back(*found->second);  // the way in that worked before, alone
  } else if (!userGiven) {

    attempts.push_back(Attempt{true, false, "", "", Secret()});
    attempts.push_back(Attempt{false, false, "", "guest", Secret()});
  }
  if (!reuse && KerberosTicketExists()) {
    attempts.push_back(Attempt{false, true, s.base.domain, s.base.user, Secret()});
  }
  if (!reuse && credentials_ &&
      (!userGiven || SameNameIgnoringCase(credentials_->user, s.base.user))) {
    attempts.push_back(Attempt{false, false, s.base.domain.empty() ? credentials_->domain : s.base.domain,
                               credentials_->user, credentials_->password});
  }

  const std::string probe = SmbShareUrl(s.base) + "/";
  auto tryOne = [&](const Attempt& a) -> int {
    s.Drop();
    s.signIn = SignInData{a.domain, a.user, a.password};
    if (!SmbClient()) return ELIBACC;  // said once on standard error as it was loaded
    std::unique_lock contexts(SmbClient()->contexts);
    SMBCCTX* c = SmbClient()->new_context();
    if (!c) return ENOMEM;
    SmbClient()->setOptionUserData(c, &s.signIn);
    SmbClient()->setFunctionAuthDataWithContext(c, SignInCallback);
    SmbClient()->setTimeout(c, timeoutMs_);
    SmbClient()->setOptionProtocols(c, "SMB2_02", "SMB3");
    SmbClient()->setOptionFullTimeNames(c, 1);
    SmbClient()->setOptionCaseSensitive(c, 0);
    SmbClient()->setOptionNoAutoAnonymousLogin(c, a.anonymous ? 0 : 1);
    SmbClient()->setOptionUseKerberos(c, a.kerberos ? 1 : 0);
    SmbClient()->setOptionUseCCache(c, a.kerberos ? 1 : 0);
    SmbClient()->setOptionFallbackAfterKerberos(c, 0);
    SmbClient()->setDebug(c, 0);
    SmbClient()->setOptionDebugToStderr(c, 1);  // never into the result lines on standard output
    if (!SmbClient()->init_context(c)) {
      const int e = errno;
      SmbClient()->free_context(c, 1);
      return e ? e : EINVAL;
    }
    contexts.unlock();
    s.ctx = c;
    struct stat st;
    if (SmbClient()->getFunctionStat(c)(c, probe.c_str(), &st) != 0) {
      const int e = errno ? errno : EIO;
      s.Drop();
      return e;
    }
    s.connected = true;
    signIns_[shareKey] = std::make_shared<const SignIn>(a);
    return 0;
  };

  // Each way in turn; a refusal, or a way that does not work here (a ticket
  // the server will not take), moves on to the next. A server that cannot be
  // reached ends the sign-in at once.
  int error = EACCES;
  bool refused = false;
  for (const Attempt& a : attempts) {
    error = tryOne(a);
    if (error == 0) return true;
    if (IsConnectionError(error)) {
      NoteFailure(s, error);
      return false;
    }
    refused = refused || IsRefusal(error);
  }
  // The user is asked only where the server refused who came: not for a share
  // that does not exist.
  if (prompt_ && !reuse && (refused || attempts.empty())) {
    const Text server = FromUtf8(s.base.host, ActiveCodePage()).value_or(Text());
    const Text share = FromUtf8(s.base.share, ActiveCodePage()).value_or(Text());
    const Text user = FromUtf8(s.base.user, ActiveCodePage()).value_or(Text());
    for (int round = 0; round < 3; ++round) {
      std::optional<SmbCredentials> answer = prompt_(server, share, user);
      if (!answer) break;
      Attempt a{false, false, answer->domain, answer->user, answer->password};
      error = tryOne(a);
      if (error == 0) return true;
      if (!IsRefusal(error)) {
        NoteFailure(s, error);
        return false;
      }
    }
  }
  // Not asked again for a while: the rest of a run fails at once instead of
  // asking for every file.
  s.Drop();
  s.failed = true;
  s.failedError = error;
  s.downUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kDownSeconds);
  return Fail(error);
}

// --- Reading ---------------------------------------------------------------------

// A connection dropped by an earlier request of the same operation is not
// used again: the operation fails with that request's error.
bool SmbBackend::Live(Session& s) {
  if (s.ctx) return true;
  return Fail(lastError_ ? lastError_ : ENOTCONN);
}

template <typename Request>
bool SmbBackend::Ask(Session& s, Request&& request) {
  if (!Live(s)) return false;
  errno = 0;
  if (request(s.ctx)) return true;
  NoteFailure(s, errno ? errno : EIO);
  return false;
}

std::optional<SmbBackend::Stat> SmbBackend::StatPath(Session& s, const SmbLocation& loc) {
  struct stat st {};
  const std::string url = SmbUrl(loc);
  if (!Ask(s, [&](SMBCCTX* c) { return SmbClient()->getFunctionStat(c)(c, url.c_str(), &st) == 0; })) {
    return std::nullopt;
  }
  Stat out;
  out.directory = S_ISDIR(st.st_mode);
  out.attr = WordFromMode(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.fileId = st.st_ino;
  out.device = st.st_dev;
  out.access = FromTs(st.st_atim);
  out.write = FromTs(st.st_mtim);
  out.change = FromTs(st.st_ctim);
  return out;
}

std::optional<std::vector<SmbEntry>> SmbBackend::List(Session& s, const SmbLocation& folder) {
  SmbLocation f = folder;
  if (f.path == "/") f.path.clear();
  const std::string url = SmbUrl(f);
  SMBCFILE* dir = nullptr;
  if (!Ask(s, [&](SMBCCTX* c) { return (dir = SmbClient()->getFunctionOpendir(c)(c, url.c_str())) != nullptr; })) {
    return std::nullopt;
  }
  std::vector<SmbEntry> entries;
  std::uint64_t device = 0;
  auto readdir = SmbClient()->getFunctionReaddirPlus2(s.ctx);
  for (;;) {
    struct stat st {};
    const libsmb_file_info* info = readdir(s.ctx, dir, &st);
    if (!info) break;
    if (!info->name) continue;
    const std::string_view name = info->name;
    if (name == "." || name == "..") continue;
    std::optional<Text> local = FromUtf8(name, ActiveCodePage());
    if (!local) continue;  // a name the code page cannot hold cannot be addressed either
    SmbEntry e;
    e.name = std::move(*local);
    e.attr = LayerWord(info->attrs);
    e.size = info->size;
    e.fileId = st.st_ino;
    device = st.st_dev;
    e.creation = FromTs(info->btime_ts);
    e.access = FromTs(info->atime_ts);
    e.write = FromTs(info->mtime_ts);
    e.change = FromTs(info->ctime_ts);
    entries.push_back(std::move(e));
  }
  SmbClient()->getFunctionClosedir(s.ctx)(s.ctx, dir);
  Listing listing;
  listing.device = device;
  listing.taken = std::chrono::steady_clock::now();
  listing.files.reserve(entries.size());
  for (const SmbEntry& e : entries) listing.files.push_back(Known{e, listing.taken, false});
  std::lock_guard lock(shared_->mutex);
  shared_->listings[FolderKey(f)] = std::move(listing);
  return entries;
}

SmbBackend::Listing* SmbBackend::Cached(const SmbLocation& folder) {
  auto it = shared_->listings.find(FolderKey(folder));
  return it == shared_->listings.end() ? nullptr : &it->second;
}

SmbBackend::Known* SmbBackend::Listing::Find(const Text& name) {
  for (Known& k : files) {
    if (SameNameIgnoringCase(k.entry.name, name)) return &k;
  }
  return nullptr;
}

std::optional<FileTime> SmbBackend::Creation(Session& s, const SmbLocation& loc, const Stat& st) {
  const SmbLocation folder = ParentOf(loc);
  const std::optional<Text> name = FromUtf8(LastElement(loc.path), ActiveCodePage());
  if (!name) return std::nullopt;
  auto pick = [&](bool mustMatch) -> std::optional<FileTime> {
    std::lock_guard lock(shared_->mutex);
    Listing* listing = Cached(folder);
    if (!listing) return std::nullopt;
    for (Known& k : listing->files) {
      SmbEntry& e = k.entry;
      if (e.fileId != st.fileId || !SameNameIgnoringCase(e.name, *name)) continue;
      // A change time of 0: this process renamed the file, which keeps its
      // creation time; the change time it now has is taken as it is.
      if (mustMatch && e.change != 0 && e.change != st.change) continue;
      e.change = st.change;
      return e.creation;
    }
    return std::nullopt;
  };
  if (auto c = pick(true)) return c;
  if (!List(s, folder)) return std::nullopt;
  if (auto c = pick(false)) return c;
  lastError_ = ENOENT;
  return std::nullopt;
}

std::optional<SmbBackend::Stat> SmbBackend::KnownStat(const SmbLocation& loc, bool changeNeeded, bool* unsure,
                                                      bool wordNeeded) {
  if (unsure) *unsure = false;
  const std::optional<Text> name = FromUtf8(LastElement(loc.path), ActiveCodePage());
  if (!name || loc.path.empty()) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(shared_->mutex);
  Listing* listing = Cached(ParentOf(loc));
  const Known* known = listing ? listing->Find(*name) : nullptr;
  if (!known) return std::nullopt;
  const SmbEntry& e = known->entry;
  if (now - known->seen > kKnownFor || (changeNeeded && e.change == 0)) return std::nullopt;
  if (wordNeeded && known->wordUnsure) {
    if (unsure) *unsure = true;
    return std::nullopt;
  }
  Stat st;
  st.directory = (e.attr & kAttrDirectory) != 0;
  st.attr = e.attr & (kDosBits | kAttrDirectory);
  st.size = e.size;
  st.fileId = e.fileId;
  st.device = listing->device;
  st.access = e.access;
  st.write = e.write;
  st.change = e.change;
  return st;
}

std::optional<SmbBackend::Stat> SmbBackend::Look(Session& s, const SmbLocation& loc, bool changeNeeded,
                                                 bool wordNeeded) {
  bool unsure = false;
  if (std::optional<Stat> known = KnownStat(loc, changeNeeded, &unsure, wordNeeded)) return known;
  // A file whose word only a look can tell is asked alone.
  if (unsure || loc.path.empty() || loc.path == "/") return StatPath(s, loc);
  // One listing answers for every file of the folder: it is listed again
  // where this process changed the file since, or the listing is old; a name
  // the listing of a moment ago did not hold is asked of the server alone.
  bool listAgain = true;
  {
    const std::optional<Text> name = FromUtf8(LastElement(loc.path), ActiveCodePage());
    std::lock_guard lock(shared_->mutex);
    Listing* listing = Cached(ParentOf(loc));
    if (listing && name && std::chrono::steady_clock::now() - listing->taken < std::chrono::milliseconds(500)) {
      listAgain = listing->Find(*name) != nullptr;
    }
  }
  if (listAgain && List(s, ParentOf(loc))) {
    if (std::optional<Stat> known = KnownStat(loc, changeNeeded, nullptr, wordNeeded)) return known;
  }
  return StatPath(s, loc);
}

void SmbBackend::NoteWrite(const SmbLocation& loc, const Stat& st, std::optional<FileTime> creation) {
  std::lock_guard lock(shared_->mutex);
  Listing* listing = Cached(ParentOf(loc));
  if (!listing) return;
  for (Known& k : listing->files) {
    SmbEntry& e = k.entry;
    if (e.fileId != st.fileId) continue;
    e.attr = LayerWord(st.attr);
    e.access = st.access;
    e.write = st.write;
    e.change = st.change;
    e.size = st.size;
    if (creation) e.creation = *creation;
    k.seen = std::chrono::steady_clock::now();
    k.wordUnsure = false;
    return;
  }
}

void SmbBackend::NoteRename(const SmbLocation& from, const SmbLocation& to) {
  std::lock_guard lock(shared_->mutex);
  Listing* listing = Cached(ParentOf(from));
  if (!listing) return;
  const std::optional<Text> oldName = FromUtf8(LastElement(from.path), ActiveCodePage());
  const std::optional<Text> newName = FromUtf8(LastElement(to.path), ActiveCodePage());
  if (!oldName || !newName || !(FolderKey(ParentOf(from)) == FolderKey(ParentOf(to)))) {
    shared_->listings.erase(FolderKey(ParentOf(from)));
    return;
  }
  // Whatever the listing holds under the new name has left it: the rename
  // replaced only the empty file that reserved the name (which a listing taken
  // in between, on another thread, may hold).
  if (!SameNameIgnoringCase(*oldName, *newName)) {
    std::erase_if(listing->files, [&](const Known& k) { return SameNameIgnoringCase(k.entry.name, *newName); });
  }
  Known* known = listing->Find(*oldName);
  if (!known) return;
  SmbEntry& e = known->entry;
  e.name = *newName;
  e.change = 0;  // a rename changes it, to a time not known here
  // A server may set the archive bit of a file it renames (Samba and
  // Windows do): the word stays known only where that bit was set already.
  known->seen = std::chrono::steady_clock::now();
  known->wordUnsure = !(e.attr & kAttrArchive);
}

int SmbBackend::OpenFile(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc || loc->path.empty() || loc->path == "/") return Fail(EINVAL), -1;
  Session* s = SessionFor(*loc);
  if (!s) return -1;
  std::optional<Stat> st = Look(*s, *loc, false);
  if (!st) return -1;
  if (st->directory) return Fail(EISDIR), -1;
  auto h = std::make_unique<Handle>();
  h->path = path;
  h->loc = *loc;
  h->session = s;
  h->st = *st;
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i]) {
      handles_[i] = std::move(h);
      return kHandleBase + static_cast<int>(i);
    }
  }
  handles_.push_back(std::move(h));
  return kHandleBase + static_cast<int>(handles_.size() - 1);
}

void SmbBackend::CloseFile(int handle) {
  const std::size_t i = static_cast<std::size_t>(handle - kHandleBase);
  if (handle >= kHandleBase && i < handles_.size()) handles_[i].reset();
}

bool SmbBackend::GetFileTimes(int handle, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite,
                              std::uint64_t* size) {
  const std::size_t i = static_cast<std::size_t>(handle - kHandleBase);
  if (handle < kHandleBase || i >= handles_.size() || !handles_[i]) return Fail(EBADF);
  Handle& h = *handles_[i];
  if (!Usable(*h.session)) return false;
  std::optional<FileTime> c = Creation(*h.session, h.loc, h.st);
  if (!c) return false;
  if (creation) *creation = *c;
  if (lastAccess) *lastAccess = h.st.access;
  if (lastWrite) *lastWrite = h.st.write;
  if (size) *size = h.st.size;
  return true;
}

std::optional<std::size_t> SmbBackend::ReadAt(int handle, void* buffer, std::size_t size, std::uint64_t offset) {
  const std::size_t i = static_cast<std::size_t>(handle - kHandleBase);
  if (handle < kHandleBase || i >= handles_.size() || !handles_[i]) return Fail(EBADF), std::nullopt;
  Handle& h = *handles_[i];
  // Nothing asked, or nothing there: no request at all.
  if (size == 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
  Session& s = *h.session;
  if (!Usable(s)) return std::nullopt;
  // Opening by the handle's path (it follows this process's renames), reading
  // from the offset on (the library's seek is its own, no request), closing:
  // three requests for a reading the server answers in one.
  const std::string url = SmbUrl(h.loc);
  SMBCFILE* file = nullptr;
  if (!Ask(s, [&](SMBCCTX* c) {
        return (file = SmbClient()->getFunctionOpen(c)(c, url.c_str(), O_RDONLY, 0)) != nullptr;
      })) {
    return std::nullopt;
  }
  SMBCCTX* const c = s.ctx;
  auto* into = static_cast<char*>(buffer);
  std::size_t done = 0;
  int error = 0;
  errno = 0;
  if (SmbClient()->getFunctionLseek(c)(c, file, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error = errno ? errno : EIO;
  }
  // In pieces a single call of the library takes whole (it splits them into
  // requests of the size the server allows).
  constexpr std::size_t kPiece = std::size_t{16} << 20;
  while (error == 0 && done < size) {
    errno = 0;
    const ssize_t n = SmbClient()->getFunctionRead(c)(c, file, into + done, std::min(size - done, kPiece));
    if (n < 0) {
      error = errno ? errno : EIO;
      break;
    }
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  // A connection that is gone takes its files with it: nothing to close there
  // (and no second wait for a server that does not answer).
  if (error == 0 || !IsConnectionError(error)) SmbClient()->getFunctionClose(c)(c, file);
  if (error != 0) {
    NoteFailure(s, error);
    return std::nullopt;
  }
  return done;
}

// One request sets the attribute word and all four times: the library's only
// way to set the creation time, hidden or system. It takes whole seconds, and
// every field must be given (what is left out it fills from a reading that
// gives the change time as the creation time and the permission bits as the word).
bool SmbBackend::WriteDosAttr(Session& s, const SmbLocation& loc, std::uint32_t attr, FileTime creation,
                              FileTime access, FileTime write, FileTime change) {
  char value[256];
  // A word of 0 leaves the attributes as they are (the library sends "no change").
  std::snprintf(value, sizeof value, "MODE:0x%x,CREATE_TIME:%lld,ACCESS_TIME:%lld,WRITE_TIME:%lld,CHANGE_TIME:%lld",
                attr & kDosBits, UnixSeconds(creation), UnixSeconds(access), UnixSeconds(write),
                UnixSeconds(change ? change : write));
  const std::string url = SmbUrl(loc);
  return Ask(s, [&](SMBCCTX* c) {
    return SmbClient()->getFunctionSetxattr(c)(c, url.c_str(), "system.dos_attr.*", value, std::strlen(value), 0) == 0;
  });
}

bool SmbBackend::SetFileTimes(int handle, FileTime creation, FileTime lastAccess, FileTime lastWrite,
                              std::optional<std::uint32_t> word) {
  const std::size_t i = static_cast<std::size_t>(handle - kHandleBase);
  if (handle < kHandleBase || i >= handles_.size() || !handles_[i]) return Fail(EBADF);
  Handle& h = *handles_[i];
  Session& s = *h.session;
  if (!Usable(s)) return false;
  // The word the file has is written back with the times unless a word of
  // its own comes along: then it is read afresh, never taken from a listing.
  const bool wordGiven = word && (*word & kDosBits) != 0;
  std::optional<Stat> now = wordGiven ? Look(s, h.loc, false, false) : StatPath(s, h.loc);
  if (!now) return false;
  if (now->fileId != h.st.fileId) return Fail(ESTALE);  // another file took the name
  std::optional<FileTime> presentCreation;
  if (creation == 0 || lastAccess == 0 || lastWrite == 0) {
    presentCreation = Creation(s, h.loc, *now);
    if (!presentCreation) return false;
  }
  const FileTime c = creation ? creation : *presentCreation;
  const FileTime a = lastAccess ? lastAccess : now->access;
  const FileTime w = lastWrite ? lastWrite : now->write;
  // A time before 1970 or past 2038 is beyond what the library passes on reliably.
  for (FileTime t : {c, a, w}) {
    const long long u = UnixSeconds(t);
    if (u <= 0 || u > 0x7FFFFFFFLL) return Fail(EOVERFLOW);
  }
  // The word to come goes in the same request, where the request can carry
  // it (a word of 0 means "no change" to the library: clearing every bit is
  // left to the attribute step).
  const std::uint32_t kept = now->attr & kDosBits;
  const std::uint32_t expected = wordGiven ? *word & kDosBits : kept;
  if (!WriteDosAttr(s, h.loc, expected, c, a, w, now->change)) return false;
  // Read back: the server must hold what was asked, to the second.
  std::optional<Stat> after = StatPath(s, h.loc);
  if (!after) return false;
  auto second = [](FileTime t) { return t / 10000000ULL; };
  if (second(after->write) != second(w) || second(after->access) != second(a) ||
      (after->attr & kDosBits) != expected) {
    return Fail(EIO);
  }
  h.st = *after;
  NoteWrite(h.loc, *after, c - c % 10000000ULL);
  return true;
}

std::uint32_t SmbBackend::GetFileAttributes(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL), kAttrFailed;
  Session* s = SessionFor(*loc);
  if (!s) return kAttrFailed;
  std::optional<Stat> st = Look(*s, *loc, false);
  if (!st) return kAttrFailed;
  return LayerWord(st->attr);
}

bool SmbBackend::SetFileAttributes(const Text& path, std::uint32_t attr) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL);
  Session* s = SessionFor(*loc);
  if (!s) return false;
  // The word as the folder's listing or this process's own writes left it:
  // a word already so is not written (nor read) again.
  std::optional<Stat> st = Look(*s, *loc, false);
  if (!st) return false;
  const std::uint32_t want = attr & kDosBits;
  if ((st->attr & kDosBits) == want) return true;
  const std::string url = SmbUrl(*loc);
  std::optional<FileTime> written;  // a creation time the write cut to its second
  if (!(want & (kAttrHidden | kAttrSystem))) {
    // Read-only and archive alone (or none at all) go through chmod, which
    // leaves the times alone: no write bit is read-only, the owner's execute
    // bit is archive, and a word with neither clears every attribute.
    mode_t mode = 0444;
    if (!(want & kAttrReadOnly)) mode |= S_IWUSR;
    if (want & kAttrArchive) mode |= S_IXUSR;
    if (!Ask(*s, [&](SMBCCTX* c) { return SmbClient()->getFunctionChmod(c)(c, url.c_str(), mode) == 0; })) return false;
  } else {
    // Hidden and system only through the request that carries the times too:
    // they are given back as they are, to the second.
    std::optional<FileTime> creation = Creation(*s, *loc, *st);
    if (!creation) return false;
    if (!WriteDosAttr(*s, *loc, want, *creation, st->access, st->write, st->change)) return false;
    written = *creation - *creation % 10000000ULL;
  }
  std::optional<Stat> after = StatPath(*s, *loc);
  if (!after) return false;
  if ((after->attr & kDosBits) != want) return Fail(EIO);
  NoteWrite(*loc, *after, written);
  return true;
}

// --- Names -----------------------------------------------------------------------

std::optional<std::vector<SmbEntry>> SmbBackend::ListEntries(const Text& folder) {
  std::optional<SmbLocation> loc = ParseSmbPath(folder);
  if (!loc) return Fail(EINVAL), std::nullopt;
  Session* s = SessionFor(*loc);
  if (!s) return std::nullopt;
  return List(*s, *loc);
}

std::optional<std::vector<DirEntry>> SmbBackend::ListDirectory(const Text& folder) {
  std::optional<std::vector<SmbEntry>> entries = ListEntries(folder);
  if (!entries) return std::nullopt;
  std::vector<DirEntry> out;
  out.reserve(entries->size());
  for (SmbEntry& e : *entries) {
    const bool file = !(e.attr & kAttrDirectory);
    out.push_back(DirEntry{std::move(e.name), e.attr, file});
  }
  return out;
}

std::optional<DirEntry> SmbBackend::FindEntry(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL), std::nullopt;
  const std::string last = LastElement(loc->path);
  if (loc->path.empty() || last.empty() || last == "." || last == "..") return Fail(ENOENT), std::nullopt;
  Session* s = SessionFor(*loc);
  if (!s) return std::nullopt;
  std::optional<std::vector<SmbEntry>> entries = List(*s, ParentOf(*loc));
  if (!entries) return std::nullopt;
  std::optional<Text> name = FromUtf8(last, ActiveCodePage());
  if (!name) return Fail(EILSEQ), std::nullopt;
  const SmbEntry* caseless = nullptr;
  for (const SmbEntry& e : *entries) {
    if (e.name == *name) return DirEntry{e.name, e.attr, !(e.attr & kAttrDirectory)};
    if (!caseless && SameNameIgnoringCase(e.name, *name)) caseless = &e;
  }
  // Shares ignore letter case: the entry is the one stored in another case.
  if (caseless) return DirEntry{caseless->name, caseless->attr, !(caseless->attr & kAttrDirectory)};
  lastError_ = ENOENT;
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> SmbBackend::FileId(const Text& path) {
  std::optional<SmbIdentity> id = Identity(path);
  if (!id) return std::nullopt;
  return std::make_pair(id->device, id->fileId);
}

std::optional<SmbIdentity> SmbBackend::Identity(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL), std::nullopt;
  Session* s = SessionFor(*loc);
  if (!s) return std::nullopt;
  std::optional<Stat> st = Look(*s, *loc, true);
  if (!st) return std::nullopt;
  return SmbIdentity{st->device, st->fileId, st->size, st->write, st->change};
}

// A rename that never replaces an existing file. The library's rename, when
// the target exists, deletes it and renames again; so the target name is
// first reserved by creating an empty file there exclusively (which fails when
// anything holds the name), and the rename then replaces only that
// placeholder, after checking it is still the one made. The library's second
// rename does not replace either: a file that took the name after the
// placeholder went makes the rename fail.
bool SmbBackend::RenameNoReplace(Session& s, const SmbLocation& from, const SmbLocation& to) {
  const std::string fromUrl = SmbUrl(from), toUrl = SmbUrl(to);
  SMBCFILE* f = nullptr;
  if (!Ask(s, [&](SMBCCTX* c) {
        return (f = SmbClient()->getFunctionOpen(c)(c, toUrl.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644)) != nullptr;
      })) {
    return false;
  }
  // The placeholder as made: an empty file, and the id it has (asked through
  // the open file, which is open to read for that: one request).
  struct stat made {};
  errno = 0;
  const bool known = SmbClient()->getFunctionFstat(s.ctx)(s.ctx, f, &made) == 0;
  const int fstatError = errno ? errno : EIO;
  SmbClient()->getFunctionClose(s.ctx)(s.ctx, f);
  if (!known) {
    NoteFailure(s, fstatError);
    return false;
  }
  if (made.st_size != 0 || S_ISDIR(made.st_mode)) return Fail(EEXIST);
  auto removePlaceholder = [&] {
    std::optional<Stat> now = StatPath(s, to);
    if (now && now->fileId == made.st_ino && now->size == 0) {
      SmbClient()->getFunctionUnlink(s.ctx)(s.ctx, toUrl.c_str());
    }
  };
  if (!Live(s)) return false;
  errno = 0;
  if (SmbClient()->getFunctionRename(s.ctx)(s.ctx, fromUrl.c_str(), s.ctx, toUrl.c_str()) != 0) {
    const int e = errno ? errno : EIO;
    removePlaceholder();
    NoteFailure(s, e);
    return false;
  }
  NoteRename(from, to);
  return true;
}

bool SmbBackend::MoveFile(const Text& from, const Text& to) {
  std::optional<SmbLocation> a = ParseSmbPath(from), b = ParseSmbPath(to);
  if (!a || !b) return Fail(EINVAL);
  const std::string last = LastElement(b->path);
  if (b->path.empty() || last.empty() || last == "." || last == "..") return Fail(EINVAL);
  SmbLocation aShare = *a, bShare = *b;
  aShare.path.clear();
  bShare.path.clear();
  if (!(aShare == bShare)) return Fail(EXDEV);
  Session* s = SessionFor(*a);
  if (!s) return false;
  if (a->path == b->path) {
    std::optional<Stat> source = StatPath(*s, *a);
    return source.has_value();
  }
  // A change of letter case only: the share takes both names for the same
  // file, so go through a unique temporary name in the same folder.
  if (SameNameIgnoringCase(a->path, b->path)) {
    std::random_device rd;
    char tmp[48];
    std::snprintf(tmp, sizeof tmp, ".namoru-%08x%08x", rd(), rd());
    SmbLocation t = ParentOf(*a);
    t.path += std::string("/") + tmp;
    if (!RenameNoReplace(*s, *a, t)) return false;
    if (!RenameNoReplace(*s, t, *b)) {
      RenameNoReplace(*s, t, *a);
      return false;
    }
    FollowRename(*a, *b, to);
    return true;
  }
  if (!RenameNoReplace(*s, *a, *b)) return false;
  FollowRename(*a, *b, to);
  return true;
}

// A file open here keeps being the same file under its new name.
void SmbBackend::FollowRename(const SmbLocation& from, const SmbLocation& to, const Text& toPath) {
  for (auto& h : handles_) {
    if (h && h->loc == from) {
      h->loc = to;
      h->path = toPath;
    }
  }
}

bool SmbBackend::DeleteFile(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL);
  Session* s = SessionFor(*loc);
  if (!s) return false;
  const std::string url = SmbUrl(*loc);
  return Ask(*s, [&](SMBCCTX* c) { return SmbClient()->getFunctionUnlink(c)(c, url.c_str()) == 0; });
}

bool SmbBackend::CreateDirectory(const Text& path) {
  std::optional<SmbLocation> loc = ParseSmbPath(path);
  if (!loc) return Fail(EINVAL);
  Session* s = SessionFor(*loc);
  if (!s) return false;
  const std::string url = SmbUrl(*loc);
  return Ask(*s, [&](SMBCCTX* c) { return SmbClient()->getFunctionMkdir(c)(c, url.c_str(), 0777) == 0; });
}

SmbBackend& TheSmbBackend() {
  if (threadBackend) return *threadBackend;
  static SmbBackend* const backend = new SmbBackend;
  return *backend;
}

}  // namespace namoru
