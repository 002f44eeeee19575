#include "components/Proclist.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/os/Os.h"

namespace namoru {

namespace {

// The list every TProcList of the program reads and replaces; absent (nullopt)
// until the first update. The components live on the user-interface thread only.
std::optional<std::vector<Text>>& SharedList() {
  static std::optional<std::vector<Text>> list;
  return list;
}

Text& ProcRoot() {
  static Text root = "/proc";
  return root;
}

// A process folder's name is its id: decimal digits only.
std::optional<std::uint64_t> ProcessId(const Text& name) {
  std::uint64_t id = 0;
  std::size_t digits = 0;
  for (const char* c = name.c_str(); *c != '\0'; ++c, ++digits) {
    if (*c < '0' || *c > '9' || digits >= 19) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (digits == 0) return std::nullopt;
  return id;
}

// Every process id under root in ascending order, or nothing when the folder
// cannot be read to its end.
std::optional<std::vector<std::uint64_t>> ReadProcessIds(const Text& root) {
  const Result<std::vector<Text>> names = TheOs().ListNames(root);
  if (!names) return std::nullopt;
  std::vector<std::uint64_t> ids;
  for (const Text& name : *names) {
    if (const std::optional<std::uint64_t> id = ProcessId(name)) ids.push_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

TProcList::TProcList(QObject* owner) : QObject(owner) {}

TProcList::~TProcList() = default;

bool TProcList::Update() {
  // From here on the list exists, whatever the outcome: a failed update leaves
  // it empty, and later reads do not retry by themselves.
  std::optional<std::vector<Text>>& shared = SharedList();
  shared.emplace();

  const Text& root = ProcRoot();
  const std::optional<std::vector<std::uint64_t>> ids = ReadProcessIds(root);
  if (!ids) {
    error_ = ePrcLstErrGetProcess;
    return false;
  }
  std::vector<Text> entries;
  entries.reserve(ids->size());
  for (const std::uint64_t id : *ids) {
    // A process that ended meanwhile, or that we may not look into, still
    // counts: its entry is the empty text.
    entries.push_back(TheOs().ReadLink(root + "/" + std::to_string(id) + "/exe").value_or(Text()));
  }
  *shared = std::move(entries);
  error_ = ePrcLstErrNone;
  return true;
}

void TProcList::EnsureList() {
  if (!SharedList()) Update();
}

Text TProcList::GetProcess(int index) {
  EnsureList();
  const std::vector<Text>& list = *SharedList();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return Text();
  return list[static_cast<std::size_t>(index)];
}

int TProcList::GetProcessNo() {
  EnsureList();
  return static_cast<int>(SharedList()->size());
}

int TProcList::GetProcessIndex(const Text& name) {
  if (name.empty()) return -1;
  EnsureList();
  const Text wanted = AnsiUpper(name);
  const std::vector<Text>& list = *SharedList();
  // The whole list is walked: an unreadable process before the one we look for
  // must not hide it.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].empty() && AnsiUpper(list[i]) == wanted) return static_cast<int>(i);
  }
  return -1;
}

ScopedProcRoot::ScopedProcRoot(const Text& root) : previous_(ProcRoot()) {
  ProcRoot() = root;
  SharedList().reset();
}

ScopedProcRoot::~ScopedProcRoot() {
  ProcRoot() = previous_;
  SharedList().reset();
}

}  // namespace namoru
