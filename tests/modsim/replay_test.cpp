// Replaying a recorded session: the pcapng reader, the matching of requests with the
// recording, and the program answering over a real terminal.

#include "sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "recording.h"
#include "replay.h"

namespace modsim {
namespace {

using namespace simtest;

enum Direction : std::uint32_t { kIn = 1, kOut = 2 };

// A pcapng file written block by block in either byte order, with the offset of every
// block kept so a test can damage a chosen field.
class Pcapng {
 public:
  explicit Pcapng(bool little = true) : m_little(little) {}

  // Writes a section header block: the byte-order magic, version 1.0, a section length of all ones
  // in two 32-bit halves, an shb_userappl option (code 4) and the end of options. A second section
  // starts interface numbering over, as the "a new section forgets the interfaces" case shows.
  Pcapng& Section() {
    Bytes body;
    U32(body, 0x1A2B3C4D);
    U16(body, 1);
    U16(body, 0);
    U32(body, 0xFFFFFFFF);
    U32(body, 0xFFFFFFFF);
    Option(body, 4, Text("modsim test"));
    EndOptions(body);
    return Block(0x0A0D0D0A, body);
  }
  // Writes an interface description block: link type, a reserved field, snap length 0, then
  // if_name (2), if_description (3), if_speed (8) and if_tsresol (9). Interfaces are numbered from
  // 0 in the order written within a section. Frames need link type 147; line events use 148.
  Pcapng& Interface(std::uint16_t linkType = 147, std::uint8_t tsresol = 6) {
    Bytes body, speed;
    U16(body, linkType);
    U16(body, 0);
    U32(body, 0);
    Option(body, 2, Text("COM1"));
    Option(body, 3, Text("fingerprint module"));
    // if_speed is 64 bits wide, so 115200 goes in the low half: first when little-endian, second
    // when big-endian, with 0 in the other half.
    U32(speed, m_little ? 115200 : 0);
    U32(speed, m_little ? 0 : 115200);
    Option(body, 8, speed);
    // if_tsresol is one byte. 6 gives microsecond ticks; the reader scales other values, e.g. 9
    // (nanoseconds) turns 2500000000 into 2500000 us.
    Option(body, 9, {tsresol});
    EndOptions(body);
    return Block(1, body);
  }
  Pcapng& Packet(std::uint32_t direction, std::uint64_t timeUs, const Bytes& frame, const std::string& comment = "",
                 std::uint32_t interface = 0) {
    // An empty comment string writes no comment option at all, not an empty one.
    return Packet(direction, timeUs, frame, comment.empty() ? std::vector<std::string>{} : std::vector{comment},
                  interface);
  }
  // A packet with several comments, in the order given; direction 0 writes no epb_flags.
  Pcapng& Packet(std::uint32_t direction, std::uint64_t timeUs, const Bytes& frame,
                 const std::vector<std::string>& comments, std::uint32_t interface = 0) {
    // Writes an enhanced packet block: interface id, the 64-bit timestamp high half first,
    // captured and original length (both the frame size), and the frame padded to 4 bytes. Then
    // come epb_flags and one opt_comment (code 1) per comment.
    Bytes body, flags;
    U32(body, interface);
    // The timestamp is in the interface's ticks; with the default if_tsresol of 6, a value of 3000
    // is 3 ms.
    U32(body, static_cast<std::uint32_t>(timeUs >> 32));
    U32(body, static_cast<std::uint32_t>(timeUs));
    U32(body, static_cast<std::uint32_t>(frame.size()));
    U32(body, static_cast<std::uint32_t>(frame.size()));
    body.insert(body.end(), frame.begin(), frame.end());
    // Pads with zeros to a 4-byte boundary, e.g. a 25-byte request takes 28 bytes. The first
    // option then starts 20 + 28 bytes into the body, which is 28 + 28 bytes into the block.
    body.resize((body.size() + 3) / 4 * 4);
    if (direction != 0) {
      U32(flags, direction);
      Option(body, 2, flags);
    }
    for (const std::string& c : comments) Option(body, 1, Text(c));
    EndOptions(body);
    return Block(6, body);
  }
  // A line event on an interface of link type 148: a text, no direction.
  Pcapng& Event(std::uint64_t timeUs, const std::string& text, std::uint32_t interface) {
    // The text goes in as the packet data on the given interface. Direction 0 leaves epb_flags
    // out, which the reader refuses on a frame interface ("no direction") but accepts for line
    // events.
    return Packet(0, timeUs, Text(text), std::vector<std::string>{}, interface);
  }
  // Appends a raw block of any type: type, total length (body + 12), body, and the total length
  // again. The body is not padded here, so callers keep it a multiple of 4. The start offset is
  // recorded first, so Put32 can address fields relative to a block.
  Pcapng& Block(std::uint32_t type, const Bytes& body) {
    at.push_back(file.size());
    U32(file, type);
    U32(file, static_cast<std::uint32_t>(body.size() + 12));
    file.insert(file.end(), body.begin(), body.end());
    U32(file, static_cast<std::uint32_t>(body.size() + 12));
    return *this;
  }
  // Overwrites a 32-bit field, in the section's byte order.
  void Put32(std::size_t offset, std::uint32_t v) {
    // Going through U32 gives the value the section's byte order. Copying over the file leaves
    // `at` and every block length as they were, so exactly one field becomes wrong.
    Bytes b;
    U32(b, v);
    std::copy(b.begin(), b.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  // The file built so far; tests read it when done, and Put32 edits it in place.
  Bytes file;
  std::vector<std::size_t> at;  // where each block starts

 private:
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  // Low byte first when little-endian, high byte first otherwise.
  void U16(Bytes& out, std::uint16_t v) {
    const std::uint8_t lo = static_cast<std::uint8_t>(v), hi = static_cast<std::uint8_t>(v >> 8);
    out.insert(out.end(), {m_little ? lo : hi, m_little ? hi : lo});
  }
  void U32(Bytes& out, std::uint32_t v) {
    // Built from two U16 halves, low half first when little-endian, so 0x1A2B3C4D comes out as 4D
    // 3C 2B 1A or as 1A 2B 3C 4D.
    U16(out, static_cast<std::uint16_t>(m_little ? v : v >> 16));
    U16(out, static_cast<std::uint16_t>(m_little ? v >> 16 : v));
  }
  void Option(Bytes& body, std::uint16_t code, const Bytes& value) {
    // An option is a 16-bit code, a 16-bit length of the unpadded value, the value, and zero
    // padding to 4 bytes. "COM1" has length 4 and no padding; a one-byte if_tsresol gets three pad
    // bytes.
    U16(body, code);
    U16(body, static_cast<std::uint16_t>(value.size()));
    body.insert(body.end(), value.begin(), value.end());
    body.resize((body.size() + 3) / 4 * 4);
  }
  // Code 0 with length 0, written as one 32-bit zero, ends the option list.
  void EndOptions(Bytes& body) { U32(body, 0); }

  bool m_little;
};

// Encodes a module reply with the given command, Param1 and data; the other two numeric fields of
// Message are 0. `damage` lets a test break the encoded frame, as Session does with its image
// reply.
Bytes Reply(std::uint32_t command, std::uint32_t param1, Bytes data = {}, Damage damage = {}) {
  return EncodeMessage(Message{command, param1, 0, 0, std::move(data)}, damage);
}

// A failed parse is reported with the reader's message, but the recording is still returned, so
// the caller's later checks run on whatever was read.
Recording Read(const Bytes& file) {
  Recording r;
  std::string error;
  EXPECT_TRUE(ParseRecording(file, r, error)) << error;
  return r;
}

// The module's side of a short session with what a field problem leaves: a frame the
// module sent by itself before any request, a reply with a bad header checksum, a short
// frame, a reply cut short, and blocks a replay skips.
struct Session {
  // Recorded before any request. The replayer sends it together with the first reply, or at once
  // when timing is on.
  const Bytes leading = EncodeShortFrame(0x1B, 0, 1);
  const Bytes openReply = Reply(0x01, 1, {0x00, 0x36, 0x01, 0x50});
  const Bytes imageReply = Reply(0x63, 1, {9, 8, 7}, Damage{true, false});
  const Bytes shortFrame = {0x7E, 0x5A, 0x68, 0x01, 0x32, 0x00};  // its sum left wrong
  // The first 11 bytes of openReply: a frame cut off at the end of the file, replayed exactly as
  // recorded.
  const Bytes cutReply = Bytes(openReply.begin(), openReply.begin() + 11);

  // The trailing numbers are the packet numbers the replayer reports. They count enhanced and
  // simple packet blocks from 1, not the custom or name resolution blocks. Eight of the nine
  // packets are frames ("frames=8" in the program test); the simple packet is not one.
  Bytes File(bool little) const {
    Pcapng p(little);
    p.Section().Interface();
    p.Packet(kIn, 0, leading);                               // 1
    // A block type the reader does not know. It is stepped over by its length and gets no packet
    // number.
    p.Block(0x00000BAD, Bytes(8, 0x55));                     // custom: no packet
    p.Packet(kOut, 1000, Request(0x01));                     // 2
    p.Packet(kIn, 3000, openReply);                          // 3
    p.Packet(kOut, 10000, Request(0x63));                    // 4
    p.Packet(kIn, 12000, imageReply);                        // 5
    p.Packet(kIn, 50000, shortFrame);                        // 6
    p.Block(3, Bytes{0, 0, 0, 4, 1, 2, 3, 4});               // 7: a simple packet, skipped
    p.Block(4, Bytes{0, 0, 0, 0});                           // name resolution
    // The arguments are command, Param1, Param2 and data, as the decoded event lines show: a
    // Verify with Param1 1 and an ID as data.
    p.Packet(kOut, 60000, Request(0x11, 1, 0, Id("1001")));  // 8
    p.Packet(kIn, 61000, cutReply);                          // 9
    return p.file;
  }
};

// Drives a Replayer directly with a fake clock. `now` is passed to every call, so timing is
// checked without waiting.
class Replay : public ::testing::Test {
 protected:
  // Each call replaces the replayer, so a test can start the same file again or use another
  // config. The parse is expected to succeed.
  void Make(const Bytes& file, ReplayConfig config = {}) { replayer = std::make_unique<Replayer>(Read(file), config); }
  // Sends a request and returns the bytes out by `now` and the event lines.
  Bytes Ask(const Bytes& request) {
    // Receive is given the time so timed or paced output is scheduled from it. TakeOutput(now)
    // then returns only what is due by then.
    replayer->Receive(request, now);
    return replayer->TakeOutput(now);
  }
  // Returns the event lines gathered since the last call, so each check sees only the latest
  // steps.
  std::vector<std::string> Events() { return replayer->TakeEvents(); }

  std::unique_ptr<Replayer> replayer;
  // The fake clock starts at 1000 ms; only values relative to it matter.
  Millis now = 1000;
};

// The same session in both byte orders. With the default config nothing is held back, so every
// reply comes back from the Ask that triggered it.
TEST_F(Replay, RepliesComeBackByteForByteInEitherByteOrder) {
  const Session s;
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    Make(s.File(little));
    // Noise in front of the request is no part of the frame compared.
    EXPECT_EQ(Hex(Ask(Join({0x00, 0x13}, Request(0x01)))), Hex(Join(s.leading, s.openReply)));
    // "request" counts what the tool sent (1, 2, 3); "recorded" gives the packet number it matched
    // in the file.
    EXPECT_EQ(Events(), std::vector<std::string>{"replay request 1 Open matches recorded 2"});
    // The short frame (packet 6) lies after GetImage and before the next request, so it follows
    // the image reply.
    EXPECT_EQ(Hex(Ask(Request(0x63))), Hex(Join(s.imageReply, s.shortFrame)));
    EXPECT_EQ(Events(), std::vector<std::string>{"replay request 2 GetImage matches recorded 4"});
    // The Verify's reply is packet 9, the last, so "end of recording" follows the match line.
    EXPECT_EQ(Hex(Ask(Request(0x11, 1, 0, Id("1001")))), Hex(s.cutReply));
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"replay request 3 Verify matches recorded 8", "replay end of recording"}));

