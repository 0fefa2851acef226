// Session recording: the frames the main window keeps (passwords and records masked,
// damaged and cut frames as they came), the spool that keeps them, the pcapng and CSV
// files made of them, and the live file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/session_recorder.h"
#include "files/session_file.h"
#include "pages/basic_dlg.h"
#include "ui/cause.h"
#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;

// Reads four bytes at `at` as a big-endian 32-bit value, so {0x00, 0x00, 0x00, 0x11} gives 0x11.
// The tests use it for a frame's command at offset 1 and for the data checksum after the data. Fed
// with bytes in reverse order, it also reads the little-endian pcapng length fields.
std::uint32_t Be(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

// Plain byte sum over [from, to), wrapping modulo 2^32. The tests compare it with the big-endian
// data checksum, which covers the data from offset 25 up to the checksum's four bytes.
std::uint32_t Sum(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint32_t s = 0;
  for (std::size_t i = from; i < to; ++i) s += b[i];
  return s;
}

// Searches raw frame or file bytes for a text. It is used to prove that a password or record never
// reaches what was recorded or saved.
bool Contains(const Bytes& hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Every frame a recorder keeps, read back from its spool.
std::vector<files::SessionFrame> FramesOf(const app::SessionRecorder& recorder) {
  std::vector<files::SessionFrame> out;
  std::string error;
  // A failed walk marks the test failed but still returns whatever frames were collected before
  // the failure.
  EXPECT_TRUE(recorder.ForEachFrame([&](const files::SessionFrame& f) { out.push_back(f); }, error)) << error;
  return out;
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // The old value is copied into a string, because the pointer getenv returns may not stay valid
  // once setenv changes the same variable.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Restores the earlier value, or unsets the variable if it had none, so a test that changes
  // XDG_CACHE_HOME leaves no trace for the next test.
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

 private:
  // Not owned: the name must outlive the object, which holds for the string literals every caller
  // passes.
  const char* m_name;
  // Empty when the variable was unset, which keeps "unset" apart from "set to an empty string".
  std::optional<std::string> m_old;
};

// Builds a frame with only its time, direction, completeness and bytes set; line, masks, lastUs,
// cause and the flags keep their defaults.
files::SessionFrame Frame(std::int64_t t, bool received, Bytes bytes, bool complete = true) {
  files::SessionFrame f;
  f.timeUs = t;
  f.received = received;
  f.complete = complete;
  f.bytes = std::move(bytes);
  return f;
}

// Writes the frames to pcapng and reads them back, checking every field, so a field the writer
// drops or the reader misreads shows up by its index.
TEST(SessionFile, PcapngRoundTripKeepsEveryField) {
  const std::vector<files::SessionLine> lines = {
      {"COM1", "/dev/ttyUSB0", 115200}, {"COM2", "/dev/pts/4", 9600}, {"COM1", "", 0, true}};
  std::vector<files::SessionFrame> frames;
  const std::string opened = "opened /dev/ttyUSB0 at 115200 bit/s";
  frames.push_back(Frame(1797471303000000, false, Bytes(opened.begin(), opened.end())));
  frames.back().line = 2;
  frames.back().event = true;
  // A request carrying 27 data bytes, with stars where the password would be. Its mask {36, 52}
  // must survive the round trip as a range inside the data.
  frames.push_back(Frame(1797471303000001, false, testsupport::Reply(0x11, 0, 0, Bytes(27, '*'))));
  frames.back().masked = {{36, 52}};
  frames.back().cause = "script a.qs:12: Authentication&User / Verification, answered OK";
  // lastUs is 4710 µs after timeUs, so the reader must keep the last byte's time apart from the
  // first.
  frames.back().lastUs = 1797471303004711;
  // Noise between frames; a one-byte burst whose last byte is its first.
  frames.push_back(Frame(1797471303000300, true, {0x00, 0x41, 0x0D}));
  frames.back().unframed = true;
  frames.back().lastUs = 1797471303000400;
  // A single byte: lastUs equals timeUs, an edge case the pcapng comment must still carry.
  frames.push_back(Frame(1797471303000410, true, {0xFF}));
  frames.back().unframed = true;
  frames.back().lastUs = 1797471303000410;
  frames.push_back(Frame(1797471303000420, true, testsupport::Reply(0x11, 1, 2)));
  // A record: several masked ranges in one comment.
  frames.push_back(Frame(1797471303000500, true, testsupport::Reply(0x36, 1, 0, Bytes(100, '*'))));
  // Three ranges in one frame check that the masks are written and parsed as a list, not just as
  // one range.
  frames.back().masked = {{26, 29}, {41, 65}, {72, 125}};
  frames.push_back(Frame(1797471303001000, true, {0x7E, 0x5A, 0x1B, 1, 0, 0xF4}));
  frames.push_back(Frame(1797471303002000, true, {0x7E, 0, 0, 0}, false));
  frames.back().line = 1;
  const Bytes file = files::SessionPcapng("Quorvel test", lines, frames);

  // The section header in the writer's byte order, then the link type of each line.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x0A, 0x0D, 0x0D, 0x0A}));
  // Bytes 8 to 11 are the byte-order magic. Bytes 4 to 7 are skipped because they hold the block
  // length, which varies.
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{0x4D, 0x3C, 0x2B, 0x1A}));

  std::vector<files::SessionLine> readLines;
  std::vector<files::SessionFrame> readFrames;
  std::string error;
  ASSERT_TRUE(files::ReadSessionPcapng(file, readLines, readFrames, error)) << error;
  EXPECT_EQ(readLines, lines);
  // The counts must match before the loop below can index both vectors.
  ASSERT_EQ(readFrames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(readFrames[i].timeUs, frames[i].timeUs) << i;
    EXPECT_EQ(readFrames[i].line, frames[i].line) << i;
    EXPECT_EQ(readFrames[i].received, frames[i].received) << i;
    EXPECT_EQ(readFrames[i].complete, frames[i].complete) << i;
    EXPECT_EQ(readFrames[i].masked, frames[i].masked) << i;
    EXPECT_EQ(readFrames[i].bytes, frames[i].bytes) << i;
    EXPECT_EQ(readFrames[i].lastUs, frames[i].lastUs) << i;
    EXPECT_EQ(readFrames[i].unframed, frames[i].unframed) << i;
    EXPECT_EQ(readFrames[i].event, frames[i].event) << i;
    EXPECT_EQ(readFrames[i].cause, frames[i].cause) << i;
  }
}

