// The Wireshark dissector (tools/wireshark/quorvel.lua) run by tshark on session
// recordings written here: the fields and Info column of each kind of frame, the faults it
// marks, the data it reads, and malformed frames that must never make the script fail.
// Frames come from the tool's own frame writer; the pcapng writer is a small one of this
// test's own.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/image_file.h"
#include "protocol/packet.h"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kInbound = 1;   // epb_flags direction: module to tool
constexpr std::uint32_t kOutbound = 2;  // tool to module

constexpr std::uint32_t kAutoIdentifyResult = 0x1B, kReadCustomData = 0x2B, kWriteCustomData = 0x2C,
                        kSetSystemOption = 0x4C, kGetSystemOption = 0x4D, kUploadUser = 0x35, kDownloadUser = 0x36;
constexpr std::uint32_t kVerify = 0x11, kIdentify = 0x12, kDeleteUser = 0x22, kGetUserList = 0x30,
                        kGetLogData = 0x32, kRegisterUser = 0x33, kGetStatus = 0x62, kGetImage = 0x63,
                        kFirmwareBlock = 0x64, kSetTime = 0x65, kGetTime = 0x66;

// ---------------------------------------------------------------------------------------
// Frames

// A full frame as the tool sends it: its own header and checksum code.
Bytes FullFrame(std::uint32_t command, std::uint32_t param1, std::uint32_t param2, const Bytes& data = {},
                std::uint32_t errorCode = 0) {
  auto packet = std::make_unique<protocol::CPacket>();
  packet->Command = command;
  packet->Param1 = param1;
  packet->Param2 = param2;
  packet->DataSize = static_cast<std::uint32_t>(data.size());
  packet->ErrorCode = errorCode;
  std::copy(data.begin(), data.end(), packet->Data.begin());
  protocol::PrepareForSend(*packet);
  Bytes out(protocol::kMaxFrameSize);
  out.resize(protocol::WriteFrame(*packet, std::span<std::uint8_t, protocol::kMaxFrameSize>(out.data(), out.size())));
  return out;
}

Bytes ShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2) {
  std::array<std::uint8_t, protocol::kShortFrameSize> frame{protocol::kStartCode, protocol::kShortFrameMark, code, v1, v2, 0};
  protocol::ComputeShortFrameSum(frame);
  return {frame.begin(), frame.end()};
}

// `text` in a zero-padded field of `size` bytes.
Bytes Field(const std::string& text, std::size_t size) {
  Bytes out(size, 0);
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Be16(unsigned v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes Flipped(Bytes frame, std::size_t at) {
  frame.at(at) ^= 0x01;
  return frame;
}

Bytes Prefix(const Bytes& frame, std::size_t n) { return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)}; }

// ---------------------------------------------------------------------------------------
// pcapng: one section, one USER0 interface, one enhanced packet block per frame.

class PcapngWriter {
 public:
  PcapngWriter() {
    Bytes shb;
    Put32(shb, 0x1A2B3C4D);
    Put16(shb, 1);
    Put16(shb, 0);
    Put32(shb, 0xFFFFFFFF);  // section length unknown (-1)
    Put32(shb, 0xFFFFFFFF);
    Option(shb, 4, Text("Quorvel 0.1.0"));
    Option(shb, 0, {});
    Block(0x0A0D0D0A, shb);

    Bytes idb;
    Put16(idb, 147);  // USER0
    Put16(idb, 0);
    Put32(idb, 0);  // no snapshot length
    Option(idb, 2, Text("COM1"));
    Option(idb, 3, Text("COM1 (/dev/ttyUSB0) at 115200 bit/s"));
    Bytes speed;
    Put32(speed, 115200);
    Put32(speed, 0);
    Option(idb, 8, speed);
    Option(idb, 9, {6});  // microseconds
    Option(idb, 0, {});
    Block(1, idb);
  }

  // `flags` 0 leaves the epb_flags option out.
  void Packet(const Bytes& frame, std::uint32_t flags, const std::string& comment = {}) {
    const std::uint64_t micros = 1'700'000'000'000'000ULL + 1000ULL * m_packets++;
    Bytes epb;
    Put32(epb, 0);
    Put32(epb, static_cast<std::uint32_t>(micros >> 32));
    Put32(epb, static_cast<std::uint32_t>(micros));
    Put32(epb, static_cast<std::uint32_t>(frame.size()));
    Put32(epb, static_cast<std::uint32_t>(frame.size()));
    epb.insert(epb.end(), frame.begin(), frame.end());
    Pad(epb);
    if (flags != 0) {
      Bytes value;
      Put32(value, flags);
      Option(epb, 2, value);
    }
    if (!comment.empty()) Option(epb, 1, Text(comment));
    Option(epb, 0, {});
    Block(6, epb);
  }

