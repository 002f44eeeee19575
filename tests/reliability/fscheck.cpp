// namoru-fscheck: the reliability matrix's view of a folder, independent of the
// code under test for everything but the decoding of a stored user.DOSATTRIB
// value.
//
//   namoru-fscheck populate DIR [--utf8-only] [--dosattrib] [--count N]
//       Fills DIR with files of varied names (every byte but "/" and NUL, CP932
//       names, 255-byte names, leading dots), permission modes, last-write and
//       last-access times to the nanosecond and, with --dosattrib, stored values in
//       several forms. Names the file system refuses are skipped and counted;
//       --utf8-only makes only names that are valid UTF-8.
//   namoru-fscheck snapshot DIR OUT
//       Writes every entry below DIR (links not followed) to OUT.
//   namoru-fscheck compare BEFORE AFTER
//       One line per property: "<property> SAME", "<property> DIFF <count> <example>",
//       or "<property> NONE ..." where no file is under the same name in both.
//   namoru-fscheck lines BEFORE AFTER LIST OUTPUT [--mtime S] [--crtime S] [--attr LETTERS]
//                        [--status N] [--complete]
//       Checks namoru-batch's result lines (OUTPUT) for the files of LIST
//       (NUL-separated, in run order) against the two snapshots: every success
//       a line reports must be true on disk (renamed within its folder, times
//       and attributes as asked), no change may be on disk that a line reports
//       as failed, and the exit status N must agree with the lines. --complete:
//       every file has its line.
//   namoru-fscheck mksock PATH
//       Makes a Unix socket file at PATH.
//
// Exit status: 0 fine, 1 a check failed, 2 a usage or input error.

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Text.h"
#include "engine/DosAttrib.h"
#include "engine/UnixStamp.h"

namespace {

using namoru::DecodeDosAttrib;
using namoru::UnixStamp;
using namoru::SysText;

constexpr std::uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kArchive = 0x20;
constexpr std::uint32_t kWordBits = kReadOnly | kHidden | kSystem | kArchive;
constexpr std::int64_t kBillion = 1000000000;
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpoch = 116444736000000000ULL;

[[noreturn]] void Die(const std::string& message) {
  std::cerr << "namoru-fscheck: " << message << "\n";
  std::exit(2);
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out.empty() ? "-" : out;
}

std::string Unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A path as a reader of the report can see it: printable ASCII kept, the rest \xNN.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  return out;
}

std::optional<std::string> GetXattr(const std::string& path, const char* name) {
  char buffer[4096];
  const ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// --- Snapshots ----------------------------------------------------------------

struct Entry {
  char type = '?';  // f file, d folder, l link, p FIFO, s socket, c/b device
  unsigned mode = 0;
  std::uint64_t ino = 0, size = 0, hash = 0;
  std::int64_t mtimeNs = 0, atimeNs = 0;
  bool hasDosattrib = false;
  std::string dosattrib;  // the stored value's bytes
  std::string ntfsAttrib, ntfsCrtime;  // native NTFS values (big endian), empty when none
};

struct Snapshot {
  std::string root;
  std::map<std::string, Entry> entries;  // by path relative to root
};

// before: the last access as the file had it before the read.
std::uint64_t HashContent(const std::string& path, const UnixStamp& before, bool* ok) {
  // O_NOATIME: reading must not move the last-access times being compared.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *ok = false;
    return 0;
  }
  std::uint64_t h = 1469598103934665603ULL;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(buffer[i]);
      h *= 1099511628211ULL;
    }
  }
  *ok = n == 0;
  ::close(fd);
  // ntfs-3g takes no O_NOATIME: the read moved the last access, so it is put
  // back (that volume keeps no status-change time for the undo to compare).
  struct stat after {};
  if (::lstat(path.c_str(), &after) == 0 &&
      (after.st_atim.tv_sec != before.tv_sec || after.st_atim.tv_nsec != before.tv_nsec)) {
    const UnixStamp times[2] = {before, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return h;
}

void Walk(const std::string& root, const std::string& relative, Snapshot& snap) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) Die("cannot list " + Printable(folder) + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = root + "/" + rel;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    Entry e;
    e.type = S_ISREG(st.st_mode)    ? 'f'
             : S_ISDIR(st.st_mode)  ? 'd'
             : S_ISLNK(st.st_mode)  ? 'l'
             : S_ISFIFO(st.st_mode) ? 'p'
             : S_ISSOCK(st.st_mode) ? 's'
             : S_ISCHR(st.st_mode)  ? 'c'
                                    : 'b';
    e.mode = st.st_mode & 07777;
    e.ino = st.st_ino;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.mtimeNs = st.st_mtim.tv_sec * kBillion + st.st_mtim.tv_nsec;
    e.atimeNs = st.st_atim.tv_sec * kBillion + st.st_atim.tv_nsec;
    if (e.type == 'f') {
      bool ok = true;
      e.hash = HashContent(path, st.st_atim, &ok);
      if (!ok) e.hash = 0;
    }
    if (e.type == 'f' || e.type == 'd') {
      if (auto v = GetXattr(path, "user.DOSATTRIB")) {
        e.hasDosattrib = true;
        e.dosattrib = *v;
      }
      if (auto v = GetXattr(path, "system.ntfs_attrib_be")) e.ntfsAttrib = *v;
      if (auto v = GetXattr(path, "system.ntfs_crtime_be")) e.ntfsCrtime = *v;
    }
    snap.entries[rel] = e;
    if (e.type == 'd') Walk(root, rel, snap);
  }
}

