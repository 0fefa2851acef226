// The simulator's event log, its listing, the custom data area and the outputs.

#include "sim_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace modsim {
namespace {

using namespace simtest;

// Command code of the log read. In this file param1 picks the log type, and param2 is either a
// packet index or a position counted back from the newest record.
constexpr std::uint32_t kGetLogData = 0x32;

// A GetLogData answer taken apart; the header of the data is checked on the way.
struct LogAnswer {
  std::uint32_t result = 0;
  std::uint32_t param2 = 0;
  std::size_t dataSize = 0;
  std::vector<LogRecord> records;
};

// Reduces records to their numbers, so whole logs compare as short lists that are readable in
// failure messages.
std::vector<std::uint32_t> Numbers(const std::vector<LogRecord>& records) {
  std::vector<std::uint32_t> out;
  for (const LogRecord& r : records) out.push_back(RecordNumber(r));
  return out;
}

// Overwrites bytes 0 to 3 with the number, most significant byte first: 0x123 becomes 00 00 01 23.
// Expected records are built without a number, so tests stamp in the one the log assigned before
// comparing.
LogRecord Numbered(LogRecord r, std::uint32_t number) {
  for (std::size_t i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
  return r;
}

// Inclusive at both ends, so Range(1, 201) holds 201 numbers. A last below first gives an empty
// list.
std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// The database of the fixture, in master mode (entering it writes the first record: code
// 7, no ID). One ready-made print serves every capture, so the scans stay quick.
class Log : public Users {
 protected:
  // Every test starts with the standard users and in master mode, because the log commands answer
  // 3 outside it, as the last test shows.
  void SetUp() override { Start(WithUsers()); }
  // Start rebuilds the module, so a test may call it again with other settings. The log then
  // starts over from config.presetLogs.
  void Start(SimConfig config) {
    // A function-local static: it is generated on first use and shared by every later Start in the
    // run, so the 260 by 300 print is made only once.
    static const GreyImage print = GenerateFingerprint(1, 260, 300);
    config.image = print;
    config.finger.reset();
    Make(std::move(config));
    // Enters master mode with the device password (type 2). This writes a record, so a log with n
    // presets holds n + 1 records and its next number is n + 2.
    ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u);
  }

  // Sends one log read and unpacks the reply. param1 and param2 are kept as given; the data is a
  // 16-bit big-endian record count, two zero bytes, then that many fixed-size records.
  LogAnswer GetLog(std::uint32_t type, std::uint32_t param2 = 0) {
    const auto replies = Ask(Request(kGetLogData, type, param2));
    LogAnswer a;
    EXPECT_EQ(replies.size(), 1u);
    // With no reply the answer stays all zero, so the test's own expectations fail instead of
    // indexing a missing message.
    if (replies.empty()) return a;
    const Message& m = replies[0];
    a.result = m.param1;
    a.param2 = m.param2;
    a.dataSize = m.data.size();
    // dataSize 0 lets tests tell an answer with no data block apart from a header that carries a
    // count of 0.
    if (m.data.empty()) return a;
    EXPECT_GE(m.data.size(), 4u);
    // Big-endian count: bytes 01 02 give 258 records, and the data must then be 4 + 258 *
    // kLogRecordBytes bytes long.
    const std::size_t n = static_cast<std::size_t>(m.data[0] << 8 | m.data[1]);
    EXPECT_EQ(m.data[2], 0);
    EXPECT_EQ(m.data[3], 0);
    EXPECT_EQ(m.data.size(), 4 + n * kLogRecordBytes);
    // The second bound stops at the last whole record. A count larger than the data therefore
    // fails only the size expectation above and never reads past the vector's end.
    for (std::size_t i = 0; i < n && 4 + (i + 1) * kLogRecordBytes <= m.data.size(); ++i) {
      LogRecord r;
      std::copy_n(m.data.begin() + static_cast<std::ptrdiff_t>(4 + i * kLogRecordBytes), kLogRecordBytes, r.begin());
      a.records.push_back(r);
    }
    return a;
  }
  // Reads a paged log type from packet 0 to the last, checking each packet's indices and
  // size; returns every record.
  std::vector<LogRecord> ReadAll(std::uint32_t type, std::size_t page, std::uint32_t lastIndex) {
    std::vector<LogRecord> all;
    for (std::uint32_t packet = 0; packet <= lastIndex; ++packet) {
      const LogAnswer a = GetLog(type, packet);
      EXPECT_EQ(a.result, 1u) << packet;
      // param2 carries the packet index in its high byte and the last index in its low byte:
      // packet 2 of packets 0 to 3 gives 0x0203.
      EXPECT_EQ(a.param2, packet << 8 | lastIndex) << packet;
      // Only the last packet may be shorter than a page. Its size is covered by the totals that
      // callers compare.
      if (packet < lastIndex) {
        EXPECT_EQ(a.records.size(), page) << packet;
      }
      all.insert(all.end(), a.records.begin(), a.records.end());
    }
    return all;
  }
  // Drains the event queue first, so the returned event comes from this control line alone. The
  // result is an empty string when the line caused no event.
  std::string Say(const std::string& line) {
    sim->TakeEvents();
    std::string error;
    EXPECT_TRUE(sim->Control(line, now, error)) << line << ": " << error;
    const auto events = sim->TakeEvents();
    return events.empty() ? "" : events.back();
  }
  // The newest record as the module holds it, so a test can check what a command just wrote
  // without a log read.
  const LogRecord& Last() const { return sim->Log().Records().back(); }
};

TEST_F(Log, AllLogsComeInPagesAndThePageGrowsPast256Packets) {
  SimConfig c = WithUsers();
  c.presetLogs = 200;
  c.logPage = 64;
  Start(c);  // 201 records: 64, 64, 64 and 9
  // Four packets, so the last index is 3: 201 = 3 * 64 + 9.
  const std::vector<LogRecord> all = ReadAll(3, 64, 3);
  EXPECT_EQ(Numbers(all), Range(1, 201));
  // Beyond the numbers, every byte of every record must equal the module's copy, oldest first.
  EXPECT_TRUE(std::equal(all.begin(), all.end(), sim->Log().Records().begin(), sim->Log().Records().end()))
      << "the records as the module holds them";
  // Packet 4 lies past the last index, 3. The value 0x100 is packet 256, which a reader of only
  // the low byte would take for packet 0; it is refused as well.
  EXPECT_EQ(GetLog(3, 4).result, 9u) << "beyond the last packet";
  EXPECT_EQ(GetLog(3, 0x100).result, 9u);

  // A full log: the oldest record gave way to the master-mode record, and 64 a packet
  // would take 313 packets, so each carries 79 (the last 13).
  c.presetLogs = 20000;
  Start(c);
  ASSERT_EQ(sim->Log().Size(), 20000u);
  // 20000 records in pages of 79 make 254 packets, indices 0 to 253, and the last holds 20000 -
  // 253 * 79 = 13. At 64 a page the last index would be 312, which does not fit the low byte of
  // param2.
  const std::vector<LogRecord> full = ReadAll(3, 79, 253);
  // The log holds at most 20000 records, so record 20001 pushed out number 1.
  EXPECT_EQ(Numbers(full), Range(2, 20001));
  // Byte 4 is the record kind, 2 for a timed command record, and byte 5 is its code.
  EXPECT_EQ(full.back()[4], 2) << "the master-mode record, with its time";
  EXPECT_EQ(full.back()[5], 7);
}

TEST_F(Log, SingleRecordTypesAndTheUnreadPosition) {
  SimConfig c = WithUsers();
  c.presetLogs = 5;
  Start(c);  // records 1 to 6
  // Each case is one read, done in order. The order matters because type-1 and type-4 reads move
  // the unread position.
  struct Case {
    std::uint32_t type, param2;
    std::vector<std::uint32_t> numbers;  // none: an empty answer
  };
  // clang-format off
  const Case cases[] = {
      {2, 0, {6}}, {0, 0, {6}}, {0, 5, {1}}, {0, 6, {}}, {0, 0xFFFFFFFF, {}},
      {1, 0, {1}}, {1, 0, {2}},                     // the oldest unread moves on
      {2, 0, {6}}, {0, 3, {3}},                     // reading others does not move it
      {4, 0, {3, 4, 5, 6}}, {4, 0, {}}, {1, 0, {}},  // from there to the last, once
      {3, 0, {1, 2, 3, 4, 5, 6}},
  };
  // clang-format on
  for (const Case& k : cases) {
    // Checked just before the first type-4 read: six records, four of them unread starting at
    // number 3, and next number 7.
    if (k.type == 4 && k.numbers.size() == 4) {
      EXPECT_EQ(Say("logs"), "logs 6 unread 4 from 3 next 7");
    }
    const LogAnswer a = GetLog(k.type, k.param2);
    // Single-record reads, and a type-4 read that fits one packet, all answer 1 with param2 0,
    // even when they return nothing.
    EXPECT_EQ(a.result, 1u) << k.type << " " << k.param2;
    EXPECT_EQ(a.param2, 0u) << k.type << " " << k.param2;
    EXPECT_EQ(Numbers(a.records), k.numbers) << k.type << " " << k.param2;
    if (k.numbers.empty()) {
      EXPECT_EQ(a.dataSize, 0u) << k.type << " " << k.param2;
    }
  }
  // The type-4 read marked everything as read, and the type-1 read after it found nothing.
  EXPECT_EQ(Say("logs"), "logs 6 unread 0 from none next 7");
  // Type 5 is refused with 9. A type-4 read has only packet 0 when all its records fit in one.
  EXPECT_EQ(GetLog(5).result, 9u);
  EXPECT_EQ(GetLog(4, 1).result, 9u) << "one packet only";

  // New work is unread; deleting the log keeps the numbering going.
  ASSERT_EQ(Ask(Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))))[0].param1, 1u);
  // The password verification of 1001 writes record 7, which a type-1 read returns as the oldest
  // unread record.
  EXPECT_EQ(Numbers(GetLog(1).records), std::vector<std::uint32_t>{7});
  // Request 0x37 empties the log. Every type then answers 1 with no data, and a paged read of
  // packet 1 is refused.
  EXPECT_EQ(Ask(Request(0x37))[0].param1, 1u);
  for (const std::uint32_t type : {0u, 1u, 2u, 3u, 4u}) {
    const LogAnswer a = GetLog(type);
    EXPECT_EQ(a.result, 1u) << type;
    EXPECT_EQ(a.dataSize, 0u) << type;
  }
  EXPECT_EQ(GetLog(3, 1).result, 9u);
  // The next number stays 8 after the log is emptied, so the verification that follows writes
  // record 8 as the only unread one.
  EXPECT_EQ(Say("logs"), "logs 0 unread 0 from none next 8");
  ASSERT_EQ(Ask(Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))))[0].param1, 1u);
  EXPECT_EQ(Numbers(GetLog(4).records), std::vector<std::uint32_t>{8});
}