  // A line event: its text on an interface of link type 148 (USER1), made at first use.
  void Event(const std::string& text) {
    if (!m_eventInterface) {
      Bytes idb;
      Put16(idb, 148);
      Put16(idb, 0);
      Put32(idb, 0);
      Option(idb, 9, {6});
      Option(idb, 0, {});
      Block(1, idb);
      m_eventInterface = true;
    }
    const std::uint64_t micros = 1'700'000'000'000'000ULL + 1000ULL * m_packets++;
    Bytes epb;
    Put32(epb, 1);
    Put32(epb, static_cast<std::uint32_t>(micros >> 32));
    Put32(epb, static_cast<std::uint32_t>(micros));
    Put32(epb, static_cast<std::uint32_t>(text.size()));
    Put32(epb, static_cast<std::uint32_t>(text.size()));
    epb.insert(epb.end(), text.begin(), text.end());
    Pad(epb);
    Option(epb, 0, {});
    Block(6, epb);
  }

  const Bytes& bytes() const { return m_bytes; }

 private:
  static void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  static void Pad(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
  }
  static Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }
  static void Option(Bytes& b, std::uint16_t code, const Bytes& value) {
    Put16(b, code);
    Put16(b, static_cast<std::uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    Pad(b);
  }
  void Block(std::uint32_t type, const Bytes& body) {
    const auto total = static_cast<std::uint32_t>(body.size() + 12);
    Put32(m_bytes, type);
    Put32(m_bytes, total);
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    Put32(m_bytes, total);
  }

  Bytes m_bytes;
  unsigned m_packets = 0;
  bool m_eventInterface = false;
};

// ---------------------------------------------------------------------------------------
// tshark

std::optional<std::string> FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TsharkRun {
  int status = -1;
  std::string out;
  std::string err;
};

