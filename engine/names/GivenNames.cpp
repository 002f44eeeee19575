/*
 * Makes the new names of a list, one position at a time. GiveNames passes each path with its
 * counter index to a NameGiver, which gathers the facts the recipe needs, runs the recipe,
 * converts the result to the active code page and checks it against the limit of the folder's file
 * system. A problem leaves one file without a name and the list goes on; a stop ends the whole
 * list with a NameStop. Results must be added in list order, since GivenNames finds them by
 * position.
 */
#include "engine/names/GivenNames.h"

#include <unicode/utf8.h>

#include <cstdio>

#include "engine/FileTime.h"
#include "engine/Metadata.h"
#include "engine/Path.h"
#include "engine/names/NameRecipe.h"
#include "engine/os/Os.h"

namespace namoru {
namespace {

// In bytes; used when the system gives no limit for a folder.
constexpr std::size_t kUsualLongestName = 255;

// The first character of a UTF-8 name that the code page cannot hold, as U+XXXX.
std::string FirstUnheld(const std::string& utf8, CodePage cp) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves i past one character and sets c negative for ill-formed bytes, which are
    // passed over. Each character is converted alone to find the first that fails.
    if (c >= 0 && !FromUtf8(std::string_view(utf8).substr(static_cast<std::size_t>(start),
                                                           static_cast<std::size_t>(i - start)),
                            cp)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return code;
    }
  }
  // Reached when no single well-formed character fails by itself.
  return "?";
}

// The facts of a file that its path gives, and its times where asked for.
struct FactsMaker {
  const NameRecipe& recipe;
  // The file being named, open while its name is made, where a rule reads it.
  std::optional<OpenedFile> file;
  // facts.metadata points into this member, so the maker must live until the recipe has made the
  // name. Declared after file, it is destroyed before the descriptor it was built on is closed.
  std::optional<FileMetadata> metadata;

  // parts: the path split. False when its names are no text of the code page.
  bool Fill(const Text& path, const PathPartViews& parts, std::size_t position, FileFacts& facts) {
    facts.position = static_cast<std::int64_t>(position);
    // A starting value; Give replaces it with the caller's counter index.
    facts.counter = facts.position;
    std::optional<std::string> name = DecodeText(parts.name);
    std::optional<std::string> ext = DecodeText(parts.ext);
    std::optional<std::string> parent = DecodeText(LastElementView(parts.folder));
    if (!name || !ext || !parent) return false;
    facts.name = std::move(*name);
    facts.ext = std::move(*ext);
    facts.parent = std::move(*parent);
    // NameGiver reuses one FileFacts for file after file: without these resets, a file that cannot
    // be opened would get the times of the one before.
    facts.created.reset();
    facts.modified.reset();
    facts.metadata = nullptr;
    metadata.reset();
    file.reset();
    if (!(recipe.Needs() & (kNeedsTimes | kNeedsMetadata))) return true;
    // One opening of the file for its times and what it says of itself.
    Result<OpenedFile> opened = TheOs().OpenFile(path, Access::Read);
    // Not a failure of Fill: times and metadata stay unset, and the recipe decides what their lack
    // means for the name.
    if (!opened) return true;
    file.emplace(std::move(*opened));
    if (recipe.Needs() & kNeedsTimes) {
      const SameLocalBias oneBias;
      const FileTimes times = file->state.Times();
      facts.created = FileTimeToSystemTime(UtcToLocal(times.creation));
      facts.modified = FileTimeToSystemTime(UtcToLocal(times.lastWrite));
    }
    if (recipe.Needs() & kNeedsMetadata) facts.metadata = &metadata.emplace(file->fd, file->state.size);
    return true;
  }
};

}  // namespace

// Each entry of ends_ is where its name stops and the next begins: "ab" then "c" gives 2 and 3.
void GivenNames::AddName(std::string_view name) {
  names_ += name;
  ends_.push_back(names_.size());
}

void GivenNames::AddProblem(Text problem) {
  // ends_.size() is this file's position only until the push below. That push repeats the last
  // end, giving an empty name that keeps later positions in step.
  problems_.emplace(ends_.size(), std::move(problem));
  ends_.push_back(names_.size());
}

// position must be below Count(). The view points into names_, so adding another name may
// invalidate it.
std::string_view GivenNames::Name(std::size_t position) const {
  const std::size_t begin = position == 0 ? 0 : ends_[position - 1];
  return std::string_view(names_).substr(begin, ends_[position] - begin);
}

const Text* GivenNames::Problem(std::size_t position) const {
  if (problems_.empty()) return nullptr;
  const auto it = problems_.find(position);
  return it == problems_.end() ? nullptr : &it->second;
}

