// The Extra Functions page with its answers: log listings, the log read and its save, the
// custom data area, the clock entry and the outputs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/log_file.h"
#include "packets/messages.h"
#include "pages/user_dlg.h"
#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;
using Sent = testsupport::SentRequest;
using Record = std::array<std::uint8_t, files::kLogRecordBytes>;

// Command number of log-read requests and answers. In the Sent expectations below, the first
// parameter is the log type: 3 for All logs, 0 for Nth previous (with N as the second parameter),
// 2 for Last written and 4 for Unread to last. Otherwise the second parameter is the index of the
// packet being asked for.
constexpr std::uint32_t kGetLogData = 0x32;

// A 28-byte record: number, kind, then `body` from byte 5 (the rest zero).
Record MakeRecord(std::uint32_t number, std::uint8_t kind, std::vector<std::uint8_t> body) {
  // Zero-initialized so every byte the body does not reach stays 0, which the expected lines rely
  // on for padding and empty ID fields.
  Record r{};
  // The record number is stored high byte first in bytes 0 to 3: 0x80000001 becomes 80 00 00 01,
  // and the listing prints it back as 0x80000001.
  r[0] = static_cast<std::uint8_t>(number >> 24);
  r[1] = static_cast<std::uint8_t>(number >> 16);
  r[2] = static_cast<std::uint8_t>(number >> 8);
  r[3] = static_cast<std::uint8_t>(number);
  r[4] = kind;
  // The copy is unchecked, so a body must fit the 23 bytes after the kind byte; the callers here
  // pass at most 22, the 22-letter error text.
  std::copy(body.begin(), body.end(), r.begin() + 5);
  return r;
}
// Kind 0: code, ID field of 9, one unused byte, value.
Record Command(std::uint32_t number, std::uint8_t code, const std::string& id, std::uint16_t value) {
  // Eleven zero bytes: the code at 0, the ID field at 1 to 9 (zero-padded when shorter) and one
  // unused byte at 10. The two value bytes pushed next land at record bytes 16 and 17, high byte
  // first.
  std::vector<std::uint8_t> body(11, 0);
  body[0] = code;
  // The ID is copied unchecked into its nine-byte field, so callers pass nine characters or fewer,
  // as "123456789" does.
  std::copy(id.begin(), id.end(), body.begin() + 1);
  body.push_back(static_cast<std::uint8_t>(value >> 8));
  body.push_back(static_cast<std::uint8_t>(value));
  return MakeRecord(number, 0, body);
}
// Kind 2: code, value, seven BCD time bytes, one unused byte, ID field of 10.
Record Timed(std::uint32_t number, std::uint8_t code, std::uint16_t value, std::vector<std::uint8_t> time,
             const std::string& id) {
  // The value is stored high byte first, so 0x0090 reads back as 144 and 0x8000 as 32768. The time
  // then takes record bytes 8 to 14, the zero byte takes 15, and the ID starts at byte 16, leaving
  // room for ten characters before byte 26.
  std::vector<std::uint8_t> body = {code, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  body.insert(body.end(), time.begin(), time.end());
  body.push_back(0);
  body.insert(body.end(), id.begin(), id.end());
  return MakeRecord(number, 2, body);
}

TEST(LogListing, LinesOfEachKind) {
  // Seven BCD bytes that every expected line prints as 2010-05-17 13:45:00.
  const std::vector<std::uint8_t> t2010 = {0x20, 0x10, 0x05, 0x17, 0x13, 0x45, 0x00};
  // A kind 1 text of 22 'E' fills record bytes 5 to 26. Byte 27 is then set to 'Z', yet the
  // expected line ends after the 22 letters, so the text field stops before the last byte.
  Record longError = MakeRecord(3, 1, std::vector<std::uint8_t>(22, 'E'));
  longError[27] = 'Z';  // after the field: never shown
  // Number 0xFFFFFFFF fills the whole ten-character number column, and value 0x8000 shows the
  // value is printed unsigned, as 32768. Bytes 26 and 27 are set after the ten-character ID and
  // must not appear in the line.
  Record tenChars = Timed(0xFFFFFFFF, 16, 0x8000, t2010, "ABCDEFGHIJ");
  tenChars[26] = 'Q';
  tenChars[27] = 'R';
  // The column layout these lines pin down: the hex number padded to ten characters, then the kind
  // word. Kind 0 adds the name padded to 19, the ID right-aligned in 11 plus a blank, and the
  // value after two tabs; an unnamed kind 0 code drops the name column and its tab. Kind 2 puts
  // the value and time after the name, then the ID right-aligned in 10 between blanks. Kind 1
  // shows its text, and any other kind shows only KIND and its number.
  const struct {
    const char* what;
    Record record;
    std::string line;
  } cases[] = {
      {"kind 2 with its time", Timed(26, 2, 0x0090, t2010, "1234"),
       "0x1A      \tCOMMAND\tVerification       \t\t144\t2010-05-17 13:45:00       1234 \t"},
      {"kind 0: the ID fills its field, a value above 127", Command(0x80000001, 0, "123456789", 0x0080),
       "0x80000001\tCOMMAND\tEnrollment         \t  123456789 \t\t128"},
      {"kind 0: code 11 has no name there", Command(2, 11, "abc", 0xFFFF),
       "0x2       \tCOMMAND\t        abc \t\t65535"},
      {"kind 0: last named code", Command(5, 10, "", 0), "0x5       \tCOMMAND\tDelete All         \t            \t\t0"},
      {"kind 1: a text of 22 characters", longError, "0x3       \tERROR \t" + std::string(22, 'E')},
      {"kind 1: short text", MakeRecord(4, 1, {'T', 'i', 'm', 'e', 'o', 'u', 't'}), "0x4       \tERROR \tTimeout"},
      {"kind 2: code 16 has no name, ID of 10", tenChars,
       "0xFFFFFFFF\tCOMMAND\t\t32768\t2010-05-17 13:45:00 ABCDEFGHIJ \t"},
      {"kind 2: last named code", Timed(7, 15, 1, t2010, "9"),
       "0x7       \tCOMMAND\tInstant Identify   \t\t1\t2010-05-17 13:45:00          9 \t"},
      {"another kind: number and kind", MakeRecord(8, 7, {1, 2, 3}), "0x8       \tKIND 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::LogLine(c.record), c.line) << c.what;

  // Two whole records followed by ten stray bytes. The listing makes one newline-ended line per
  // full 28-byte record and drops the incomplete tail, so 66 bytes give two lines.
  std::vector<std::uint8_t> two(cases[0].record.begin(), cases[0].record.end());
  two.insert(two.end(), cases[5].record.begin(), cases[5].record.end());
  two.insert(two.end(), 10, 0xAA);  // a partial record is not listed
  EXPECT_EQ(files::LogListing(two), cases[0].line + "\n" + cases[5].line + "\n");
}

// The cases show the order of checks. Every field is first checked for being entered, and only
// then are ranges checked: "1999" with an empty second gives Input Second, and month comes before
// day. A three-digit year such as "999" is reported as not entered rather than out of range. The
// day range follows the month and leap year: 28 for February 2100, while 29 passes in 2000 and
// 2024.
TEST(ClockEntry, ValidationInOrder) {
  const struct {
    std::array<std::string, 6> texts;
    std::string error;
  } cases[] = {
      {{"2010", "3", "5", "4", "7", "9"}, ""},
      {{"2000", "02", "29", "0", "0", "0"}, ""},
      {{"2024", "2", "29", "23", "59", "59"}, ""},
      {{"2100", "12", "31", "0", "0", "0"}, ""},
      {{"2100", "2", "29", "0", "0", "0"}, "Wrong Day!!! (Range: 1 ~ 28)"},
      {{"2023", "4", "31", "0", "0", "0"}, "Wrong Day!!! (Range: 1 ~ 30)"},
      {{"2023", "1", "0", "0", "0", "0"}, "Wrong Day!!! (Range: 1 ~ 31)"},
      {{"999", "1", "1", "0", "0", "0"}, "Input Year!!! (Range: 2000 ~ 2100)"},
      {{"", "1", "1", "0", "0", "0"}, "Input Year!!! (Range: 2000 ~ 2100)"},
      {{"1999", "1", "1", "0", "0", "0"}, "Wrong Year!!! (Range: 2000 ~ 2100)"},
      {{"2101", "1", "1", "0", "0", "0"}, "Wrong Year!!! (Range: 2000 ~ 2100)"},
      {{"2010", "13", "40", "0", "0", "0"}, "Wrong Month!!! (Range: 1 ~ 12)"},
      {{"2010", "0", "1", "0", "0", "0"}, "Wrong Month!!! (Range: 1 ~ 12)"},
      {{"2010", "", "1", "0", "0", "0"}, "Input Month!!! (Range: 1 ~ 12)"},
      {{"2010", "1", "", "", "", ""}, "Input Day!!! (Range: 1 ~ 31)"},
      {{"2010", "1", "1", "", "0", "0"}, "Input Hour!!! (Range: 0 ~ 23)"},
      {{"2010", "1", "1", "0", "", "0"}, "Input Minute!!! (Range: 0 ~ 59)"},
      {{"1999", "1", "1", "0", "0", ""}, "Input Second!!! (Range: 0 ~ 59)"},
      {{"2010", "1", "1", "24", "0", "0"}, "Wrong Hour!!! (Range: 0 ~ 23)"},
      {{"2010", "1", "1", "0", "60", "0"}, "Wrong Minute!!! (Range: 0 ~ 59)"},
      {{"2010", "1", "1", "0", "0", "60"}, "Wrong Second!!! (Range: 0 ~ 59)"},
  };
  for (const auto& c : cases) {
    // ManualTimeError returns an empty string when the six texts are accepted, and otherwise the
    // message the page shows. `out` is only the destination it needs here and is not examined.
    platform::CalendarTime out;
    EXPECT_EQ(pages::ManualTimeError(c.texts, out), c.error) << c.texts[0] << "-" << c.texts[1] << "-" << c.texts[2];
  }
}

class ExtraFunctions : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The folder name carries the process ID, so test processes running at once do not share or
    // remove each other's saved logs.
    folder = std::filesystem::temp_directory_path() / ("quorvel-extra-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A fixed PC clock makes the PC-time field and the Set Time request predictable: 2011-12-31
    // 23:59:58 reappears later as the bytes 20 11 12 31 23 59 58.
    page().m_pcClock = [] { return platform::CalendarTime{2011, 12, 31, 23, 59, 58}; };
    ConnectModule();
    // Connecting leaves its own boxes and requests behind. Clearing both means every test starts
    // with no boxes and an empty sent list.
    host.boxes.clear();
    TakeSent();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    std::filesystem::remove_all(folder);
  }
  pages::CUserDlg& page() { return main->m_userDlg; }
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A log answer: packet `index` of `last`, with these records.
  void LogAnswer(std::uint32_t index, std::uint32_t last, const std::vector<Record>& records) {
    // The answer data begins with the record count (high byte first) and two zero bytes, then the
    // 28-byte records back to back; two records give 4 + 56 = 60 bytes.
    Bytes data = {static_cast<std::uint8_t>(records.size() >> 8), static_cast<std::uint8_t>(records.size()), 0, 0};
    for (const Record& r : records) data.insert(data.end(), r.begin(), r.end());
    // The third parameter packs the packet index above the low byte and the last index into it:
    // packet 1 of last 3 is 0x103. A read whose last index is 3 has four packets, numbered 0 to 3.
    Receive(kGetLogData, 1, index << 8 | last, data);
  }
  std::filesystem::path folder;
};

TEST_F(ExtraFunctions, LogRequestsByRadioButton) {
  // Each read is answered "no log" before the next Download.
  auto download = [this] {
    page().UserClick(pages::kIdLogDownload);
    EXPECT_TRUE(page().LogReadRunning());
    EXPECT_TRUE(main->PacketManager().RetransmissionArmed()) << "a log packet is guarded";
    // Result 1 with parameter 0 carries no packets. It ends the read, so the next Download is not
    // refused as a second start.
    Receive(kGetLogData, 1, 0);
    EXPECT_FALSE(page().LogReadRunning());
  };
  download();
  // Choosing Nth previous enables the N field, and the read then sends type 0 with N as the second
  // parameter.
  page().UserClick(pages::kIdLogNthPrevious);
  EXPECT_TRUE(page().Ctl(pages::kIdLogN).Enabled());
  page().UserSetText(pages::kIdLogN, "12");
  download();
  page().UserClick(pages::kIdLogLastWritten);
  EXPECT_FALSE(page().Ctl(pages::kIdLogN).Enabled());
  download();
  page().UserClick(pages::kIdLogUnreadToLast);
  download();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 0}, {kGetLogData, 0, 12}, {kGetLogData, 2, 0},
                                           {kGetLogData, 4, 0}}));
  host.boxes.clear();

  // A letter in N is refused at once.
  page().UserClick(pages::kIdLogNthPrevious);
  // A non-digit keystroke in N is refused with a box and never reaches the field, which stays
  // empty.
  page().UserType(pages::kIdLogN, 'x');
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please input the numeral character only.");
  EXPECT_EQ(page().Ctl(pages::kIdLogN).Text(), "");

  // Delete All asks first; No sends nothing.
  host.answers = {ui::MessageResult::No, ui::MessageResult::Yes};
  // Answers are consumed in order. The first Delete All gets No and sends nothing; the second gets
  // Yes and sends the one request checked below.
  page().UserClick(pages::kIdLogDeleteAll);
  page().UserClick(pages::kIdLogDeleteAll);
  EXPECT_EQ(host.boxes.back().text, "Are you sure to delete all log data?");
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x37, 0, 0}}));

  // After a disconnection the page is back on "All logs".
  main->m_imageDlg.UserClick(pages::kIdConnect);
  // Clicking Connect while connected, answered with command 0x02, disconnects. The radio choice
  // and m_logType then return to All logs, type 3.
  Receive(0x02, 1);
  EXPECT_TRUE(page().Ctl(pages::kIdLogAll).Checked());
  EXPECT_FALSE(page().Ctl(pages::kIdLogNthPrevious).Checked());
  EXPECT_EQ(page().m_logType, 3u);
}