void WriteSnapshot(const Snapshot& s, const std::string& out) {
  std::ofstream f(out, std::ios::binary);
  f << Hex(s.root) << "\n";
  for (const auto& [rel, e] : s.entries) {
    f << Hex(rel) << ' ' << e.type << ' ' << e.mode << ' ' << e.ino << ' ' << e.size << ' ' << e.hash
      << ' ' << e.mtimeNs << ' ' << e.atimeNs << ' ' << (e.hasDosattrib ? "+" + Hex(e.dosattrib) : "*")
      << ' ' << Hex(e.ntfsAttrib) << ' ' << Hex(e.ntfsCrtime) << "\n";
  }
  if (!f.flush()) Die("cannot write " + out);
}

Snapshot ReadSnapshot(const std::string& in) {
  std::ifstream f(in, std::ios::binary);
  if (!f) Die("cannot read " + in);
  Snapshot s;
  std::string line;
  if (!std::getline(f, line)) Die("empty snapshot " + in);
  s.root = Unhex(line);
  while (std::getline(f, line)) {
    std::istringstream ls(line);
    std::string rel, dos, na, nc;
    Entry e;
    ls >> rel >> e.type >> e.mode >> e.ino >> e.size >> e.hash >> e.mtimeNs >> e.atimeNs >> dos >> na >> nc;
    if (!ls) Die("damaged snapshot " + in);
    e.hasDosattrib = dos[0] == '+';
    if (e.hasDosattrib) e.dosattrib = Unhex(dos.substr(1));
    e.ntfsAttrib = Unhex(na);
    e.ntfsCrtime = Unhex(nc);
    s.entries[Unhex(rel)] = e;
  }
  return s;
}

std::uint64_t BigEndian(const std::string& b) {
  std::uint64_t v = 0;
  for (unsigned char c : b) v = v << 8 | c;
  return v;
}

bool IsDotName(const std::string& rel) {
  const std::size_t slash = rel.rfind('/');
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  return !name.empty() && name[0] == '.';
}

// The read-only, hidden, system and archive bits as a reader of the file sees them.
std::uint32_t Word(const std::string& rel, const Entry& e) {
  std::uint32_t word;
  if (e.ntfsAttrib.size() == 4) {
    word = static_cast<std::uint32_t>(BigEndian(e.ntfsAttrib)) & kWordBits;
  } else {
    std::optional<namoru::DosAttrib> a;
    if (e.hasDosattrib) a = DecodeDosAttrib(e.dosattrib);
    word = a ? (a->attrib & (kHidden | kSystem | kArchive)) : (e.type == 'f' ? kArchive : 0);
    if ((e.mode & 0222) == 0) word |= kReadOnly;
  }
  if (IsDotName(rel)) word |= kHidden;
  return word;
}

