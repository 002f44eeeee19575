// The journal's bytes: every record survives a round trip, a file cut at any
// byte or damaged anywhere is read up to its last whole record, and undo files
// of version 1 are read as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyUndoFile.h"
#include "TestSupport.h"
#include "engine/journal/JournalFormat.h"
#include "engine/journal/JournalReader.h"

namespace namoru {
namespace {

FileIdentity Identity(ino_t inode, std::int64_t ctimeNs) {
  return FileIdentity{0x803, inode, 1234, 1551675967'987654321, ctimeNs};
}

// Paths and stored values that a text format would get wrong.
Intent MakeIntent(std::uint64_t position) {
  Intent i;
  i.position = position;
  ChangeLog& r = i.planned;
  r.OldPath = "/d/two\nlines " + std::to_string(position) + ".txt";
  r.NewPath = std::string("/d/\xff\xfe") + std::to_string(position) + ".bin";
  r.OldAttr = 0x21;
  r.NewAttr = 0x07;
  r.OldMakeTime = test::Calendar(2018, 1, 2, 3, 4, 5, 678);
  r.NewMakeTime = test::Calendar(2001, 2, 3, 4, 5, 6);
  r.OldUpdateTime = test::Calendar(2019, 3, 4, 5, 6, 7, 987);
  r.NewUpdateTime = test::Calendar(2002, 3, 4, 5, 6, 7);
  r.OldAccessTime = r.NewAccessTime = test::Calendar(2020, 5, 6, 7, 8, 9, 123);
  r.TimesRead = true;
  i.plannedLastWriteNs = 1015218367'000000000;
  FileSnapshot s;
  s.identity = Identity(100 + position, 1700000000'000000005);
  s.mode = 0100666;
  s.lastAccessNs = 1588748889'123456789;
  s.dosAttribState = StoredState::Present;
  s.dosAttrib = std::string("0x21\0\3\0\3\0", 10);
  i.before = s;
  return i;
}

Outcome MakeOutcome(std::uint64_t position) {
  Outcome o;
  o.position = position;
  o.attrFailed = position % 2;
  o.after = Identity(100 + position, 1700000100'000000005);
  return o;
}

JournalHeader Header() {
  JournalHeader h;
  h.codePage = CodePage::Cp932;
  h.timeSetting = true;
  h.startedNs = 1700000000'123456789;
  return h;
}

// A run of three files: their intents, their outcomes, then the mark that it
// was taken back; ends[k] is the offset just past record k.
struct SampleJournal {
  std::string bytes;
  std::vector<std::size_t> ends;
  SampleJournal() {
    bytes = EncodeJournalHeader(Header());
    auto add = [&](const JournalRecord& r) {
      bytes += EncodeJournalRecord(r);
      ends.push_back(bytes.size());
    };
    for (std::uint64_t p = 0; p < 3; ++p) add(MakeIntent(p));
    for (std::uint64_t p = 0; p < 3; ++p) add(MakeOutcome(p));
    add(TakenBack{1700000200'000000000, TakenBackBy::Window});
  }
  // Records 0-2 are intents, 3-5 their outcomes, 6 the mark.
  std::size_t WholeRecordsWithin(std::size_t length) const {
    std::size_t n = 0;
    while (n < ends.size() && ends[n] <= length) ++n;
    return n;
  }
};

TEST(JournalFormat, EveryRecordComesBackAsItWasWritten) {
  const SampleJournal j;
  const JournalContents c = ReadJournal(j.bytes);
  ASSERT_EQ(c.header, HeaderCheck::Ok);
  EXPECT_EQ(c.info, Header());
  EXPECT_EQ(c.end, JournalEnd::Whole);
  EXPECT_EQ(c.wholeRecords, 7u);
  EXPECT_EQ(c.wholeLength, j.bytes.size());
  EXPECT_EQ(c.tailLength, 0u);
  ASSERT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.unpaired, 0u);
  for (std::uint64_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const JournalEntry& e = c.entries[p];
    const Intent i = MakeIntent(p);
    const Outcome o = MakeOutcome(p);
    EXPECT_EQ(e.position, p);
    EXPECT_EQ(e.record.OldPath, i.planned.OldPath);
    EXPECT_EQ(e.record.NewPath, i.planned.NewPath);
    EXPECT_EQ(e.record.OldAttr, 0x21u);
    EXPECT_EQ(e.record.NewAttr, 0x07u);
    // The calendar times are not kept: the undo puts the file's own back.
    EXPECT_EQ(e.record.OldMakeTime, SystemTime{});
    EXPECT_TRUE(e.record.TimesRead);
    EXPECT_EQ(e.plannedLastWriteNs, i.plannedLastWriteNs);
    EXPECT_EQ(e.before, i.before);
    EXPECT_TRUE(e.hasOutcome);
    EXPECT_TRUE(e.reached);
    EXPECT_EQ(e.record.AttrFailed, o.attrFailed);
    EXPECT_EQ(e.record.NameFailed, 0);
    EXPECT_EQ(e.after, o.after);
    EXPECT_FALSE(e.legacy);
  }
  ASSERT_TRUE(c.takenBack.has_value());
  EXPECT_EQ(c.takenBack->whenNs, 1700000200'000000000);
  EXPECT_EQ(c.takenBack->by, TakenBackBy::Window);
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// A journal written by one build is undone by the next: the bytes of every
// kind of record stay exactly as this version has always written them.
TEST(JournalFormat, EveryKindOfRecordKeepsItsBytes) {
  const SampleJournal j;
  const std::string_view bytes = j.bytes;
  struct Case {
    const char* what;
    std::size_t from, to;
    const char* hex;
  };
  const std::size_t header = kJournalHeaderSize;
  const Case cases[] = {
      {"header", 0, header, "894e414d4f52552d554e444f0d0a1a0a020000000101000015cd853dfe9c9717de63149d"},
      {"intent", header, j.ends[0],
       "498f0000000000000000000000120000002f642f74776f0a6c696e657320302e7478740a0000002f642ffffe302e62696e"
       "2100000007000000010100b67cd6b9c7160e0103080000000000006400000000000000d204000000000000b11e6a5e12a9"
       "881505002a36fe9c9717b681000015078075b25e0c16010a00000030783231000300030000000000000000000000000000"
       "003a2d7a22"},
      {"outcome", j.ends[2], j.ends[3],
       "4f350000000000000000000000010000000103080000000000006400000000000000d204000000000000b11e6a5e12a988"
       "1505e8a07e159d9717b798cea1"},
      {"taken back", j.ends[5], j.ends[6], "550900000000d017c72c9d97170186cdcc9c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(bytes.substr(c.from, c.to - c.from)), c.hex);
  }
}

// A group's records go one after another into one buffer; paths and a
// stored value far longer than a record's usual size come back whole, and so
// do the records around them.
TEST(JournalFormat, LongPathsComeBackWholeInAGroup) {
  std::string bytes = EncodeJournalHeader(Header());
  std::vector<Intent> intents;
  for (const std::size_t length : {std::size_t{1}, std::size_t{600}, std::size_t{4096}}) {
    Intent i = MakeIntent(intents.size());
    i.planned.OldPath = "/" + std::string(length, 'a');
    i.planned.NewPath = "/" + std::string(length, 'b');
    i.before->dosAttrib = std::string(length, '\x01');
    intents.push_back(i);
    AppendIntentRecord(bytes, i.position, i.planned, i.plannedLastWriteNs, &*i.before);
  }
  const JournalContents c = ReadJournal(bytes);
  EXPECT_EQ(c.end, JournalEnd::Whole);
  EXPECT_EQ(c.wholeLength, bytes.size());
  ASSERT_EQ(c.entries.size(), intents.size());
  for (std::size_t k = 0; k < intents.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(c.entries[k].record.OldPath, intents[k].planned.OldPath);
    EXPECT_EQ(c.entries[k].record.NewPath, intents[k].planned.NewPath);
    EXPECT_EQ(c.entries[k].before, intents[k].before);
  }
}

TEST(JournalFormat, OptionalPartsComeBackAbsent) {
  // A file that could not be examined, a run that sets no times, a stored
  // value the file system cannot hold, the ntfs-3g words, an outcome without
  // identity and one for a file the run never reached.
  Intent refused = MakeIntent(0);
  refused.before.reset();
  refused.plannedLastWriteNs.reset();
  refused.planned.TimesRead = false;
  Intent ntfs = MakeIntent(1);
  ntfs.before->dosAttribState = StoredState::Unsupported;
  ntfs.before->dosAttrib.clear();
  ntfs.before->nativeAttrib = 0x2021;
  ntfs.before->nativeCreation = 0x01d5'0000'1234'5678ULL;
  Outcome unknown = MakeOutcome(0);
  unknown.after.reset();
  Outcome notReached = MakeOutcome(1);
  notReached.reached = false;

  std::string bytes = EncodeJournalHeader(Header());
  for (const JournalRecord& r : {JournalRecord(refused), JournalRecord(ntfs), JournalRecord(unknown),
                                 JournalRecord(notReached)}) {
    bytes += EncodeJournalRecord(r);
  }
  const JournalContents c = ReadJournal(bytes);
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_FALSE(c.entries[0].before.has_value());
  EXPECT_FALSE(c.entries[0].plannedLastWriteNs.has_value());
  EXPECT_FALSE(c.entries[0].record.TimesRead);
  EXPECT_FALSE(c.entries[0].after.has_value());
  EXPECT_EQ(c.entries[1].before, ntfs.before);
  EXPECT_FALSE(c.entries[1].reached);
  EXPECT_FALSE(c.takenBack.has_value());
}

TEST(JournalFormat, AFileCutAtAnyByteIsReadToItsLastWholeRecord) {
  const SampleJournal j;
  for (std::size_t length = 0; length <= j.bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const JournalContents c = ReadJournal(std::string_view(j.bytes).substr(0, length));
    if (length < kJournalHeaderSize) {
      // Nothing was touched before the header reached the file.
      EXPECT_EQ(c.header, length == 0 ? HeaderCheck::NotJournal : HeaderCheck::Damaged);
      EXPECT_TRUE(c.entries.empty());
      continue;
    }
    ASSERT_EQ(c.header, HeaderCheck::Ok);
    const std::size_t whole = j.WholeRecordsWithin(length);
    const std::size_t wholeLength = whole == 0 ? kJournalHeaderSize : j.ends[whole - 1];
    EXPECT_EQ(c.wholeRecords, whole);
    EXPECT_EQ(c.wholeLength, wholeLength);
    EXPECT_EQ(c.tailLength, length - wholeLength);
    EXPECT_EQ(c.end, length == wholeLength ? JournalEnd::Whole : JournalEnd::Cut);
    const std::size_t intents = std::min<std::size_t>(whole, 3);
    const std::size_t outcomes = whole > 3 ? std::min<std::size_t>(whole - 3, 3) : 0;
    EXPECT_EQ(c.entries.size(), intents);
    EXPECT_EQ(c.unpaired, intents - outcomes);
    for (std::size_t k = 0; k < c.entries.size(); ++k) {
      EXPECT_EQ(c.entries[k].hasOutcome, k < outcomes);
      EXPECT_EQ(c.entries[k].record.OldPath, MakeIntent(k).planned.OldPath);
    }
    EXPECT_EQ(c.takenBack.has_value(), whole == 7);
  }
}

TEST(JournalFormat, ADamagedByteEndsTheRecordsBeforeItsRecord) {
  const SampleJournal j;
  for (std::size_t at = 0; at < j.bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string bytes = j.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    const JournalContents c = ReadJournal(bytes);
    if (at < kMagicSize) {
      EXPECT_EQ(c.header, HeaderCheck::NotJournal);
    } else if (at < kMagicSize + 4) {
      EXPECT_EQ(c.header, HeaderCheck::UnknownVersion);
      EXPECT_EQ(c.info.version, kJournalVersion ^ (0x10u << (8 * (at - kMagicSize))));
    } else if (at < kJournalHeaderSize) {
      EXPECT_EQ(c.header, HeaderCheck::Damaged);
    } else {
      ASSERT_EQ(c.header, HeaderCheck::Ok);
      const std::size_t record = j.WholeRecordsWithin(at);  // the record holding the byte
      EXPECT_EQ(c.wholeRecords, record);
      EXPECT_EQ(c.wholeLength, record == 0 ? kJournalHeaderSize : j.ends[record - 1]);
      // A damaged length may also claim more bytes than the file holds.
      EXPECT_TRUE(c.end == JournalEnd::Damaged || c.end == JournalEnd::Cut);
    }
    if (c.header != HeaderCheck::Ok) {
      EXPECT_TRUE(c.entries.empty());
    }
  }
}

TEST(JournalFormat, ATailThatNeverReachedTheDiskIsLeftOut) {
  // After a power cut a file may end in zeros, or in the start of a record
  // followed by zeros: the journal is cut short there, not damaged, so that
  // its undo can be marked. A length that would need a megabyte is not
  // believed, and a record that does not check with other bytes after it is
  // damage.
  const SampleJournal j;
  std::string huge = j.bytes.substr(0, j.ends[2]);
  huge += std::string("O\xff\xff\xff\x7f", 5);
  std::string flipped = j.bytes;
  flipped[(j.ends[2] + j.ends[3]) / 2] ^= 0x40;  // inside the fourth record
  std::string flippedThenZeros = flipped.substr(0, j.ends[3]) + std::string(64, '\0');
  // Whole records end in their checksum; these two do not end in a zero byte.
  ASSERT_NE(j.bytes[j.ends[3] - 1], '\0');
  const struct {
    const char* why;
    std::string bytes;
    std::size_t whole;
    JournalEnd end;
  } cases[] = {
      {"zeros after the records", j.bytes + std::string(4096, '\0'), 7, JournalEnd::Cut},
      {"zeros inside a record", j.bytes.substr(0, j.ends[3] - 10) + std::string(4096, '\0'), 3, JournalEnd::Cut},
      {"a record's head, then zeros", j.bytes.substr(0, j.ends[3] + 3) + std::string(500, '\0'), 4, JournalEnd::Cut},
      {"an impossible length", huge, 3, JournalEnd::Damaged},
      {"an unknown kind", j.bytes.substr(0, j.ends[4]) + "Z", 5, JournalEnd::Cut},
      {"a checksum that fails, the record whole", flipped.substr(0, j.ends[3]), 3, JournalEnd::Damaged},
      {"a checksum that fails, records after it", flipped, 3, JournalEnd::Damaged},
      {"a whole record that fails, then zeros", flippedThenZeros, 3, JournalEnd::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const JournalContents read = ReadJournal(c.bytes);
    EXPECT_EQ(read.wholeRecords, c.whole);
    EXPECT_EQ(read.wholeLength, j.ends[c.whole - 1]);
    EXPECT_EQ(read.tailLength, c.bytes.size() - j.ends[c.whole - 1]);
    EXPECT_EQ(read.end, c.end);
  }
}

// Checking a journal skims its records (kind, position, mark) without
// building them; it must accept exactly what the undo decodes, or the check
// would pass a journal the undo then stops short in, or refuse a sound one.
TEST(JournalFormat, SkimmingARecordAcceptsExactlyWhatDecodingItAccepts) {
  const SampleJournal j;
  std::size_t start = kJournalHeaderSize;
  std::size_t refused = 0;
  for (const std::size_t end : j.ends) {
    const char kind = j.bytes[start];
    const std::string payload = j.bytes.substr(start + 5, end - start - 9);
    start = end;
    // The payload as written, every byte changed, and every shorter and
    // longer length: flags out of range, lengths past the end, spare bytes.
    std::vector<std::string> variants = {payload, payload + '\0'};
    for (std::size_t at = 0; at < payload.size(); ++at) {
      for (const char value : {'\x02', '\xff', '\0'}) {
        std::string changed = payload;
        changed[at] = value;
        variants.push_back(changed);
      }
      variants.push_back(payload.substr(0, at));
    }
    for (const std::string& bytes : variants) {
      const std::optional<JournalRecord> decoded = DecodeJournalPayload(kind, bytes);
      const std::optional<RecordGist> gist = SkimJournalPayload(kind, bytes);
      ASSERT_EQ(gist.has_value(), decoded.has_value()) << "kind " << kind << ", " << bytes.size() << " bytes";
      if (!decoded) {
        ++refused;
        continue;
      }
      if (const auto* i = std::get_if<Intent>(&*decoded)) {
        EXPECT_EQ(gist->kind, RecordGist::Kind::Intent);
        EXPECT_EQ(gist->position, i->position);
      } else if (const auto* o = std::get_if<Outcome>(&*decoded)) {
        EXPECT_EQ(gist->kind, RecordGist::Kind::Outcome);
        EXPECT_EQ(gist->position, o->position);
        EXPECT_EQ(gist->reached, o->reached);
      } else {
        const auto& t = std::get<TakenBack>(*decoded);
        EXPECT_EQ(gist->kind, RecordGist::Kind::TakenBack);
        EXPECT_EQ(gist->mark.whenNs, t.whenNs);
        EXPECT_EQ(gist->mark.by, t.by);
      }
    }
  }
  // Both kinds of answer were met.
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(start, j.bytes.size());
}

TEST(JournalFormat, SkimmingAJournalEndsWhereReadingItEnds) {
  const SampleJournal j;
  std::vector<std::string> journals;
  for (std::size_t length = kJournalHeaderSize; length <= j.bytes.size(); ++length) {
    journals.push_back(j.bytes.substr(0, length));
  }
  for (std::size_t at = kJournalHeaderSize; at < j.bytes.size(); ++at) {
    std::string bytes = j.bytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    journals.push_back(bytes);
  }
  for (const std::string& bytes : journals) {
    SCOPED_TRACE(bytes.size());
    const JournalContents read = ReadJournal(bytes);
    MemorySource source(bytes);
    JournalScanner scanner(source);
    ASSERT_EQ(scanner.ReadHeader(), HeaderCheck::Ok);
    std::uint64_t skimmed = 0;
    while (scanner.Skim()) ++skimmed;
    EXPECT_EQ(skimmed, read.wholeRecords);
    EXPECT_EQ(scanner.WholeRecords(), read.wholeRecords);
    EXPECT_EQ(scanner.WholeLength(), read.wholeLength);
    EXPECT_EQ(scanner.End(), read.end);
  }
}

TEST(JournalFormat, ALaterIntentForAPositionReplacesTheEarlierOne) {
  std::string bytes = EncodeJournalHeader(Header());
  Intent first = MakeIntent(4);
  Intent again = MakeIntent(4);
  again.planned.OldAttr = 0x01;
  again.before->identity.inode = 999;
  Outcome stray = MakeOutcome(7);  // no intent for position 7
  for (const JournalRecord& r : {JournalRecord(first), JournalRecord(again), JournalRecord(stray),
                                 JournalRecord(MakeOutcome(4))}) {
    bytes += EncodeJournalRecord(r);
  }
  const JournalContents c = ReadJournal(bytes);
  ASSERT_EQ(c.entries.size(), 1u);
  EXPECT_EQ(c.entries[0].record.OldAttr, 0x01u);
  EXPECT_EQ(c.entries[0].before->identity.inode, 999u);
  EXPECT_TRUE(c.entries[0].hasOutcome);
}

TEST(JournalFormat, NothingButBytesOfOursIsTakenForAJournal) {
  JournalHeader h = Header();
  std::string header = EncodeJournalHeader(h);
  std::string future = header;
  future[16] = 3;
  // The flags byte set to a value this version does not know, under a checksum
  // that matches, so the flag alone is what is refused.
  std::string badFlag = header;
  badFlag[21] = 2;
  const std::uint32_t crc = Crc32(0, badFlag.data(), kJournalHeaderSize - 4);
  for (std::size_t i = 0; i < 4; ++i) badFlag[kJournalHeaderSize - 4 + i] = static_cast<char>(crc >> (8 * i));
  const struct {
    const char* why;
    std::string bytes;
    HeaderCheck expected;
  } cases[] = {
      {"empty", "", HeaderCheck::NotJournal},
      {"text", "a.txt\nb.txt\n", HeaderCheck::NotJournal},
      {"cut in the magic", header.substr(0, 7), HeaderCheck::Damaged},
      {"a later version", future, HeaderCheck::UnknownVersion},
      {"a flag this version does not know", badFlag, HeaderCheck::Damaged},
      {"header only", header, HeaderCheck::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const JournalContents read = ReadJournal(c.bytes);
    EXPECT_EQ(read.header, c.expected);
    EXPECT_TRUE(read.entries.empty());
  }
}

// --- Version 1 -----------------------------------------------------------------

test::LegacyEntry Legacy(int k) {
  test::LegacyEntry e;
  e.record.OldPath = "/d/old" + std::to_string(k) + ".txt";
  e.record.NewPath = "/d/new" + std::to_string(k) + ".txt";
  e.record.OldAttr = 0x20;
  e.record.NewAttr = 0x21;
  e.record.OldUpdateTime = test::Calendar(2019, 3, 4, 5, 6, 7, 987);
  e.record.TimeFailed = k == 1;
  e.record.TimesRead = true;
  if (k != 2) e.after = Identity(static_cast<ino_t>(k), 1700000000'000000000 + k);
  return e;
}

TEST(JournalFormat, AVersionOneUndoFileIsReadAsBefore) {
  test::LegacyUndoBytes file(true, CodePage::Utf8);
  std::vector<std::size_t> ends;
  for (int k = 0; k < 3; ++k) ends.push_back(file.Add(Legacy(k)));
  const std::string whole = file.Finished();

  const JournalContents c = ReadJournal(whole);
  ASSERT_EQ(c.header, HeaderCheck::Ok);
  EXPECT_EQ(c.info.version, kLegacyUndoVersion);
  EXPECT_TRUE(c.info.timeSetting);
  EXPECT_EQ(c.end, JournalEnd::Whole);
  ASSERT_EQ(c.entries.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const JournalEntry& e = c.entries[static_cast<std::size_t>(k)];
    const test::LegacyEntry expected = Legacy(k);
    EXPECT_TRUE(e.legacy);
    EXPECT_TRUE(e.hasOutcome);
    EXPECT_EQ(e.position, static_cast<std::uint64_t>(k));
    EXPECT_EQ(e.record.OldPath, expected.record.OldPath);
    EXPECT_EQ(e.record.NewPath, expected.record.NewPath);
    EXPECT_EQ(e.record.NewAttr, 0x21u);
    EXPECT_EQ(e.record.OldUpdateTime, expected.record.OldUpdateTime);
    EXPECT_EQ(e.record.TimeFailed, expected.record.TimeFailed);
    EXPECT_EQ(e.after, expected.after);
    EXPECT_FALSE(e.before.has_value());
  }

  // Damage is refused by the caller as before: the trailer no longer checks.
  std::string flipped = whole;
  flipped[ends[1] - 3] ^= 0x01;
  std::string count = whole;
  count[ends[2] + 1] = 4;
  const struct {
    const char* why;
    std::string bytes;
    JournalEnd end;
    std::size_t records;
  } cases[] = {
      {"one byte changed", flipped, JournalEnd::Damaged, 3},
      {"a wrong count", count, JournalEnd::Damaged, 3},
      {"bytes appended", whole + "x", JournalEnd::Damaged, 3},
      {"cut in the trailer", whole.substr(0, whole.size() - 5), JournalEnd::Cut, 3},
      {"no trailer: killed before the end", file.Unfinished(), JournalEnd::Cut, 3},
      {"cut inside the last record", whole.substr(0, ends[2] - 1), JournalEnd::Cut, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    const JournalContents read = ReadJournal(k.bytes);
    EXPECT_EQ(read.end, k.end);
    EXPECT_EQ(read.wholeRecords, k.records);
  }
}

}  // namespace
}  // namespace namoru