// The "last byte +N us" comment is taken only when the whole text parses. A missing space, a sign,
// trailing words or a number too large all leave lastUs at 0.
TEST(SessionFile, CommentsThatDoNotParseWholeAreNotTaken) {
  // A packet written by hand with comments the reader must not half-read.
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}};
  // timeUs 1000, so the one well-formed comment "+12 us" gives lastUs 1012.
  const std::vector<files::SessionFrame> frames = {Frame(1000, true, testsupport::Reply(0x11, 1, 0))};
  const struct {
    const char* comment;
    std::int64_t lastUs;
  } cases[] = {{"last byte +12 us", 1012},
               {"last byte +12us", 0},
               {"last byte +-3 us", 0},
               {"last byte +12 us extra", 0},
               {"last byte +99999999999999999999 us", 0}};
  // Each case rebuilds the packet block from scratch, so only its one hand-made comment differs
  // from a packet the writer made.
  for (const auto& c : cases) {
    // The packet block rebuilt with one comment.
    files::SessionFrame f = frames[0];
    // The writer's own packet block, taken to end in opt_endofopt and the trailing block length.
    Bytes block = files::PcapngPacket(f);
    const std::string text = c.comment;
    // Option code 1 (little-endian) and a length whose high byte is 0; each text here is shorter
    // than 256 bytes.
    Bytes option = {1, 0, static_cast<std::uint8_t>(text.size()), 0};
    option.insert(option.end(), text.begin(), text.end());
    while (option.size() % 4 != 0) option.push_back(0);
    // pcapng pads each option to a multiple of 4 bytes, as the loop above does, so the inserted
    // option keeps the block aligned.
    block.insert(block.end() - 8, option.begin(), option.end());  // before opt_endofopt and the length
    // After the insert, the block's total length must be rewritten little-endian at offset 4 and
    // in its last four bytes. The reader refuses a block whose two lengths disagree.
    const auto total = static_cast<std::uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) {
      block[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
      block[block.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    // A file with only the section header and interface block (no frames), to which the hand-built
    // packet is appended.
    Bytes withComment = files::SessionPcapng("t", lines, {});
    withComment.insert(withComment.end(), block.begin(), block.end());
    std::vector<files::SessionLine> l;
    std::vector<files::SessionFrame> read;
    std::string error;
    // A comment that does not parse is ignored rather than failing the read: the packet still
    // comes back, only its lastUs is left at 0.
    ASSERT_TRUE(files::ReadSessionPcapng(withComment, l, read, error)) << c.comment << ": " << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].lastUs, c.lastUs) << c.comment;
  }
}

