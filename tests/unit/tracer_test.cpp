// The packet tracer: formatting, the row limit, the options, password fields.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "app/packet_tracer.h"
#include "platform/clock.h"
#include "protocol/catalogue.h"
#include "support/fake_host.h"
#include "ui/dialog.h"

namespace {

// The fixture parses a one-list dialog template, registers it under 9002, creates the dialog on a
// message loop driven by a manual clock, and attaches the tracer to list 1002. Every test then
// reads back what the tracer wrote into that list.
class Tracer : public ::testing::Test {
 protected:
  static constexpr int kDlg = 9002;
  void SetUp() override {
    std::string error;
    // The template text declares dialog 9002 containing one LIST control, 1002. On failure the
    // parser's message comes back in error and is printed by the assertion.
    auto t = ui::ParseDialogTemplate("DIALOG 9002 \"t\" 10 10 \"Tahoma\" 9\nLIST 1002 \"\" 0 0 10 10\n", error);
    ASSERT_TRUE(t) << error;
    // Registered before CreateDialog, so creating dlg, which was constructed with kDlg, finds this
    // template.
    ui::RegisterDialogTemplate(*t);
    ASSERT_TRUE(dlg.CreateDialog(loop));
    // Attached only after the dialog exists, so the tracer writes into the live list control.
    tracer.Attach(list());
  }
  ui::Control& list() { return dlg.Ctl(1002); }
  // Reuses the single packet p for every call. It resets the command, both params and the error
  // code, sets DataSize to the number of given bytes and copies them to the front of Data; bytes
  // beyond DataSize keep whatever earlier calls left there. It returns *p, so callers can adjust
  // fields before AddPacket, and each call overwrites the previous packet.
  protocol::CPacket& Packet(std::uint32_t cmd, std::initializer_list<std::uint8_t> data = {}) {
    p->Command = cmd;
    p->Param1 = p->Param2 = p->ErrorCode = 0;
    p->DataSize = static_cast<std::uint32_t>(data.size());
    std::copy(data.begin(), data.end(), p->Data.begin());
    return *p;
  }