TEST_F(ExtraFunctions, LogReadOverTwoPacketsIsSavedAsAListing) {
  const std::vector<std::uint8_t> t = {0x20, 0x10, 0x05, 0x17, 0x13, 0x45, 0x00};
  // Two records come in the first packet and one in the second, so the saved file must hold three
  // lines in arrival order.
  const std::vector<Record> first = {Timed(1, 0, 1, t, "7"), Command(2, 3, "8", 1)};
  const std::vector<Record> second = {MakeRecord(3, 1, {'B', 'a', 'd'})};
  page().UserClick(pages::kIdLogDownload);
  TakeSent();
  // Packet 0 of last 1 is not the end: the page asks for packet 1 at once and shows nothing yet.
  LogAnswer(0, 1, first);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 1}}));
  EXPECT_TRUE(host.boxes.empty());
  const auto path = folder / "module.log";
  // The host's answer queue says Yes to the save question, and the queued file name is what the
  // Save dialog returns.
  host.answers = {ui::MessageResult::Yes};
  host.files.push_back({path.string()});
  LogAnswer(1, 1, second);
  // Exactly two boxes appear: the save question, then the success message naming the path, which
  // also becomes the status line.
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Save log data as a file?");
  EXPECT_EQ(host.boxes[1].text, "Log data were saved successfully!! (" + path.string() + ")");
  EXPECT_EQ(main->StatusText(), host.boxes[1].text);
  EXPECT_EQ(host.fileRequests.back().kind, ui::FileDialogKind::Save);
  EXPECT_EQ(Read(path), files::LogLine(first[0]) + "\n" + files::LogLine(first[1]) + "\n" +
                            files::LogLine(second[0]) + "\n");
  // A successful save empties the record store.
  EXPECT_EQ(page().LogRecordCount(), 0u);

  // Type 0 answered with a packet that is not the last: the read ends there.
  page().UserClick(pages::kIdLogNthPrevious);
  // With type 0, a first packet that is not the last still ends the read: no next request and no
  // save question.
  page().UserClick(pages::kIdLogDownload);
  TakeSent();
  host.boxes.clear();
  LogAnswer(0, 2, first);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(page().LogReadRunning());

  // No log at all.
  page().UserClick(pages::kIdLogDownload);
  // Result 1 with parameter 0 reports that there is no log, in a box and on the status line, and
  // stores nothing.
  Receive(kGetLogData, 1, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Logs are not existed!!");
  EXPECT_EQ(main->StatusText(), "Logs are not existed!!");
  EXPECT_EQ(page().LogRecordCount(), 0u);
}