TEST(SessionFile, DamagedFilesAreRefusedWithAReason) {
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}};
  const std::vector<files::SessionFrame> frames = {Frame(5, true, testsupport::Reply(0x11, 1, 0))};
  const Bytes good = files::SessionPcapng("t", lines, frames);
  // Offset just past the section header block: its length is read little-endian from bytes 4 to 7.
  const std::size_t shb = Be(Bytes{good[7], good[6], good[5], good[4]}, 0);
  // Adds the interface block's own length, so `idb` is where the first packet block starts. `idb -
  // 4` is then the interface block's trailing length.
  const std::size_t idb = shb + Be(Bytes{good[shb + 7], good[shb + 6], good[shb + 5], good[shb + 4]}, 0);
  // Copies the good file and overwrites bytes at `at`. Each case below breaks exactly one thing:
  // for example, shb + 4 is the interface block's leading length and idb + 20 is the packet's
  // captured length.
  auto patched = [&](std::size_t at, std::vector<std::uint8_t> with) {
    Bytes b = good;
    std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const struct {
    const char* what;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"empty", {}, "empty"},
      {"cut in the last block", Bytes(good.begin(), good.end() - 6), "wrong length"},
      {"a block longer than the file", patched(shb + 4, {0xF0, 0xFF, 0, 0}), "wrong length"},
      {"lengths that disagree", patched(idb - 4, {0x10, 0, 0, 0}), "wrong length"},
      {"no section header first", Bytes(good.begin() + static_cast<std::ptrdiff_t>(shb), good.end()), "no section header"},
      {"another link type", patched(shb + 8, {1, 0}), "link type 1"},
      {"a packet of an undescribed line", patched(idb + 8, {3, 0, 0, 0}), "interface 3"},
      {"a packet longer than its block", patched(idb + 20, {0xFF, 0, 0, 0}), "longer than its block"},
      {"no byte-order magic", patched(8, {1, 2, 3, 4}), "magic"},
  };
  // Every damaged file must be refused, and the error must name the reason, not just fail.
  for (const auto& c : cases) {
    std::vector<files::SessionLine> l;
    std::vector<files::SessionFrame> f;
    std::string error;
    EXPECT_FALSE(files::ReadSessionPcapng(c.file, l, f, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Checks every CSV column for each kind of frame: request, reply, bad header and data checksums,
// short, cut, unknown command, masked, unframed and event.
TEST(SessionFile, CsvDecodesEachKindOfFrame) {
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}, {"COM1", "", 0, true}};
  // One bit flipped at offset 24, which the CSV must report as "bad header checksum" while still
  // naming the command.
  Bytes badHeader = testsupport::Reply(0x11, 1, 0);
  badHeader[24] ^= 1;
  Bytes badData = testsupport::Reply(0x32, 1, 0, {1, 2, 3});
  // Flipping the last byte breaks only the data checksum; the row still shows the data.
  badData.back() ^= 1;
  std::vector<files::SessionFrame> frames = {
      Frame(0, false, testsupport::Reply(0x11, 0, 0, {'7', '7', 0})),
      Frame(1500, true, testsupport::Reply(0x11, 2, 0)),
      Frame(2000, true, badHeader),
      Frame(3000, true, badData),
      Frame(4000, true, {0x7E, 0x5A, 0x1B, 1, 0, 0xF4}),
      Frame(5000, true, {0x7E, 0, 0}, false),
      Frame(6000, true, testsupport::Reply(0x7F, 1, 0)),
      Frame(7000, true, testsupport::Reply(0x11, 1, 0, {1, '*', '*', 4, '*'})),
  };
  // Masks for the last frame pushed so far (timeUs 7000). The masked column lists them as "26..28,
  // 29..30", quoted because of the comma.
  frames.back().masked = {{26, 28}, {29, 30}};
  // Quoted in the CSV because the text holds a comma. lastUs 2345 shows up as the last_byte
  // column's .002345Z.
  frames[0].cause = "Authentication&User / Verify, answered Yes";
  frames[0].lastUs = 2345;
  // Unframed noise becomes a row with "unframed" in the command column and only hex data.
  frames.push_back(Frame(8000, true, {'o', 'k', '\r'}));
  frames.back().unframed = true;
  const std::string opened = "opened /dev/ttyUSB0 at 115200 bit/s";
  frames.push_back(Frame(9000, false, Bytes(opened.begin(), opened.end())));
  frames.back().line = 1;
  frames.back().event = true;
  // The two callbacks name commands and results. 0x7F falls through to "0x7F", and any result but
  // 1 reads as "Failed!!!"; a sent request leaves the result column empty.
  const std::string csv = files::SessionCsv(
      lines, frames, [](std::uint32_t c) { return c == 0x11 ? std::string("Verify") : c == 0x32 ? std::string("GetLogData") : std::string("0x7F"); },
      [](std::uint32_t r) { return r == 1 ? std::string("Succeeded!!!") : std::string("Failed!!!"); });
  std::istringstream in(csv);
  std::vector<std::string> rows;
  // Split into lines so that a mismatch names the exact row.
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  // Times are microseconds since the epoch in ISO form. A short frame's command column is "short"
  // plus its code, and an event's text goes in the result column.
  const std::vector<std::string> expected = {
      "time,direction,line,command,param1,param2,datasize,errorcode,result,data,masked,last_byte,cause",
      "1970-01-01T00:00:00.000000Z,sent,COM1,Verify,0x0,0x0,3,0x0,,373700,,1970-01-01T00:00:00.002345Z,"
      "\"Authentication&User / Verify, answered Yes\"",
      "1970-01-01T00:00:00.001500Z,received,COM1,Verify,0x2,0x0,0,0x0,Failed!!!,,,,",
      "1970-01-01T00:00:00.002000Z,received,COM1,Verify,0x1,0x0,0,0x0,bad header checksum,,,,",
      "1970-01-01T00:00:00.003000Z,received,COM1,GetLogData,0x1,0x0,3,0x0,bad data checksum,010203,,,",
      "1970-01-01T00:00:00.004000Z,received,COM1,short 0x1B,0x1,0x0,,,,7e5a1b0100f4,,,",
      "1970-01-01T00:00:00.005000Z,received,COM1,,,,,,cut short,7e0000,,,",
      "1970-01-01T00:00:00.006000Z,received,COM1,0x7F,0x1,0x0,0,0x0,Succeeded!!!,,,,",
      "1970-01-01T00:00:00.007000Z,received,COM1,Verify,0x1,0x0,5,0x0,Succeeded!!!,012a2a042a,\"26..28, 29..30\",,",
      "1970-01-01T00:00:00.008000Z,received,COM1,unframed,,,,,,6f6b0d,,,",
      "1970-01-01T00:00:00.009000Z,event,COM1,,,,,,opened /dev/ttyUSB0 at 115200 bit/s,,,,",
  };
  EXPECT_EQ(rows, expected);
}

// A main window whose port is open and whose recorder clock is fixed, with a per-process temporary
// folder for the saved files.
class SessionRecording : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    folder = std::filesystem::temp_directory_path() / ("quorvel-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Microseconds from a fixed base plus the fake clock scaled by 1000, so clock.Advance(7) moves
    // recorded times on by 7000 µs.
    main->Recorder().m_clockUs = [this] { return 1797471303000000 + clock.Now() * 1000; };
    // Opening the port records an event frame. Tests that count frames expect it first.
    OpenPort();
  }
  // The base fixture is torn down first, so the window is gone before the folder it saved into is
  // removed.
  void TearDown() override {
    MainWindowFixture::TearDown();
    std::filesystem::remove_all(folder);
  }
  // Reads a whole file as raw bytes.
  Bytes Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::filesystem::path folder;
};