TEST_F(Log, ReadingFromTheUnreadMarksEachPacketSent) {
  SimConfig c = WithUsers();
  c.presetLogs = 9;
  c.logPage = 4;
  Start(c);  // 10 records, all unread: packets of 4, 4 and 2
  // Packet 0 of a type-4 read holds records 1 to 4 and marks them as sent.
  EXPECT_EQ(Numbers(GetLog(4, 0).records), Range(1, 4));
  // Work done during the read is not part of it, and is unread afterwards.
  ASSERT_EQ(Ask(Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))))[0].param1, 1u);
  // The verification wrote record 11, so the unread run is 5 to 11, which is seven records.
  EXPECT_EQ(Say("logs"), "logs 11 unread 7 from 5 next 12");
  const LogAnswer second = GetLog(4, 1);
  // The last index is still 2: the read covers only the ten records that existed when it began, so
  // record 11 is not part of it.
  EXPECT_EQ(second.param2, 1u << 8 | 2);
  EXPECT_EQ(Numbers(second.records), Range(5, 8));
  EXPECT_EQ(Numbers(GetLog(4, 2).records), Range(9, 10));
  // Packets 1 and 2 marked records 5 to 10 as read, leaving only 11.
  EXPECT_EQ(Say("logs"), "logs 11 unread 1 from 11 next 12");
}