// The creation time the file keeps of its own (native NTFS or a stored value),
// in 100 ns units since 1601; nothing where none is kept.
std::optional<std::uint64_t> Creation(const Entry& e) {
  if (e.ntfsCrtime.size() == 8) return BigEndian(e.ntfsCrtime);
  if (e.hasDosattrib) {
    if (auto a = DecodeDosAttrib(e.dosattrib); a && a->createTime) return *a->createTime;
  }
  return std::nullopt;
}

// --- compare ------------------------------------------------------------------

struct Property {
  std::string name;
  std::function<bool(const std::string&, const Entry&, const Entry&)> same;
  std::function<std::string(const std::string&, const Entry&)> show;
};

int Compare(const Snapshot& a, const Snapshot& b) {
  // Files by identity (inode and content), for what was lost or appeared.
  std::set<std::pair<std::uint64_t, std::uint64_t>> inB, inA;
  for (const auto& [rel, e] : b.entries) inB.insert({e.ino, e.hash});
  for (const auto& [rel, e] : a.entries) inA.insert({e.ino, e.hash});
  auto report = [](const std::string& property, std::size_t count, const std::string& example) {
    if (count == 0) {
      std::cout << property << " SAME\n";
    } else {
      std::cout << property << " DIFF " << count << " " << example << "\n";
    }
  };
  {
    std::size_t lost = 0;
    std::string example;
    for (const auto& [rel, e] : a.entries) {
      if (e.type == 'f' && !inB.count({e.ino, e.hash})) {
        if (!lost++) example = Printable(rel);
      }
    }
    report("lost", lost, example);
    std::size_t appeared = 0;
    example.clear();
    for (const auto& [rel, e] : b.entries) {
      if (e.type == 'f' && !inA.count({e.ino, e.hash})) {
        if (!appeared++) example = Printable(rel);
      }
    }
    report("appeared", appeared, example);
  }
  {
    std::size_t differ = 0;
    std::string example;
    for (const auto& [rel, e] : a.entries) {
      auto it = b.entries.find(rel);
      if (it == b.entries.end() || it->second.type != e.type || it->second.ino != e.ino) {
        if (!differ++) example = Printable(rel) + (it == b.entries.end() ? " missing" : " replaced");
      }
    }
    for (const auto& [rel, e] : b.entries) {
      if (!a.entries.count(rel) && !differ++) example = Printable(rel) + " new";
    }
    report("names", differ, example);
  }

  auto ns = [](std::int64_t v) { return std::to_string(v / kBillion) + "." + std::to_string(v % kBillion); };
  const std::vector<Property> properties = {
      {"content", [](auto&, auto& x, auto& y) { return x.size == y.size && x.hash == y.hash; },
       [](auto&, auto& e) { return std::to_string(e.size) + "B"; }},
      {"mode", [](auto&, auto& x, auto& y) { return x.mode == y.mode; },
       [](auto&, auto& e) {
         char b[16];
         std::snprintf(b, sizeof b, "%04o", e.mode);
         return std::string(b);
       }},
      {"mtime-s", [](auto&, auto& x, auto& y) { return x.mtimeNs / kBillion == y.mtimeNs / kBillion; },
       [&](auto&, auto& e) { return ns(e.mtimeNs); }},
      {"mtime-ns", [](auto&, auto& x, auto& y) { return x.mtimeNs == y.mtimeNs; },
       [&](auto&, auto& e) { return ns(e.mtimeNs); }},
      {"atime-ns", [](auto&, auto& x, auto& y) { return x.atimeNs == y.atimeNs; },
       [&](auto&, auto& e) { return ns(e.atimeNs); }},
      {"attr", [](auto& rel, auto& x, auto& y) { return Word(rel, x) == Word(rel, y); },
       [](auto& rel, auto& e) {
         char b[16];
         std::snprintf(b, sizeof b, "0x%02x", Word(rel, e));
         return std::string(b);
       }},
      // The creation time to the millisecond, where the file kept one before.
      {"crtime-ms",
       [](auto&, auto& x, auto& y) {
         auto cx = Creation(x), cy = Creation(y);
         return !cx || (cy && *cx / 10000 == *cy / 10000);
       },
       [](auto&, auto& e) {
         auto c = Creation(e);
         return c ? std::to_string((*c - kFileTimeEpoch) / 10) + "us" : std::string("none");
       }},
      {"crtime-exact",
       [](auto&, auto& x, auto& y) { return Creation(x) == Creation(y); },
       [](auto&, auto& e) {
         auto c = Creation(e);
         return c ? std::to_string(*c) : std::string("none");
       }},
      // The stored value byte for byte, and its absence where there was none.
      {"dosattrib",
       [](auto&, auto& x, auto& y) {
         return x.hasDosattrib == y.hasDosattrib && x.dosattrib == y.dosattrib;
       },
       [](auto&, auto& e) { return e.hasDosattrib ? Hex(e.dosattrib) : std::string("absent"); }},
  };
  std::size_t files = 0;
  for (const auto& [rel, e] : a.entries) files += e.type == 'f';
  for (const Property& p : properties) {
    std::size_t differ = 0, compared = 0;
    std::string example;
    for (const auto& [rel, e] : a.entries) {
      auto it = b.entries.find(rel);
      if (it == b.entries.end() || e.type != 'f' || it->second.type != 'f' || it->second.ino != e.ino) {
        continue;
      }
      ++compared;
      if (!p.same(rel, e, it->second) && !differ++) {
        example = Printable(rel) + " " + p.show(rel, e) + " -> " + p.show(rel, it->second);
      }
    }
    // A property of files that are all elsewhere proves nothing either way.
    if (compared == 0 && files > 0) {
      std::cout << p.name << " NONE no file of the first snapshot is under its name in the second\n";
    } else {
      report(p.name, differ, example);
    }
  }
  return 0;
}

