#pragma once
// The names a recipe gives a whole list, made before any file is touched: a
// name no file could have stops the run there, naming the file and the reason,
// and the run then takes each file's name from here by its position.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Text.h"
#include "engine/names/NameRule.h"

namespace namoru {

class NameRecipe;

// One name per position, kept in one block (a run of a million files keeps
// them all), or why that file is left alone.
class GivenNames {
 public:
  void AddName(std::string_view name);
  void AddProblem(Text problem);
  std::size_t Count() const { return ends_.size(); }
  // The new last element of the file at position, in the active code page.
  std::string_view Name(std::size_t position) const;
  // Why the file at position lacks what a rule needs; nothing when it has a name.
  const Text* Problem(std::size_t position) const;

 private:
  std::string names_;
  std::vector<std::uint64_t> ends_;
  std::unordered_map<std::size_t, Text> problems_;
};

// A name that no file can have, found before any file was touched.
struct NameStop {
  std::size_t position = 0;
  Text path;
  Text reason;  // in the active code page
  // "新しい名前を作れません（N 番目のファイル）: 'PATH': reason"
  Text Message() const;
};

// Why name (the new last element, in the active code page) cannot name a
// file in a folder whose file system takes names of up to longest bytes; UTF-8.
std::optional<std::string> WhyNoName(std::string_view name, std::size_t longest);

// The names of every path of the list, in its order. Reads each file's times
// only where a rule needs them. Throws NameStop for a name no file can have
// (empty, ".", "..", holding "/" or NUL, too long, or in the Shift_JIS code
// page a character it cannot hold), RecipeError for a list of names that does
// not hold one name per file, and ConversionError for an invalid start of the
// serial-number name.
std::shared_ptr<const GivenNames> GiveNames(const std::vector<Text>& paths, const NameRecipe& recipe);

// One file's name as GiveNames makes it: the name in the active code page, or
// why the file is left alone (problem), or why no file could have the name it
// gets (stop: GiveNames would throw NameStop with this reason).
struct GivenName {
  Text name;
  std::optional<Text> problem;
  std::optional<Text> stop;
};

// Makes single files' names as GiveNames makes them in a list, in any order
// (a window shows the names of the files on its screen first). One per thread:
// it keeps what it read of the folders.
class NameGiver {
 public:
  explicit NameGiver(const NameRecipe& recipe);
  // counter: the file's counter index (CounterIndexes).
  GivenName Give(const Text& path, std::size_t position, std::int64_t counter);

 private:
  const NameRecipe& recipe_;
  CodePage cp_;
  FileFacts facts_;
  std::unordered_map<std::string, std::size_t> longest_;
};

// The counters' index of each path of the list: its position, or with
// perFolder its place among the paths of its folder.
std::vector<std::int64_t> CounterIndexes(const std::vector<Text>& paths, bool perFolder);

}  // namespace namoru