TEST_F(SessionRecording, KeepsFramesAsOnTheLineWithPasswordsMasked) {
  {
    // As the page's button would send it.
    const ui::CauseScope cause("Authentication&User / Verify");
    // Sent under the scope above, so the request's cause is the page and button name.
    main->PacketManager().Verify(true, "1002", "secret");
  }
  // Advances the clock so the received bytes get later times than the request.
  clock.Advance(7);
  // A reply, noise between frames, a reply whose data checksum is wrong, a short frame,
  // and half a frame when the line is reset.
  Bytes bad = testsupport::Reply(0x32, 1, 0, {9, 9});
  // Breaks the data checksum of the 0x32 reply.
  bad.back() ^= 0xFF;
  Bytes bytes = testsupport::Reply(0x11, 1, 0);
  // Two stray bytes between frames, which must be kept as an unframed frame of their own.
  bytes.insert(bytes.end(), {0x00, 0x11});
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  // A six-byte short frame, then the first three bytes of a frame that never ends.
  bytes.insert(bytes.end(), {0x7E, 0x5A, 0x1B, 1, 0, 0xF4, 0x7E, 0x00, 0x00});
  Receive(bytes);
  // Resetting the line closes the three-byte tail as a cut (incomplete) frame.
  main->PacketManager().ResetLine();

  // Eight frames in all: the opening event, the request, its reply, the GetProgress request it set
  // off, the noise, the bad reply, the short frame and the cut frame.
  const auto all = FramesOf(main->Recorder());
  // The port's opening first, on its events line; then the frames and the noise.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_TRUE(all[0].event);
  EXPECT_TRUE(main->Recorder().Lines()[all[0].line].events);
  EXPECT_EQ(std::string(all[0].bytes.begin(), all[0].bytes.end()), "opened fake at 115200 bit/s");
  // Without the event, index 0 is the Verify request, 1 its reply, 2 the GetProgress request, and
  // 3 to 6 the received frames in order.
  std::vector<files::SessionFrame> frames(all.begin() + 1, all.end());
  // The reply made the tool ask for the image quality: GetProgress went out after it.
  EXPECT_FALSE(frames[2].received);
  EXPECT_EQ(Be(frames[2].bytes, 1), 0x68u);
  EXPECT_EQ(frames[2].cause, "Authentication&User / Verify, after the Verify reply") << frames[2].cause;
  // The request: the password field is stars, the data checksum fits the stars.
  const Bytes& request = frames[0].bytes;
  EXPECT_FALSE(frames[0].received);
  EXPECT_EQ(Be(request, 1), 0x11u);
  // A 25-byte header, 27 bytes of data and a 4-byte data checksum.
  ASSERT_EQ(request.size(), 25u + 27u + 4u);
  EXPECT_EQ(std::string(request.begin() + 25, request.begin() + 29), "1002");
  // The password field is bytes 36 to 51, i.e. data bytes 11 to 26, after the ID at data offset 0.
  EXPECT_EQ(std::string(request.begin() + 36, request.begin() + 52), std::string(16, '*'));
  EXPECT_EQ(frames[0].masked, (std::vector<files::ByteRange>{{36, 52}}));
  // The checksum is recomputed over the stars, so the stored frame stays well formed without
  // giving away the password.
  EXPECT_EQ(Be(request, request.size() - 4), Sum(request, 25, request.size() - 4));
  EXPECT_FALSE(Contains(request, "secret"));
  // The rest exactly as they came, in time order, each with its last byte's time; the
  // noise between frames as bytes of their own.
  EXPECT_EQ(frames[1].bytes, testsupport::Reply(0x11, 1, 0));
  EXPECT_EQ(frames[3].bytes, (Bytes{0x00, 0x11}));
  EXPECT_TRUE(frames[3].unframed);
  EXPECT_TRUE(frames[3].received);
  EXPECT_EQ(frames[4].bytes, bad);
  EXPECT_EQ(frames[5].bytes, (Bytes{0x7E, 0x5A, 0x1B, 1, 0, 0xF4}));
  EXPECT_EQ(frames[6].bytes, (Bytes{0x7E, 0x00, 0x00}));
  EXPECT_FALSE(frames[6].complete);
  // Times never go back, and every frame that is not an event ends no earlier than it began.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(all[i].timeUs, all[i - 1].timeUs) << i;
    }
    if (!all[i].event) {
      EXPECT_GE(all[i].lastUs, all[i].timeUs) << i;
    }
  }
  for (const auto& f : frames) EXPECT_EQ(main->Recorder().Lines()[f.line].portName, "COM1");

  // Saved from the tracer's menu: pcapng, or CSV by the file's extension; no password.
  host.files.push_back({(folder / "s.pcapng").string()});
  // Menu item 0 saves, to the path queued in host.files just before. The format follows the
  // extension: .pcapng here, .csv below.
  main->UserMenu(app::kIdTracer, 0);
  const Bytes pcapng = Read(folder / "s.pcapng");
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> read;
  std::string error;
  ASSERT_TRUE(files::ReadSessionPcapng(pcapng, lines, read, error)) << error;
  // All eight frames, the event included, come back from the saved file.
  ASSERT_EQ(read.size(), 8u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].bytes, all[i].bytes) << i;
    EXPECT_EQ(read[i].timeUs, all[i].timeUs) << i;
    EXPECT_EQ(read[i].lastUs, all[i].lastUs) << i;
    EXPECT_EQ(read[i].unframed, all[i].unframed) << i;
    EXPECT_EQ(read[i].event, all[i].event) << i;
    EXPECT_EQ(read[i].cause, all[i].cause) << i;
  }
  EXPECT_FALSE(Contains(pcapng, "secret"));
  host.files.push_back({(folder / "s.csv").string()});
  main->UserMenu(app::kIdTracer, 0);
  const Bytes csv = Read(folder / "s.csv");
  // The request row shows datasize 27 and an empty result column, since it was sent, not answered.
  EXPECT_TRUE(Contains(csv, ",sent,COM1,Verify,0x1,0x0,27,0x0,,"));
  EXPECT_FALSE(Contains(csv, "736563726574"));  // "secret" in hexadecimal
  // The message counts the frames the recorder holds: 8, the event included.
  EXPECT_EQ(host.boxes.back().text, "The session was saved: 8 frames. (" + (folder / "s.csv").string() + ")");

  // Clear session forgets the frames.
  main->UserMenu(app::kIdTracer, 1);
  // Menu item 1 clears; the next save then finds nothing to save.
  EXPECT_EQ(main->Recorder().FrameCount(), 0u);
  host.boxes.clear();
  main->UserMenu(app::kIdTracer, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "No frames have been recorded yet.");
}

// Fills the recorder past its limit by five frames, so the five oldest are dropped.
TEST(SessionRecorder, KeepsTheNewestFramesAndCountsTheDropped) {
  app::SessionRecorder recorder;
  const files::SessionLine line{"COM1", "/dev/null", 9600};
  const Bytes frame = testsupport::Reply(0x62, 1, 0);
  for (std::size_t i = 0; i < app::SessionRecorder::kMaxFrames + 5; ++i) {
    Bytes b = frame;
    // Byte 8 is stamped with the frame's index (modulo 256), so the oldest frame kept can be
    // identified.
    b[8] = static_cast<std::uint8_t>(i);
    recorder.Record(line, true, true, b);
  }
  EXPECT_EQ(recorder.FrameCount(), app::SessionRecorder::kMaxFrames);
  EXPECT_EQ(recorder.Dropped(), 5u);
  // Frames 0 to 4 were dropped, so the first one left carries 5.
  EXPECT_EQ(FramesOf(recorder).front().bytes[8], 5);
}