// --- lines --------------------------------------------------------------------

struct LineOptions {
  std::optional<std::int64_t> mtime, crtime;
  std::optional<std::uint32_t> attr;
  std::optional<int> status;  // the exit status, to be borne out by the lines
  bool complete = false;
};

std::vector<std::string> ReadList(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) Die("cannot read " + path);
  std::vector<std::string> list;
  std::string item;
  while (std::getline(f, item, '\0')) list.push_back(item);
  return list;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) Die("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int CheckLines(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& list,
               const std::string& output, const LineOptions& o) {
  auto relative = [&](const Snapshot& s, const std::string& path) -> std::optional<std::string> {
    if (path.compare(0, s.root.size() + 1, s.root + "/") != 0) return std::nullopt;
    return path.substr(s.root.size() + 1);
  };
  auto find = [&](const Snapshot& s, const std::string& path) -> const Entry* {
    auto rel = relative(s, path);
    if (!rel) return nullptr;
    auto it = s.entries.find(*rel);
    return it == s.entries.end() ? nullptr : &it->second;
  };
  const std::string colon = SysText(" ： "), arrow = SysText(" → "), comma = SysText("、");
  const std::string refused = colon + SysText("変更不可") + "\n";
  const std::string nameSame = colon + SysText("ファイル名変更なし") + comma;
  const std::string renamed = colon + SysText("変更成功") + comma;
  const std::string renameFailed = colon + SysText("変更失敗") + comma;
  const std::string timeParts[] = {SysText("ファイル日時変更なし"), SysText("ファイル日時変更成功"),
                                   SysText("ファイル日時変更失敗")};
  const std::string attrParts[] = {SysText("属性変更なし"), SysText("属性変更成功"), SysText("属性変更失敗")};

  std::size_t pos = 0, lines = 0, claims = 0, falseSuccess = 0, unreported = 0, unparsed = 0;
  std::size_t failureLines = 0;
  auto fault = [&](std::size_t* counter, const std::string& what, const std::string& path) {
    if ((*counter)++ < 5) std::cout << "  " << what << ": " << Printable(path) << "\n";
  };
  for (const std::string& old : list) {
    if (pos >= output.size()) break;
    const std::size_t lineEnd = output.find('\n', pos);
    if (lineEnd == std::string::npos) break;  // a line cut off by a killed run
    if (output.compare(pos, old.size(), old) != 0) {
      fault(&unparsed, "line does not begin with its file", output.substr(pos, 80));
      break;
    }
    ++lines;
    std::size_t p = pos + old.size();
    const Entry* was = find(before, old);
    if (!was) Die("file of the list missing from the first snapshot: " + Printable(old));

    // Where the file is now, if anywhere.
    auto located = [&](const std::string& path) {
      const Entry* e = find(after, path);
      return e && e->ino == was->ino ? e : nullptr;
    };

    if (output.compare(p, refused.size(), refused) == 0) {
      pos = p + refused.size();
      ++failureLines;
      const Entry* now = located(old);
      if (now && (now->mtimeNs != was->mtimeNs || now->mode != was->mode ||
                  now->dosattrib != was->dosattrib || now->hasDosattrib != was->hasDosattrib)) {
        fault(&unreported, "refused, yet changed", old);
      }
      continue;
    }
    std::string target = old;
    int nameOutcome;  // 0 unchanged, 1 renamed, 2 failed
    if (output.compare(p, nameSame.size(), nameSame) == 0) {
      nameOutcome = 0;
      p += nameSame.size();
    } else if (output.compare(p, arrow.size(), arrow) == 0) {
      p += arrow.size();
      // The new path is at most PATH_MAX bytes: look no further for its outcome.
      const std::string_view window(output.data() + p, std::min(output.size() - p, std::size_t{8192}));
      const std::size_t ok = window.find(renamed), failed = window.find(renameFailed);
      std::size_t at = std::min(ok, failed);
      if (at != std::string_view::npos) at += p;
      if (at == std::string::npos) {
        fault(&unparsed, "no outcome of the rename", old);
        break;
      }
      target = output.substr(p, at - p);
      nameOutcome = ok < failed ? 1 : 2;
      p = at + (ok < failed ? renamed.size() : renameFailed.size());
    } else {
      fault(&unparsed, "unknown line", old);
      break;
    }
    auto part = [&](const std::string* parts) {
      for (int k = 0; k < 3; ++k) {
        if (output.compare(p, parts[k].size(), parts[k]) == 0) {
          p += parts[k].size();
          return k;
        }
      }
      return -1;
    };
    const int timeOutcome = part(timeParts);
    const bool commaOk = output.compare(p, comma.size(), comma) == 0;
    p += comma.size();
    const int attrOutcome = part(attrParts);
    if (timeOutcome < 0 || !commaOk || attrOutcome < 0 || p >= output.size() || output[p] != '\n') {
      fault(&unparsed, "unknown line", old);
      break;
    }
    pos = p + 1;
    if (nameOutcome == 2 || timeOutcome == 2 || attrOutcome == 2) ++failureLines;

    const Entry* now = nullptr;
    if (nameOutcome == 1) {
      ++claims;
      now = located(target);
      if (!now || located(old)) fault(&falseSuccess, "reported renamed, not renamed on disk", old);
      if (target.substr(0, target.rfind('/')) != old.substr(0, old.rfind('/'))) {
        fault(&falseSuccess, "renamed into another folder", old);
      }
    } else {
      now = located(old);
      if (nameOutcome == 2 && located(target)) fault(&unreported, "reported not renamed, renamed on disk", old);
    }
    if (!now) continue;  // moved or removed by someone else: nothing more to check
    const std::string rel = *relative(after, nameOutcome == 1 ? target : old);
    if (timeOutcome == 1) {
      ++claims;
      bool ok = true;
      if (o.mtime && now->mtimeNs / kBillion != *o.mtime) ok = false;
      if (o.crtime) {
        const auto c = Creation(*now);
        const std::int64_t want = *o.crtime * 10000000 + static_cast<std::int64_t>(kFileTimeEpoch);
        if (!c || static_cast<std::int64_t>(*c) / 10000000 != want / 10000000) ok = false;
      }
      if (!ok) fault(&falseSuccess, "reported times set, times on disk differ", old);
    } else if (timeOutcome == 2 && now->mtimeNs != was->mtimeNs) {
      fault(&unreported, "reported times failed, last-write time changed", old);
    }
    if (attrOutcome != 2 && o.attr) {
      ++claims;
      const std::uint32_t want = *o.attr | (IsDotName(rel) ? kHidden : 0);
      if (Word(rel, *now) != want) fault(&falseSuccess, "reported attributes set, attributes on disk differ", old);
    }
  }
  const bool cut = lines < list.size();
  std::cout << "lines: " << list.size() << " files, " << lines << " lines, " << claims
            << " success claims checked, " << falseSuccess << " false successes, " << unreported
            << " unreported changes, " << unparsed << " unreadable lines\n";
  if (o.complete && cut) std::cout << "  lines missing\n";
  // Status 0 promises that nothing failed, status 1 that something did.
  const bool statusWrong = o.status && ((*o.status == 0 && failureLines > 0) ||
                                        (*o.status == 1 && failureLines == 0) || *o.status > 2 || *o.status < 0);
  if (statusWrong) {
    std::cout << "  exit status " << *o.status << " with " << failureLines << " failure lines\n";
  }
  return falseSuccess || unreported || unparsed || (o.complete && cut) || statusWrong ? 1 : 0;
}