TEST_F(ExtraFunctions, ALogThatCannotBeWrittenIsKeptUntilAnotherFileTakesIt) {
  const std::vector<Record> records = {Command(1, 0, "1", 1), Command(2, 1, "1", 1)};
  page().UserClick(pages::kIdLogDownload);
  const auto bad = folder / "missing" / "a.log";
  const auto good = folder / "b.log";
  // Queued answers, in order: Yes to saving, Ok to the error box for the first path, Yes to
  // choosing another file. The file queue supplies a path in a missing folder first, then one that
  // can be written.
  host.answers = {ui::MessageResult::Yes, ui::MessageResult::Ok, ui::MessageResult::Yes};
  host.files.push_back({bad.string()});
  host.files.push_back({good.string()});
  // Packet 0 of last 0 is a whole read in one answer, so the save question follows at once.
  LogAnswer(0, 0, records);
  ASSERT_EQ(host.boxes.size(), 4u);
  EXPECT_EQ(host.boxes[1].icon, ui::MessageIcon::Error);
  // The error box names the path and carries the system's reason for the failed create.
  EXPECT_NE(host.boxes[1].text.find(bad.string()), std::string::npos) << host.boxes[1].text;
  EXPECT_NE(host.boxes[1].text.find("No such file or directory"), std::string::npos) << host.boxes[1].text;
  EXPECT_EQ(host.boxes[2].text, "Choose another file?");
  EXPECT_EQ(host.boxes[3].text, "Log data were saved successfully!! (" + good.string() + ")");
  // The vector's two 28-byte arrays lie back to back, so its storage viewed as 56 bytes is the raw
  // log the listing is made from.
  EXPECT_EQ(Read(good), files::LogListing({reinterpret_cast<const std::uint8_t*>(records.data()), 56}));
  // The failed save does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(bad.parent_path()));

  // No to "Choose another file?" keeps the records; No to the save question writes nothing.
  host.boxes.clear();
  // This time the answer to "Choose another file?" is No: nothing is saved and the two records
  // stay in the store.
  host.answers = {ui::MessageResult::Yes, ui::MessageResult::Ok, ui::MessageResult::No};
  host.files.push_back({bad.string()});
  page().UserClick(pages::kIdLogDownload);
  LogAnswer(0, 0, records);
  EXPECT_EQ(host.boxes.back().text, "Choose another file?");
  EXPECT_EQ(page().LogRecordCount(), 2u);
  // The next read answers No to saving. Its count is 2, not 4, because starting a read emptied the
  // store. No also opens no file dialog, which the total of three file requests shows.
  host.answers = {ui::MessageResult::No};
  page().UserClick(pages::kIdLogDownload);
  LogAnswer(0, 0, records);
  EXPECT_EQ(page().LogRecordCount(), 2u) << "a new read starts with an empty store";
  EXPECT_EQ(host.fileRequests.size(), 3u);

  // A read that is refused or fails says so.
  host.boxes.clear();
  page().UserClick(pages::kIdLogDownload);
  // Result 2 gives the failure message and result 13 gives the cancel message, each in its own
  // box.
  Receive(kGetLogData, 2, 0);
  page().UserClick(pages::kIdLogDownload);
  Receive(kGetLogData, 13, 0);
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[0].text, "Get log data failed!!");
  EXPECT_EQ(host.boxes[1].text, "Canceled!!!");
}

