/*
 * Checks the requests a packet manager builds by capturing each frame it writes through the
 * fixture and decoding it with this file's own reading of the layout, independent of the code
 * under test. The Layouts table sets the fixture's product code and family before each builder
 * call, then compares command, both parameters, error code and data byte for byte. Further tests
 * follow the state the manager keeps between calls: the transmit packet reused by a direct send,
 * the saved log request and the packet it awaits, and firmware blocks resent after a corrupted
 * report or a time-out until a retry limit. Time-outs are driven with the fixture's loop.RunFor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/packet_manager_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::Hex;

// A frame as written to the line, decoded by the test's own reading of the layout.
struct Written {
  // Header fields in host order as decoded. data stays empty for a frame without data or for one
  // whose length does not match.
  std::uint32_t command = 0, param1 = 0, param2 = 0, dataSize = 0, errorCode = 0;
  Bytes data;
};

// Reads four bytes at the given offset as big-endian; the caller must make sure four bytes are
// there.
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A frame is a 0x7E start byte, five big-endian 32-bit fields and a 32-bit sum of header bytes 1
// to 20, 25 bytes in all. A frame with data adds dataSize bytes and a 32-bit sum of them, so 7
// data bytes give 25 + 7 + 4 = 36. Each failed check records a test failure and returns what was
// decoded so far, rather than reading past the end.
Written Decode(const Bytes& frame) {
  Written w;
  EXPECT_GE(frame.size(), 25u);
  if (frame.size() < 25) return w;
  EXPECT_EQ(frame[0], 0x7E);
  w.command = Be32(frame, 1);
  w.param1 = Be32(frame, 5);
  w.param2 = Be32(frame, 9);
  w.dataSize = Be32(frame, 13);
  w.errorCode = Be32(frame, 17);
  std::uint32_t headerSum = 0;
  // The sum covers the five fields but not the start byte.
  for (std::size_t i = 1; i < 21; ++i) headerSum += frame[i];
  EXPECT_EQ(Be32(frame, 21), headerSum) << "header checksum";
  if (w.dataSize == 0) {
    EXPECT_EQ(frame.size(), 25u);
    return w;
  }
  EXPECT_EQ(frame.size(), 29u + w.dataSize);
  if (frame.size() != 29u + w.dataSize) return w;
  w.data.assign(frame.begin() + 25, frame.begin() + 25 + w.dataSize);
  std::uint32_t dataSum = 0;
  for (std::uint8_t b : w.data) dataSum += b;
  EXPECT_EQ(Be32(frame, 25 + w.dataSize), dataSum) << "data checksum";
  return w;
}

// Builds a fixed-width, zero-padded field. Text as long as the field or longer is cut to the field
// with no zero after it, so "0123456789ABC" in 10 bytes gives 0123456789.
Bytes Text(std::string_view s, std::size_t field) {
  Bytes b(field, 0);
  std::copy_n(s.begin(), std::min(s.size(), field), b.begin());
  return b;
}

// Takes the first part by value and appends to that copy.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RequestBuilders : public testsupport::PacketManagerFixture {
 protected:
  // Exactly one frame must have been written since the last TakeWrites. If none was, an empty
  // Written is returned, so the checks fail instead of reading a missing frame.
  Written SentOne() {
    auto writes = TakeWrites();
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? Written{} : Decode(writes.back());
  }
};

// productCode and family choose the device the builder writes for. build calls one builder, and
// the remaining fields describe the frame it must write.
struct LayoutCase {
  const char* name;
  std::uint32_t productCode;
  int family;
  std::function<void(packets::CPacketManagerWnd&)> build;
  std::uint32_t command, param1, param2;
  Bytes data;
};

// In these cases family 3 gives 11-byte IDs and family 2 gives 10, except InstantVerify, which
// always sends 11. A missing template is sent as zeros: 4 bytes for InstantMatch and
// InstantVerify, and 404 or 400 bytes after the ID for EnterMasterMode mode 4 and ModifyUser type
// 4, making 415 or 410 bytes in all.
TEST_F(RequestBuilders, Layouts) {
  const Bytes templ{1, 2, 3, 4, 5, 6, 7};
  // RegisterFingers puts 0x20 plus the step in param2 and sends the template only at step 0.
  // DownloadUser by index sends the index in param2 and no ID. ModifyUser with type 2 puts its
  // last argument, 3, in param2.
  const std::vector<LayoutCase> cases = {
      {"Verify with password, 11-byte IDs", 54, 3, [](auto& p) { p.Verify(true, "1234", "secret") ; }, 0x11, 1, 0,
       Cat(Text("1234", 11), Text("secret", 16))},
      {"Verify with password, 10-byte IDs", 0x3030, 2, [](auto& p) { p.Verify(true, "1234", "secret"); }, 0x11, 1, 0,
       Cat(Text("1234", 10), Text("secret", 16))},
      {"Verify without password", 54, 3, [](auto& p) { p.Verify(false, "77", "ignored"); }, 0x11, 0, 0, Text("77", 11)},
      {"ID filling the whole field has no terminator", 5, 2, [](auto& p) { p.DeleteUser("0123456789ABC"); }, 0x22, 0, 0,
       Text("0123456789", 10)},
      {"InstantMatch without template sends 4 bytes", 54, 3, [](auto& p) { p.InstantMatch(3, {}); }, 0x15, 3, 0,
       Bytes(4, 0)},
      {"InstantMatch with template", 54, 3, [&](auto& p) { p.InstantMatch(0, templ); }, 0x15, 0, 0, templ},
      {"InstantVerify always 11-byte ID", 0x1200, 2, [&](auto& p) { p.InstantVerify("9", templ); }, 0x18, 0, 0,
       Cat(Text("9", 11), templ)},
      {"InstantVerify without template", 0x1200, 2, [](auto& p) { p.InstantVerify("9", {}); }, 0x18, 0, 0,
       Cat(Text("9", 11), Bytes(4, 0))},
      {"InstantIdentify", 54, 3, [&](auto& p) { p.InstantIdentify(templ); }, 0x19, 1, 0, templ},
      {"GetTemplate", 54, 3, [](auto& p) { p.GetTemplate(2); }, 0x16, 2, 0, {}},
      {"SetAutoOn", 54, 3, [](auto& p) { p.SetAutoOn(1); }, 0x1A, 1, 0, {}},
      {"SetAuthority", 54, 3, [](auto& p) { p.SetAuthority(1, "42"); }, 0x24, 1, 0, Text("42", 11)},
      {"SetMasterPassword", 54, 3, [](auto& p) { p.SetMasterPassword("0123456789abcdef"); }, 0x27, 0, 0,
       Text("0123456789abcdef", 16)},
      {"WriteCustomData", 54, 3, [](auto& p) { p.WriteCustomData(3, "hello", 8); }, 0x2C, 3, 8, Text("hello", 8)},
      {"EnterMasterMode 0", 54, 3, [](auto& p) { p.EnterMasterMode(0, "1", "pw", {}); }, 0x2F, 0, 0, Text("1", 11)},
      {"EnterMasterMode 1 (27)", 54, 3, [](auto& p) { p.EnterMasterMode(1, "1", "pw", {}); }, 0x2F, 1, 0,
       Cat(Text("1", 11), Text("pw", 16))},
      {"EnterMasterMode 1 (26)", 3, 2, [](auto& p) { p.EnterMasterMode(1, "1", "pw", {}); }, 0x2F, 1, 0,
       Cat(Text("1", 10), Text("pw", 16))},
      {"EnterMasterMode 2", 54, 3, [](auto& p) { p.EnterMasterMode(2, "1", "pw", {}); }, 0x2F, 2, 0, Text("pw", 16)},
      {"EnterMasterMode 3", 54, 3, [](auto& p) { p.EnterMasterMode(3, "1", "pw", {}); }, 0x2F, 3, 0, {}},
      {"EnterMasterMode 4 without template (415)", 54, 3, [](auto& p) { p.EnterMasterMode(4, "1", "", {}); }, 0x2F, 4,
       0, Cat(Text("1", 11), Bytes(404, 0))},
      {"EnterMasterMode 4 without template (410)", 5, 2, [](auto& p) { p.EnterMasterMode(4, "1", "", {}); }, 0x2F, 4, 0,
       Cat(Text("1", 10), Bytes(400, 0))},
      {"EnterMasterMode 4 with template", 54, 3, [&](auto& p) { p.EnterMasterMode(4, "1", "", templ); }, 0x2F, 4, 0,
       Cat(Text("1", 11), templ)},
      {"GetUserList", 54, 3, [](auto& p) { p.GetUserList(1, 20); }, 0x30, 1, 20, {}},
      {"GetMasterList", 54, 3, [](auto& p) { p.GetMasterList(0, 5); }, 0x31, 0, 5, {}},
      {"ModifyUser password", 54, 3, [](auto& p) { p.ModifyUser(1, 1, "5", "newpw", {}, 99); }, 0x34, 1, 0,
       Cat(Text("5", 11), Text("newpw", 16))},
      {"ModifyUser template without size", 0x3200, 2, [](auto& p) { p.ModifyUser(4, 4, "5", "", {}, 99); }, 0x34, 4, 0,
       Cat(Text("5", 10), Bytes(400, 0))},
      {"ModifyUser other type sends the value", 54, 3, [](auto& p) { p.ModifyUser(2, 2, "5", "", {}, 3); }, 0x34, 2, 3,
       Text("5", 11)},
      {"UploadUser", 54, 3, [&](auto& p) { p.UploadUser(1, templ); }, 0x35, 1, 0, templ},
      {"DownloadUser by ID, family 2", 54, 2, [](auto& p) { p.DownloadUser(0, 0, "8"); }, 0x36, 0, 0, Text("8", 10)},
      {"DownloadUser by ID, family 3", 5, 3, [](auto& p) { p.DownloadUser(0, 0, "8"); }, 0x36, 0, 0, Text("8", 11)},
      {"DownloadUser by index", 54, 3, [](auto& p) { p.DownloadUser(1, 7, "8"); }, 0x36, 1, 7, {}},
      {"RegisterFingers step 0 with data", 54, 3, [&](auto& p) { p.RegisterFingers(1, 2, 0, templ); }, 0x38, 1, 0x20,
       templ},
      {"RegisterFingers later step", 54, 3, [&](auto& p) { p.RegisterFingers(1, 2, 3, templ); }, 0x38, 1, 0x23, {}},
      {"GetSystemOption", 54, 3, [](auto& p) { p.GetSystemOption(0x61); }, 0x4D, 0x61, 0, {}},
      {"GetImage", 54, 3, [](auto& p) { p.GetImage(5); }, 0x63, 0, 5, {}},
      {"SetTime", 54, 3,
       [](auto& p) {
         // SetTime copies its eight bytes into the data area unchanged.
         const std::array<std::uint8_t, 8> t{0x20, 0x26, 0x12, 0x16, 0x13, 0x05, 0x59, 0x03};
         p.SetTime(t);
       },
       0x65, 0, 0, {0x20, 0x26, 0x12, 0x16, 0x13, 0x05, 0x59, 0x03}},
      {"GetProgress", 54, 3, [](auto& p) { p.GetProgress(); }, 0x68, 0, 0, {}},
  };
  for (const auto& c : cases) {
    // The builders read these fixture fields when choosing field widths, so they are set before
    // each call.
    main.productCode = c.productCode;
    main.family = c.family;
    pm->TxPacket().Data.fill(0xCC);  // stale bytes from an earlier request must not leak
    c.build(*pm);
    const Written w = SentOne();
    EXPECT_EQ(w.command, c.command) << c.name;
    EXPECT_EQ(w.param1, c.param1) << c.name;
    EXPECT_EQ(w.param2, c.param2) << c.name;
    EXPECT_EQ(w.errorCode, 0u) << c.name;
    EXPECT_EQ(w.dataSize, c.data.size()) << c.name;
    // Comparing as hex shows both byte runs in a failure message.
    EXPECT_EQ(Hex(w.data), Hex(c.data)) << c.name;
  }
}

// The traced copy and TxPacket both show the command as a plain value, while the header checksum
// field keeps wire order. With only the command set, bytes 1 to 20 are 00 00 00 62 followed by
// zeros, so the sum is 0x62, and converting it back gives 0x62.
TEST_F(RequestBuilders, TracerSeesTheRequestInHostOrder) {
  pm->GetStatus();
  ASSERT_FALSE(main.messages.empty());
  const auto& traced = main.messages.back();
  EXPECT_EQ(traced.msg, packets::kMsgPacketTraced);
  EXPECT_EQ(traced.lParam, packets::kTracedSent);
  EXPECT_EQ(traced.packet->command, 0x62u);
  EXPECT_EQ(pm->TxPacket().Command, 0x62u);
  EXPECT_EQ(protocol::BigToHost(pm->TxPacket().HeaderChecksum), 0x62u) << "checksum member stays big-endian";
}

// GetUserList leaves param1 3 and param2 9 in the transmit packet, and PrepareAndSend sends that
// packet with only the command changed.
TEST_F(RequestBuilders, DirectRequestRepeatsFieldsItDoesNotSet) {
  pm->GetUserList(3, 9);
  TakeWrites();
  pm->TxPacket().Command = 0x31;
  pm->PrepareAndSend();
  const Written w = SentOne();
  EXPECT_EQ(w.command, 0x31u);
  EXPECT_EQ(w.param1, 3u);
  EXPECT_EQ(w.param2, 9u);
}

// With nothing arriving, the first GetStatus writes at once. Once a start byte and two more bytes
// are in, the second waits 300 on the fixture clock and then still writes.
TEST_F(RequestBuilders, GetStatusWaitsWhileAReplyIsArriving) {
  pm->GetStatus();
  EXPECT_EQ(clock.Now(), 0);
  Receive({0x7E, 0x00, 0x00});  // a reply has started
  pm->GetStatus();
  EXPECT_EQ(clock.Now(), 300);
  EXPECT_EQ(TakeWrites().size(), 2u);
}

// The second parameter depends on the type: type 0 sends b, types 3 and 4 send a, and types 1 and
// 2 send 0. Each request is saved and marked as awaited.
TEST_F(RequestBuilders, GetLogDataSavesTheRequestAndAwaitsItsPacket) {
  struct Case {
    std::uint32_t type, a, b, param2;
  };
  for (const Case c : {Case{0, 5, 6, 6}, Case{3, 5, 6, 5}, Case{4, 5, 6, 5}, Case{1, 5, 6, 0}, Case{2, 5, 6, 0}}) {
    pm->GetLogData(c.type, c.a, c.b);
    const Written w = SentOne();
    EXPECT_EQ(w.command, 0x32u);
    EXPECT_EQ(w.param1, c.type);
    EXPECT_EQ(w.param2, c.param2) << "type " << c.type;
    EXPECT_EQ(pm->LogDownloadType(), c.type);
    EXPECT_EQ(pm->SavedPacket().Command, 0x32u);
    EXPECT_EQ(pm->SavedPacket().Param2, c.param2);
    EXPECT_TRUE(pm->Awaits(protocol::Cmd::GetLogData));
  }
  // Only the packet asked for is taken: packet 0 answers the single-record types, the
  // paged types name theirs.
  const struct {
    // With result 1, a paged type's reply is matched by the high byte of its second parameter, so
    // 0x0205 answers packet 2 and 0x0105 does not. The single-record types take packet 0. With
    // results 9 and 13, the reply is taken even though it names packet 0.
    std::uint32_t type, asked, result, answered;
    bool taken;
  } replies[] = {
      {2, 0, 1, 0x0000, true},  {0, 7, 1, 0x0000, true}, {3, 2, 1, 0x0205, true},  {3, 2, 1, 0x0105, false},
      {4, 1, 1, 0x0305, false}, {3, 2, 9, 0x0000, true}, {3, 2, 13, 0x0000, true},
  };
  for (const auto& r : replies) {
    // The asked packet is passed as both a and b, so it lands in the second parameter whatever the
    // type.
    pm->GetLogData(r.type, r.asked, r.asked);
    TakeWrites();
    protocol::CPacket reply;
    reply.Command = 0x32;
    reply.Param1 = r.result;
    reply.Param2 = r.answered;
    EXPECT_EQ(pm->AcceptBlockReply(reply), r.taken) << r.type << "/" << r.asked << " answered " << r.answered;
    EXPECT_EQ(pm->Awaits(protocol::Cmd::GetLogData), !r.taken);
    if (r.taken) {
      // Taking a reply clears the wait, so a repeat of the same reply is refused.
      EXPECT_FALSE(pm->AcceptBlockReply(reply)) << "a second answer to the same request";
    }
  }
}

// The first RunFor covers half the time-out and the loop's first step covers the other half, so
// each step ends exactly on a time-out.
TEST_F(RequestBuilders, AnUnansweredLogPacketIsAskedAgainThenGivenUp) {
  pm->GetLogData(3, 4, 0);
  const Bytes request = TakeWrites().at(0);
  // Another frame meanwhile does not stop the packet's time-out.
  loop.RunFor(packets::kLogPacketTimeoutMs / 2);
  // A status reply arrives halfway through the log packet's wait.
  Receive(testsupport::Reply(0x62, 1, 0));
  for (std::uint32_t attempt = 1; attempt < packets::kLogRetransmitLimit; ++attempt) {
    loop.RunFor(packets::kLogPacketTimeoutMs - (attempt == 1 ? packets::kLogPacketTimeoutMs / 2 : 0));
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 1u) << "time-out " << attempt << " asks again";
    EXPECT_EQ(Hex(writes[0]), Hex(request));
    EXPECT_TRUE(pm->Awaits(protocol::Cmd::GetLogData));
  }
  // The time-out numbered kLogRetransmitLimit sends nothing, stops waiting and disarms
  // retransmission. The manager itself shows no message box.
  loop.RunFor(packets::kLogPacketTimeoutMs);
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_FALSE(pm->Awaits(protocol::Cmd::GetLogData)) << "given up";
  EXPECT_FALSE(pm->RetransmissionArmed());
  EXPECT_TRUE(main.boxes.empty()) << "the owner tells, with what came";
  loop.RunFor(10 * packets::kLogPacketTimeoutMs);
  EXPECT_TRUE(TakeWrites().empty()) << "given up for good";
}

TEST_F(RequestBuilders, ALogPacketStillArrivingIsNotAskedAgain) {
  // A log reply with param2 1 and 32 data bytes, 4 plus 28.
  const Bytes reply = testsupport::Reply(0x32, 1, 0x0001, Bytes(4 + 28, 0x11));
  pm->GetLogData(3, 0, 0);
  const Bytes request = TakeWrites().at(0);
  // Half of the reply is in when the time-out comes: it is coming, so no request goes.
  loop.RunFor(packets::kLogPacketTimeoutMs - 100);
  // Only the first 20 bytes, less than the 25-byte header, are in when the time-out fires.
  Receive(Bytes(reply.begin(), reply.begin() + 20));
  loop.RunFor(100);
  EXPECT_TRUE(TakeWrites().empty());
  // It stops there: the next time-out asks again, and the new reply is read whole.
  loop.RunFor(packets::kLogPacketTimeoutMs);
  const auto writes = TakeWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Hex(writes[0]), Hex(request));
  // Clears earlier messages so the summary shows only what this reply produces.
  main.messages.clear();
  Receive(reply);
  const auto summary = Summary();
  // The reply must appear among the summary lines with param1 1, param2 1 and 32 data bytes.
  EXPECT_NE(std::find(summary.begin(), summary.end(), "1076 0x32 p1=1 p2=1 n=32"), summary.end())
      << ::testing::PrintToString(summary);
}

class FirmwareBlocks : public RequestBuilders {
 protected:
  // Each byte is i * 7 + 1 cut to 8 bits, so any offset of a block can be checked. The name
  // carries the process id and the size so files of one run differ, and TearDown removes them
  // before the base TearDown.
  std::string WriteFile(std::size_t size) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quorvel-fw-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".bin"))
                                 .string();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 1));
    m_files.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& f : m_files) std::remove(f.c_str());
    RequestBuilders::TearDown();
  }
  std::vector<std::string> m_files;
};

// Blocks are 3072 bytes. param2 holds the block number in the high byte and the last block's
// number in the low byte. So 10000 bytes make 4 blocks (3 times 3072 is 9216, with 784 left), and
// block 3 gives 0x0303 with 784 file bytes.
TEST_F(FirmwareBlocks, BlockLayoutAndNumbering) {
  struct Case {
    std::size_t fileSize;
    std::uint32_t block, param2;
    std::size_t fileBytes;
  };
  for (const Case c : {Case{3072, 0, 0x0000, 3072}, Case{3073, 0, 0x0001, 3072}, Case{3073, 1, 0x0101, 1},
                       Case{10000, 3, 0x0303, 10000 - 3 * 3072}}) {
    const std::string file = WriteFile(c.fileSize);
    pm->SetFirmwareFile(file, static_cast<std::uint32_t>(c.fileSize));
    ASSERT_TRUE(pm->FirmwareBlock(file, c.block));
    const Written w = SentOne();
    EXPECT_EQ(w.command, 0x64u);
    EXPECT_EQ(w.param2, c.param2) << c.fileSize << "/" << c.block;
    // The data is always 4 bytes of total file size, big-endian, plus a full 3072-byte area, even
    // for a short last block.
    ASSERT_EQ(w.dataSize, 3076u);
    EXPECT_EQ(Be32(w.data, 0), c.fileSize);
    for (std::size_t i = 0; i < c.fileBytes; ++i)
      ASSERT_EQ(w.data[4 + i], static_cast<std::uint8_t>((c.block * 3072 + i) * 7 + 1)) << i;
    EXPECT_EQ(pm->SavedPacket().Command, 0x64u);
  }
}

// A report for command 0x64 with error code 2 makes the manager send block 1 again byte for byte,
// with no message box and no reply passed on.
TEST_F(FirmwareBlocks, CorruptedBlockIsResentIdentically) {
  const std::string file = WriteFile(3073);
  pm->SetFirmwareFile(file, 3073);
  ASSERT_TRUE(pm->FirmwareBlock(file, 1));
  const Bytes first = TakeWrites().at(0);
  testsupport::FrameSpec corrupted;
  corrupted.command = 0x64;
  corrupted.errorCode = 2;
  Receive(testsupport::EncodeFrame(corrupted));
  const auto writes = TakeWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(Hex(writes[0]), Hex(first));
  EXPECT_TRUE(main.boxes.empty());
  EXPECT_TRUE(main.Replies().empty()) << "a corrupted-request report is not routed";
}

// A file that cannot be opened and a file shorter than the size given (block 1 of 5000 bytes lies
// past its 100 bytes) both make FirmwareBlock return false and write nothing.
TEST_F(FirmwareBlocks, UnreadableBlockSendsNothing) {
  pm->SetFirmwareFile("/nonexistent/quorvel.bin", 5000);
  EXPECT_FALSE(pm->FirmwareBlock("/nonexistent/quorvel.bin", 0));
  const std::string file = WriteFile(100);
  pm->SetFirmwareFile(file, 5000);  // the file shrank since it was chosen
  EXPECT_FALSE(pm->FirmwareBlock(file, 1));
  EXPECT_TRUE(TakeWrites().empty());
}

// Time-outs 1 to 9 each resend the same block, raise RetryCount to their own number and re-arm
// kRetransmitTimer. The tenth resets the count, leaves the timer off and shows one error box,
// after which nothing is sent.
TEST_F(FirmwareBlocks, TenSilentTimeOutsGiveUp) {
  const std::string file = WriteFile(3072);
  pm->SetFirmwareFile(file, 3072);
  ASSERT_TRUE(pm->FirmwareBlock(file, 0));
  const Bytes block = TakeWrites().at(0);
  // Each time-out sends the block again and guards it again by itself.
  for (int i = 1; i <= 9; ++i) {
    loop.RunFor(packets::kFirmwareBlockTimeoutMs);
    EXPECT_EQ(pm->RetryCount(), static_cast<std::uint32_t>(i));
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 1u) << "time-out " << i << " resends the block";
    EXPECT_EQ(Hex(writes[0]), Hex(block));
    EXPECT_TRUE(loop.IsTimerArmed(pm->Handle(), packets::kRetransmitTimer)) << "time-out " << i;
  }
  loop.RunFor(packets::kFirmwareBlockTimeoutMs);
  EXPECT_TRUE(TakeWrites().empty());
  EXPECT_EQ(pm->RetryCount(), 0u);
  EXPECT_FALSE(loop.IsTimerArmed(pm->Handle(), packets::kRetransmitTimer));
  ASSERT_EQ(main.boxes.size(), 1u);
  EXPECT_EQ(main.boxes[0].text, "Upgrade process was canceled! (COMMUNICATION ERROR)");
  EXPECT_EQ(main.boxes[0].icon, ui::MessageIcon::Error);
  loop.RunFor(10 * packets::kFirmwareBlockTimeoutMs);
  EXPECT_TRUE(TakeWrites().empty()) << "given up for good";
}

}  // namespace