TEST_F(Log, PresetRecordsCoverTheListingsCorners) {
  SimConfig c = WithUsers();
  c.presetLogs = 300;
  Start(c);
  const auto& records = sim->Log().Records();
  // 300 presets plus the master-mode record.
  ASSERT_EQ(records.size(), 301u);
  std::set<int> untimed, timed;
  std::set<std::uint16_t> values;
  bool fullUntimedId = false, fullTimedId = false, fullError = false, otherKind = false;
  // True when none of the size bytes starting at at is zero, that is, when a field is used up to
  // its last byte.
  const auto full = [](const LogRecord& r, std::size_t at, std::size_t size) {
    return std::none_of(r.begin() + static_cast<std::ptrdiff_t>(at), r.begin() + static_cast<std::ptrdiff_t>(at + size),
                        [](std::uint8_t b) { return b == 0; });
  };
  for (const LogRecord& r : records) {
    // Byte 4 selects the layout. Kind 0 has its code at byte 5, a 9-byte ID at 6 and a 16-bit
    // value at 16. Kind 1 has a 22-byte text at 5. Kind 2 has its code at 5, its value at 6 and a
    // 10-byte ID at 16.
    switch (r[4]) {
      case 0:
        untimed.insert(r[5]);
        values.insert(static_cast<std::uint16_t>(r[16] << 8 | r[17]));
        fullUntimedId = fullUntimedId || full(r, 6, 9);
        break;
      case 1:
        fullError = fullError || full(r, 5, 22);
        break;
      case 2:
        timed.insert(r[5]);
        values.insert(static_cast<std::uint16_t>(r[6] << 8 | r[7]));
        fullTimedId = fullTimedId || full(r, 16, 10);
        break;
      default:
        otherKind = true;
    }
  }
  // Every code from 0 to 15 must appear in timed records, and every code from 0 to 10 in untimed
  // ones.
  for (int code = 0; code <= 15; ++code) EXPECT_EQ(timed.count(code), 1u) << "kind 2 code " << code;
  for (int code = 0; code <= 10; ++code) EXPECT_EQ(untimed.count(code), 1u) << "kind 0 code " << code;
  EXPECT_GT(*untimed.rbegin(), 10) << "a kind-0 code without a name";
  EXPECT_GT(*timed.rbegin(), 15) << "a kind-2 code without a name";
  // One value has only the top bit of the low byte set, one only the top bit of the high byte, and
  // one has every bit set.
  for (const std::uint16_t v : {0x0080, 0x8000, 0xFFFF}) EXPECT_EQ(values.count(v), 1u) << v;
  EXPECT_TRUE(fullUntimedId && fullTimedId && fullError && otherKind);

  // The same seed gives the same log; another seed other records after the corners.
  const std::vector<LogRecord> again = PresetLogRecords(300, c.seed);
  // Compares the 300 presets with a fresh generation from the same seed. The master-mode record,
  // the last one, is left out.
  EXPECT_TRUE(std::equal(again.begin(), again.end(), records.begin(), records.begin() + 300,
                         [](const LogRecord& a, const LogRecord& b) {
                           return std::equal(a.begin() + 4, a.end(), b.begin() + 4);  // numbers: the log's
                         }));
  EXPECT_NE(PresetLogRecords(300, c.seed + 1), again);
  // Asking for more than the capacity yields exactly kLogCapacity records.
  EXPECT_EQ(PresetLogRecords(kLogCapacity + 1, 1).size(), kLogCapacity);
}