class WiresharkDissector : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tshark = FindOnPath("tshark");
    ASSERT_TRUE(tshark.has_value())
        << "tshark is not installed, and these tests need it. Install it with\n"
           "  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y tshark\n"
           "(or run `make deps`, which does).";
    m_tshark = *tshark;
    char pattern[] = "/tmp/quorvel-wireshark-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
    m_dir = pattern;
    // A home of its own: no personal preferences or plugins of the machine's user
    // (another copy of the dissector, a user link-type table) change what tshark shows.
    std::filesystem::create_directories(m_dir / "home" / ".config");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
  }

  std::string Write(const std::string& name, const PcapngWriter& w) {
    const std::string path = (m_dir / name).string();
    EXPECT_EQ(files::WriteFileReplacing(path, w.bytes()), files::SaveStatus::Ok) << path;
    return path;
  }

  // tshark with the dissector on `file`, then `args`.
  TsharkRun Tshark(const std::string& file, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_tshark, "-X", std::string("lua_script:") + QUORVEL_LUA_DISSECTOR, "-r", file};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("HOME=" + (m_dir / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (m_dir / "home" / ".config").string());
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const std::string outPath = (m_dir / "stdout").string();
    const std::string errPath = (m_dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    TsharkRun run;
    const int spawned = posix_spawn(&pid, m_tshark.c_str(), &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << m_tshark << ": " << std::strerror(spawned);
      return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
  }

  // The lines of `-T fields` with `fields`, separated by commas.
  std::vector<std::string> Fields(const std::string& file, const std::vector<std::string>& fields,
                                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-T", "fields", "-E", "separator=,", "-E", "aggregator=;"};
    for (const std::string& f : fields) {
      args.push_back("-e");
      args.push_back(f);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const TsharkRun run = Tshark(file, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Lua Error"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
    return Lines(run.out);
  }

  std::string m_tshark;
  std::filesystem::path m_dir;
};

// A session with one frame of each kind and each fault: a request and its reply, a reply
// with a bad header checksum, one with a bad data checksum, a short frame, one with a bad
// sum, a frame cut short, and a request whose password was masked before recording.
PcapngWriter SessionRecording() {
  PcapngWriter w;
  w.Packet(FullFrame(kVerify, 0, 0, Field("0001", 11)), kOutbound);
  w.Packet(FullFrame(kVerify, 1, 5), kInbound);
  w.Packet(Flipped(FullFrame(kGetStatus, 1, 0), 24), kInbound);  // header checksum's low byte
  const Bytes time = {0x20, 0x24, 0x05, 0x06, 0x12, 0x34, 0x56, 0x00};
  const Bytes timeReply = FullFrame(kGetTime, 1, 0, time);
  w.Packet(Flipped(timeReply, timeReply.size() - 1), kInbound);  // data checksum's low byte
  w.Packet(ShortFrame(0x01, 2, 3), kInbound);
  w.Packet(Flipped(ShortFrame(0x62, 0, 0), 5), kInbound);
  w.Packet(Prefix(FullFrame(kIdentify, 1, 0, Cat({Field("0042", 11), {3}})), 30), kInbound);  // 41 bytes
  // ID field 25..36, password field 36..52, masked as the recorder does.
  w.Packet(FullFrame(kVerify, 1, 0, Cat({Field("0001", 11), Bytes(16, '*')})), kOutbound, "masked 36..52");
  return w;
}

TEST_F(WiresharkDissector, FieldsOfEachFrameKindAndFault) {
  const std::string file = Write("session.pcapng", SessionRecording());
  const std::vector<std::string> lines =
      Fields(file, {"frame.number", "quorvel.direction", "quorvel.kind", "quorvel.command", "quorvel.command_name",
                    "quorvel.param1", "quorvel.param2", "quorvel.datasize", "quorvel.result", "quorvel.result_name",
                    "quorvel.header_checksum.status", "quorvel.data_checksum.status", "quorvel.short.code",
                    "quorvel.short.value1", "quorvel.short.value2", "quorvel.short.sum.status", "quorvel.missing",
                    "quorvel.masked"});
  const std::vector<std::string> expected = {
      "1,2,full,0x00000011,Verify,0,0,11,,,good,good,,,,,,",
      "2,1,full,0x00000011,Verify,1,5,0,1,Succeeded!!!,good,,,,,,,",
      "3,1,full,0x00000062,GetStatus,1,0,0,1,Succeeded!!!,bad,,,,,,,",
      "4,1,full,0x00000066,GetTime,1,0,8,1,Succeeded!!!,good,bad,,,,,,",
      "5,1,short,,,,,,,,,,0x01,2,3,good,,",
      "6,1,short,,,,,,,,,,0x62,0,0,bad,,",
      "7,1,full,0x00000012,Identify,1,0,12,1,Succeeded!!!,good,,,,,,11,",
      "8,2,full,0x00000011,Verify,1,0,27,,,good,good,,,,,,36..52",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(WiresharkDissector, InfoColumnNamesCommandResultAndFaults) {
  const std::string file = Write("session.pcapng", SessionRecording());
  const std::vector<std::string> expected = {
      "Verify req P1=0 P2=0 size 11",
      "Verify reply Succeeded (1)",
      "GetStatus reply Succeeded (1) [bad header checksum] [no request]",
      "GetTime reply Succeeded (1) [bad data checksum] [no request]",
      "Short Open (0x01) V1=2 V2=3",
      "Short GetStatus (0x62) V1=0 V2=0 [bad sum]",
      "Identify reply Succeeded (1) [cut short] [no request]",
      "Verify req P1=1 P2=0 size 27 [masked 36..52]",
  };
  // The summary lines are made without a protocol tree: the Info column must not need one.
  const TsharkRun run = Tshark(file, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> summary = Lines(run.out);
  ASSERT_EQ(summary.size(), expected.size()) << run.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = summary[i];
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), expected[i].size())), expected[i]) << line;
  }
}

// Every fault is an expert item that a display filter finds, on that frame alone.
TEST_F(WiresharkDissector, ExpertInfoMarksEachFault) {
  const std::string file = Write("session.pcapng", SessionRecording());
  const std::vector<std::string> lines =
      Fields(file, {"frame.number", "_ws.expert.severity"}, {"-Y", "_ws.expert"});
  struct Case {
    const char* filter;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"quorvel.header_checksum.bad", {"3"}}, {"quorvel.data_checksum.bad", {"4"}},
      {"quorvel.short.sum.bad", {"6"}},       {"quorvel.cut_short", {"7"}},
      {"quorvel.masked.note", {"8"}},         {"_ws.expert.severity == \"Error\"", {"3", "4", "6", "7"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields(file, {"frame.number"}, {"-Y", c.filter}), c.frames) << c.filter;
  }
  EXPECT_EQ(lines.size(), 5u);
}

// What the data of requests and replies holds, read into fields.
TEST_F(WiresharkDissector, DataOfRequestsAndRepliesIsRead) {
  PcapngWriter w;
  // 1: identification reply, ID and template index.
  w.Packet(FullFrame(kIdentify, 1, 0, Cat({Field("0042", 11), {3}})), kInbound);
  // 2, 3: the module's clock set and read, seven BCD bytes and one unused.
  w.Packet(FullFrame(kSetTime, 0, 0, {0x20, 0x24, 0x05, 0x06, 0x12, 0x34, 0x56, 0x00}), kOutbound);
  w.Packet(FullFrame(kGetTime, 1, 0, {0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58, 0x00}), kInbound);
  // 4, 5: an image block asked for (Param2) and its reply (block 4 of 0..9).
  w.Packet(FullFrame(kGetImage, 0, 4), kOutbound);
  w.Packet(FullFrame(kGetImage, 1, 4 << 8 | 9, Bytes(16, 0x80)), kInbound);
  // 6: firmware block 2 of 0..5: file size, then the block.
  w.Packet(FullFrame(kFirmwareBlock, 0, 2 * 256 + 5, Cat({Be32(12345), Bytes(3072, 0xA5)})), kOutbound);
  // 7: a log packet with a record of each kind.
  Bytes command(28, 0), error(28, 0), timed(28, 0);
  std::copy_n(Be32(0x10).begin(), 4, command.begin());
  command[4] = 0;
  command[5] = 2;
  std::copy_n(Field("0001", 9).begin(), 9, command.begin() + 6);
  std::copy_n(Be16(7).begin(), 2, command.begin() + 16);
  std::copy_n(Be32(0x11).begin(), 4, error.begin());
  error[4] = 1;
  std::copy_n(Field("Sensor error", 22).begin(), 22, error.begin() + 5);
  std::copy_n(Be32(0x12).begin(), 4, timed.begin());
  timed[4] = 2;
  timed[5] = 13;
  std::copy_n(Be16(1).begin(), 2, timed.begin() + 6);
  const Bytes when = {0x20, 0x24, 0x12, 0x31, 0x23, 0x59, 0x58};
  std::copy(when.begin(), when.end(), timed.begin() + 8);
  std::copy_n(Field("0002", 10).begin(), 10, timed.begin() + 16);
  w.Packet(FullFrame(kGetLogData, 1, 0, Cat({Be16(3), {0, 0}, command, error, timed})), kInbound);
  // 8: a user list packet, three 11-byte IDs.
  w.Packet(FullFrame(kGetUserList, 1, 0, Cat({Be16(3), {0, 0}, Field("1", 11), Field("22", 11), Field("333", 11)})),
           kInbound);
  // 9, 10: a 10-byte ID alone; an ID and a password.
  w.Packet(FullFrame(kDeleteUser, 0, 0, Field("77", 10)), kOutbound);
  w.Packet(FullFrame(kRegisterUser, 0, 0, Cat({Field("0009", 11), Field("secret", 16)})), kOutbound);
  const std::string file = Write("data.pcapng", w);

  const std::vector<std::string> lines =
      Fields(file, {"frame.number", "quorvel.id", "quorvel.password", "quorvel.index", "quorvel.time", "quorvel.block",
                    "quorvel.last_block", "quorvel.firmware.file_size", "quorvel.count", "quorvel.log.number",
                    "quorvel.log.kind", "quorvel.log.event", "quorvel.log.id", "quorvel.log.value", "quorvel.log.time",
                    "quorvel.log.error"});
  const std::vector<std::string> expected = {
      "1,0042,,3,,,,,,,,,,,,",
      "2,,,,2024-05-06 12:34:56,,,,,,,,,,,",
      "3,,,,1999-12-31 23:59:58,,,,,,,,,,,",
      "4,,,,,4,,,,,,,,,,",
      "5,,,,,4,9,,,,,,,,,",
      "6,,,,,2,5,12345,,,,,,,,",
      "7,,,,,0,0,,3,0x00000010;0x00000011;0x00000012,0;1;2,2;13,0001;0002,7;1,2024-12-31 23:59:58,Sensor error",
      "8,1;22;333,,,,0,0,,3,,,,,,,",
      "9,77,,,,,,,,,,,,,,",
      "10,0009,secret,,,,,,,,,,,,,",
  };
  EXPECT_EQ(lines, expected);
}

// Frames of every length short of whole, wild sizes and counts, bad BCD, comments that
// name bytes outside the frame, no direction: each is dissected and flagged, and the
// script never fails.
TEST_F(WiresharkDissector, MalformedFramesAreFlaggedWithoutScriptErrors) {
  PcapngWriter w;
  std::vector<std::string> expectedMissing;  // quorvel.missing per frame, in order
  const Bytes timeReply = FullFrame(kGetTime, 1, 0, {0x20, 0x24, 0x05, 0x06, 0x12, 0x34, 0x56, 0x00});  // 37 bytes
  for (std::size_t n = 1; n < timeReply.size(); ++n) {
    w.Packet(Prefix(timeReply, n), kInbound);
    // A lone start code is counted against the shortest frame, the short one; a header cut
    // short against the header alone.
    expectedMissing.push_back(std::to_string(n == 1 ? protocol::kShortFrameSize - n
                                             : n < protocol::kHeaderFrameSize ? protocol::kHeaderFrameSize - n
                                                                                : timeReply.size() - n));
  }
  const Bytes shortFrame = ShortFrame(0x12, 1, 1);
  for (std::size_t n = 2; n < shortFrame.size(); ++n) {
    w.Packet(Prefix(shortFrame, n), kInbound);
    expectedMissing.push_back(std::to_string(shortFrame.size() - n));
  }
  // A header announcing 4 GiB of data, with a good header checksum.
  w.Packet(Cat({Prefix(FullFrame(kGetImage, 1, 0, {1}), 13), Be32(0xFFFFFFFF), Be32(0), Be32(0x63 + 1 + 4 * 0xFF),
                {1, 2, 3}}),
           kInbound);
  expectedMissing.push_back("4294967295");
  const std::size_t counted = expectedMissing.size();

  // Whole frames whose data says more than it holds, or nonsense.
  w.Packet({}, kInbound);
  w.Packet({0x41, 0x42, 0x43}, kInbound);
  w.Packet(FullFrame(kGetLogData, 1, 0, Cat({Be16(1000), {0, 0}, Bytes(28 + 3, 2)})), kInbound);
  w.Packet(FullFrame(kGetLogData, 1, 0, {0}), kInbound);
  w.Packet(FullFrame(kGetUserList, 1, 0, Cat({Be16(7), {0, 0}, Field("1", 13)})), kInbound);
  w.Packet(FullFrame(kGetUserList, 1, 0, Cat({Be16(0), {0, 0}, Field("1", 11)})), kInbound);
  w.Packet(FullFrame(kGetTime, 1, 0, {0x2A, 0xFF, 0x05}), kInbound);
  w.Packet(FullFrame(kGetTime, 1, 0, {0x2A, 0xFF, 0x05, 0x06, 0x12, 0x34, 0x56, 0x00}), kInbound);
  w.Packet(FullFrame(kIdentify, 1, 0, Bytes(40, 0xFF)), kInbound);
  w.Packet(FullFrame(kVerify, 1, 0, Field("1", 5)), kOutbound, "masked 9..3, 100..200, 0..0");
  w.Packet(FullFrame(kVerify, 1, 0, Field("1", 5)), kOutbound, "masked");
  w.Packet(Cat({FullFrame(kGetStatus, 1, 0), {1, 2, 3}}), kInbound);
  w.Packet(FullFrame(kGetStatus, 1, 0), 0);
  w.Packet(FullFrame(kGetStatus, 1, 0), 3);
  // A log packet cut inside its second record: no read may pass the end of the frame.
  w.Packet(Prefix(FullFrame(kGetLogData, 1, 0, Cat({Be16(2), {0, 0}, Bytes(2 * 28, 2)})), 25 + 4 + 28 + 3), kInbound);
  const std::string file = Write("malformed.pcapng", w);

  const std::vector<std::string> lines = Fields(file, {"quorvel.missing"});
  ASSERT_GE(lines.size(), counted);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(counted)),
            expectedMissing);

  // The whole tree of every frame: no Lua error anywhere, and every frame dissected.
  const TsharkRun verbose = Tshark(file, {"-V"});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out.find("Lua Error"), std::string::npos) << verbose.out;
  EXPECT_EQ(verbose.err.find("Lua"), std::string::npos) << verbose.err;
  std::size_t dissected = 0;
  for (const std::string& line : Lines(verbose.out)) dissected += line.rfind("Quorvel module protocol", 0) == 0;
  EXPECT_EQ(dissected, lines.size());

  // The faults named where they are.
  const std::vector<std::string> tail(lines.begin() + static_cast<std::ptrdiff_t>(counted), lines.end());
  EXPECT_EQ(tail.size(), 15u);
  EXPECT_EQ(Fields(file, {"frame.number"}, {"-Y", "quorvel.no_start_code"}),
            (std::vector<std::string>{std::to_string(counted + 1), std::to_string(counted + 2)}));
  EXPECT_EQ(Fields(file, {"frame.number"}, {"-Y", "quorvel.time.bad_bcd"}),
            std::vector<std::string>{std::to_string(counted + 8)});
  EXPECT_EQ(Fields(file, {"frame.number"}, {"-Y", "quorvel.trailing_bytes"}),
            std::vector<std::string>{std::to_string(counted + 12)});
  EXPECT_EQ(Fields(file, {"frame.number", "quorvel.masked"}, {"-Y", "quorvel.masked.bad_range"}),
            std::vector<std::string>{std::to_string(counted + 10) + ",9..3;100..200;0..0"});
  EXPECT_EQ(Fields(file, {"frame.number", "quorvel.direction"}, {"-Y", "frame.number >= " + std::to_string(counted + 13) + " && frame.number <= " + std::to_string(counted + 14)}),
            (std::vector<std::string>{std::to_string(counted + 13) + ",0", std::to_string(counted + 14) + ",0"}));
}