TEST_F(ExtraFunctions, ALogReadTakesOnlyThePacketsItAsksForAndRefusesASecondStart) {
  // Four records spread over three packets (last index 2), so the order of packets and any
  // duplicates decide what is saved.
  const std::vector<Record> records = {Command(1, 0, "1", 1), Command(2, 1, "2", 1), Command(3, 2, "3", 1),
                                       Command(4, 3, "4", 1)};
  page().UserClick(pages::kIdLogDownload);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 0}}));

  // While it runs, Download and Delete All are refused and send nothing.
  for (int button : {pages::kIdLogDownload, pages::kIdLogDeleteAll}) {
    host.boxes.clear();
    // While the read runs, both buttons are refused with a warning, and neither sends a request.
    page().UserClick(button);
    ASSERT_EQ(host.boxes.size(), 1u) << button;
    EXPECT_EQ(host.boxes[0].text, "The log is being downloaded. Wait until it ends.");
    EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Warning);
    EXPECT_TRUE(TakeSent().empty()) << button;
  }
  host.boxes.clear();

  // Packets that were not asked for are passed over; each asked one asks the next.
  const struct {
    const char* what;
    std::uint32_t index;
    std::vector<Record> records;
    std::vector<Sent> asked;  // what follows
  } packets[] = {
      {"a later packet first", 1, {records[1]}, {}},
      {"packet 0, asked", 0, {records[0]}, {{kGetLogData, 3, 1}}},
      {"packet 0 again", 0, {records[0]}, {}},
      {"packet 1, asked", 1, {records[1], records[2]}, {{kGetLogData, 3, 2}}},
      {"packet 1 again", 1, {records[1], records[2]}, {}},
  };
  for (const auto& p : packets) {
    LogAnswer(p.index, 2, p.records);
    EXPECT_EQ(TakeSent(), p.asked) << p.what;
    EXPECT_TRUE(host.boxes.empty()) << p.what;
  }
  const auto path = folder / "log.txt";
  host.answers = {ui::MessageResult::Yes};
  host.files.push_back({path.string()});
  // Packet 2 is the last. The saved listing holds the four records once each and in order, which
  // shows the passed-over copies were not stored.
  LogAnswer(2, 2, {records[3]});
  EXPECT_EQ(host.boxes.back().text, "Log data were saved successfully!! (" + path.string() + ")");
  EXPECT_EQ(Read(path), files::LogListing({reinterpret_cast<const std::uint8_t*>(records.data()),
                                           records.size() * files::kLogRecordBytes}));
  EXPECT_FALSE(page().LogReadRunning());

  // Once it has ended, a packet of no read changes nothing, and Download works again.
  host.boxes.clear();
  // After the read ends, even a complete one-packet answer is not taken: no save question and
  // nothing stored. A new Download then starts again at packet 0.
  LogAnswer(0, 0, records);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(page().LogRecordCount(), 0u);
  page().UserClick(pages::kIdLogDownload);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 0}}));
}