    std::string error;
    ASSERT_TRUE(replayer->Control("status", now, error));
    // position is the last packet put out over the packet count; "ended" appears once nothing is
    // left.
    EXPECT_EQ(Events(), std::vector<std::string>{"status replay position=8/9 requests=3 departures=0 ended"});
    // Control returns false for "finger" in replay mode.
    EXPECT_FALSE(replayer->Control("finger 1", now, error));
    // Past the end nothing goes out, and the report says the recording has ended instead of
    // showing a recorded request.
    EXPECT_TRUE(Ask(Request(0x01)).empty());
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "replay departs: request 4 Open has no recorded match after 8",
                            "replay first departure: request 4 Open, recorded none: no recorded Open after 8",
                            "replay   sent     Open Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0",
                            "replay   recorded nothing: the recording has ended"}));
  }
}

TEST_F(Replay, TimingKeepsTheRecordedGapsAfterEachRequest) {
  const Session s;
  // Speed factor 1 with no pacing: each byte is held until its recorded gap after the matched
  // request has passed on the fake clock.
  Make(s.File(true), ReplayConfig{1, false, 115200});
  // The frame from before the first request goes at once; the reply 2 ms later, as recorded.
  EXPECT_EQ(Hex(Ask(Request(0x01))), Hex(s.leading));
  // Packet 1 lies before the first request, so it went at once. The reply was recorded at 3000 us,
  // 2000 us after the request at 1000, so it is due at now + 2.
  EXPECT_EQ(replayer->NextDeadline(), now + 2);
  // One millisecond early gives nothing.
  EXPECT_TRUE(replayer->TakeOutput(now + 1).empty());
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 2)), Hex(s.openReply));

  // Gaps are measured from each matched request, not from the start of the file, so moving the
  // clock does not change them.
  now += 100;
  // GetImage was recorded at 10000 us, its reply at 12000 (2 ms) and the short frame at 50000 (40
  // ms). At now nothing is due, and at now + 39 only the reply.
  EXPECT_TRUE(Ask(Request(0x63)).empty());
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 39)), Hex(s.imageReply));
  EXPECT_EQ(replayer->NextDeadline(), now + 40);
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 40)), Hex(s.shortFrame));
}

TEST_F(Replay, ASpeedFactorDividesTheRecordedGaps) {
  const Session s;
  // Ten times faster: the 40 ms after GetImage become 4; as fast as possible, none.
  Make(s.File(true), ReplayConfig{10, false, 115200});
  // The first request and its output are used up, so GetImage is next to match.
  Ask(Request(0x01));
  replayer->TakeOutput(now + 1);
  EXPECT_EQ(Hex(Ask(Request(0x63))), Hex(s.imageReply));  // 2 ms recorded, 0.2 ms now
  // 40 ms divided by 10 gives 4 ms.
  EXPECT_EQ(replayer->NextDeadline(), now + 4);
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 4)), Hex(s.shortFrame));

  // Factor 0 means no waiting: the reply and the short frame after it come back from one Ask.
  Make(s.File(true), ReplayConfig{0, false, 115200});
  Ask(Request(0x01));
  EXPECT_EQ(Hex(Ask(Request(0x63))), Hex(Join(s.imageReply, s.shortFrame)));
}