// A conversation: each request linked to its replies and back with the time between them,
// a resend, a block transfer answered in three replies, a reply that starts no transfer, a
// request whose port closed before its reply came, a reply the module sends on its own,
// and a request never answered; line events on their own interface.
PcapngWriter Conversation() {
  PcapngWriter w;
  w.Packet(FullFrame(kVerify, 0, 0, Field("0001", 11)), kOutbound);  // 1
  w.Packet(FullFrame(kVerify, 1, 0), kInbound);                      // 2
  w.Packet(FullFrame(kGetStatus, 0, 0), kOutbound);                  // 3: sent again in 4
  w.Packet(FullFrame(kGetStatus, 0, 0), kOutbound);                  // 4
  w.Packet(FullFrame(kGetStatus, 1, 0), kInbound);                   // 5
  w.Packet(FullFrame(kGetLogData, 1, 0), kOutbound);                 // 6
  for (std::uint32_t block = 0; block < 3; ++block)                  // 7, 8, 9
    w.Packet(FullFrame(kGetLogData, 1, block << 8 | 2, Cat({Be16(0), {0, 0}})), kInbound);
  w.Packet(FullFrame(kGetLogData, 1, 0 << 8 | 2, Cat({Be16(0), {0, 0}})), kInbound);        // 10
  w.Packet(FullFrame(kIdentify, 0, 0), kOutbound);                                          // 11
  w.Event("port closed by the user");                                                       // 12
  w.Event("port opened /dev/ttyUSB0 at 115200 bit/s");                                      // 13
  w.Packet(FullFrame(kIdentify, 1, 0, Cat({Field("0042", 11), {3}})), kInbound);            // 14: late
  w.Packet(FullFrame(kAutoIdentifyResult, 1, 0, Cat({Field("0042", 11), {3}})), kInbound);  // 15
  w.Packet(FullFrame(kGetTime, 0, 0), kOutbound);                                           // 16
  w.Packet(FullFrame(kGetTime, 2, 0, {}, 2), kInbound);                                     // 17: failed, ErrorCode 2
  w.Packet(FullFrame(0x17, 0, 0), kOutbound);                                               // 18: Cancel, no reply
  return w;
}