// --- populate -----------------------------------------------------------------

struct Populated {
  std::size_t made = 0, refused = 0;
};

int Populate(const std::string& dir, bool utf8Only, bool dosattrib, std::size_t count) {
  std::vector<std::string> names;
  // Every byte but "/" and NUL, one name each, inside and at the ends of names.
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    const std::string c(1, static_cast<char>(b));
    names.push_back("b" + c + "x");
  }
  names.push_back(std::string("\x01\x7f\xff", 3));
  names.push_back("tail-\\");
  names.push_back(" lead and trail ");
  names.push_back("name\nwith\nnewlines.txt");
  // CP932: kana and kanji, trail bytes that are "\" and "|" and letters, a lone lead byte.
  for (const char* n : {"\x95\x5c\x8e\xa6.txt", "\x83\x5c\x83\x74\x83\x67.\x83\x5c", "\x8f\x7c\x97\x9d.dat",
                        "\x83\x61\x83\x62.bin", "\x82\xa0\x82\xa2\x82\xa4", "end-lead\x81", "\x81.x",
                        "\x88\x9f\x88\x9f\x88\x9f.jpeg"}) {
    names.push_back(n);
  }
  // UTF-8 Japanese and other scripts.
  for (const char* n : {"日本語の名前.txt", "データ.tar.gz", "ソース表示.c", "Ünïcødé.ÄÖ", "emoji-😀.png"}) {
    names.push_back(n);
  }
  // 255-byte names: plain, with an extension, multi-byte UTF-8 filling it exactly.
  names.push_back(std::string(255, 'L'));
  names.push_back(std::string(251, 'E') + ".ext");
  {
    std::string n;
    while (n.size() + 3 <= 255) n += "あ";
    names.push_back(n);  // 85 three-byte characters
  }
  names.push_back(std::string(250, 'D') + ".\x95\x5c" + "a");
  // Leading dots.
  for (const char* n : {".hidden", "..double", ".dot.ext", "...", ". space"}) names.push_back(n);
  // Plain names up to the count.
  for (std::size_t i = 0; names.size() < count; ++i) {
    names.push_back("file" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".JPG" : ""));
  }

  auto validUtf8 = [](const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (n == 0 || i + n > s.size()) return false;
      for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      }
      i += n;
    }
    return true;
  };

  const unsigned modes[] = {0644, 0600, 0666, 0444, 0400, 0755, 0640, 0664};
  // A folder whose name ends in a CP932 lead byte, with files in it.
  if (!utf8Only) {
    const std::string folder = "lead\x81";
    if (::mkdir((dir + "/" + folder).c_str(), 0755) == 0) {
      for (const char* n : {"/in-lead.txt", "/\x81", "/x.\x81"}) names.push_back(folder + n);
    }
  }

  Populated result;
  std::size_t i = 0;
  for (const std::string& name : names) {
    if (utf8Only && !validUtf8(name)) {
      ++result.refused;
      continue;
    }
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      ++result.refused;
      continue;
    }
    // Unique content, so that a file is known by its content wherever it ends up.
    const std::string content = "file " + std::to_string(i) + " " + Hex(name) + "\n";
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (dosattrib && i % 4 != 0) {
      std::string value;
      switch (i % 4) {
        case 1: value = std::string("0x20", 5); break;      // the plain text form with its NUL
        case 2: value = "0x2"; break;                       // text form, hidden, no NUL
        default: {                                          // version 3 with a creation time
          namoru::DosAttrib a;
          a.attrib = (i % 8 == 3) ? 0x24 : 0x20;
          a.createTime = kFileTimeEpoch + (1500000000ULL + i) * 10000000ULL + 1234567;
          value = namoru::EncodeDosAttrib(a);
        }
      }
      ::fsetxattr(fd, "user.DOSATTRIB", value.data(), value.size(), 0);
    }
    // Times with nanoseconds, distinct per file.
    const UnixStamp times[2] = {{1600000000 + static_cast<time_t>(i) * 7, 111111111 + static_cast<long>(i)},
                                {1500000000 + static_cast<time_t>(i) * 13, 987654321 - static_cast<long>(i)}};
    const bool stamped = ::futimens(fd, times) == 0;
    ::close(fd);
    if (!written || !stamped || ::chmod(path.c_str(), modes[i % std::size(modes)]) != 0) {
      Die("cannot prepare " + Printable(path) + ": " + std::strerror(errno));
    }
    ++result.made;
    ++i;
  }
  std::cout << "made " << result.made << " files, " << result.refused << " names refused\n";
  return 0;
}