Text NameStop::Message() const {
  return SysText("新しい名前を作れません（") + std::to_string(position + 1) + SysText(" 番目のファイル）: '") + path +
         "': " + reason;
}

// longest counts bytes, not characters, and is itself allowed: 85 kana in UTF-8 are 255 bytes and
// fit in 255, 86 do not.
std::optional<std::string> WhyNoName(std::string_view name, std::size_t longest) {
  if (name.empty()) return std::string("名前が空になります");
  if (name == "." || name == "..") return std::string("名前が \".\" か \"..\" になります");
  if (name.find('/') != std::string_view::npos) return std::string("名前に \"/\" が入ります");
  if (name.find('\0') != std::string_view::npos) return std::string("名前に NUL 文字が入ります");
  if (name.size() > longest) {
    return "名前が長すぎます（" + std::to_string(name.size()) + " バイト。このファイルシステムでは " +
           std::to_string(longest) + " バイトまで）";
  }
  return std::nullopt;
}

NameGiver::NameGiver(const NameRecipe& recipe) : recipe_(recipe), cp_(ActiveCodePage()) {}

// Sets at most one of problem and stop, and fills name only when neither is set.
GivenName NameGiver::Give(const Text& path, std::size_t position, std::int64_t counter) {
  GivenName given;
  FactsMaker maker{recipe_, {}, {}};
  const PathPartViews parts = SplitPathViews(path);
  if (!maker.Fill(path, parts, position, facts_)) {
    given.problem = SysText("ファイル名かフォルダ名を文字として読めません");
    return given;
  }
  facts_.counter = counter;
  NameOutcome outcome = recipe_.MakeUtf8(facts_);
  if (outcome.problem) {
    given.problem = SysText(*outcome.problem);
    return given;
  }
  // Converted before the length check, because the limit applies to the bytes on the disk: a
  // fullwidth kana takes two in Shift_JIS and three in UTF-8.
  std::optional<Text> name = FromUtf8(outcome.name, cp_);
  if (!name) {
    given.stop = SysText("Shift_JIS で表せない文字（" + FirstUnheld(outcome.name, cp_) + "）が入ります");
    return given;
  }
  const std::string folder(parts.folder);
  // added is true only for a folder not met before, so the system is asked once per folder. A path
  // without a folder part is asked about as ".".
  auto [limit, added] = longest_.try_emplace(folder, kUsualLongestName);
  if (added) limit->second = TheOs().LongestName(folder.empty() ? Text(".") : folder).value_or(kUsualLongestName);
  if (std::optional<std::string> why = WhyNoName(*name, limit->second)) {
    given.stop = SysText(*why);
    return given;
  }
  given.name = std::move(*name);
  return given;
}

std::vector<std::int64_t> CounterIndexes(const std::vector<Text>& paths, bool perFolder) {
  std::vector<std::int64_t> counters(paths.size());
  if (!perFolder) {
    for (std::size_t i = 0; i < paths.size(); ++i) counters[i] = static_cast<std::int64_t>(i);
    return counters;
  }
  std::unordered_map<std::string_view, std::int64_t> seen;
  // The ++ hands out the old value, so a/x, b/y, a/z get 0, 0, 1.
  for (std::size_t i = 0; i < paths.size(); ++i) counters[i] = seen[SplitPathViews(paths[i]).folder]++;
  return counters;
}

std::shared_ptr<const GivenNames> GiveNames(const std::vector<Text>& paths, const NameRecipe& recipe) {
  // Checked before the first file is opened: the names of a list go to files by position, so one
  // line too many or too few would leave them unmatched.
  if (recipe.ListSize() && *recipe.ListSize() != paths.size()) {
    throw RecipeError{SysText("名前の一覧の行数（") + std::to_string(*recipe.ListSize()) +
                      SysText("）がファイルの数（") + std::to_string(paths.size()) + SysText("）と合いません")};
  }
  auto given = std::make_shared<GivenNames>();
  NameGiver giver(recipe);
  std::unordered_map<std::string_view, std::int64_t> perFolder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Text& path = paths[i];
    // Numbers as CounterIndexes does, so a NameGiver used alone with those indexes gives the same
    // names. The number is taken before the name is made, so a file with a problem still uses one
    // up.
    const std::int64_t counter =
        recipe.CounterPerFolder() ? perFolder[SplitPathViews(path).folder]++ : static_cast<std::int64_t>(i);
    GivenName name = giver.Give(path, i, counter);
    // The names made so far are dropped with the exception; the caller gets all of them or none.
    if (name.stop) throw NameStop{i, path, std::move(*name.stop)};
    if (name.problem) {
      given->AddProblem(std::move(*name.problem));
    } else {
      given->AddName(name.name);
    }
  }
  return given;
}

}  // namespace namoru