TEST_F(Log, WorkWritesRecordsWithTheModuleClockWhileTheLogIsOn) {
  const Bytes clock = {0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x30};  // the fixture's wall clock
  struct Work {
    const char* what;
    Bytes request;
    std::optional<int> finger;
    LogRecord expected;  // its number aside
  };
  // Steps run in order on one module. The first enrolment scan writes nothing; only the second,
  // which stores user 77, writes the enrolment record.
  const Work work[] = {
      {"enrolment, first scan", Request(0x33, 0, 0, Join(Id("77"), Pw(""))), 4, {}},
      {"enrolment stored", Request(0x33, 0, 1), 4, TimedCommandRecord(kLogEnrol, 1, clock, "77")},
      {"verification", Request(0x11, 0, 0, Id("1001")), 1, TimedCommandRecord(kLogVerify, 1, clock, "1001")},
      {"no match", Request(0x11, 0, 0, Id("1001")), 9, TimedCommandRecord(kLogVerify, 2, clock, "1001")},
      {"identification", Request(0x12, 1), 3, TimedCommandRecord(kLogIdentify, 1, clock, "1002")},
      {"capture time-out", Request(0x12, 1), std::nullopt, ErrorRecord("Capture Time Out")},
      {"authority", Request(0x24, 1, 0, Id("1002")), std::nullopt, TimedCommandRecord(kLogSetMaster, 1, clock, "1002")},
      {"password change", Request(0x34, 2, 0, Join(Id("1002"), Pw("new"))), std::nullopt,
       TimedCommandRecord(kLogChangePassword, 1, clock, "1002")},
      {"deletion", Request(0x22, 0, 0, Id("ABCDEFGHIJ")), std::nullopt,
       TimedCommandRecord(kLogDelete, 1, clock, "ABCDEFGHIJ")},
      {"unknown user", Request(0x22, 0, 0, Id("4321")), std::nullopt, TimedCommandRecord(kLogDelete, 5, clock, "4321")},
  };
  // Counts the records, so each writing step must add exactly one, numbered the same as the new
  // count.
  std::size_t held = sim->Log().Size();
  for (const Work& w : work) {
    Captured(w.request, w.finger);
    // A value-initialised expected record marks a step that must leave the log unchanged.
    if (w.expected == LogRecord{}) {
      EXPECT_EQ(sim->Log().Size(), held) << w.what << ": nothing yet";
      continue;
    }
    ASSERT_EQ(sim->Log().Size(), ++held) << w.what;
    EXPECT_EQ(RecordNumber(Last()), held) << w.what;
    // The listing lines are compared first, so a mismatch shows up in readable form before the
    // byte comparison.
    EXPECT_EQ(ListingLine(Last()), ListingLine(Numbered(w.expected, static_cast<std::uint32_t>(held)))) << w.what;
    EXPECT_EQ(Last(), Numbered(w.expected, static_cast<std::uint32_t>(held))) << w.what;
  }

  // Without the time, events past 10 are not written; with the log option off, nothing.
  SimConfig untimed = WithUsers();
  // With logKind 0 the module writes untimed command records.
  untimed.logKind = 0;
  Start(untimed);
  // The master-mode record is number 1, untimed, with value 1.
  EXPECT_EQ(Last(), Numbered(CommandRecord(kLogEnterMaster, "", 1), 1));
  Captured(Request(0x11, 0, 0, Id("ABCDEFGHIJ")), 5);
  // The ID ABCDEFGHIJ is cut to its first 9 bytes. Finger 5 is one of that user's fingers, and the
  // value field holds 1, just as the timed records above hold the result.
  EXPECT_EQ(ListingLine(Last()), "0x2       \tCOMMAND\tVerification       \t  ABCDEFGHI \t\t1") << "9 bytes of ID";
  Captured(Request(0x34, 2, 0, Join(Id("1002"), Pw("new"))), std::nullopt);
  EXPECT_EQ(sim->Log().Size(), 2u) << "a password change has no code without the time";
  // Request 0x4C with param1 2 switches the log option off. Verification and identification then
  // write nothing.
  ASSERT_EQ(Ask(Request(0x4C, 0x02, 0))[0].param1, 1u);
  Captured(Request(0x11, 0, 0, Id("1001")), 1);
  Captured(Request(0x12, 1), std::nullopt);
  EXPECT_EQ(sim->Log().Size(), 2u) << "log option off";
}