TEST_F(ExtraFunctions, ALogReadCountsItsPacketsAndACancelAsksForNoMore) {
  const std::vector<Record> records = {Command(1, 0, "1", 1), Command(2, 1, "2", 1), Command(3, 2, "3", 1)};
  page().UserClick(pages::kIdLogDownload);
  TakeSent();
  // The window's busy state records the log read, and the status shows no packet number until the
  // first answer.
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::LogRead);
  EXPECT_EQ(main->StatusText(), "Reading the log, packet...");
  LogAnswer(0, 3, {records[0], records[1]});
  // Packet numbers shown are 1-based and the total is last + 1: packet 0 of last 3 is "1 of 4",
  // and the busy bar's range is 4.
  EXPECT_EQ(main->StatusText(), "Reading the log, packet 1 of 4");
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).RangeHigh(), 4);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 1}}));
  // Cancel does not stop the packet already asked for. Its records are stored (three in all), but
  // no further request goes out, nothing is saved, and the busy state ends without a box.
  main->UserClick(app::kIdBusyCancel);
  LogAnswer(1, 3, {records[2]});
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(main->StatusText(), "Log read cancelled after packet 2 of 4: 3 records were read and not saved.");
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
  EXPECT_FALSE(main->Ctl(app::kIdBusyCancel).Visible());
  // Nothing is awaited any more: no time-out asks again.
  loop.RunFor(5 * packets::kLogPacketTimeoutMs);
  // Five time-outs' worth of time sends nothing, so the cancel also disarmed the retransmission.
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(ExtraFunctions, AStalledLogReadIsAskedAgainThenEndsSayingWhatCame) {
  const std::vector<Record> records = {Command(1, 0, "1", 1), Command(2, 1, "2", 1), Command(3, 2, "3", 1)};
  page().UserClick(pages::kIdLogDownload);
  LogAnswer(0, 3, {records[0], records[1]});
  // The first request was not taken earlier, so both it and the request for packet 1 appear.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 0}, {kGetLogData, 3, 1}}));
  // Packet 1 is late: asked again; the late answer is taken, the second copy passed over.
  loop.RunFor(packets::kLogPacketTimeoutMs);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 1}}));
  // The late answer is taken and asks for packet 2. The copy that answers the repeated request is
  // passed over, leaving three records.
  LogAnswer(1, 3, {records[2]});
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 2}}));
  LogAnswer(1, 3, {records[2]});
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(page().LogRecordCount(), 3u);

  // Packet 2 never comes.
  for (std::uint32_t attempt = 1; attempt < packets::kLogRetransmitLimit; ++attempt) {
    // Each time-out below the limit repeats the request for packet 2, with no box yet.
    loop.RunFor(packets::kLogPacketTimeoutMs);
    EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 2}})) << "time-out " << attempt;
  }
  EXPECT_TRUE(host.boxes.empty());
  // The time-out that reaches the limit ends the read. It shows an error box and status line with
  // the record count so far, hides the busy bar, and leaves no retransmission armed.
  loop.RunFor(packets::kLogPacketTimeoutMs);
  const std::string said = "Get log data failed!! The module did not answer after 3 tries; 3 records were received.";
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, said);
  EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Error);
  EXPECT_EQ(main->StatusText(), said);
  EXPECT_FALSE(page().LogReadRunning());
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);
  EXPECT_FALSE(main->Ctl(app::kIdBusyBar).Visible());
  loop.RunFor(5 * packets::kLogPacketTimeoutMs);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(host.boxes.size(), 1u);
  // A failed read does not block a new one, which starts again at packet 0.
  page().UserClick(pages::kIdLogDownload);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{kGetLogData, 3, 0}}));
}

