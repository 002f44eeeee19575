#pragma once
// The states a crash may leave on the disk after a recorded run, under the
// persistence model of the README (reliability section):
//
// - The calls reach the disk per object: the data of a file (writes and cuts),
//   the entries of a folder (creations, renames, links, unlinks, new
//   folders), and the status of a file (times, mode, extended attributes).
// - A completed fdatasync of a file puts its data before the call on the disk;
//   fsync of a file its data and status; fsync of a folder its entries; syncfs
//   everything on the file system. Nothing else orders one object against
//   another: a sync of the journal says nothing of the files' renames, times,
//   modes and attributes.
// - Since its last sync, a file's data reaches the disk as a prefix of its
//   writes in order, the last of them possibly cut at any length or ending in
//   zeros (its length reached the disk, its bytes did not).
// - Since its last sync, a folder's entries reach the disk as a prefix of their
//   changes in order (a rename is atomic and a folder never shows a later
//   rename without an earlier one).
// - Since its last sync, each change of a file's status reaches the disk or
//   not, independently of the others; where two that reached it set the same
//   thing, the later one holds.
//
// A crash state: the calls made before the crash (a prefix of the record) and
// of these the ones that reached the disk. Every prefix gives the state of a
// process crash, in which every call made reached the disk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reliability/CallRecord.h"

namespace namoru::crash {

// The length of the journal record that begins at pos of bytes (its kind, u32
// length, payload and check), or nothing where no whole record stands there.
std::optional<std::size_t> JournalRecordLength(std::string_view bytes, std::size_t pos);

struct Tear {
  std::size_t call = 0;  // a write that reached the disk torn
  std::size_t kept = 0;  // its first `kept` bytes reached the disk
  bool zeros = false;    // the rest reached the disk as zeros (else: cut off)
  friend bool operator==(const Tear&, const Tear&) = default;
};

struct CrashState {
  enum class Kind : std::uint8_t { InOrder, Reordered, Torn };
  Kind kind = Kind::InOrder;
  std::size_t made = 0;              // calls 0 .. made-1 were made
  std::vector<std::size_t> reached;  // of these, the ones on the disk, in order
  std::optional<Tear> tear;
  // The same state, whatever prefix it came from.
  std::string Key() const;
};

struct Exploration {
  // Calls before this one are on the disk whatever happens (the run before its undo).
  std::size_t durableBefore = 0;
  // At most this many states per prefix are enumerated one by one; a prefix
  // with more is sampled.
  std::uint64_t exhaustiveUpTo = 64;
  std::size_t samplesPerPrefix = 6;
  // Points at which each write of a file's data is torn (besides its record
  // boundaries), when its tears are not enumerated byte by byte.
  std::size_t tearPoints = 12;
  // Tear every write at every length (a small run).
  bool everyTear = false;
  std::uint64_t seed = 1;
};

struct ExplorationCounts {
  std::uint64_t generated = 0;  // states handed to the visitor
  bool exhaustive = true;       // no prefix was sampled
};

// Calls visit for every crash state of the record that the model allows, or
// for a seeded sample where a prefix allows too many.
ExplorationCounts ForEachCrashState(const std::vector<Call>& calls, const Exploration& how,
                                    const std::function<void(const CrashState&)>& visit);

}  // namespace namoru::crash