TEST_F(WiresharkDissector, RequestsAndRepliesAreLinked) {
  const std::string file = Write("conversation.pcapng", Conversation());
  const std::vector<std::string> lines =
      Fields(file,
             {"frame.number", "_ws.col.Source", "_ws.col.Destination", "_ws.col.Protocol", "quorvel.response_in",
              "quorvel.response_to", "quorvel.response_time", "quorvel.event.text"},
             {"-2"});
  const std::vector<std::string> expected = {
      "1,host,module,Quorvel,2,,,",
      "2,module,host,Quorvel,,1,0.001000000,",
      "3,host,module,Quorvel,,,,",
      "4,host,module,Quorvel,5,,,",
      "5,module,host,Quorvel,,4,0.001000000,",
      "6,host,module,Quorvel,7;8;9,,,",
      "7,module,host,Quorvel,,6,0.001000000,",
      "8,module,host,Quorvel,,6,0.002000000,",
      "9,module,host,Quorvel,,6,0.003000000,",
      "10,module,host,Quorvel,,,,",
      "11,host,module,Quorvel,,,,",
      "12,line,,Quorvel event,,,,port closed by the user",
      "13,line,,Quorvel event,,,,port opened /dev/ttyUSB0 at 115200 bit/s",
      "14,module,host,Quorvel,,,,",
      "15,module,host,Quorvel,,,,",
      "16,host,module,Quorvel,17,,,",
      "17,module,host,Quorvel,,16,0.001000000,",
      "18,host,module,Quorvel,,,,",
  };
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(Fields(file, {"frame.number"}, {"-2", "-Y", "quorvel.no_reply"}),
            (std::vector<std::string>{"3", "11", "18"}));
  EXPECT_EQ(Fields(file, {"frame.number"}, {"-2", "-Y", "quorvel.no_request"}), (std::vector<std::string>{"10", "14"}));
  EXPECT_EQ(
      Fields(file, {"_ws.col.Info"}, {"-2", "-Y", "frame.number in {3, 12, 14, 17}"}),
      (std::vector<std::string>{"GetStatus req P1=0 P2=0 size 0 [no reply]", "port closed by the user",
                                "Identify reply Succeeded (1) [no request]", "GetTime reply Failed (2) ErrorCode 2"}));
}