TEST(LogListing, OneLinePerRecordOfEachKind) {
  // Seven BCD bytes, century first: 2010-05-17 13:45:00.
  const Bytes example = {0x20, 0x10, 0x05, 0x17, 0x13, 0x45, 0x00};
  // Code 11 has no name in the listing, so its line drops the name column. The value 0x8000 prints
  // as 32768.
  LogRecord fullId = CommandRecord(11, "123456789", 0x8000);
  fullId[15] = 'Q';  // the unused byte after a full ID is not part of it
  // A 22-character text fills the whole text field.
  LogRecord fullText = ErrorRecord("Request Checksum Error");
  fullText[27] = 'Q';
  // Each time byte prints as high nibble * 10 + low nibble, even for nibbles above 9. Year 0x9A
  // gives 9 * 10 + 10 = 100, so century 20 prints as 2100; month 0xFF prints as 165.
  LogRecord fullTimedId = TimedCommandRecord(16, 0xFFFF, {0x20, 0x9A, 0xFF, 0x3F, 0x24, 0x60, 0x99}, "ABCDEFGHIJ");
  fullTimedId[26] = 'Q';
  fullTimedId[27] = 'R';
  // A kind-3 record has no layout of its own, so its line is just the number and the kind.
  LogRecord other{};
  other[4] = 3;
  other[5] = 'x';
  struct Case {
    LogRecord record;
    const char* line;
  };
  // Numbers print as 0x with upper-case hex, padded with spaces to ten characters. Names pad to 19
  // characters, untimed IDs are right-aligned in 11 characters, and timed records show the value
  // before the date.
  const Case cases[] = {
      {Numbered(TimedCommandRecord(2, 0x0090, example, "1234"), 26),
       "0x1A      \tCOMMAND\tVerification       \t\t144\t2010-05-17 13:45:00       1234 \t"},
      {Numbered(CommandRecord(0, "1001", 1), 1), "0x1       \tCOMMAND\tEnrollment         \t       1001 \t\t1"},
      {Numbered(CommandRecord(10, "", 0x0080), 0x123), "0x123     \tCOMMAND\tDelete All         \t            \t\t128"},
      {Numbered(fullId, 0xFFFFFFFF), "0xFFFFFFFF\tCOMMAND\t  123456789 \t\t32768"},
      {Numbered(fullText, 3), "0x3       \tERROR \tRequest Checksum Error"},
      {Numbered(ErrorRecord(""), 4), "0x4       \tERROR \t"},
      {Numbered(fullTimedId, 5), "0x5       \tCOMMAND\t\t65535\t2100-165-45 24:60:99 ABCDEFGHIJ \t"},
      {Numbered(TimedCommandRecord(15, 0, Bytes(7, 0), ""), 6),
       "0x6       \tCOMMAND\tInstant Identify   \t\t0\t0000-00-00 00:00:00            \t"},
      {Numbered(other, 0xABCDE), "0xABCDE   \tKIND 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ListingLine(c.record), c.line);
}

TEST_F(Log, ListingVerbWritesEveryRecordOldestFirst) {
  SimConfig c = WithUsers();
  c.presetLogs = 40;
  Start(c);
  // mkstemp replaces the six X characters with a unique name and creates the file. The file is
  // closed at once so the simulator can write to it by path.
  char path[] = "/tmp/modsim-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The reply echoes the path and counts 41 records: 40 presets plus the master-mode record.
  EXPECT_EQ(Say(std::string("loglisting ") + path), std::string("loglisting ") + path + " records 41");
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is removed before the comparisons, so a failure leaves nothing behind.
  std::remove(path);
  std::string expected;
  // The file must hold each record's ListingLine followed by a newline, oldest first.
  for (const LogRecord& r : sim->Log().Records()) expected += ListingLine(r) + "\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  std::string error;
  // A path in a directory that does not exist fails with an error about writing. The verb with no
  // path at all fails too.
  EXPECT_FALSE(sim->Control("loglisting /nonexistent-dir/x.log", now, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_FALSE(sim->Control("loglisting", now, error));
}

TEST_F(Log, CustomDataIsReadOnlyWhereWritten) {
  // Each case is one request, run in order. 0x2B reads param2 bytes at address param1. 0x2C writes
  // the data at param1, with param2 as the length or 0 to take the data's size, and replies with
  // the count written. 0x2D deletes every block.
  struct Case {
    const char* what;
    std::uint32_t command, param1, param2;
    Bytes data;
    std::uint32_t result;
    std::uint32_t replyParam2 = 0;
    Bytes replyData = {};
  };
  const Bytes abc = {'A', 'B', 'C', 0};
  // The area holds 8192 bytes: two bytes at 8190 fit, two at 8191 do not. A read succeeds only
  // when every byte it asks for has been written, so a read reaching one byte past either end of a
  // written run answers 2. Two adjacent writes read back as one run. An address of 0xFFFFFFFF plus
  // 2 would wrap to 1 in 32 bits and is refused.
  const Case cases[] = {
      {"never written", 0x2B, 0, 4, {}, 2},
      {"a text and its zero", 0x2C, 100, 0, abc, 1, 4},
      {"read back", 0x2B, 100, 4, {}, 1, 4, abc},
      {"a part of it", 0x2B, 101, 2, {}, 1, 2, {'B', 'C'}},
      {"one byte before it", 0x2B, 99, 2, {}, 2},
      {"one byte after it", 0x2B, 102, 3, {}, 2},
      {"length given", 0x2C, 104, 2, {'D', 'E'}, 1, 2},
      {"two writes side by side", 0x2B, 100, 6, {}, 1, 6, {'A', 'B', 'C', 0, 'D', 'E'}},
      {"length and data differ", 0x2C, 0, 3, abc, 21},
      {"no data", 0x2C, 0, 0, {}, 21},
      {"the last bytes", 0x2C, 8190, 0, {'Y', 'Z'}, 1, 2},
      {"read at the end", 0x2B, 8190, 2, {}, 1, 2, {'Y', 'Z'}},
      {"written past the end", 0x2C, 8191, 0, {'Y', 'Z'}, 9},
      {"written beyond", 0x2C, 8192, 0, {'Y'}, 9},
      {"read past the end", 0x2B, 8191, 2, {}, 9},
      {"read beyond", 0x2B, 8192, 1, {}, 9},
      {"an address that wraps", 0x2B, 0xFFFFFFFF, 2, {}, 9},
      {"too large", 0x2B, 0, 8193, {}, 9},
      {"size 0", 0x2B, 100, 0, {}, 9},
      {"delete every block", 0x2D, 0, 0, {}, 1},
      {"gone", 0x2B, 100, 4, {}, 2},
      {"the end too", 0x2B, 8190, 2, {}, 2},
  };
  for (const Case& c : cases) {
    const auto replies = Ask(Request(c.command, c.param1, c.param2, c.data));
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_EQ(replies[0].command, c.command) << c.what;
    EXPECT_EQ(replies[0].param1, c.result) << c.what;
    EXPECT_EQ(replies[0].param2, c.replyParam2) << c.what;
    EXPECT_EQ(replies[0].data, c.replyData) << c.what;
  }
  // The area outlives a reboot.
  ASSERT_EQ(Ask(Request(0x2C, 0, 0, abc))[0].param1, 1u);
  sim->Reboot(now);
  ASSERT_EQ(Ask(Request(0x2F, 2, 0, Pw("dev")))[0].param1, 1u);
  EXPECT_EQ(Ask(Request(0x2B, 0, 4))[0].data, abc);
}

TEST_F(Log, OutputsSwitchInMasterModeOnly) {
  struct Case {
    // Cases run in order, and each one changes master mode only when its flag differs from the
    // module's current state.
    bool master;
    std::uint32_t output, state, result;
    const char* event;  // none: no switch
  };
  // Outputs 0x01, 0x40 and 0x41 switch. Output 0x42, output 0x00 and state 2 answer 9, and any
  // request outside master mode answers 3.
  const Case cases[] = {
      {false, 0x01, 1, 3, nullptr},
      {true, 0x01, 1, 1, "output led on"},
      {true, 0x40, 1, 1, "output relay0 on"},
      {true, 0x41, 0, 1, "output relay1 off"},
      {true, 0x40, 0, 1, "output relay0 off"},
      {true, 0x40, 1, 1, "output relay0 on"},
      {true, 0x42, 1, 9, nullptr},
      {true, 0x00, 1, 9, nullptr},
      {true, 0x01, 2, 9, nullptr},
  };
  for (const Case& c : cases) {
    // Master mode is entered with the device password and left with request 0x26.
    if (c.master != sim->MasterMode()) Ask(c.master ? Request(0x2F, 2, 0, Pw("dev")) : Request(0x26));
    // Old events are dropped, so HasEvent sees only this request's events.
    sim->TakeEvents();
    const auto replies = Ask(Request(0x67, c.output, c.state));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].param1, c.result) << c.output << " " << c.state;
    if (c.event != nullptr) {
      EXPECT_TRUE(HasEvent(c.event)) << c.event;
    }
  }
  // The status line shows the last state each output was switched to.
  EXPECT_NE(Say("status").find(" led=on relay0=on relay1=off logs="), std::string::npos);
  // The reboot also ends master mode, which is why the loop below expects 3 from every command.
  sim->Reboot(now);
  EXPECT_NE(Say("status").find(" led=off relay0=off relay1=off"), std::string::npos) << "off with the power";

  // The other extra commands need master mode too.
  for (const std::uint32_t command : {0x2Bu, 0x2Cu, 0x2Du, 0x32u, 0x37u})
    EXPECT_EQ(Ask(Request(command, 0, 1, {'x'}))[0].param1, 3u) << command;
}

}  // namespace
}  // namespace modsim