TEST_F(ExtraFunctions, EmptiedCustomDataFieldsGetTheirZeroWhateverElseFails) {
  // An emptied field is refilled with "0" when a later edit to another field runs the refill. This
  // holds even while a third field, such as a read size of 9000, fails its check and keeps its
  // text.
  const struct {
    const char* what;
    std::vector<std::pair<int, const char*>> typed;  // in order; the last one's change refills
    std::vector<std::pair<int, const char*>> shown;
  } cases[] = {
      {"read address emptied, then the write address typed",
       {{pages::kIdReadAddress, ""}, {pages::kIdWriteAddress, "5"}},
       {{pages::kIdReadAddress, "0"}, {pages::kIdWriteAddress, "5"}}},
      {"behind a read size that fails its check",
       {{pages::kIdReadSize, "9000"}, {pages::kIdReadAddress, ""}, {pages::kIdWriteAddress, "7"}},
       {{pages::kIdReadAddress, "0"}, {pages::kIdReadSize, "9000"}}},
      {"write address emptied, then the read size typed",
       {{pages::kIdWriteAddress, ""}, {pages::kIdReadAddress, ""}, {pages::kIdReadSize, "3"}},
       {{pages::kIdWriteAddress, "0"}, {pages::kIdReadAddress, "0"}, {pages::kIdReadSize, "3"}}},
  };
  for (const auto& c : cases) {
    // Every field is reset to "1" before each case, so the cases do not depend on each other.
    for (int id : {pages::kIdReadAddress, pages::kIdReadSize, pages::kIdWriteAddress}) page().UserSetText(id, "1");
    for (const auto& [id, text] : c.typed) page().UserSetText(id, text);
    for (const auto& [id, text] : c.shown) EXPECT_EQ(page().Ctl(id).Text(), text) << c.what << ": " << id;
  }
}

TEST_F(ExtraFunctions, CustomDataWrittenIsTheAsciiTextItsSizeCounts) {
  const std::string full(300, 'x');
  const struct {
    const char* what;
    std::string typed;
    std::string kept;  // the field afterwards
    const char* box;   // nullptr: none
  } cases[] = {
      {"plain text", "hello", "hello", nullptr},
      {"a letter outside ASCII is refused, the text before it kept", "hell\xC3\xB6", "hello",
       "The module takes only ASCII characters as custom data: letters without accents, digits, blanks and signs."},
      {"no more than the 256 bytes the area takes", full, full.substr(0, 256), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.boxes.clear();
    // "hello" is set first so a refused edit has a known text to return to: the non-ASCII edit
    // leaves "hello" and shows one box.
    page().UserSetText(pages::kIdWriteData, "hello");
    page().UserSetText(pages::kIdWriteData, c.typed);
    // Over-long text is cut to the 256 bytes the area takes, without a box.
    EXPECT_EQ(page().Ctl(pages::kIdWriteData).Text(), c.kept);
    // The write-size field counts the text left in the field.
    EXPECT_EQ(page().Ctl(pages::kIdWriteSize).Text(), std::to_string(c.kept.size()));
    if (c.box == nullptr) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.box);
    }
    page().UserClick(pages::kIdWriteCustomData);
    // What is written is the text plus one terminating zero byte. The request carries address 0
    // and that byte count twice, so "hello" sends 6 and 6.
    Bytes sent(c.kept.begin(), c.kept.end());
    sent.push_back(0);
    const auto requests = TakeSent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              (Sent{0x2C, 0, static_cast<std::uint32_t>(sent.size()), static_cast<std::uint32_t>(sent.size())}));
    EXPECT_EQ(requests[0].data, sent);
    // One request at a time: the next write waits for this answer.
    Receive(0x2C, 1, 0);
  }

  // The size follows the text even while another field fails its check, and what is
  // written is the whole text.
  host.answers = {};
  // A read size of 9000 fails its check, yet the write size still follows the text, and the write
  // sends all eight letters and the zero.
  page().UserSetText(pages::kIdReadSize, "9000");
  page().UserSetText(pages::kIdWriteData, "abcdefgh");
  EXPECT_EQ(page().Ctl(pages::kIdWriteSize).Text(), "8");
  page().UserClick(pages::kIdWriteCustomData);
  const auto requests = TakeSent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].data, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0}));
}