  // Members are constructed in declaration order, so the clock exists before the loop that takes
  // it, and the host and loop exist before the runtime scope and dialog that use them.
  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeHost host;
  testsupport::RuntimeScope runtime{host, loop};
  ui::Dialog dlg{kDlg};
  app::PacketTracer tracer;
  std::unique_ptr<protocol::CPacket> p = std::make_unique<protocol::CPacket>();
};

// Row columns are direction, command, Param1, Param2, DataSize, ErrorCode and data preview. In the
// reply, DataSize 4 shows as "0x4", and the bytes 01 0A FF 00 print unpadded as "1", "a", "ff",
// "0", giving "1aff0".
TEST_F(Tracer, RowFormat) {
  tracer.AddPacket(Packet(0x62), false, app::kTracerShowAll, false);
  auto& reply = Packet(0x63, {0x01, 0x0A, 0xFF, 0x00});
  reply.Param1 = 1;
  reply.Param2 = 0x1415;
  reply.ErrorCode = 2;
  tracer.AddPacket(reply, true, app::kTracerShowAll, false);
  const std::vector<std::string> first = {"SND", "0x62", "0x0", "0x0", "0x0", "0x0", ""};
  const std::vector<std::string> second = {"RCV", "0x63", "0x1", "0x1415", "0x4", "0x2", "1aff0"};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(list().Cell(0, c), first[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(list().Cell(1, c), second[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_EQ(list().TextColour(), 0x320A00u);
}

// A 100-byte packet of 0xAB previews only its first 24 bytes, which is 48 characters of "ab". The
// size column still shows the full 100 as 0x64.
TEST_F(Tracer, PreviewShowsTheFirst24Bytes) {
  auto& big = Packet(0x2B);
  big.DataSize = 100;
  std::fill_n(big.Data.begin(), 100, 0xAB);
  tracer.AddPacket(big, true, app::kTracerShowAll, false);
  std::string expected;
  for (int i = 0; i < 24; ++i) expected += "ab";
  EXPECT_EQ(list().Cell(0, 6), expected);
  EXPECT_EQ(list().Cell(0, 4), "0x64");
}

// 1001 packets carry Param2 from 0 to 1000. Only the one with 0 is dropped, so row 0 shows 0x1 and
// row 999 shows 1000, which is 0x3e8.
TEST_F(Tracer, KeepsAtMost1000RowsAndClears) {
  for (std::uint32_t i = 0; i < 1001; ++i) {
    Packet(0x62).Param2 = i;
    tracer.AddPacket(*p, false, app::kTracerShowAll, false);
  }
  EXPECT_EQ(list().RowCount(), 1000);
  EXPECT_EQ(list().Cell(0, 3), "0x1") << "the oldest row went";
  EXPECT_EQ(list().Cell(999, 3), "0x3e8");
  // Clear empties the list and restarts the limit count, so another full 1000 rows fit afterwards.
  tracer.Clear();
  EXPECT_EQ(list().RowCount(), 0);
  for (int i = 0; i < 1000; ++i) tracer.AddPacket(Packet(0x62), false, app::kTracerShowAll, false);
  EXPECT_EQ(list().RowCount(), 1000);
}

// Standard mode hides bulk packets, show-all keeps them, and disabled hides every packet. Clear
// before each case leaves at most the one new row to count.
TEST_F(Tracer, Options) {
  const struct {
    int option;
    bool bulk;
    bool shown;
  } cases[] = {{app::kTracerStandard, false, true}, {app::kTracerStandard, true, false},
               {app::kTracerShowAll, true, true},   {app::kTracerDisabled, false, false},
               {app::kTracerDisabled, true, false}};
  for (const auto& c : cases) {
    tracer.Clear();
    tracer.AddPacket(Packet(0x63), true, c.option, c.bulk);
    EXPECT_EQ(list().RowCount(), c.shown ? 1 : 0) << c.option << " bulk " << c.bulk;
  }
}

TEST_F(Tracer, PasswordsAndRecordsAreMasked) {
  const files::RecordModule family3{54, 3, 2}, groupA{0x3030, 3, 2}, family4{0x4110, 4, 2};
  struct Case {
    const char* name;
    std::uint32_t command, param1, dataSize;
    std::uint32_t idLength;
    bool received;
    files::RecordModule module;
    std::uint8_t firstByte;
    std::string expected;  // of 24 preview positions: 'd' data shown, '*' masked
  };
  // The whole 24-byte preview shown unmasked.
  const std::string d24(24, 'd');
  // In requests that carry a password, bytes after the ID field are masked. For example, Verify
  // with Param1 1 and 27 bytes shows 11 and masks the next 13 of the 24 preview positions; with
  // Param1 0 its 11 bytes all show. Received packets of these commands are left alone. For user
  // records, the short form shows idLength + 1 bytes (12 for an idLength of 11, 11 for group A's
  // 10), and a first byte of no known layout masks all 24.
  const Case cases[] = {
      {"Verify with password", 0x11, 1, 27, 11, false, family3, 0x37, std::string(11, 'd') + std::string(13, '*')},
      {"Verify without password", 0x11, 0, 11, 11, false, family3, 0x37, std::string(11, 'd')},
      {"EnterMasterMode ID and password", 0x2F, 1, 26, 10, false, family3, 0x37,
       std::string(10, 'd') + std::string(14, '*')},
      {"EnterMasterMode password", 0x2F, 2, 16, 11, false, family3, 0x37, std::string(16, '*')},
      {"SetMasterPassword", 0x27, 0, 16, 11, false, family3, 0x37, std::string(16, '*')},
      {"ModifyUser password", 0x34, 1, 27, 11, false, family3, 0x37, std::string(11, 'd') + std::string(13, '*')},
      {"RegisterUser block C", 0x33, 0, 26, 11, false, family3, 0x37, std::string(10, 'd') + std::string(14, '*')},
      {"RegisterFingers block A", 0x38, 0, 27, 11, false, family4, 0x37, std::string(11, 'd') + std::string(13, '*')},
      {"GetImage untouched", 0x63, 0, 20, 11, false, family3, 0x37, std::string(20, 'd')},
      {"a Verify reply untouched", 0x11, 1, 27, 11, true, family3, 0x37, d24},
      // Records: only the authority, the ID field, the time stamp and a long form's tag show.
      {"DownloadUser short form", 0x36, 1, 844, 11, true, family3, 0x00, std::string(12, 'd') + std::string(12, '*')},
      {"UploadUser short form", 0x35, 1, 844, 11, false, family3, 0x00, std::string(12, 'd') + std::string(12, '*')},
      {"DownloadUser short form, group A", 0x36, 1, 827, 10, true, groupA, 0x00,
       std::string(11, 'd') + std::string(13, '*')},
      {"DownloadUser long form", 0x36, 1, 860, 11, true, family3, 0xC1, "d***" + std::string(12, 'd') + "********"},
      {"UploadUser long form, family 4", 0x35, 32, 500, 11, false, family4, 0xC3,
       "d***" + std::string(12, 'd') + "********"},
      {"a record of no known layout", 0x36, 1, 900, 11, true, family3, 0x01, std::string(24, '*')},
      {"a DownloadUser request untouched", 0x36, 0, 11, 11, false, family3, 0x37, std::string(11, 'd')},
  };
  for (const Case& c : cases) {
    auto& packet = Packet(c.command);
    packet.Param1 = c.param1;
    packet.DataSize = c.dataSize;
    // Every data byte is set to 0x37 first; the first byte is then overwritten with the case's own
    // value.
    std::fill_n(packet.Data.begin(), c.dataSize, 0x37);  // '7', one digit pair "37" when shown
    packet.Data[0] = c.firstByte;
    std::string expected;
    // Builds the expected preview position by position. A 'd' becomes the byte in unpadded
    // lower-case hex, so 0x00 gives "0" and 0xC1 gives "c1". A '*' becomes a single star, so a
    // masked byte takes one character, not two.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%x", i == 0 ? c.firstByte : 0x37);
      expected += c.expected[i] == 'd' ? std::string(hex) : "*";
    }
    // DataPreview is static and takes the rules as an argument, so masking is checked here without
    // touching the list.
    EXPECT_EQ(app::PacketTracer::DataPreview(packet, c.received, {c.idLength, c.module}), expected) << c.name;
  }
  // The rules the tracer was given apply to the rows it adds.
  tracer.SetSecretRules({11, family3});
  auto& reply = Packet(0x36);
  reply.Param1 = 1;
  reply.DataSize = 844;
  std::fill_n(reply.Data.begin(), 844, 0x37);
  tracer.AddPacket(reply, true, app::kTracerShowAll, false);
  std::string shown;
  for (int i = 0; i < 12; ++i) shown += "37";
  EXPECT_EQ(list().Cell(0, 6), shown + std::string(12, '*'));
}

// A request row has no result. A reply's Param1 is looked up among the catalogue's results, and a
// value the catalogue lacks leaves the cell empty. A command that has no catalogue name leaves the
// name cell empty.
TEST_F(Tracer, NamesTheCommandAndTheResult) {
  struct Case {
    std::uint32_t command, param1;
    bool received;
    const char* name;
    const char* result;
  };
  const Case cases[] = {
      {0x62, 0, false, "GetStatus", ""},          // a request has no result
      {0x62, 1, true, "GetStatus", "Succeeded"},  // "Succeeded!!!" without its marks
      {0x11, 0x0E, true, "Verify", "Different Fingerprint"},
      {0x11, 0x10, true, "Verify", "Status of device is idle"},
      {0x63, 0x55, true, "GetImage", ""},  // not a result the catalogue knows
      {0x20, 1, true, "", "Succeeded"},    // a code routed but never sent has no name
      {0x99, 2, true, "", "Failed"},       // outside the catalogue
  };
  for (const Case& c : cases) {
    tracer.Clear();
    Packet(c.command).Param1 = c.param1;
    tracer.AddPacket(*p, c.received, app::kTracerShowAll, false);
    ASSERT_EQ(list().RowCount(), 1);
    EXPECT_EQ(list().Cell(0, app::kColName), c.name) << std::hex << c.command;
    EXPECT_EQ(list().Cell(0, app::kColResult), c.result) << std::hex << c.command << " " << c.param1;
    // Naming the command does not replace its hex code in the command column.
    EXPECT_EQ(list().Cell(0, app::kColCommand), app::HexWord(c.command)) << "the code stays in its column";
  }
  // The view shows each name beside the code it names.
  EXPECT_EQ(list().Columns()[app::kColName].shownAt, app::kColCommand + 1);
  EXPECT_EQ(list().Columns()[app::kColResult].shownAt, app::kColErrCode + 2);
}

// Entry 0 carries no command and stands for every command. Each later entry names a catalogue
// command and is labelled with that command's name, and the labels rise strictly, so no label
// repeats.
TEST_F(Tracer, FilterEntriesAreEveryCommandThenTheNamesInOrder) {
  const auto entries = app::PacketTracer::FilterEntries();
  ASSERT_GT(entries.size(), 2u);
  EXPECT_EQ(entries[0].command, std::nullopt);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    ASSERT_TRUE(entries[i].command);
    const protocol::CommandInfo* info = protocol::FindCommand(*entries[i].command);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(entries[i].label, info->name);
    if (i > 1) {
      EXPECT_LT(entries[i - 1].label, entries[i].label);
    }
  }
}

// The list always shows, in order, the kept packets (the last 1000) the filter lets through,
// whether packets arrive, the oldest leave, or the filter changes.
TEST_F(Tracer, FilterHidesOtherCommandsAndAppendsStayRight) {
  // Commands are taken in turn by serial number (serial % 7), so 0x62 recurs often and 0x2B once
  // per cycle.
  const std::uint32_t commands[] = {0x62, 0x63, 0x11, 0x62, 0x62, 0x63, 0x2B};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sent;  // command, serial number (Param2)
  // Models what the list should show: the last 1000 packets sent, kept only if they match the
  // filter, in order, identified by the serial number stored in Param2.
  const auto expectShown = [&](std::optional<std::uint32_t> filter, const std::string& when) {
    std::vector<std::string> expected;
    const std::size_t from = sent.size() > 1000 ? sent.size() - 1000 : 0;
    for (std::size_t i = from; i < sent.size(); ++i)
      if (!filter || sent[i].first == *filter) expected.push_back(app::HexWord(sent[i].second));
    std::vector<std::string> shown;
    for (int r = 0; r < list().RowCount(); ++r) shown.push_back(list().Cell(r, app::kColParam2));
    EXPECT_EQ(shown, expected) << when;
  };
  const auto add = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const auto serial = static_cast<std::uint32_t>(sent.size());
      const std::uint32_t command = commands[serial % std::size(commands)];
      Packet(command).Param2 = serial;
      // Odd serials are added as received and even ones as sent, so both directions pass through
      // the filter.
      tracer.AddPacket(*p, serial % 2 == 1, app::kTracerShowAll, false);
      sent.emplace_back(command, serial);
    }
  };
  add(10);
  tracer.SetFilter(0x62);
  expectShown(0x62, "filter on a few packets");
  add(5);
  expectShown(0x62, "appended under the filter");
  // This brings the total to 1215 packets. The tracer keeps the last 1000 whether or not the
  // filter shows them, so PacketCount equals the limit while fewer rows appear.
  add(1200);
  expectShown(0x62, "past the row limit under the filter");
  EXPECT_EQ(tracer.PacketCount(), app::kTracerMaxRows);
  tracer.SetFilter(0x2B);
  expectShown(0x2B, "another command");
  // 0x40 is never sent, so the filter leaves the list empty.
  tracer.SetFilter(0x40);
  expectShown(0x40, "a command never seen");
  EXPECT_EQ(list().RowCount(), 0);
  // Removing the filter brings back all 1000 kept rows, so packets that were hidden were kept, not
  // dropped.
  tracer.SetFilter(std::nullopt);
  expectShown(std::nullopt, "every command again");
  EXPECT_EQ(list().RowCount(), app::kTracerMaxRows);
  tracer.SetFilter(0x63);
  tracer.Clear();
  add(3);
  // Only the three packets added after Clear remain in the tracer, so the model is trimmed to
  // match.
  sent.erase(sent.begin(), sent.end() - 3);
  expectShown(0x63, "after Pkt Clear the filter stays");
}

}  // namespace