int MakeSocket(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (s < 0 || path.size() >= sizeof addr.sun_path) Die("cannot make a socket at " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Die("cannot bind " + path);
  ::close(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namoru::InitCodePageFromLocale();
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] { Die("usage: see the comment at the top of fscheck.cpp"); };
  if (args.empty()) usage();
  const std::string& command = args[0];
  if (command == "populate" && args.size() >= 2) {
    bool utf8Only = false, dosattrib = false;
    std::size_t count = 400;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--utf8-only") {
        utf8Only = true;
      } else if (args[i] == "--dosattrib") {
        dosattrib = true;
      } else if (args[i] == "--count" && i + 1 < args.size()) {
        count = std::stoul(args[++i]);
      } else {
        usage();
      }
    }
    return Populate(args[1], utf8Only, dosattrib, count);
  }
  if (command == "snapshot" && args.size() == 3) {
    Snapshot s;
    s.root = args[1];
    Walk(s.root, "", s);
    WriteSnapshot(s, args[2]);
    return 0;
  }
  if (command == "compare" && args.size() == 3) return Compare(ReadSnapshot(args[1]), ReadSnapshot(args[2]));
  if (command == "lines" && args.size() >= 5) {
    LineOptions o;
    for (std::size_t i = 5; i < args.size(); ++i) {
      if (args[i] == "--mtime" && i + 1 < args.size()) {
        o.mtime = std::stoll(args[++i]);
      } else if (args[i] == "--crtime" && i + 1 < args.size()) {
        o.crtime = std::stoll(args[++i]);
      } else if (args[i] == "--attr" && i + 1 < args.size()) {
        std::uint32_t w = 0;
        for (char c : args[++i]) {
          w |= c == 'r' ? kReadOnly : c == 'h' ? kHidden : c == 's' ? kSystem : c == 'a' ? kArchive : 0;
        }
        o.attr = w;
      } else if (args[i] == "--status" && i + 1 < args.size()) {
        o.status = std::stoi(args[++i]);
      } else if (args[i] == "--complete") {
        o.complete = true;
      } else {
        usage();
      }
    }
    return CheckLines(ReadSnapshot(args[1]), ReadSnapshot(args[2]), ReadList(args[3]), ReadAll(args[4]), o);
  }
  if (command == "mksock" && args.size() == 2) return MakeSocket(args[1]);
  usage();
}