// Each case replays a fresh copy of the same two-request file and departs on its first request. A
// GetImage with Param1 5 then departs again, to show that only the first departure gets the full
// report.
TEST_F(Replay, TheFirstDepartureIsToldOnceWithBothRequestsDecoded) {
  // Recorded: a Verify by password of 1001 (the password masked), then GetImage.
  const Bytes recordedVerify = Request(0x11, 1, 0, Join(Id("1001"), Bytes(16, 0x2A)));
  // The recorded data is an 11-byte ID and 16 bytes of 0x2A (DataSize 27), occupying frame bytes
  // 25..51. "masked 36..52" covers the 16 password bytes, shown as ** so not even the fill
  // appears.
  const std::string recordedLine =
      "replay   recorded Verify Param1=0x1 Param2=0x0 DataSize=27 ErrorCode=0x0 data 31 30 30 31 00 a5 a5 a5 a5 a5 "
      "a5 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **";
  Pcapng p;
  p.Section()
      .Interface()
      .Packet(kOut, 0, recordedVerify, "masked 36..52")
      .Packet(kIn, 10, Reply(0x11, 1))
      .Packet(kOut, 20, Request(0x63))
      .Packet(kIn, 30, Reply(0x63, 1));
  struct Case {
    const char* name;
    Bytes request;
    std::vector<std::string> events;
  };
  // The cases change the command, Param1 alone, and one ID byte. Param1 0 against 1 differs only
  // in the field's last byte, frame byte 8. "1002" against "1001" differs at data byte 3, which is
  // frame byte 25 + 3 = 28.
  const Case cases[] = {
      {"another command",
       Request(0x01),
       {"replay departs: request 1 Open has no recorded match after 0",
        "replay first departure: request 1 Open, recorded 1: no recorded Open after 0",
        "replay   sent     Open Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0", recordedLine}},
      {"another Param1: by fingerprint, the recorded mask still hides the bytes",
       Request(0x11, 0, 0, Join(Id("1001"), Pw("secret"))),
       {"replay departs: request 1 Verify differs from recorded 1 at byte 8",
        "replay first departure: request 1 Verify, recorded 1: Param1 at frame byte 8",
        "replay   sent     Verify Param1=0x0 Param2=0x0 DataSize=27 ErrorCode=0x0 data 31 30 30 31 00 a5 a5 a5 a5 a5 "
        "a5 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **",
        recordedLine}},
      {"another data byte: the ID",
       Request(0x11, 1, 0, Join(Id("1002"), Pw("secret"))),
       {"replay departs: request 1 Verify differs from recorded 1 at byte 28",
        "replay first departure: request 1 Verify, recorded 1: data byte 3 at frame byte 28",
        "replay   sent     Verify Param1=0x1 Param2=0x0 DataSize=27 ErrorCode=0x0 data 31 30 30 32 00 a5 a5 a5 a5 a5 "
        "a5 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **",
        recordedLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(p.file);
    Ask(c.request);
    EXPECT_EQ(Events(), c.events);
    // Departures counts every departing request, whether told in full or not.
    EXPECT_EQ(replayer->Departures(), 1u);
    // A later departure is said in its one line only.
    Ask(Request(0x63, 5));
    const auto later = Events();
    // Recorded 3 is the GetImage with Param1 0, so Param1 5 differs at byte 8.
    EXPECT_NE(
        std::find(later.begin(), later.end(), "replay departs: request 2 GetImage differs from recorded 3 at byte 8"),
        later.end());
    // Neither the "first departure" line nor the indented sent and recorded lines, which start
    // with "replay" and two spaces, may appear again.
    EXPECT_TRUE(std::none_of(later.begin(), later.end(), [](const std::string& e) {
      return e.rfind("replay first", 0) == 0 || e.rfind("replay  ", 0) == 0;
    }));
    EXPECT_EQ(replayer->Departures(), 2u);
    // FirstDeparture keeps the first departure's summary: the request number, the command name
    // read big-endian from frame bytes 1..4, and the recorded packet it was compared with.
    EXPECT_EQ(replayer->FirstDeparture(),
              std::string("request 1 ") + CommandName(ReadBe32(c.request.data() + 1)) + ", recorded 1");
  }

  // A long data shows the rows about its difference in both frames; a wrong checksum is
  // said.
  Bytes data(100, 0x55);
  // The same byte in both frames, so it shows in both windows without being a difference.
  data[80] = 0x80;
  Pcapng w;
  // WriteCustomData with Param2 100 and 100 data bytes, which run from frame byte 25 to 124.
  w.Section().Interface().Packet(kOut, 0, Request(0x2C, 0, 100, data)).Packet(kIn, 10, Reply(0x2C, 1));
  Make(w.file);
  Bytes write = Request(0x2C, 0, 100, data);
  // Frame byte 95 is data byte 70.
  write[25 + 70] = 0x66;
  // Flipping the lowest bit of the last byte breaks the data checksum. The sent line says so, but
  // the departure still points at byte 95, the first byte that differs.
  write.back() ^= 1;
  Ask(write);
  // Twenty-two " 55"s. The window data[48..96) then reads bytes 48..69 (22), byte 70, bytes 71..79
  // (9, 27 characters), byte 80, and bytes 81..95 (15, 45 characters): 48 bytes in all.
  const std::string rows = " 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55";
  EXPECT_EQ(Events(),
            (std::vector<std::string>{
                "replay departs: request 1 WriteCustomData differs from recorded 1 at byte 95",
                "replay first departure: request 1 WriteCustomData, recorded 1: data byte 70 at frame byte 95",
                "replay   sent     WriteCustomData Param1=0x0 Param2=0x64 DataSize=100 ErrorCode=0x0 (data "
                "checksum wrong) data[48..96)" +
                    rows + " 66" + rows.substr(0, 27) + " 80" + rows.substr(0, 45),
                "replay   recorded WriteCustomData Param1=0x0 Param2=0x64 DataSize=100 ErrorCode=0x0 "
                "data[48..96)" +
                    rows + " 55" + rows.substr(0, 27) + " 80" + rows.substr(0, 45),
                "replay end of recording"}));
}

// Each case departs on purpose, so the full report prints both the sent and the recorded frame for
// checking.
TEST_F(Replay, PasswordsAndUserRecordsShowMasked) {
  // Recorded unmasked (an older recorder), so only the frames' own layouts hide them.
  Pcapng p;
  // Packet 1 is an EnterMasterMode with a device password; packet 2 is an UploadUser with 40 bytes
  // of 0x41. Neither has a mask comment.
  p.Section()
      .Interface()
      .Packet(kOut, 0, Request(0x2F, 2, 0, Pw("devicepw")))
      .Packet(kOut, 10, Request(0x35, 17, 0, Bytes(40, 0x41)))
      .Packet(kIn, 20, Reply(0x35, 1));
  struct Case {
    const char* name;
    Bytes request;
    std::string sent;
  };
  const std::string stars16 = "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **";
  // Both sent lines show 16 **. These commands' data is hidden by its layout, not by a mask, even
  // when the data is not a password.
  const Case cases[] = {
      {"the device password", Request(0x2F, 2, 1, Pw("secret")),
       "replay   sent     EnterMasterMode Param1=0x2 Param2=0x1 DataSize=16 ErrorCode=0x0 data " + stars16},
      {"a user record", Request(0x35, 18, 0, Bytes(16, 0x42)),
       "replay   sent     UploadUser Param1=0x12 Param2=0x0 DataSize=16 ErrorCode=0x0 data " + stars16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(p.file);
    // The UploadUser case first matches the recorded EnterMasterMode, so its request is compared
    // with recorded packet 2 (Param1 17 against 18). The events of that match are dropped.
    if (ReadBe32(c.request.data() + 1) == 0x35) {
      Ask(Request(0x2F, 2, 0, Pw("devicepw")));
      Events();
    }
    Ask(c.request);
    const auto events = Events();
    // The lines are the departure, the first-departure line, the sent frame (2) and the recorded
    // frame (3).
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[2], c.sent);
    // Neither the recorded user record's 0x41 bytes nor the start of the recorded password may
    // appear in hex.
    EXPECT_EQ(events[3].find("41"), std::string::npos) << events[3];
    EXPECT_EQ(events[3].find("64 65 76"), std::string::npos) << events[3];
  }
}

// Pacing models the serial line: a request counts as received only once its bytes could have
// arrived, and output leaves a byte at a time.
TEST_F(Replay, PacingTakesTheRequestAndSendsTheRepliesAtTheLineRate) {
  const Session s;
  Make(s.File(true), ReplayConfig{false, true, 9600});
  replayer->Receive(Request(0x01), now);
  // The request's 25 bytes take 26.0 ms to arrive at 9600 bit/s; then a byte a millisecond.
  const auto due = replayer->NextDeadline();
  ASSERT_TRUE(due.has_value());
  // At 10 bits a byte, 25 bytes are 250 bits, 26.04 ms at 9600 bit/s. The first output byte is due
  // at now + 27.
  EXPECT_EQ(*due, now + 27);
  EXPECT_TRUE(replayer->TakeOutput(*due - 1).empty());
  Bytes out = replayer->TakeOutput(*due);
  // Only one byte is due at the deadline. With about a byte a millisecond, fewer than 25 have gone
  // 20 ms later.
  EXPECT_EQ(out.size(), 1u);
  out = Join(out, replayer->TakeOutput(*due + 20));
  EXPECT_LT(out.size(), 25u);
  out = Join(out, replayer->TakeOutput(*due + 1000));
  // Given time enough, the output is the leading frame and the reply, as without pacing.
  EXPECT_EQ(Hex(out), Hex(Join(s.leading, s.openReply)));
}

// Every case records the same masked Verify with a different comment, so the mask comes only from
// that comment.
TEST_F(Replay, DeparturesAreFoundOutsideMaskedBytes) {
  // A Verify by password: ID at bytes 25..35, the password at 36..51, masked as recorded
  // (0x2A, the data checksum made for the masked data).
  const Bytes masked = Request(0x11, 1, 0, Join(Id("1001"), Bytes(16, 0x2A)));
  // The password bytes here differ from the recorded 0x2A fill, so only a mask over 36..51 lets
  // them match.
  const Bytes sent = Request(0x11, 1, 0, Join(Id("1001"), Pw("secret")));
  Bytes badSum = sent;
  badSum.back() ^= 0x01;
  const Bytes reply = Reply(0x11, 1);
  struct Case {
    const char* name;
    std::string comment;
    Bytes request;
    std::string event;
  };
  // Ranges are half-open: "36..52" covers bytes 36 to 51, and "36..40" only 36 to 39, so the
  // difference shows at 40. One more data byte changes the header first, at byte 16. The flipped
  // last byte, 54, is outside every mask.
  const Case cases[] = {
      {"the password in the masked range", "masked 36..52", sent, "replay request 1 Verify matches recorded 1"},
      {"two ranges", "masked 36..44, 44..52", sent, "replay request 1 Verify matches recorded 1"},
      {"no mask", "", sent, "replay departs: request 1 Verify differs from recorded 1 at byte 36"},
      {"a mask too short", "masked 36..40", sent,
       "replay departs: request 1 Verify differs from recorded 1 at byte 40"},
      {"another ID", "masked 36..52", Request(0x11, 1, 0, Join(Id("1002"), Pw("secret"))),
       "replay departs: request 1 Verify differs from recorded 1 at byte 28"},
      {"another Param1", "masked 36..52", Request(0x11, 2, 0, Join(Id("1001"), Pw("secret"))),
       "replay departs: request 1 Verify differs from recorded 1 at byte 8"},
      {"a longer request", "masked 36..52", Request(0x11, 1, 0, Join(Join(Id("1001"), Pw("secret")), {0})),
       "replay departs: request 1 Verify differs from recorded 1 at byte 16"},
      {"a wrong data checksum stays wrong", "masked 36..52", badSum,
       "replay departs: request 1 Verify differs from recorded 1 at byte 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pcapng p;
    // A fresh file per case, so the comment is the only thing that changes.
    p.Section().Interface().Packet(kOut, 0, masked, c.comment).Packet(kIn, 10, reply);
    Make(p.file);
    // The reply goes out either way: the command matched.
    EXPECT_EQ(Hex(Ask(c.request)), Hex(reply));
    // A departure is told in full after its line (checked on its own below).
    const auto events = Events();
    // The departure line, when there is one, comes first; the full report follows it.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), c.event);
    // The command matches in every case, so packet 1 and its reply are used up and the recording
    // ends.
    EXPECT_EQ(events.back(), "replay end of recording");
  }
}

// Five request/reply pairs. A request matches the next recorded request with its command at or
// after the position, passing over others. An earlier one cannot be taken again.
TEST_F(Replay, RequestsMatchForwardAndPassedOverOnesAreSaid) {
  Pcapng p;
  p.Section().Interface();
  const std::uint32_t commands[] = {0x01, 0x63, 0x63, 0x11, 0x02};  // packets 1, 3, 5, 7, 9
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Reply i carries Param1 i, so the Param1 of the frame that goes out tells which recorded
    // reply was used.
    p.Packet(kOut, i * 100, Request(commands[i])).Packet(kIn, i * 100 + 1, Reply(commands[i], i));
  }
  Make(p.file);
  struct Step {
    std::uint32_t command;
    std::vector<std::string> events;
    std::optional<std::uint32_t> replyParam1;  // which recorded reply goes out
  };
  // DeleteUser has no recorded match, so the full report compares it with the next recorded
  // request, Close at 9. The position stays at 7, so the later Open departs in one line and Close
  // still matches 9.
  const Step steps[] = {
      {0x63, {"replay skipped recorded 1", "replay request 1 GetImage matches recorded 3"}, 1},
      {0x11, {"replay skipped recorded 5", "replay request 2 Verify matches recorded 7"}, 3},
      {0x22,
       {"replay departs: request 3 DeleteUser has no recorded match after 7",
        "replay first departure: request 3 DeleteUser, recorded 9: no recorded DeleteUser after 7",
        "replay   sent     DeleteUser Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0",
        "replay   recorded Close Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0"},
       std::nullopt},
      {0x01, {"replay departs: request 4 Open has no recorded match after 7"}, std::nullopt},
      {0x02, {"replay request 5 Close matches recorded 9", "replay end of recording"}, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(CommandName(s.command));
    // ParseAll splits the output into frames; a departure sends none.
    const auto frames = ParseAll(Ask(Request(s.command))).frames;
    EXPECT_EQ(Events(), s.events);
    ASSERT_EQ(frames.size(), s.replyParam1 ? 1u : 0u);
    if (s.replyParam1) {
      EXPECT_EQ(frames[0].param1, *s.replyParam1);
    }
  }

  // Several passed over at once are said as a range.
  Make(p.file);
  // Close as the first request passes over packets 1 to 7, which are told as one range.
  Ask(Request(0x02));
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"replay skipped recorded 1..7", "replay request 1 Close matches recorded 9",
                                      "replay end of recording"}));
}

