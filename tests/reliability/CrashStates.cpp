/*
 * Lists the states a disk may be in after a crash at each point of a recorded run.
 * ForEachCrashState splits the calls made so far into those a sync has made durable and those
 * still free, grouped by the object they change. It then combines the ways each object's free
 * calls may have reached the disk: all combinations when they are few, seeded random draws when
 * they are many. TearsOf adds writes of which only a first part arrived, and JournalRecordLength,
 * which the replay uses too, finds the record ends where such cuts are placed.
 */
#include "tests/reliability/CrashStates.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/LittleEndian.h"
#include "engine/journal/JournalFormat.h"

namespace namoru::crash {
namespace {

bool IsSync(CallKind k) { return k == CallKind::SyncData || k == CallKind::Sync || k == CallKind::SyncAll; }

// The object whose state a call changes: a file's data, a folder's entries or
// a file's status.
std::string ObjectOf(const Call& c) {
  // The first letter decides how the calls may be lost: those under "m" one by one, those under
  // "d" and "e" only from the end. For inode 12 a write gives "d12" and a chmod "m12", so one can
  // arrive without the other.
  switch (c.kind) {
    case CallKind::Write:
    case CallKind::Truncate:
      return "d" + std::to_string(c.inode);
    case CallKind::Create:
    case CallKind::Rename:
    case CallKind::Link:
    case CallKind::Unlink:
    case CallKind::Mkdir:
      return "e" + c.Folder();
    default:
      return "m" + std::to_string(c.inode);
  }
}

// One way an object's calls since its last sync reached the disk.
struct Choice {
  std::vector<std::size_t> reached;
  // Where set, it tears the last call in reached.
  std::optional<Tear> tear;
};

// Offsets within a write of a journal's bytes at which a record (or the
// header) ends: the places where a cut matters most.
std::vector<std::size_t> Boundaries(const Call& w) {
  std::vector<std::size_t> at;
  const std::string& b = w.bytes;
  std::size_t pos = 0;
  // A write at offset 0 begins with the header; a write elsewhere is read as beginning with a
  // record.
  if (w.offset == 0 && b.size() >= kJournalHeaderSize) {
    pos = kJournalHeaderSize;
    at.push_back(pos);
  }
  while (const std::optional<std::size_t> length = JournalRecordLength(b, pos)) {
    pos += *length;
    at.push_back(pos);
  }
  return at;
}

// The tears of write w: every length, or the lengths around its record
// boundaries and a seeded handful.
std::vector<Tear> TearsOf(const std::vector<Call>& calls, std::size_t w, const Exploration& how, std::mt19937_64& rng) {
  const std::size_t length = calls[w].bytes.size();
  std::vector<Tear> tears;
  // An empty write cannot be torn, and length - 1 below would wrap around.
  if (length == 0) return tears;
  std::set<std::size_t> kept;
  if (how.everyTear) {
    for (std::size_t k = 0; k < length; ++k) kept.insert(k);
  } else {
    kept.insert(0);
    for (std::size_t b : Boundaries(calls[w])) {
      // With ends at 40 and 60 in a write of 60 bytes this keeps 39, 40, 41 and 59; 60 and 61 are
      // dropped, as a tear must lose at least one byte.
      for (std::size_t k : {b - 1, b, b + 1}) {
        if (k < length) kept.insert(k);
      }
    }
    // A drawn length that is already in the set adds nothing, so there may be fewer than
    // tearPoints new ones.
    for (std::size_t i = 0; i < how.tearPoints; ++i) kept.insert(std::uniform_int_distribution<std::size_t>(0, length - 1)(rng));
  }
  for (std::size_t k : kept) {
    tears.push_back(Tear{w, k, false});
    tears.push_back(Tear{w, k, true});
  }
  return tears;
}

// Stays at the maximum on overflow. A product that wrapped around could look small and start an
// exhaustive walk without end.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

}  // namespace

// The 9 bytes around the payload are one of kind, four of length and four at the end, so a payload
// of 20 gives 29. The end of the bytes, a cut record and a length above the limit all give no
// value, which is where the callers' loops stop.
std::optional<std::size_t> JournalRecordLength(std::string_view bytes, std::size_t pos) {
  if (pos + 9 > bytes.size()) return std::nullopt;
  const std::uint64_t payload = LoadLittleEndian<4>(bytes.data() + pos + 1);
  if (payload > kMaxRecordPayload || pos + 9 + payload > bytes.size()) return std::nullopt;
  return 9 + static_cast<std::size_t>(payload);
}

// Leaves out made and kind, so crash points that leave the same disk share a key. Calls 0, 1 and 4
// with call 4 torn to 12 bytes and zeros give "0,1,4,t4:12z".
std::string CrashState::Key() const {
  std::string key;
  for (std::size_t i : reached) key += std::to_string(i) + ",";
  if (tear) key += "t" + std::to_string(tear->call) + ":" + std::to_string(tear->kept) + (tear->zeros ? "z" : "c");
  return key;
}

ExplorationCounts ForEachCrashState(const std::vector<Call>& calls, const Exploration& how,
                                    const std::function<void(const CrashState&)>& visit) {
  ExplorationCounts counts;
  std::mt19937_64 rng(how.seed);
  auto emit = [&](const CrashState& s) {
    // Counts visits, not distinct states: the same disk can come up at several crash points.
    ++counts.generated;
    visit(s);
  };
  for (std::size_t made = how.durableBefore; made <= calls.size(); ++made) {
    // The calls on the disk whatever happens, and per object those since its last sync.
    std::vector<std::size_t> durable;
    std::map<std::string, std::vector<std::size_t>> free;
    // With only given, settles that one object; otherwise each whose key starts with prefix, so ""
    // settles them all.
    auto settle = [&](const std::string& prefix, const std::string* only) {
      for (auto it = free.begin(); it != free.end();) {
        if ((only && it->first != *only) || (!only && !it->first.starts_with(prefix))) {
          ++it;
          continue;
        }
        durable.insert(durable.end(), it->second.begin(), it->second.end());
        it = free.erase(it);
      }
    };
    for (std::size_t i = 0; i < made; ++i) {
      if (i == how.durableBefore) settle("", nullptr);
      const Call& c = calls[i];
      // A failed call changed nothing, so there is nothing to lose.
      if (!c.Succeeded()) continue;
      if (IsSync(c.kind)) {
        if (c.kind == CallKind::SyncAll) {
          settle("", nullptr);
        } else if (c.onFolder) {
          // Syncing a folder settles its entries. Syncing a file does not, so a new file can be
          // synced and still have no name on the disk.
          const std::string key = "e" + c.path;
          settle("", &key);
        } else {
          const std::string data = "d" + std::to_string(c.inode);
          settle("", &data);
          if (c.kind == CallKind::Sync) {
            const std::string status = "m" + std::to_string(c.inode);
            settle("", &status);
          }
        }
        continue;
      }
      free[ObjectOf(c)].push_back(i);
    }
    // The loop above ends before i reaches made, so its own check has not run in this case.
    if (made == how.durableBefore) settle("", nullptr);

    auto stateOf = [&](const std::vector<const Choice*>& picked) {
      CrashState s;
      s.made = made;
      s.reached = durable;
      std::size_t all = durable.size();
      for (const auto& [key, list] : free) all += list.size();
      for (const Choice* c : picked) {
        s.reached.insert(s.reached.end(), c->reached.begin(), c->reached.end());
        // A state has room for one tear; if several objects were drawn torn, the last one counts
        // and the others' writes arrive whole.
        if (c->tear) s.tear = c->tear;
      }
      // The calls were gathered object by object; the replay needs them in the order they were
      // made.
      std::sort(s.reached.begin(), s.reached.end());
      s.kind = s.tear ? CrashState::Kind::Torn
               : s.reached.size() == all ? CrashState::Kind::InOrder
                                         : CrashState::Kind::Reordered;
      return s;
    };

    // A process crash: every call made is on the disk.
    std::vector<std::vector<Choice>> choices;
    std::vector<const Choice*> everything;
    std::vector<Choice> whole;
    whole.reserve(free.size());
    for (const auto& [key, list] : free) whole.push_back(Choice{list, std::nullopt});
    for (const Choice& c : whole) everything.push_back(&c);
    emit(stateOf(everything));
    // Everything is durable at this point, so the state just visited is the only one. This also
    // means made is at least 1 further down, where made - 1 is used.
    if (made == how.durableBefore) continue;

    // The ways each object may have reached the disk.
    std::uint64_t space = 1;
    std::vector<std::string> statusKeys;
    for (const auto& [key, list] : free) {
      std::vector<Choice> ways;
      if (key[0] == 'm') {
        if (list.size() <= 16) {
          // Each bit of mask stands for one call: 3 calls give 8 subsets, from none to all.
          for (std::uint32_t mask = 0; mask < (1u << list.size()); ++mask) {
            Choice c;
            for (std::size_t b = 0; b < list.size(); ++b) {
              if (mask & (1u << b)) c.reached.push_back(list[b]);
            }
            ways.push_back(std::move(c));
          }
        }
        // From 63 calls on the maximum is used, as a shift by 64 is undefined.
        space = SaturatingMul(space, list.size() >= 63 ? UINT64_MAX : std::uint64_t{1} << list.size());
      } else {
        // Data and folder entries arrive as a prefix of their calls: 3 calls give 4 ways, the
        // empty one included.
        for (std::size_t n = 0; n <= list.size(); ++n) {
          ways.push_back(Choice{std::vector<std::size_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)),
                                std::nullopt});
        }
        if (key[0] == 'd' && how.everyTear) {
          for (std::size_t n = 1; n <= list.size(); ++n) {
            if (calls[list[n - 1]].kind != CallKind::Write) continue;
            for (const Tear& t : TearsOf(calls, list[n - 1], how, rng)) {
              ways.push_back(Choice{std::vector<std::size_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)), t});
            }
          }
        }
        space = SaturatingMul(space, ways.size());
      }
      choices.push_back(std::move(ways));
    }
    std::vector<const Choice*> picked(free.size());
    if (space <= how.exhaustiveUpTo) {
      // Counts through the combinations like an odometer, one digit per object. Objects with 2 and
      // 3 ways give 6 rounds, and the walk ends when the last digit wraps.
      std::vector<std::size_t> digit(free.size(), 0);
      for (;;) {
        for (std::size_t o = 0; o < free.size(); ++o) picked[o] = &choices[o][digit[o]];
        const CrashState s = stateOf(picked);
        // The state with every call on the disk was already visited as the process crash.
        if (s.kind != CrashState::Kind::InOrder) emit(s);
        std::size_t o = 0;
        while (o < digit.size() && ++digit[o] == choices[o].size()) digit[o++] = 0;
        if (o == digit.size()) break;
      }
    } else {
      counts.exhaustive = false;
      std::size_t o = 0;
      // Sized once before the draws, so the pointers put into picked stay valid.
      std::vector<Choice> drawn(free.size());
      for (std::size_t n = 0; n < how.samplesPerPrefix; ++n) {
        o = 0;
        for (const auto& [key, list] : free) {
          Choice& c = drawn[o];
          c = Choice{};
          if (key[0] == 'm') {
            for (std::size_t i : list) {
              if (rng() & 1) c.reached.push_back(i);
            }
          } else {
            const std::size_t k = std::uniform_int_distribution<std::size_t>(0, list.size())(rng);
            c.reached.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k));
            // About one in three of the prefixes that end in a write has that write torn.
            if (key[0] == 'd' && k > 0 && calls[list[k - 1]].kind == CallKind::Write && (rng() % 3) == 0) {
              const std::vector<Tear> tears = TearsOf(calls, list[k - 1], how, rng);
              if (!tears.empty()) c.tear = tears[std::uniform_int_distribution<std::size_t>(0, tears.size() - 1)(rng)];
            }
          }
          picked[o] = &c;
          ++o;
        }
        const CrashState s = stateOf(picked);
        if (s.kind != CrashState::Kind::InOrder) emit(s);
      }
    }
    // The last write made, torn, with every other call on the disk.
    const std::size_t last = made - 1;
    if (!how.everyTear && calls[last].kind == CallKind::Write && calls[last].Succeeded()) {
      for (const Tear& t : TearsOf(calls, last, how, rng)) {
        std::vector<Choice> torn = whole;
        for (Choice& c : torn) {
          // The write is not yet synced, so it is still the last call of its object, and that
          // object alone gets the tear.
          if (!c.reached.empty() && c.reached.back() == last) c.tear = t;
        }
        std::vector<const Choice*> all;
        for (const Choice& c : torn) all.push_back(&c);
        emit(stateOf(all));
      }
    }
  }
  return counts;
}

}  // namespace namoru::crash