// `tshark -z quorvel,stat`: per command, requests, replies, failures, requests without a
// reply, and the time from a request to its first reply.
TEST_F(WiresharkDissector, StatisticsPerCommand) {
  const std::string file = Write("conversation.pcapng", Conversation());
  const TsharkRun run = Tshark(file, {"-2", "-q", "-z", "quorvel,stat"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> rows;
  for (const std::string& line : Lines(run.out)) {
    std::stringstream words(line);
    std::string row;
    for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
    rows.push_back(row);
  }
  const std::vector<std::string> expected = {
      "Quorvel requests per command (latency: request to first reply, ms)",
      "Command Requests Replies Failures NoReply Min Mean Max",
      "Verify 1 1 0 0 1.000 1.000 1.000",
      "Identify 1 0 0 1 - - -",
      "Cancel 1 0 0 1 - - -",
      "GetLogData 1 3 0 0 1.000 1.000 1.000",
      "GetStatus 2 1 0 1 1.000 1.000 1.000",
      "GetTime 1 1 1 0 1.000 1.000 1.000",
  };
  EXPECT_EQ(rows, expected) << run.out;
}

// User records of both forms (short with and without time stamp, long with an 11-byte ID
// and time stamp, long every-finger record with a 10-byte ID), options by name and custom
// data. Record passwords are never shown, whatever the file holds.
TEST_F(WiresharkDissector, RecordsOptionsAndCustomDataAreRead) {
  const Bytes stamp = {0x20, 0x24, 0x05, 0x06, 0x12, 0x34, 0x56};
  const auto withCheckByte = [](Bytes r) {
    unsigned sum = 0;
    for (std::uint8_t b : r) sum += b;
    r.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return r;
  };
  // Long form, 11-byte ID field: header of 47 bytes, two 4-byte templates, check byte.
  const auto longStamped = [&](const Bytes& password) {
    Bytes r = Cat({{0xC1, 0, 60, 1, 0},
                   Field("0005", 11),
                   password,
                   {1, 3},
                   Bytes(6, 0),
                   stamp,
                   Be16(4),
                   {1, 2, 3, 4},
                   Be16(4),
                   {5, 6, 7, 8}});
    return withCheckByte(r);
  };
  PcapngWriter w;
  w.Packet(
      FullFrame(kDownloadUser, 1, 0, Cat({{1}, Field("0042", 11), Bytes(808, 0x11), Field("secret", 16), stamp, {5}})),
      kInbound);  // 1
  w.Packet(FullFrame(kUploadUser, 1, 0, Cat({{0}, Field("77", 10), Bytes(800, 0x22), Field("hunter2", 16)})),
           kOutbound);                                                                     // 2
  w.Packet(FullFrame(kDownloadUser, 1, 0, longStamped(Field("letmein9", 16))), kInbound);  // 3
  w.Packet(FullFrame(kUploadUser, 32, 0,
                     withCheckByte(Cat({{0xC3, 0, 49, 2, 1},
                                        Field("9", 10),
                                        Field("opensesame", 16),
                                        {1, 2},
                                        Bytes(5, 0),
                                        Be16(3),
                                        {0xAB, 0xAB, 0xAB},
                                        Be16(3),
                                        {0xCD, 0xCD, 0xCD}}))),
           kOutbound);                                                                  // 4
  w.Packet(FullFrame(kDownloadUser, 1, 0, longStamped(Bytes(16, '*'))), kInbound);      // 5
  w.Packet(FullFrame(kGetSystemOption, 0x30, 0), kOutbound);                            // 6
  w.Packet(FullFrame(kGetSystemOption, 1, 0, Cat({Be32(0x30), Be32(5)})), kInbound);    // 7
  w.Packet(FullFrame(kSetSystemOption, 0x48, 3), kOutbound);                            // 8
  w.Packet(FullFrame(kSetSystemOption, 1, 0, Be32(0x48)), kInbound);                    // 9
  w.Packet(FullFrame(kGetSystemOption, 0x99, 0), kOutbound);                            // 10
  w.Packet(FullFrame(kWriteCustomData, 100, 5, {'h', 'e', 'l', 'l', 'o'}), kOutbound);  // 11
  w.Packet(FullFrame(kReadCustomData, 100, 5), kOutbound);                              // 12
  w.Packet(FullFrame(kReadCustomData, 1, 5, {'h', 'e', 'l', 'l', 'o'}), kInbound);      // 13
  const std::string file = Write("records.pcapng", w);

  const std::vector<std::string> lines = Fields(
      file, {"frame.number", "quorvel.record.form", "quorvel.record.tag", "quorvel.record.layout",
             "quorvel.record.authority", "quorvel.record.id", "quorvel.record.password", "quorvel.record.slots",
             "quorvel.record.security_level", "quorvel.record.time", "quorvel.record.template", "quorvel.option.name",
             "quorvel.option.value", "quorvel.custom.address", "quorvel.custom.size", "quorvel.custom.text"});
  const std::vector<std::string> expected = {
      "1,short with time stamp,,,1,0042,********,,5,2024-05-06 12:34:56,,,,,,",
      "2,short,,,0,77,********,,,,,,,,,",
      "3,long with time stamp,0xc1,1,0,0005,********,1,3,2024-05-06 12:34:56,01020304;05060708,,,,,",
      "4,long,0xc3,2,1,9,********,1,2,,ababab;cdcdcd,,,,,",
      "5,long with time stamp,0xc1,1,0,0005,********,1,3,2024-05-06 12:34:56,01020304;05060708,,,,,",
      "6,,,,,,,,,,,Verification level,,,,",
      "7,,,,,,,,,,,Verification level,5,,,",
      "8,,,,,,,,,,,Channel 0 speed,3,,,",
      "9,,,,,,,,,,,Channel 0 speed,,,,",
      "10,,,,,,,,,,,Option 0x99,,,,",
      "11,,,,,,,,,,,,,100,5,hello",
      "12,,,,,,,,,,,,,100,5,",
      "13,,,,,,,,,,,,,,,hello",
  };
  EXPECT_EQ(lines, expected);

  const TsharkRun verbose = Tshark(file, {"-V"});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  for (const char* password : {"secret", "hunter2", "letmein9", "opensesame"})
    EXPECT_EQ(verbose.out.find(password), std::string::npos) << password;
  EXPECT_NE(verbose.out.find("Password: ******** (masked in the recording)"), std::string::npos);
  EXPECT_NE(verbose.out.find("Password: ******** (hidden by the dissector)"), std::string::npos);
}

}  // namespace