// A session as the recorder writes it now: frames on interface 0, the port's line events
// on interface 1, bytes outside any frame as unframed packets, and comments besides the
// masks on requests.
struct FieldSession {
  // Text the module printed outside any frame. It is recorded as an unframed inbound packet and
  // replayed in its place.
  const Bytes boot = {'b', 'o', 'o', 't', ' ', '1', '.', '5', '\r', '\n'};
  const Bytes noise = {0x13, 0x00, 0xF1};
  const Bytes openReply = Reply(0x01, 1, {0x00, 0x36, 0x01, 0x50});
  const Bytes imageReply = Reply(0x63, 1, {9, 8, 7});
  const Bytes verifyReply = Reply(0x11, 1);
  const Bytes tail = {0x55, 0x55};

  // Interface 0 carries frames (link type 147) and interface 1 line events (148). Packet numbers
  // count both, so the events take 1, 6, 7 and 11, leaving 9 frames among 13 packets.
  Bytes File() const {
    Pcapng p;
    p.Section().Interface().Interface(148);
    // A line event is not replayed, but it is kept to name in a departure report.
    p.Event(0, "opened /dev/pts/3 at 115200 bit/s", 1);                                                            // 1
    p.Packet(kIn, 100, boot, std::vector<std::string>{"unframed", "last byte +870 us"});                           // 2
    // A "cause:" comment names what sent the request and appears in departure reports. "last byte"
    // comments are read but not used in these checks.
    p.Packet(kOut, 1000, Request(0x01), std::vector<std::string>{"last byte +2170 us", "cause: Main / Connect"});  // 3
    p.Packet(kIn, 2000, noise, "unframed");                                                                        // 4
    p.Packet(kIn, 3000, openReply, std::vector<std::string>{"last byte +2600 us"});                                // 5
    p.Event(4000, "closed to reopen at another speed", 1);                                                         // 6
    p.Event(4100, "opened /dev/pts/3 at 9600 bit/s", 1);                                                           // 7
    p.Packet(kOut, 10000, Request(0x63), std::vector<std::string>{"cause: Main / Capture"});                       // 8
    p.Packet(kIn, 12000, imageReply);                                                                              // 9
    p.Packet(kIn, 15000, tail, "unframed");                                                                        // 10
    p.Event(16000, "hang-up: the line went away", 1);                                                              // 11
    p.Packet(kOut, 20000, Request(0x11, 1, 0, Join(Id("1001"), Bytes(16, 0x2A))),
             std::vector<std::string>{"cause: script a.qs:12: click auth 1040", "masked 36..52"});  // 12
    p.Packet(kIn, 21000, verifyReply);                                                              // 13
    return p.file;
  }
};