// The live file is written as frames come: it can be read back mid-session.
TEST(SessionRecorder, LiveFileHoldsEveryFrameAsItComes) {
  const auto path = std::filesystem::temp_directory_path() / ("quorvel-live-" + std::to_string(::getpid()) + ".pcapng");
  app::SessionRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.StartLiveFile(path.string(), error)) << error;
  recorder.Record({"COM1", "/dev/pts/3", 115200}, false, true, testsupport::Reply(0x01, 0, 0));
  recorder.Record({"COM1", "/dev/pts/3", 57600}, true, true, testsupport::Reply(0x01, 1, 0));
  // Read while the recorder still writes: everything so far is on the disk.
  std::ifstream f(path, std::ios::binary);
  // Read while the recorder is still open, so this passes only if each Record has reached the
  // disk.
  const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> frames;
  ASSERT_TRUE(files::ReadSessionPcapng(file, lines, frames, error)) << error;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].speed, 57600u);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].line, 1u);
  EXPECT_TRUE(frames[1].received);
  std::filesystem::remove(path);

  app::SessionRecorder nowhere;
  // A live file that cannot be created makes StartLiveFile return false, with the path in the
  // error.
  EXPECT_FALSE(nowhere.StartLiveFile("/nonexistent-folder/x.pcapng", error));
  EXPECT_NE(error.find("/nonexistent-folder/x.pcapng"), std::string::npos) << error;
}

// A user record as a family-3 module with 2 templates per user sends it in the short
// form: the authority, the ID "1001", the templates, the password at 820, the time stamp
// at 836, a last byte.
Bytes ShortRecord(std::string_view password) {
  // 844 bytes of 0x55, with fields laid over them: authority at 0, an 11-byte ID field at 1 to 11,
  // a 16-byte password field at 820 to 835, and a 7-byte time stamp at 836 to 842. The last byte,
  // 843, stays 0x55.
  Bytes r(844, 0x55);
  r[0] = 1;
  // Zeroes the whole ID field first, so "1001" is followed by zeros.
  std::fill(r.begin() + 1, r.begin() + 12, 0);
  const std::string id = "1001";
  std::copy(id.begin(), id.end(), r.begin() + 1);
  // Zeroes the password field, so a password shorter than 16 bytes ends in zeros.
  std::fill(r.begin() + 820, r.begin() + 836, 0);
  std::copy(password.begin(), password.end(), r.begin() + 820);
  const Bytes stamp = {0x20, 0x24, 0x03, 0x15, 0x09, 0x30, 0x05};
  std::copy(stamp.begin(), stamp.end(), r.begin() + 836);
  return r;
}

// One FrameSecrets sees the frames in turn. What it masks in a received frame depends on the
// requests it has seen before, which is why the order of the steps matters.
TEST(FrameSecrets, PasswordsAndRecordsInFramesAsTheyCrossTheLine) {
  // Only passed through to Ranges; the expected ranges below are what follows from it.
  const app::SecretRules rules{11, {54, 3, 2}};
  const Bytes record = ShortRecord("hunter2pw");
  // Verify's 27 data bytes. The expected mask {36, 52} is the password field, whatever the field
  // holds.
  Bytes verify(27, 0);
  verify[0] = '7';
  const Bytes reply = testsupport::Reply(0x36, 1, 0, record);
  testsupport::FrameSpec damaged;
  damaged.command = 0x36;
  damaged.param1 = 1;
  damaged.data = record;
  // Encodes the record answer with a broken header checksum. The same spec then gives a damaged
  // frame of command 0x62.
  damaged.breakHeaderSum = true;
  const Bytes badRecord = testsupport::EncodeFrame(damaged);
  damaged.command = 0x62;
  const Bytes badOther = testsupport::EncodeFrame(damaged);
  // A frame's length, used as the end of an "everything but the start code" range.
  const auto n = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  // In a reply, the record starts at 25. So 37 is past the authority and ID (25 + 12), 861 is
  // where the time stamp starts (25 + 836), and {868, 869} is the record's last byte.
  const struct {
    const char* what;
    bool received;
    Bytes frame;
    std::vector<files::ByteRange> expected;
  } steps[] = {
      {"a Verify request: its password field", false, testsupport::Reply(0x11, 1, 0, verify), {{36, 52}}},
      {"its reply", true, testsupport::Reply(0x11, 1, 0), {}},
      {"a damaged frame while no record is awaited", true, badOther, {}},
      {"an UploadUser request: the record but its authority, ID and time",
       false,
       testsupport::Reply(0x35, 1, 0, record),
       {{37, 861}, {868, 869}}},
      {"a DownloadUser request", false, testsupport::Reply(0x36, 0, 1, Bytes(11, '1')), {}},
      {"its answer with a bad header checksum: all but the start code", true, badRecord, {{1, n(badRecord)}}},
      {"noise that looks like a short frame", true, testsupport::ShortFrame(0x1B), {{1, 6}}},
      {"a frame cut short", true, {0x7E, 0, 0}, {{1, 3}}},
      {"a frame of another command with a bad header", true, badOther, {{1, n(badOther)}}},
      {"the answer cut short: what came of the record", true, Bytes(reply.begin(), reply.begin() + 100), {{37, 100}}},
      {"the answer whole", true, reply, {{37, 861}, {868, 869}}},
      {"a damaged frame of another command after it", true, badOther, {}},
      {"a damaged record after it", true, badRecord, {{1, n(badRecord)}}},
      {"an answer that came late, after another request", false, testsupport::Reply(0x62, 0, 0), {}},
      {"", true, reply, {{37, 861}, {868, 869}}},
  };
  // A single instance across all steps, since the state carried from one frame to the next is what
  // is tested.
  app::FrameSecrets secrets;
  for (const auto& step : steps)
    EXPECT_EQ(secrets.Ranges(step.frame, step.received, rules), step.expected) << step.what;
}

