/*
 * Orders a run's files by giving each path a byte-string key and comparing only the keys.
 * OrderFiles chooses the key, an upper-cased path, a collator sort key or a time, and SortByKeys
 * rearranges the paths by it. The list order needs no keys and is at most reversed.
 */
#include "FileOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

#include "FileTime.h"
#include "Metadata.h"
#include "os/Os.h"

namespace namoru {
namespace {

std::unique_ptr<icu::Collator> NaturalCollator(CodePage cp) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(cp == CodePage::Cp932 ? icu::Locale::getJapanese() : icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !collator) return nullptr;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  return collator;
}

std::string SortKey(const icu::Collator& collator, std::string_view text, CodePage cp) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(ToUtf8(text, cp));
  std::string key(64, '\0');
  for (;;) {
    const std::int32_t n = collator.getSortKey(u, reinterpret_cast<std::uint8_t*>(key.data()),
                                               static_cast<std::int32_t>(key.size()));
    // getSortKey returns the size it needs: a key of 100 bytes does not fit the first 64, so the
    // buffer grows to 100 and the second pass fills it.
    if (n <= static_cast<std::int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(n));
      return key;
    }
    key.resize(static_cast<std::size_t>(n));
  }
}

// A key per path, compared as bytes; nothing sorts last.
void SortByKeys(std::vector<Text>& paths, std::vector<std::optional<std::string>> keys, bool reverse) {
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Decided before reverse is looked at, so paths without a key stay last in both directions;
    // two of them compare equal and the stable sort keeps their list order.
    if (!keys[a] || !keys[b]) return keys[a].has_value() && !keys[b].has_value();
    // Swapping the operands, rather than reversing the sorted result, leaves ties in list order.
    return reverse ? *keys[b] < *keys[a] : *keys[a] < *keys[b];
  });
  std::vector<Text> sorted;
  sorted.reserve(paths.size());
  for (std::size_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

// A time as bytes that compare as the time does.
std::string TimeKey(FileTime t) {
  std::string key(8, '\0');
  // Highest byte first: 0x0102 ends in 01 02 and sorts before 0x0200, ending in 02 00. String
  // comparison takes bytes as unsigned, so 0x80 and above sort correctly.
  for (int i = 0; i < 8; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(t >> (56 - 8 * i) & 0xFF);
  return key;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b, CodePage cp) {
  const std::unique_ptr<icu::Collator> collator = NaturalCollator(cp);
  if (!collator) return a < b;
  return SortKey(*collator, a, cp) < SortKey(*collator, b, cp);
}

void OrderFiles(std::vector<Text>& paths, FileOrder order, bool reverse, CodePage cp) {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(paths.size());
  switch (order) {
    case FileOrder::List:
      if (reverse) std::reverse(paths.begin(), paths.end());
      // Skips SortByKeys, which reads one key per path and has none here.
      return;
    case FileOrder::Name:
      for (const Text& p : paths) keys.emplace_back(AnsiUpper(p, cp));
      break;
    case FileOrder::Natural: {
      const std::unique_ptr<icu::Collator> collator = NaturalCollator(cp);
      // Without a collator every path falls back to its raw bytes, so the two kinds of key never
      // mix.
      for (const Text& p : paths) keys.emplace_back(collator ? SortKey(*collator, p, cp) : p);
      break;
    }
    case FileOrder::Modified:
    case FileOrder::Created:
      for (const Text& p : paths) {
        const Result<OpenedFile> file = TheOs().OpenFile(p, Access::Read);
        if (!file) {
          // An empty key holds the place, since keys and paths share their index.
          keys.emplace_back();
          continue;
        }
        const FileTimes times = file->state.Times();
        keys.emplace_back(TimeKey(order == FileOrder::Modified ? times.lastWrite : times.creation));
      }
      break;
    case FileOrder::Taken:
      for (const Text& p : paths) {
        FileMetadata metadata(p);
        const std::optional<SystemTime> taken = LocalTimeTaken(metadata.Taken());
        const std::optional<FileTime> key = taken ? SystemTimeToFileTime(*taken) : std::nullopt;
        if (key) {
          keys.emplace_back(TimeKey(*key));
        } else {
          keys.emplace_back();
        }
      }
      break;
  }
  SortByKeys(paths, std::move(keys), reverse);
}

}  // namespace namoru