TEST_F(Replay, UnframedBytesGoOutInTheirPlaceAndLineEventsAreSkipped) {
  const FieldSession s;
  // At the recorded pace: the boot text before the first request goes at once, the
  // noise 1 ms after the request and the reply 2 ms after it, as recorded.
  Make(s.File(), ReplayConfig{1, false, 115200});
  // The boot text at 100 us comes before the first request at 1000 us, so it goes at once. The
  // noise at 2000 and the reply at 3000 are 1 and 2 ms after the request.
  EXPECT_EQ(Hex(Ask(Request(0x01))), Hex(s.boot));
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 1)), Hex(s.noise));
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 2)), Hex(s.openReply));
  EXPECT_EQ(Events(), std::vector<std::string>{"replay request 1 Open matches recorded 3"});
  // Bytes after a reply belong to the request before them; the events are no requests.
  now += 100;
  const Bytes image = Ask(Request(0x63));
  // The tail at 15000 us is 5 ms after GetImage at 10000, so by now + 5 the image reply and the
  // tail are both out. The join holds whether the reply came from the Ask or later.
  EXPECT_EQ(Hex(Join(image, replayer->TakeOutput(now + 5))), Hex(Join(s.imageReply, s.tail)));
  EXPECT_EQ(Events(), std::vector<std::string>{"replay request 2 GetImage matches recorded 8"});
  // The Verify is recorded at 20000 us and its reply at 21000, 1 ms later. This Ask returns
  // nothing, and now + 1 brings the reply.
  EXPECT_EQ(Hex(Ask(Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))))), "");
  EXPECT_EQ(Hex(replayer->TakeOutput(now + 1)), Hex(s.verifyReply));
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"replay request 3 Verify matches recorded 12", "replay end of recording"}));
  std::string error;
  ASSERT_TRUE(replayer->Control("status", now, error));
  // Packet 12 of 13; the count includes the line events.
  EXPECT_EQ(Events(), std::vector<std::string>{"status replay position=12/13 requests=3 departures=0 ended"});

  // Every byte the module sent, framed or not, in order, when nothing waits.
  Make(s.File());
  // With the default config, the boot text, the noise and the reply come out in recorded order
  // from one Ask.
  EXPECT_EQ(Hex(Ask(Request(0x01))), Hex(Join(Join(s.boot, s.noise), s.openReply)));
}