// Record applies the masks itself. A whole frame whose checksum was right gets its checksum
// rebuilt over the stars, a wrong checksum is left wrong, and a cut frame is masked only as far as
// it goes.
TEST(SessionRecorder, MaskedWholeFramesGetTheirDataChecksumMadeRight) {
  app::SessionRecorder recorder;
  const files::SessionLine line{"COM1", "/dev/null", 9600};
  const Bytes record = ShortRecord("hunter2pw");
  // Record offsets plus the 25-byte header, as in the FrameSecrets test.
  const std::vector<files::ByteRange> masks = {{37, 861}, {868, 869}};
  Bytes badSum = testsupport::Reply(0x36, 1, 0, record);
  badSum.back() ^= 1;
  const Bytes whole = testsupport::Reply(0x36, 1, 0, record);
  // 870 bytes: all the data (up to 869) plus the first checksum byte.
  const Bytes cut(whole.begin(), whole.begin() + 870);
  recorder.Record(line, true, true, whole, masks);
  recorder.Record(line, true, true, badSum, masks);
  recorder.Record(line, true, false, cut, masks);
  const auto frames = FramesOf(recorder);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) {
    EXPECT_EQ(f.masked, masks);
    EXPECT_FALSE(Contains(f.bytes, "hunter2pw"));
    // Clamped to the frame's size, since the cut frame ends before the mask's end in some cases.
    for (const auto& r : masks)
      for (std::uint32_t i = r.begin; i < std::min<std::size_t>(r.end, f.bytes.size()); ++i) ASSERT_EQ(f.bytes[i], '*');
    // The ID, the authority and the time stamp as they came.
    EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.begin() + 37, whole.begin()));
    EXPECT_TRUE(std::equal(f.bytes.begin() + 861, f.bytes.begin() + 868, whole.begin() + 861));
  }
  // 869 is where the four checksum bytes start, after 844 bytes of data from offset 25.
  EXPECT_EQ(Be(frames[0].bytes, 869), Sum(frames[0].bytes, 25, 869)) << "made right";
  EXPECT_NE(Be(frames[1].bytes, 869), Sum(frames[1].bytes, 25, 869)) << "a wrong one stays wrong";
  // The cut frame keeps its length; the byte past the data is neither masked nor recomputed.
  EXPECT_EQ(frames[2].bytes.size(), 870u);
  EXPECT_EQ(frames[2].bytes[869], whole[869]) << "a cut frame's bytes after its data stay as they came";
}

// The spool's frames: each 100 bytes in the spool (a 20-byte header, one masked range
// and 72 bytes of frame), numbered in their time and their first byte.
files::SessionFrame SpoolFrame(int number) {
  // Each field varies with the number (line modulo 3, complete unless a multiple of 5, and so on),
  // so frames read back in the wrong order or with crossed fields are told apart.
  files::SessionFrame f;
  f.timeUs = 1000 + number;
  f.line = static_cast<std::uint32_t>(number % 3);
  f.received = number % 2 == 0;
  f.complete = number % 5 != 0;
  f.masked = {{2, 5}};
  f.lastUs = f.timeUs + 7 * number;
  f.unframed = number % 7 == 0;
  f.event = number % 11 == 0;
  // Twelve characters, counted in the spool size below.
  f.cause = "cause " + std::string(6, static_cast<char>('a' + number % 26));
  // 100 bytes in the spool: its header (32), one range (8), the cause (12), the bytes.
  f.bytes.assign(48, static_cast<std::uint8_t>(number));
  // 32 + 8 + 12 + 48 = 100 bytes per frame, which the capacities in the spool tests count on.
  return f;
}

class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("quorvel-spool-" + std::to_string(::getpid()));
    // Clears what a crashed earlier run with the same process ID could have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::vector<files::SessionFrame> Read(const app::SessionSpool& spool) {
    std::vector<files::SessionFrame> out;
    std::string error;
    EXPECT_TRUE(spool.ForEach([&](const files::SessionFrame& f) { out.push_back(f); }, error)) << error;
    return out;
  }
  // The descriptor of this process that leads to `path`, once unlinked; -1 for none.
  static int DescriptorOf(const std::string& path) {
    // Linux shows the target of an open but unlinked file as its path plus " (deleted)". Matching
    // that finds the spool's descriptor once its name is gone.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(e.path(), ec);
      if (!ec && target.string() == path + " (deleted)") return std::stoi(e.path().filename().string());
    }
    return -1;
  }
  std::filesystem::path folder;
};

// Each case points the cache folder at the test folder, so the spool file is made under it.
TEST_F(SpoolTest, KeepsTheNewestFramesWithinItsBoundsAndReadsThemBack) {
  ScopedEnv cache("XDG_CACHE_HOME", folder.string());
  // With 100-byte frames, a capacity of 1000 holds ten. With 1050, the last 50 bytes go unused.
  // With 950, nine fit: the tenth does not fit the 50 bytes left at the end, so it starts again at
  // the beginning and takes frame 0's place.
  const struct {
    const char* what;
    std::uint64_t capacity;
    std::size_t maxFrames;
    int frames;
    std::size_t kept;
  } cases[] = {
      {"within both bounds", 1000, 100, 10, 10},
      {"by bytes: the ring holds ten", 1000, 100, 25, 10},
      {"by bytes, a ring that wastes its end", 1050, 100, 25, 10},
      {"by bytes: a frame that does not fit before the end starts the next lap", 950, 100, 10, 9},
      {"by frames", 1 << 20, 4, 25, 4},
  };
  for (const auto& c : cases) {
    app::SessionSpool spool(c.capacity, c.maxFrames);
    // Append returns true even when older frames must be dropped to make room; only a write
    // failure returns false.
    for (int i = 0; i < c.frames; ++i) EXPECT_TRUE(spool.Append(SpoolFrame(i))) << c.what;
    EXPECT_EQ(spool.Count(), c.kept) << c.what;
    // Every frame not kept counts as dropped, e.g. 25 - 10 = 15.
    EXPECT_EQ(spool.Dropped(), c.frames - c.kept) << c.what;
    const auto frames = Read(spool);
    ASSERT_EQ(frames.size(), c.kept) << c.what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The kept frames are the newest, oldest first: with 25 written and 10 kept, frames 15 to
      // 24.
      const files::SessionFrame want = SpoolFrame(static_cast<int>(c.frames - c.kept + i));
      EXPECT_EQ(frames[i].timeUs, want.timeUs) << c.what << " " << i;
      EXPECT_EQ(frames[i].line, want.line) << c.what << " " << i;
      EXPECT_EQ(frames[i].received, want.received) << c.what << " " << i;
      EXPECT_EQ(frames[i].complete, want.complete) << c.what << " " << i;
      EXPECT_EQ(frames[i].masked, want.masked) << c.what << " " << i;
      EXPECT_EQ(frames[i].bytes, want.bytes) << c.what << " " << i;
      EXPECT_EQ(frames[i].lastUs, want.lastUs) << c.what << " " << i;
      EXPECT_EQ(frames[i].unframed, want.unframed) << c.what << " " << i;
      EXPECT_EQ(frames[i].event, want.event) << c.what << " " << i;
      EXPECT_EQ(frames[i].cause, want.cause) << c.what << " " << i;
    }
  }
  // A frame longer than the whole ring is dropped; the others stay.
  app::SessionSpool small(250, 100);
  ASSERT_TRUE(small.Append(SpoolFrame(1)));
  files::SessionFrame huge = SpoolFrame(2);
  // 300 bytes of data plus the 52 fixed bytes exceeds the 250-byte ring. Append still succeeds but
  // drops the frame and keeps frame 1.
  huge.bytes.assign(300, 2);
  EXPECT_TRUE(small.Append(huge));
  EXPECT_EQ(small.Count(), 1u);
  EXPECT_EQ(small.Dropped(), 1u);
  // Cleared, it starts again from nothing.
  small.Clear();
  // Clear resets the counters as well as the frames.
  EXPECT_EQ(small.Count(), 0u);
  EXPECT_EQ(small.Dropped(), 0u);
  ASSERT_TRUE(small.Append(SpoolFrame(3)));
  ASSERT_EQ(Read(small).size(), 1u);
  EXPECT_EQ(Read(small)[0].bytes[0], 3);
}

