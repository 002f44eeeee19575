/*
 * Gives a run its undo journal in the user's state folder and keeps that folder small.
 * CreateStateJournal finds the folder, and CreateRunJournal makes it, creates the file and then
 * prunes old ones; after the run, FinishStateJournal completes the journal or removes one that
 * records no change. Names carry the start time in digits of fixed width, and both listing and
 * pruning rely on this to tell age from the name alone.
 */
#include "JournalFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru {
namespace {

constexpr std::string_view kSuffix = "Z.undo";
// "20250131T120000.123456789Z.undo"
constexpr std::size_t kNameLength = 8 + 1 + 6 + 1 + 9 + kSuffix.size();

// Makes each missing folder of path, from the top down, with mode 0700.
bool MakeFolders(const Text& path, int* error) {
  Os& os = TheOs();
  std::size_t end = 0;
  while (end != Text::npos) {
    // The search starts behind the leading slash, so "/a/b" gives "/a" and then, with end at npos,
    // the whole path as the last prefix.
    end = path.find('/', end + 1);
    const Text prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;  // "//" or a trailing separator
    // EEXIST counts as success, since the upper folders are usually there already; the mode
    // applies just to folders made here.
    if (const Status made = os.CreateDirectory(prefix, 0700); !made && made.Error() != EEXIST) {
      *error = made.Error();
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Text> JournalFolderPath() {
  // An absolute path without its trailing separators (the root stays "/").
  auto absolute = [](const char* value) -> std::optional<Text> {
    // An empty variable is refused here as well, its first character being the terminator.
    if (!value || value[0] != '/') return std::nullopt;
    Text path = value;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  auto under = [](const Text& base, std::string_view rest) { return base == "/" ? "/" + Text(rest) : base + "/" + Text(rest); };
  // By the XDG base directory rules a relative XDG_STATE_HOME is invalid and ignored.
  if (std::optional<Text> state = absolute(std::getenv("XDG_STATE_HOME"))) return under(*state, "namoru");
  if (std::optional<Text> home = absolute(std::getenv("HOME"))) return under(*home, ".local/state/namoru");
  return std::nullopt;
}

Text JournalName(std::int64_t startedNs) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  // The second remainder keeps the fraction from going negative for times before 1970: -1 gives
  // 999,999,999 and second -1.
  const std::int64_t nanoseconds = (startedNs % kSecond + kSecond) % kSecond;
  const time_t seconds = (startedNs - nanoseconds) / kSecond;
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02d.%09lldZ.undo", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanoseconds));
  return name;
}

bool IsJournalName(const Text& name) {
  // The length is settled first, which keeps every index of the loop inside the name. Only the
  // form is tested, so digits that make no real date still pass.
  if (name.size() != kNameLength || !name.ends_with(kSuffix)) return false;
  for (std::size_t i = 0; i < kNameLength - kSuffix.size(); ++i) {
    const char c = name[i];
    const bool ok = i == 8 ? c == 'T' : i == 15 ? c == '.' : c >= '0' && c <= '9';
    if (!ok) return false;
  }
  return true;
}

// *path is set before any step can fail, so the caller can name the file in its message.
std::unique_ptr<JournalWriter> CreateRunJournal(const Text& folder, const JournalHeader& header, Text* path,
                                                int* error) {
  *path = JoinPath(folder, JournalName(header.startedNs));
  if (!MakeFolders(folder, error)) return nullptr;
  std::unique_ptr<JournalWriter> writer = JournalWriter::Create(*path, header, error);
  if (!writer) return nullptr;
  // Pruning waits until the new journal exists: it then counts among those kept, and a failed
  // creation costs no older journal.
  PruneJournals(folder, kJournalsKept);
  return writer;
}

Text JournalCreateErrorText(const Text& path, int error) {
  if (error == EEXIST) return SysText("取り消しファイルが既にあります（上書きしません）: '") + path + "'";
  return SysText("取り消しファイルを作成できません: '") + path + "' (" + std::strerror(error) + ")";
}

std::unique_ptr<JournalWriter> CreateStateJournal(const JournalHeader& header, Text* path, Text* message) {
  const std::optional<Text> folder = JournalFolderPath();
  if (!folder) {
    *message = SysText("取り消しの記録の置き場所が分かりません（XDG_STATE_HOME も HOME も絶対パスではありません）");
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<JournalWriter> journal = CreateRunJournal(*folder, header, path, &error);
  if (!journal) *message = JournalCreateErrorText(*path, error);
  return journal;
}

std::optional<Text> FinishStateJournal(JournalWriter& journal) {
  // A journal that could not be finished stays on disk, because this return comes before the
  // removal below.
  if (!journal.Finish()) {
    return SysText("取り消しファイルに書き込めませんでした: '") + journal.Path() + "' (" +
           std::strerror(journal.LastError()) + ")";
  }
  // A run that touched no file leaves no journal behind.
  if (!journal.MayRecordAChange()) TheOs().DeleteFile(journal.Path());
  return std::nullopt;
}

std::vector<Text> ListJournals(const Text& folder) {
  std::vector<Text> names;
  // A folder that cannot be listed gives an empty list, so PruneJournals then deletes nothing.
  if (Result<std::vector<Text>> listed = TheOs().ListNames(folder)) {
    for (Text& name : *listed) {
      if (IsJournalName(name)) names.push_back(std::move(name));
    }
  }
  // Descending order by name puts the newest first, which PruneJournals needs.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (Text& name : names) name = JoinPath(folder, name);
  return names;
}

void PruneJournals(const Text& folder, std::size_t keep) {
  const std::vector<Text> journals = ListJournals(folder);
  // The first `keep` entries are skipped: of 22 journals with keep = 20, indices 20 and 21 go, the
  // two oldest. With fewer than that the loop does not run.
  for (std::size_t i = keep; i < journals.size(); ++i) TheOs().DeleteFile(journals[i]);
}

}  // namespace namoru