// Each case sends requests until one departs. The report then names the compared request's cause
// and the latest line event between the last match and that request, when there are any.
TEST_F(Replay, ADepartureSaysWhatSentTheRecordedRequestAndTheLineEventBeforeIt) {
  const FieldSession s;
  struct Case {
    const char* name;
    std::vector<Bytes> requests;  // the last one departs first
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"another Param1 after the port was reopened",
       {Request(0x01), Request(0x63, 2)},
       {"replay departs: request 2 GetImage differs from recorded 8 at byte 8",
        "replay first departure: request 2 GetImage, recorded 8: Param1 at frame byte 8",
        "replay   sent     GetImage Param1=0x2 Param2=0x0 DataSize=0 ErrorCode=0x0",
        "replay   recorded GetImage Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0",
        "replay   recorded request sent by: Main / Capture", "replay   line event 7: opened /dev/pts/3 at 9600 bit/s"}},
      {"no match: compared with the next recorded request, after the hang-up",
       {Request(0x01), Request(0x63), Request(0x02)},
       {"replay departs: request 3 Close has no recorded match after 8",
        "replay first departure: request 3 Close, recorded 12: no recorded Close after 8",
        "replay   sent     Close Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0",
        "replay   recorded Verify Param1=0x1 Param2=0x0 DataSize=27 ErrorCode=0x0 data 31 30 30 31 00 a5 a5 a5 a5 a5 "
        "a5 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **",
        "replay   recorded request sent by: script a.qs:12: click auth 1040",
        "replay   line event 11: hang-up: the line went away"}},
      {"no cause, no line event since the last match",
       {Request(0x01), Request(0x63), Request(0x11, 1, 0, Join(Id("1001"), Pw("secret"))), Request(0x02)},
       {"replay departs: request 4 Close has no recorded match after 12",
        "replay first departure: request 4 Close, recorded none: no recorded Close after 12",
        "replay   sent     Close Param1=0x0 Param2=0x0 DataSize=0 ErrorCode=0x0",
        "replay   recorded nothing: the recording has ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(s.File());
    for (const Bytes& r : c.requests) Ask(r);
    auto events = Events();
    // Lines before the report, from earlier matches, are cut off. The end-of-recording line is
    // removed wherever it falls.
    const auto first = std::find(events.begin(), events.end(), c.report.front());
    ASSERT_NE(first, events.end());
    events.erase(events.begin(), first);
    events.erase(std::remove(events.begin(), events.end(), "replay end of recording"), events.end());
    EXPECT_EQ(events, c.report);
  }
}

// A valid recording to damage: section, interface, a request and its reply.
Pcapng Valid() {
  // Blocks start at at[0] (section), at[1] (interface), at[2] (request) and at[3] (reply).
  Pcapng p;
  p.Section().Interface().Packet(kOut, 5, Request(0x01)).Packet(kIn, 7, Reply(0x01, 1));
  return p;
}

// Each case builds a file that is wrong in one way. The parse must fail with a message that
// contains the expected words and fits on one line.
TEST(PcapngReader, DamagedFilesAreRefusedWithOneClearLine) {
  struct Case {
    const char* name;
    std::function<Bytes()> file;
    std::string message;
  };
  // at[2] is the request's packet block; the lambdas with [=] capture this offset by value.
  const std::size_t request = Valid().at[2];  // the first packet block
  const Case cases[] = {
      {"empty", [] { return Bytes{}; }, "no packets"},
      {"cut inside a block",
       [] {
         Bytes f = Valid().file;
         // Cutting 6 bytes leaves the last block's stated length longer than the bytes remaining.
         f.resize(f.size() - 6);
         return f;
       },
       "runs past the end of the file"},
      {"a tail shorter than a block", [] { return Join(Valid().file, Bytes(8, 0)); }, "truncated block at byte"},
      {"no section header first",
       [] {
         Pcapng p;
         p.Interface().Packet(kOut, 0, Request(0x01));
         return p.file;
       },
       "does not begin with a section header"},
      {"no byte-order magic",
       [] {
         Pcapng p = Valid();
         // Offset 8 of the first block is the section header's byte-order magic, after its type
         // and length.
         p.Put32(8, 0x11223344);
         return p.file;
       },
       "no byte-order magic"},
      {"wrong link type",
       [] {
         Pcapng p;
         // Link type 1 instead of 147.
         p.Section().Interface(1).Packet(kOut, 0, Request(0x01));
         return p.file;
       },
       "link type 1, not 147"},
      {"length not a multiple of 4",
       [=] {
         Pcapng p = Valid();
         // Offset 4 of a block is its leading total length; 30 is not a multiple of 4.
         p.Put32(request + 4, 30);
         return p.file;
       },
       "is not a multiple of 4"},
      {"lengths disagree",
       [=] {
         Pcapng p = Valid();
         // at[3] - 4 is the request block's trailing length, just before the next block. 64 no
         // longer equals its leading length.
         p.Put32(p.at[3] - 4, 64);
         return p.file;
       },
       "differ"},
      {"captured length lies",
       [=] {
         Pcapng p = Valid();
         // Offset 20 of a packet block is the captured length, after type, length, interface and
         // the two timestamp halves.
         p.Put32(request + 20, 1000);
         return p.file;
       },
       "captured length 1000 runs past the block"},
      {"captured length near 2^32",
       [=] {
         Pcapng p = Valid();
         // A length so near 2^32 that an offset plus it can wrap in 32-bit arithmetic. It must
         // still be refused.
         p.Put32(request + 20, 0xFFFFFFFE);
         return p.file;
       },
       "runs past the block"},
      {"option length lies",
       [=] {
         Pcapng p = Valid();
         // The 25-byte request pads to 28, so epb_flags starts at 28 + 28. Written little-endian,
         // 0x00400002 keeps code 2 and sets the length to 64, past the block's end.
         p.Put32(request + 28 + 28, 0x00400002);
         return p.file;
       },
       "an option runs past the block"},
      {"unknown interface",
       [] {
         Pcapng p;
         // Interface id 3 where only interface 0 exists.
         p.Section().Interface().Packet(kOut, 0, Request(0x01), "", 3);
         return p.file;
       },
       "no interface 3"},
      {"a new section forgets the interfaces",
       [] {
         Pcapng p = Valid();
         // The second section header starts over without an interface, so interface 0 is unknown
         // for the new packet.
         p.Section().Packet(kIn, 9, Reply(0x01, 1));
         return p.file;
       },
       "no interface 0"},
      {"no direction",
       [] {
         Pcapng p;
         // Direction 0 writes no epb_flags on a frame interface.
         p.Section().Interface().Packet(0, 0, Request(0x01));
         return p.file;
       },
       "no direction"},
      {"bad masked ranges",
       [] {
         Pcapng p;
         // A range that ends before it starts.
         p.Section().Interface().Packet(kOut, 0, Request(0x01), "masked 9..3");
         return p.file;
       },
       "bad masked ranges"},
      {"timestamp resolution",
       [] {
         Pcapng p;
         // An if_tsresol value the reader refuses.
         p.Section().Interface(147, 0x7F).Packet(kOut, 0, Request(0x01));
         return p.file;
       },
       "timestamp resolution"},
      {"no packets",
       [] {
         Pcapng p;
         // A section and an interface, but no packet block.
         p.Section().Interface();
         return p.file;
       },
       "no packets"},
      {"no requests",
       [] {
         Pcapng p;
         // A module reply only: a frame, but nothing the tool sent.
         p.Section().Interface().Packet(kIn, 0, Reply(0x01, 1));
         return p.file;
       },
       "no requests"},
      {"only line events",
       [] {
         Pcapng p;
         // Interface 0 has link type 148 here, so both packets are line events and no frame
         // exists.
         p.Section().Interface(148).Event(0, "opened COM1", 0).Event(1, "closed by the user", 0);
         return p.file;
       },
       "no requests"},
      {"only the tool's bytes outside frames",
       [] {
         Pcapng p;
         // An outbound unframed packet is left out, as the comment test shows, so no request
         // remains.
         p.Section().Interface().Packet(kOut, 0, Request(0x01), "unframed");
         return p.file;
       },
       "no requests"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    std::string error;
    EXPECT_FALSE(ParseRecording(c.file(), r, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The program prints this message as the one line of its standard error, so it must hold no
    // newline.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Every prefix of each file, and every copy with one byte set to 0x00, 0xFF or 0x7F, is parsed. A
// parse may fail, but only with a message. A crash or a hang ends the test.
TEST(PcapngReader, EveryCutAndEveryDamagedByteIsReadSafely) {
  Pcapng p;
  p.Section()
      .Interface()
      .Packet(kOut, 5, Request(0x11, 1, 0, Pw("pw")), "masked 25..41")
      .Packet(kIn, 7, Reply(0x11, 1));
  // Line events, bytes outside frames and comments of every form are read as safely.
  Pcapng more;
  more.Section()
      .Interface()
      .Interface(148)
      .Event(1, "opened /dev/pts/3 at 115200 bit/s", 1)
      .Packet(kIn, 2, Bytes{0x31, 0x32}, "unframed")
      .Packet(kOut, 5, Request(0x01),
              std::vector<std::string>{"cause: Main / Connect", "last byte +2170 us", "masked 1..3"})
      .Event(8, "hang-up: the line went away", 1);
  for (const Bytes& file : {p.file, more.file}) {
    // Success is allowed: a cut at a block boundary or a harmless byte can still leave a valid
    // recording.
    auto check = [](const Bytes& f) {
      Recording r;
      std::string error;
      if (!ParseRecording(f, r, error)) {
        EXPECT_FALSE(error.empty());
      }
    };
    // Lengths 0 to size - 1: every proper prefix, including the empty file.
    for (std::size_t n = 0; n < file.size(); ++n)
      check(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    for (std::size_t i = 0; i < file.size(); ++i) {
      for (const std::uint8_t v : {0x00, 0xFF, 0x7F}) {
        Bytes f = file;
        f[i] = v;
        check(f);
      }
    }
  }
  // The whole file reads, with its mask and the times in microseconds.
  const Recording r = Read(p.file);
  ASSERT_EQ(r.frames.size(), 2u);
  // "masked 25..41" is kept as one half-open pair.
  EXPECT_EQ(r.frames[0].masked, (std::vector<std::pair<std::size_t, std::size_t>>{{25, 41}}));
  // With if_tsresol 6, timestamp 7 is 7 us.
  EXPECT_EQ(r.frames[1].timeUs, 7u);
}

// Each case writes a request (0x62) as packet 1, then a second packet with the case's direction
// and comments, and checks how packet 2 was read.
TEST(PcapngReader, CommentsOfEveryFormAreReadWithoutHarm) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* name;
    std::uint32_t direction;
    std::vector<std::string> comments;
    bool kept;  // the packet is one of the recording's frames
    bool unframed;
    std::string cause;
    Ranges masked;
  };
  // Unknown or malformed comments, such as "last byte +x us" or text of their own, are ignored.
  // Control characters in a cause become '?'. Masks from several comments are gathered in the
  // order written.
  const Case cases[] = {
      {"none", kIn, {}, true, false, "", {}},
      {"cut short", kIn, {"cut short"}, true, false, "", {}},
      {"last byte", kIn, {"last byte +1234 us"}, true, false, "", {}},
      {"last byte not a number", kIn, {"last byte +x us"}, true, false, "", {}},
      {"unframed", kIn, {"unframed"}, true, true, "", {}},
      {"unframed among others", kIn, {"last byte +3 us", "unframed", "cut short"}, true, true, "", {}},
      {"the tool's bytes outside frames are left out", kOut, {"unframed"}, false, true, "", {}},
      {"a cause",
       kOut,
       {"cause: Authentication&User / Verification"},
       true,
       false,
       "Authentication&User / Verification",
       {}},
      {"a cause with control characters", kOut, {"cause: a\nb\tc"}, true, false, "a?b?c", {}},
      {"an empty cause", kOut, {"cause: "}, true, false, "", {}},
      {"a mask, a cause and a time in any order",
       kOut,
       {"last byte +2170 us", "masked 36..52", "cause: time-out resend (Verify)", "masked 60..61"},
       true,
       false,
       "time-out resend (Verify)",
       {{36, 52}, {60, 61}}},
      {"a comment of its own", kIn, {"checked by hand", ""}, true, false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pcapng p;
    p.Section().Interface().Packet(kOut, 0, Request(0x62)).Packet(c.direction, 10, Request(0x01), c.comments);
    const Recording r = Read(p.file);
    // A packet left out still counts in packets, so numbering is not shifted.
    ASSERT_EQ(r.frames.size(), c.kept ? 2u : 1u);
    EXPECT_EQ(r.packets, 2u);
    // requests counts kept outbound frames. Packet 1 is always one of them.
    EXPECT_EQ(r.requests, c.kept && c.direction == kOut ? 2u : 1u);
    if (!c.kept) continue;
    const RecordedFrame& f = r.frames[1];
    // The number is the packet's place in the file, whatever else was left out.
    EXPECT_EQ(f.number, 2u);
    EXPECT_EQ(f.unframed, c.unframed);
    EXPECT_EQ(f.cause, c.cause);
    EXPECT_EQ(f.masked, c.masked);
    EXPECT_EQ(Hex(f.bytes), Hex(Request(0x01)));
  }

  // A line event's text is kept as one line of bounded length, its time read as a frame's.
  Pcapng p;
  // Interface 1 has link type 148 and if_tsresol 9: nanosecond ticks.
  p.Section().Interface().Interface(148, 9).Packet(kOut, 0, Request(0x62));
  // Events 2 and 3: a text with CR LF, and one of 500 characters.
  p.Event(2500000000, "read error: I/O\r\nerror", 1).Event(0, std::string(500, 'x'), 1);
  const Recording r = Read(p.file);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].number, 2u);
  // 2500000000 ns is 2500000 us, the same unit as frame times.
  EXPECT_EQ(r.events[0].timeUs, 2500000u);
  // CR and LF each become '?', keeping the text on one line.
  EXPECT_EQ(r.events[0].text, "read error: I/O??error");
  // Longer texts are cut to kMaxRecordedText characters.
  EXPECT_EQ(r.events[1].text, std::string(kMaxRecordedText, 'x'));
}

// --- The program ---

// quorvel-modsim started with pipes on its standard streams.
class Program {
 public:
  // Starts the program with three pipes for its standard streams. If a pipe cannot be made, no
  // process starts and every descriptor stays -1.
  explicit Program(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    m_pid = fork();
    // In the child, the pipes become stdin, stdout and stderr. All six original ends are closed,
    // so once the child exits the parent's reads see end of file.
    if (m_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      // argv[0] is the program path fixed at build time. The strings of `args` stay alive until
      // execv replaces the process.
      std::vector<char*> argv{const_cast<char*>(QUORVEL_MODSIM_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit skips the atexit handlers and stdio buffers copied from
      // the test process.
      _exit(127);
    }
    // The parent keeps the write end of stdin and the read ends of stdout and stderr. It closes
    // the child's ends so the pipes can reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
  }
  // A process that Finish has not reaped is killed and reaped, so a failed assertion leaves no
  // child running.
  ~Program() {
    if (m_pid > 0 && !m_status) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out, m_err})
      if (fd >= 0) close(fd);
  }

  // The next line of standard output that starts with `prefix`, within `ms`.
  std::optional<std::string> WaitFor(const std::string& prefix, int ms = 5000) {
    // One deadline covers every line read in this call.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Complete buffered lines are checked first. Lines without the prefix are dropped, so no
      // later WaitFor sees them.
      for (std::size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Waits only the time left for more output. A timeout, end of file or read error gives
      // nullopt; a partial line stays in m_buffer.
      if (left.count() <= 0 || !ReadSome(m_out, m_buffer, static_cast<int>(left.count()))) return std::nullopt;
    }
  }
  // The program reads commands from its standard input, one per line, so callers end each with
  // '\n'.
  void Send(const std::string& line) {
    EXPECT_EQ(write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The exit status and everything written on standard error.
  std::pair<int, std::string> Finish() {
    std::string err;
    // Reads standard error until it stays quiet for 5 s or closes. It closes when the child exits,
    // and waitpid then reaps it.
    while (ReadSome(m_err, err, 5000)) {
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    // A stored status tells the destructor not to kill the process.
    m_status = status;
    // -1 when the program did not exit by itself, e.g. when a signal ended it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
  }

  // One poll and at most one read of up to 4096 bytes. Returns false on timeout, end of file or
  // error, and true when bytes were appended.
  static bool ReadSome(int fd, std::string& to, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    to.append(buf, static_cast<std::size_t>(n));
    return true;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1, m_err = -1;
  std::string m_buffer;
  std::optional<int> m_status;
};

// The name carries the test process id so parallel runs do not share a file. The caller removes
// it.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  const auto path =
      std::filesystem::temp_directory_path() / ("quorvel-replay-" + std::to_string(getpid()) + "-" + name);
  // The temporary stream is flushed and closed at the end of the statement, before the program is
  // started.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

TEST(ReplayProgram, AnswersOverTheTerminalAtAnySpeed) {
  const Session s;
  const std::string file = WriteTemp("session.pcapng", s.File(true));
  Program program({"--replay", file, "--baud", "9600"});
  // The first line starting with "/" is the path of the program's terminal, whose other end the
  // test opens as the tool.
  const auto path = program.WaitFor("/");
  ASSERT_TRUE(path.has_value());
  // frames=8: the nine numbered packets less the simple packet block.
  EXPECT_EQ(program.WaitFor("ready"), "ready replay frames=8 requests=3 baud=9600");

  // The tool's end of the terminal, at 115200 bit/s, not the module's 9600: no matter here.
  const int fd = open(path->c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  tcgetattr(fd, &tio);
  // Raw mode turns off echo and line editing, so binary frames pass unchanged.
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  const Bytes open = Request(0x01);
  ASSERT_EQ(write(fd, open.data(), open.size()), static_cast<ssize_t>(open.size()));
  const Bytes want = Join(s.leading, s.openReply);
  std::string got;
  // Reads until all expected bytes arrive, or until 3 s pass without data.
  while (got.size() < want.size() && Program::ReadSome(fd, got, 3000)) {
  }
  EXPECT_EQ(Hex(Bytes(got.begin(), got.end())), Hex(want));
  EXPECT_TRUE(program.WaitFor("replay request 1 Open matches recorded 2").has_value());
  program.Send("status\n");
  // After one request the position is packet 2 of 9, and "ended" is absent.
  EXPECT_EQ(program.WaitFor("status"), "status replay position=2/9 requests=1 departures=0");
  program.Send("quit\n");
  EXPECT_TRUE(program.WaitFor("bye").has_value());
  // Exit status 0 after "quit" when nothing departed.
  EXPECT_EQ(program.Finish().first, 0);
  close(fd);
  std::filesystem::remove(file);
}

// The tool's end of a terminal, raw at 115200 bit/s; -1 when it cannot be opened.
int OpenToolEnd(const std::string& path) {
  // Raw mode, as in the test above, so frames pass unchanged.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Everything the terminal sends until it is quiet for `quietMs`.
std::string ReadUntilQuiet(int fd, int quietMs = 400) {
  std::string got;
  // Each read waits up to quietMs, so the loop ends at the first silence that long or at end of
  // file.
  while (Program::ReadSome(fd, got, quietMs)) {
  }
  return got;
}

TEST(ReplayProgram, ADepartureIsToldAndEndsWithStatus3) {
  const Session s;
  const std::string file = WriteTemp("departs.pcapng", s.File(true));
  Program program({"--replay", file});
  const auto path = program.WaitFor("/");
  ASSERT_TRUE(path.has_value());
  const int fd = OpenToolEnd(*path);
  ASSERT_GE(fd, 0);
  // Param1 7 against the recorded 0 differs only in the field's last byte, frame byte 8.
  const Bytes open = Request(0x01, 7);  // recorded with Param1 0
  ASSERT_EQ(write(fd, open.data(), open.size()), static_cast<ssize_t>(open.size()));
  EXPECT_EQ(program.WaitFor("replay first departure"),
            "replay first departure: request 1 Open, recorded 2: Param1 at frame byte 8");
  EXPECT_EQ(program.WaitFor("replay   sent"), "replay   sent     Open Param1=0x7 Param2=0x0 DataSize=0 ErrorCode=0x0");
  program.Send("quit\n");
  const auto [status, err] = program.Finish();
  // Status 3 marks a run that departed from the recording. Standard error then carries the summary
  // line.
  EXPECT_EQ(status, 3);
  EXPECT_NE(err.find("quorvel-modsim: departures from the recording: 1, the first at request 1 Open, recorded 2\n"),
            std::string::npos)
      << err;
  close(fd);
  std::filesystem::remove(file);
}

TEST(ReplayProgram, ASpeedFactorKeepsTheRecordedGapsInProportion) {
  // A reply recorded 1.5 s after its request: at the recorded pace, ten times faster and
  // as fast as possible. Only the order and the ratio are checked, never a time.
  Pcapng p;
  p.Section().Interface().Packet(kOut, 0, Request(0x01)).Packet(kIn, 1500000, Reply(0x01, 1));
  const std::string file = WriteTemp("slow.pcapng", p.file);
  // Starts the program with the given --replay-timing, times one request to its full reply on the
  // tool's end, then quits the program.
  auto delay = [&](const char* factor) {
    Program program({"--replay", file, "--replay-timing", factor});
    const auto path = program.WaitFor("/");
    EXPECT_TRUE(program.WaitFor("ready").has_value());
    const int fd = path ? OpenToolEnd(*path) : -1;
    EXPECT_GE(fd, 0);
    if (fd < 0) return 0.0;
    const Bytes open = Request(0x01);
    // The clock starts before the write, so the time includes the request's way through the
    // terminal and the program.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(fd, open.data(), open.size()), static_cast<ssize_t>(open.size()));
    std::string got;
    // Waits for the full reply, or until 5 s pass without data.
    while (got.size() < Reply(0x01, 1).size() && Program::ReadSome(fd, got, 5000)) {
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Hex(Bytes(got.begin(), got.end())), Hex(Reply(0x01, 1))) << factor;
    close(fd);
    program.Send("quit\n");
    EXPECT_EQ(program.Finish().first, 0);
    return took.count();
  };
  // Each call starts its own program, so each timing begins from a fresh recording position.
  const double recorded = delay("1"), faster = delay("10"), fastest = delay("max");
  EXPECT_LT(fastest, faster);
  EXPECT_LT(faster, recorded);
  // 1.5 s against 0.15 s would give a ratio of 10. Requiring only 3 leaves room for the costs both
  // runs share.
  EXPECT_GT(recorded / faster, 3.0) << recorded << " s against " << faster << " s";
  std::filesystem::remove(file);
}

// Every byte the module sent in a recording, framed or not, goes back on the line, and
// the line's counts say so: the file and the line can be checked against each other.
TEST(ReplayProgram, PutsEveryRecordedModuleByteOnTheLine) {
  const FieldSession s;
  const std::string file = WriteTemp("field.pcapng", s.File());
  Program program({"--replay", file});
  const auto path = program.WaitFor("/");
  ASSERT_TRUE(path.has_value());
  // frames=9: the 13 packets less the four line events on interface 1.
  EXPECT_EQ(program.WaitFor("ready"), "ready replay frames=9 requests=3 baud=115200");
  const int fd = OpenToolEnd(*path);
  ASSERT_GE(fd, 0);
  // One request at a time, as the tool sends them, each after the replies before it.
  std::size_t written = 0;
  // The bytes the tool wrote, which the program's received count must equal.
  std::string got;
  for (const Bytes& request : {Request(0x01), Request(0x63), Request(0x11, 1, 0, Join(Id("1001"), Pw("secret")))}) {
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    written += request.size();
    // Waiting for silence before each next request keeps every request after all the output before
    // it, as in the recording.
    got += ReadUntilQuiet(fd, 200);
  }
  // Every inbound byte, framed or not, in file order.
  const Bytes module = Join(Join(Join(Join(Join(s.boot, s.noise), s.openReply), s.imageReply), s.tail), s.verifyReply);
  EXPECT_EQ(Hex(Bytes(got.begin(), got.end())), Hex(module));
  program.Send("stats\n");
  // sent counts what the program put on the line, and received what the tool wrote.
  EXPECT_EQ(program.WaitFor("stats"),
            "stats line sent=" + std::to_string(module.size()) + " received=" + std::to_string(written));
  program.Send("quit\n");
  EXPECT_EQ(program.Finish().first, 0);
  close(fd);
  std::filesystem::remove(file);
}

// Two files the program cannot replay: one with link type 228, and a valid file one byte short.
TEST(ReplayProgram, AFileItCannotReplayStopsItWithStatus2) {
  Pcapng wrongLink;
  wrongLink.Section().Interface(228).Packet(kOut, 0, Request(0x01));
  Bytes cut = Valid().file;
  cut.resize(cut.size() - 1);
  const std::pair<const char*, Bytes> files[] = {{"wrong-link.pcapng", wrongLink.file}, {"cut.pcapng", cut}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string file = WriteTemp(name, bytes);
    Program program({"--replay", file});
    // The program exits by itself without any input, so Finish only collects its standard error
    // and status.
    const auto [status, err] = program.Finish();
    EXPECT_EQ(status, 2);
    // The message starts with the program name, the option and the file, then the reader's reason.
    EXPECT_EQ(err.rfind("quorvel-modsim: --replay " + file + ": ", 0), 0u) << err;
    // Exactly one line on standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    std::filesystem::remove(file);
  }
}

// The simulator counts every byte it puts on the line and takes from it, noise and
// every terminal it had included, so a recording of the line can be checked against it.
TEST(SimulatorProgram, CountsTheBytesOnItsLineInBothDirections) {
  // Without --replay the program simulates the module; "noise 7" sends seven bytes of noise before
  // each reply.
  Program program({"--fault", "noise 7"});
  auto path = program.WaitFor("/");
  ASSERT_TRUE(path.has_value());
  ASSERT_TRUE(program.WaitFor("ready").has_value());
  std::size_t written = 0, read = 0;
  // One terminal session: a stray byte and two requests go out, output is read until quiet, and
  // both directions are added to the running totals.
  auto session = [&](const std::string& device) {
    const int fd = OpenToolEnd(device);
    ASSERT_GE(fd, 0);
    // A stray byte, then two requests; each reply comes after seven bytes of noise.
    const Bytes bytes = Join(Join({0x00}, Request(0x01)), Request(0x62));
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    written += bytes.size();
    const std::string got = ReadUntilQuiet(fd);
    // Two replies, each after seven noise bytes, give more than 14 bytes.
    EXPECT_GT(got.size(), 2 * 7u);
    read += got.size();
    close(fd);
  };
  session(*path);
  program.Send("stats\n");
  EXPECT_EQ(program.WaitFor("stats"),
            "stats line sent=" + std::to_string(read) + " received=" + std::to_string(written));
  // A new terminal after a pulled cable: the counts go on.
  program.Send("unplug\nplug\n");
  // After "plug" the program prints "plugged " followed by the new terminal's path.
  path = program.WaitFor("plugged ");
  ASSERT_TRUE(path.has_value());
  session(path->substr(std::string("plugged ").size()));
  program.Send("stats\nquit\n");
  // The totals now span both terminals, so the program's counts must have carried over across the
  // replug.
  const std::string counts = "line sent=" + std::to_string(read) + " received=" + std::to_string(written);
  EXPECT_EQ(program.WaitFor("stats"), "stats " + counts);
  const auto [status, err] = program.Finish();
  EXPECT_EQ(status, 0);
  // On exit the program writes the same counts as the only line of standard error.
  EXPECT_EQ(err, "quorvel-modsim: " + counts + "\n");
}

}  // namespace
}  // namespace modsim