TEST_F(ExtraFunctions, ACancelledCustomDataReadWaitsForItsAnswerAndDoesNotShowIt) {
  page().UserSetText(pages::kIdReadAddress, "0");
  page().UserSetText(pages::kIdReadSize, "5");
  // The read asks for 5 bytes at address 0 and shows itself on the status line.
  page().UserClick(pages::kIdReadCustomData);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x2B, 0, 5}}));
  EXPECT_EQ(main->StatusText(), "Reading 5 bytes of custom data at 0...");
  // Cancel sends nothing, and the page keeps waiting for the read's answer.
  main->UserClick(app::kIdBusyCancel);
  EXPECT_TRUE(TakeSent().empty()) << "the module has no way to stop a read";
  // The late answer is dropped: the read field stays empty, the status says so without a box, and
  // the read button is no longer blocked.
  Receive(0x2B, 1, 5, {'A', 'B', 'C', 'D', 'E'});
  EXPECT_EQ(page().Ctl(pages::kIdReadData).Text(), "");
  EXPECT_EQ(main->StatusText(), "Custom-data read cancelled: the answer was not shown.");
  EXPECT_TRUE(page().Ctl(pages::kIdReadCustomData).BlockedReason().empty());
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ExtraFunctions, CustomDataRequestsAndAnswers) {
  page().UserSetText(pages::kIdWriteAddress, "100");
  // The trailing blank is not counted: the size shows 3, and the write sends "abc" and its zero, 4
  // bytes at address 100.
  page().UserSetText(pages::kIdWriteData, "abc ");
  EXPECT_EQ(page().Ctl(pages::kIdWriteSize).Text(), "3");
  page().UserClick(pages::kIdWriteCustomData);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x2C, 100, 4, 4, Bytes{'a', 'b', 'c', 0}}}));
  EXPECT_EQ(TakeSent().size(), 0u);
  // Until the answer, the write shows in the status row and blocks another request.
  EXPECT_EQ(main->StatusText(), "Writing 4 bytes of custom data at 100...");
  // While the write is unanswered, the read button reports a reason for being blocked.
  EXPECT_FALSE(page().Ctl(pages::kIdReadCustomData).BlockedReason().empty());
  Receive(0x2C, 1, 0);
  EXPECT_EQ(main->StatusText(), "Write custom data succeeded!!");
  host.boxes.clear();

  // A read size of 8192 passes validation but is not sent.
  page().UserSetText(pages::kIdReadAddress, "10");
  // 8192 passes the size field's check, but the click sends nothing and sets the size back to "0";
  // 5 then goes out with address 10.
  page().UserSetText(pages::kIdReadSize, "8192");
  EXPECT_TRUE(host.boxes.empty());
  page().UserClick(pages::kIdReadCustomData);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(page().Ctl(pages::kIdReadSize).Text(), "0");
  page().UserSetText(pages::kIdReadSize, "5");
  page().UserClick(pages::kIdReadCustomData);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x2B, 10, 5}}));
  // An address of 8192 fails validation.
  page().UserSetText(pages::kIdReadAddress, "8192");
  // The address field refuses 8192 at once with a range box, unlike the size field above.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Enter an integer between 0 and 8191.");
  host.boxes.clear();
  page().UserSetText(pages::kIdReadAddress, "10");

  // The read answer's parameter 5 and five bytes fill the read field.
  Receive(0x2B, 1, 5, {'A', 'B', 'C', 'D', 'E'});
  EXPECT_EQ(page().Ctl(pages::kIdReadData).Text(), "ABCDE");
  // Readable and copyable, not greyed; the user cannot type into it.
  EXPECT_TRUE(page().Ctl(pages::kIdReadData).Enabled());
  EXPECT_TRUE(page().Ctl(pages::kIdReadData).HasStyle(ui::kStyleReadOnly));
  // A zero byte ends the shown text, and a parameter larger than the data shows only the bytes
  // that arrived.
  Receive(0x2B, 1, 5, {'A', 'B', 0, 'D', 'E'});
  EXPECT_EQ(page().Ctl(pages::kIdReadData).Text(), "AB") << "text ends at its zero byte";
  Receive(0x2B, 1, 200, {'X', 'Y'});
  EXPECT_EQ(page().Ctl(pages::kIdReadData).Text(), "XY") << "never more than arrived";
  EXPECT_TRUE(host.boxes.empty());

  // Each answer's text goes to a box and to the status line. A failed read uses the Information
  // icon, while failed writes and deletes use Error.
  const struct {
    std::uint32_t command, result;
    const char* text;
    ui::MessageIcon icon;
  } answers[] = {
      {0x2B, 2, "Read custom data failed!!", ui::MessageIcon::Information},
      {0x2C, 1, "Write custom data succeeded!!", ui::MessageIcon::Information},
      {0x2C, 2, "Write custom data failed!!", ui::MessageIcon::Error},
      {0x2D, 1, "Delete custom block succeeded!!", ui::MessageIcon::Information},
      {0x2D, 2, "Delete custom block failed!!", ui::MessageIcon::Error},
  };
  for (const auto& a : answers) {
    host.boxes.clear();
    Receive(a.command, a.result);
    ASSERT_EQ(host.boxes.size(), 1u) << a.text;
    EXPECT_EQ(host.boxes[0].text, a.text);
    EXPECT_EQ(host.boxes[0].icon, a.icon) << a.text;
    EXPECT_EQ(main->StatusText(), a.text);
  }

  // Delete all clears the fields, without a question.
  page().UserClick(pages::kIdDeleteCustomData);
  // Delete sends at once, without a question, then resets the four numeric fields to "0" and
  // clears the write text.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x2D, 0, 0}}));
  for (int id : {pages::kIdReadAddress, pages::kIdReadSize, pages::kIdWriteAddress, pages::kIdWriteSize})
    EXPECT_EQ(page().Ctl(id).Text(), "0") << id;
  EXPECT_EQ(page().Ctl(pages::kIdWriteData).Text(), "");
}