// The spool file lives under $XDG_CACHE_HOME/quorvel. Both folders are made owner-only, and the
// file is unlinked as soon as it is made, so it disappears with the process.
TEST_F(SpoolTest, IsAnOwnerOnlyFileInTheCacheFolderThatGoesWithTheProgram) {
  const auto cacheHome = folder / "cache";
  ScopedEnv cache("XDG_CACHE_HOME", cacheHome.string());
  int fd = -1;
  {
    app::SessionSpool spool(1000, 100);
    // Created lazily: a spool that never gets a frame leaves nothing on disk.
    EXPECT_TRUE(spool.Path().empty()) << "nothing is made before the first frame";
    ASSERT_TRUE(spool.Append(SpoolFrame(1))) << spool.Error();
    EXPECT_EQ(std::filesystem::path(spool.Path()).parent_path(), cacheHome / "quorvel");
    // Both the cache folder and the spool folder are made with mode 0700.
    for (const auto& made : {cacheHome, cacheHome / "quorvel"}) {
      struct stat st {};
      ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // Unlinked at once: the folder holds no file, and only the descriptor leads to it.
    EXPECT_TRUE(std::filesystem::is_empty(cacheHome / "quorvel"));
    // The spool keeps its descriptor, which is the only way back to the unlinked file.
    fd = DescriptorOf(spool.Path());
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_GT(st.st_size, 0);
    // Clear truncates the open file rather than making a new one; the same descriptor then shows
    // size 0.
    spool.Clear();
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "Clear gives the disk back";
    ASSERT_TRUE(spool.Append(SpoolFrame(2)));
    ASSERT_EQ(Read(spool).size(), 1u);
  }
  EXPECT_EQ(DescriptorOf((cacheHome / "quorvel").string()), -1);
  // Destroying the spool leaves the folder as empty as before.
  EXPECT_TRUE(std::filesystem::is_empty(cacheHome / "quorvel"));
}

// A spool that cannot be made or written says why (the path and the system's reason), keeps the
// frames already kept, and counts the frames it could not keep.
TEST_F(SpoolTest, AFailureIsToldKeepsWhatWasKeptAndCountsTheRest) {
  // No folder can be made under a file.
  std::ofstream(folder / "file") << "x";
  {
    // A cache folder below a regular file: making it fails with ENOTDIR.
    ScopedEnv cache("XDG_CACHE_HOME", (folder / "file" / "cache").string());
    app::SessionSpool spool(1000, 100);
    // Each failed Append tries again and counts one more frame not kept.
    EXPECT_FALSE(spool.Append(SpoolFrame(1)));
    EXPECT_FALSE(spool.Append(SpoolFrame(2)));
    EXPECT_EQ(spool.NotKept(), 2u);
    EXPECT_EQ(spool.Count(), 0u);
    // The error names the path that failed and the system's reason.
    EXPECT_NE(spool.Error().find((folder / "file").string()), std::string::npos) << spool.Error();
    EXPECT_NE(spool.Error().find(std::strerror(ENOTDIR)), std::string::npos) << spool.Error();
    // Cleared, the next frame tries again.
    spool.Clear();
    // Clear forgets the error and the count, so the next Append tries again with the environment
    // as it is then.
    EXPECT_TRUE(spool.Error().empty());
    ScopedEnv good("XDG_CACHE_HOME", folder.string());
    EXPECT_TRUE(spool.Append(SpoolFrame(3))) << spool.Error();
    EXPECT_EQ(spool.NotKept(), 0u);
  }
  // A file that stops growing (a full disk, here a limit on file sizes): the frames kept
  // before stay readable, later ones are counted.
  ScopedEnv cache("XDG_CACHE_HOME", folder.string());
  // A spool whose file stops growing: each frame is 100 bytes, and the file size limit below is
  // 250.
  app::SessionSpool spool(1000, 100);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignoring SIGXFSZ makes writes past the limit fail with EFBIG instead of the signal ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = 250;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Frames 1 and 2 take 200 bytes. Frame 3 would reach 300, past the 250-byte limit, so it and
  // frame 4 fail.
  const bool first = spool.Append(SpoolFrame(1)), second = spool.Append(SpoolFrame(2)),
             third = spool.Append(SpoolFrame(3)), fourth = spool.Append(SpoolFrame(4));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and the handler are restored before any assertion, so a failure here cannot leave
  // them in place for later tests.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(first && second);
  EXPECT_FALSE(third);
  EXPECT_FALSE(fourth);
  // Only the two failed frames count; the two written ones stay readable.
  EXPECT_EQ(spool.NotKept(), 2u);
  EXPECT_NE(spool.Error().find(std::strerror(EFBIG)), std::string::npos) << spool.Error();
  EXPECT_NE(spool.Error().find(spool.Path()), std::string::npos) << spool.Error();
  const auto frames = Read(spool);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].bytes, SpoolFrame(2).bytes);
}

// With the spool stopped, the status bar reports it once, and saving says how many frames were not
// recorded.
TEST_F(SessionRecording, ASpoolThatStopsIsSaidOnceAndTheSaveCountsWhatWasNotRecorded) {
  ScopedEnv cache("XDG_CACHE_HOME", folder.string());
  // The spool may grow to 100 bytes (a limit on file sizes stands for a full disk): the
  // first request fits, the next two do not.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  // Set here but applied only after Clear, so truncating the spool is not itself hit by the limit.
  limit.rlim_cur = 100;
  // The port's opening went to the spool first; it starts again from its beginning.
  main->Recorder().Clear();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The first request fits under 100 bytes; the next two would exceed it.
  main->PacketManager().Verify(false, "1001", "");
  main->PacketManager().Verify(false, "1002", "");
  // Taken after the first failure, which is when the status text reports the error.
  const std::string error = main->StatusText();
  // Replaced, so a second report would show as the status text changing back.
  main->SetStatusText("next");
  main->PacketManager().Verify(false, "1003", "");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(error.find("The session recording stopped: cannot write "), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  EXPECT_EQ(main->StatusText(), "next") << "said once";
  const auto path = folder / "s.pcapng";
  host.files.push_back({path.string()});
  host.boxes.clear();
  // The saved file holds only the frame that was kept, and the message appends the count of the
  // rest together with the same error.
  main->UserMenu(app::kIdTracer, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text,
            "The session was saved: 1 frames. (" + path.string() + ")\n2 later frames were not recorded: " + error);
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> frames;
  std::string readError;
  ASSERT_TRUE(files::ReadSessionPcapng(Read(path), lines, frames, readError)) << readError;
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(Contains(frames[0].bytes, "1001"));
}

// A button's request carries the page and the button; what its reply's handler sends
// carries it on; a reply to a request of an earlier opening of the line is recorded and
// traced but acted on by nobody.
TEST_F(SessionRecording, RequestsSayWhatSentThemAndLateRepliesOfAnEarlierLineAreLeft) {
  // Connecting sends Open and then a 0x05 request from the Open reply's handler. Each carries its
  // cause.
  ConnectModule();
  main->SelectTab(app::kTabAuth);
  main->Page(app::kTabAuth).UserClick(pages::kIdAuthStatus);
  auto frames = FramesOf(main->Recorder());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().cause, "Authentication&User / Status");
  // The first sent, non-event frame of that command. It is dereferenced as found, so the command
  // must have been sent.
  const auto request = [&](std::uint32_t command) {
    return *std::find_if(frames.begin(), frames.end(), [&](const files::SessionFrame& f) {
      return !f.received && !f.event && f.bytes.size() >= 5 && Be(f.bytes, 1) == command;
    });
  };
  EXPECT_EQ(request(0x01).cause, "Main / Connect");
  // What a reply's handler sends carries on the button's cause, with the reply named.
  EXPECT_EQ(request(0x05).cause, "Main / Connect, after the Open reply");

  // A Verify goes out, the cable is pulled and plugged in again: the module's late answer
  // to it comes on the new line.
  main->PacketManager().Verify(false, "1001", "");
  // Closing as a lost line and reopening starts a new opening of COM1. The Verify sent before
  // belongs to the old one.
  main->PacketManager().SerialPort().Close(serial::CloseReason::LineLost);
  main->PacketManager().ResetLine();
  OpenPort();
  host.boxes.clear();
  // Counted after the reopening, so its event frame is not among the frames expected below.
  const std::size_t before = FramesOf(main->Recorder()).size();
  // The late Verify reply arrives on the new line.
  Receive(0x11, 1, 0);
  EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
  // Instead of a result box, the status bar says the reply answers nothing asked on this opening.
  EXPECT_EQ(main->StatusText(),
            "A late Verify reply from before COM1 was opened again came in; it answers nothing asked now and was left "
            "alone.");
  frames = FramesOf(main->Recorder());
  // The late reply is still recorded, as one more frame.
  ASSERT_EQ(frames.size(), before + 1);
  EXPECT_EQ(frames.back().bytes, testsupport::Reply(0x11, 1, 0));
  // Asked again on this line, its answer is the tool's business again.
  main->PacketManager().Verify(false, "1001", "");
  // Answering a Verify asked on this opening brings back the normal result box.
  Receive(0x11, 1, 0);
  ASSERT_FALSE(host.boxes.empty());
  EXPECT_EQ(host.boxes.back().text.rfind("Verification Succeeded!!!", 0), 0u) << host.boxes.back().text;
}

// The spool's folder is a file from the start, before the port opens.
class SessionRecordingWithoutCache : public SessionRecording {
 protected:
  // XDG_CACHE_HOME must point at a file before the base SetUp opens the port, so the spool fails
  // from the port's opening event onward.
  void SetUp() override {
    const auto file = std::filesystem::temp_directory_path() / ("quorvel-nocache-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    // Held in an optional so that it can be set once the path is known and unset before the file
    // is removed.
    cache.emplace("XDG_CACHE_HOME", file.string());
    // The base fixture opens the port here, and the opening's frame is the first one not kept.
    SessionRecording::SetUp();
  }
  // Tears down the window first, then restores the variable, then removes the file that stood in
  // for the folder.
  void TearDown() override {
    SessionRecording::TearDown();
    cache.reset();
    std::filesystem::remove(std::filesystem::temp_directory_path() / ("quorvel-nocache-" + std::to_string(::getpid())));
  }
  std::optional<ScopedEnv> cache;
};

TEST_F(SessionRecordingWithoutCache, ASpoolThatCannotBeMadeIsSaidOnceAndAtSave) {
  main->PacketManager().Verify(false, "1002", "");
  // The recorder keeps the spool's error; it is also what the status bar showed first.
  const std::string error = main->Recorder().SpoolError();
  EXPECT_NE(error.find("Cannot keep the session recording"), std::string::npos) << error;
  EXPECT_EQ(main->StatusText(), error);
  main->SetStatusText("next");
  // A second failed frame must not report the error again.
  main->PacketManager().Verify(false, "1003", "");
  EXPECT_EQ(main->StatusText(), "next") << "said once";
  // The opening of the port and the two requests.
  EXPECT_EQ(main->Recorder().NotKept(), 3u);
  host.boxes.clear();
  // Saving with no frames says so, followed by why nothing was kept.
  main->UserMenu(app::kIdTracer, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "No frames have been recorded yet.\n" + error);
}

}  // namespace