TEST_F(ExtraFunctions, ClockOutputsAndQuietAnswers) {
  // Showing the page fills the PC-time field and the year field from the fixed clock. The entry
  // fields stay disabled while PC time is chosen.
  page().OnPageShown();
  EXPECT_EQ(page().Ctl(pages::kIdPcTime).Text(), "2011-12-31 23:59:58");
  EXPECT_EQ(page().Ctl(pages::kIdYear).Text(), "2011");
  EXPECT_FALSE(page().Ctl(pages::kIdYear).Enabled());

  // PC time, then typed values: a refused entry sends nothing.
  page().UserClick(pages::kIdSetTime);
  page().UserClick(pages::kIdManualTime);
  EXPECT_TRUE(page().Ctl(pages::kIdYear).Enabled());
  const char* typed[] = {"2100", "02", "29", "04", "07", "09"};
  // The six entry fields have consecutive IDs starting at kIdYear: year, month, day, hour, minute,
  // second.
  for (int i = 0; i < 6; ++i) page().UserSetText(pages::kIdYear + i, typed[i]);
  // 2100-02-29 is refused with the same message ManualTimeError gives, and no request is sent.
  page().UserClick(pages::kIdSetTime);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Wrong Day!!! (Range: 1 ~ 28)");
  page().UserSetText(pages::kIdYear, "2010");
  page().UserSetText(pages::kIdYear + 1, "03");
  page().UserSetText(pages::kIdYear + 2, "05");
  page().UserClick(pages::kIdSetTime);
  // Only year, month and day are retyped; the 04:07:09 typed before is kept and sent.
  EXPECT_EQ(main->StatusText(), "Setting the module clock...");
  page().UserClick(pages::kIdGetTime);
  EXPECT_EQ(main->StatusText(), "Reading the module clock...");
  // The first request is Set Time in PC-time mode: the PC clock as seven BCD bytes and a zero. The
  // second carries the typed time, and the third is Get Time.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x65, 0, 0, 8, Bytes{0x20, 0x11, 0x12, 0x31, 0x23, 0x59, 0x58, 0}},
                                           {0x65, 0, 0, 8, Bytes{0x20, 0x10, 0x03, 0x05, 0x04, 0x07, 0x09, 0}},
                                           {0x66, 0, 0}}));
  // The module's answer uses the same eight-byte layout; it is shown formatted in the module-time
  // field and on the status line.
  Receive(0x66, 1, 0, {0x20, 0x10, 0x03, 0x05, 0x04, 0x07, 0x09, 0});
  EXPECT_EQ(page().Ctl(pages::kIdModuleTime).Text(), "2010-03-05 04:07:09");
  EXPECT_EQ(main->StatusText(), "Module clock read: 2010-03-05 04:07:09.");

  // The half-second tick refreshes the PC time only.
  page().m_pcClock = [] { return platform::CalendarTime{2012, 1, 1, 0, 0, 1}; };
  // SetText changes the field without a user edit, standing for text being typed when the tick
  // comes.
  page().Ctl(pages::kIdYear).SetText("20");
  // Advancing 500 ms and running the loop fires the half-second tick, which rewrites only the
  // PC-time field.
  clock.Advance(500);
  loop.RunUntilIdle();
  EXPECT_EQ(page().Ctl(pages::kIdPcTime).Text(), "2012-01-01 00:00:01");
  EXPECT_EQ(page().Ctl(pages::kIdYear).Text(), "20") << "what the user is typing stays";

  // Outputs, and the answers that only touch the status line unless refused.
  page().UserSelect(pages::kIdOutput, 2);
  // Output 2 switched on and output 0 switched off give the two requests below, each with its own
  // second parameter and a third of 1 for on, 0 for off.
  page().UserClick(pages::kIdOutputOn);
  page().UserSelect(pages::kIdOutput, 0);
  page().UserClick(pages::kIdOutputOff);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0x67, 0x41, 1}, {0x67, 0x01, 0}}));
  host.boxes.clear();
  main->SetStatusText("");
  // A successful output answer only sets the status line, and a successful answer to the Delete
  // All request shows no box. Result 3 for an output request shows one.
  Receive(0x67, 1);
  EXPECT_EQ(main->StatusText(), "Succeeded!!!");
  Receive(0x37, 1);
  EXPECT_TRUE(host.boxes.empty());
  Receive(0x67, 3);
  EXPECT_EQ(host.boxes.size(), 1u) << "a refusal is never silent";
}

TEST_F(ExtraFunctions, Family2ModuleLosesTheClockAndOutputsUntilReset) {
  // The first Connect click and answer 0x02 disconnect. The second Connect is followed by a
  // sequence of answers that leaves m_moduleFamily at 2.
  main->m_imageDlg.UserClick(pages::kIdConnect);
  Receive(0x02, 1);
  main->m_imageDlg.UserClick(pages::kIdConnect);
  Receive(0x01, 1, 0);
  Receive(0x05, 1, 0x3030);
  Receive(0x04, 1, 0x150);
  Receive(0x62, 1, 0);
  ASSERT_EQ(main->m_moduleFamily, 2);
  // On a family 2 module, the clock and output controls are all disabled.
  for (int id : {pages::kIdManualTime, pages::kIdGetTime, pages::kIdSetTime, pages::kIdOutput, pages::kIdOutputOn,
                 pages::kIdOutputOff})
    EXPECT_FALSE(page().Ctl(id).Enabled()) << id;
  // Disconnecting enables them again.
  main->m_imageDlg.UserClick(pages::kIdConnect);
  Receive(0x02, 1);
  for (int id : {pages::kIdManualTime, pages::kIdGetTime, pages::kIdSetTime, pages::kIdOutput, pages::kIdOutputOn,
                 pages::kIdOutputOff})
    EXPECT_TRUE(page().Ctl(id).Enabled()) << id;
}

}  // namespace
