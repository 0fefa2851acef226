// Session recording: the frames the main window keeps (passwords masked, damaged and cut
// frames as they came), the pcapng and CSV files made of them, and the live file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/session_recorder.h"
#include "files/session_file.h"
#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;

std::uint32_t Be(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

std::uint32_t Sum(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint32_t s = 0;
  for (std::size_t i = from; i < to; ++i) s += b[i];
  return s;
}

bool Contains(const Bytes& hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

files::SessionFrame Frame(std::int64_t t, bool received, Bytes bytes, bool complete = true) {
  files::SessionFrame f;
  f.timeUs = t;
  f.received = received;
  f.complete = complete;
  f.bytes = std::move(bytes);
  return f;
}

TEST(SessionFile, PcapngRoundTripKeepsEveryField) {
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}, {"COM2", "/dev/pts/4", 9600}};
  std::deque<files::SessionFrame> frames;
  frames.push_back(Frame(1797471303000001, false, testsupport::Reply(0x11, 0, 0, Bytes(27, '*'))));
  frames.back().maskBegin = 36;
  frames.back().maskEnd = 52;
  frames.push_back(Frame(1797471303000420, true, testsupport::Reply(0x11, 1, 2)));
  frames.push_back(Frame(1797471303001000, true, {0x7E, 0x5A, 0x1B, 1, 0, 0xF4}));
  frames.push_back(Frame(1797471303002000, true, {0x7E, 0, 0, 0}, false));
  frames.back().line = 1;
  const Bytes file = files::SessionPcapng("Quorvel test", lines, frames);

  // The section header in the writer's byte order, then the link type of each line.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x0A, 0x0D, 0x0D, 0x0A}));
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{0x4D, 0x3C, 0x2B, 0x1A}));

  std::vector<files::SessionLine> readLines;
  std::vector<files::SessionFrame> readFrames;
  std::string error;
  ASSERT_TRUE(files::ReadSessionPcapng(file, readLines, readFrames, error)) << error;
  EXPECT_EQ(readLines, lines);
  ASSERT_EQ(readFrames.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(readFrames[i].timeUs, frames[i].timeUs) << i;
    EXPECT_EQ(readFrames[i].line, frames[i].line) << i;
    EXPECT_EQ(readFrames[i].received, frames[i].received) << i;
    EXPECT_EQ(readFrames[i].complete, frames[i].complete) << i;
    EXPECT_EQ(readFrames[i].maskBegin, frames[i].maskBegin) << i;
    EXPECT_EQ(readFrames[i].maskEnd, frames[i].maskEnd) << i;
    EXPECT_EQ(readFrames[i].bytes, frames[i].bytes) << i;
  }
}

TEST(SessionFile, DamagedFilesAreRefusedWithAReason) {
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}};
  std::deque<files::SessionFrame> frames = {Frame(5, true, testsupport::Reply(0x11, 1, 0))};
  const Bytes good = files::SessionPcapng("t", lines, frames);
  const std::size_t shb = Be(Bytes{good[7], good[6], good[5], good[4]}, 0);
  const std::size_t idb = shb + Be(Bytes{good[shb + 7], good[shb + 6], good[shb + 5], good[shb + 4]}, 0);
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
  for (const auto& c : cases) {
    std::vector<files::SessionLine> l;
    std::vector<files::SessionFrame> f;
    std::string error;
    EXPECT_FALSE(files::ReadSessionPcapng(c.file, l, f, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(SessionFile, CsvDecodesEachKindOfFrame) {
  const std::vector<files::SessionLine> lines = {{"COM1", "/dev/ttyUSB0", 115200}};
  Bytes badHeader = testsupport::Reply(0x11, 1, 0);
  badHeader[24] ^= 1;
  Bytes badData = testsupport::Reply(0x32, 1, 0, {1, 2, 3});
  badData.back() ^= 1;
  std::deque<files::SessionFrame> frames = {
      Frame(0, false, testsupport::Reply(0x11, 0, 0, {'7', '7', 0})),
      Frame(1500, true, testsupport::Reply(0x11, 2, 0)),
      Frame(2000, true, badHeader),
      Frame(3000, true, badData),
      Frame(4000, true, {0x7E, 0x5A, 0x1B, 1, 0, 0xF4}),
      Frame(5000, true, {0x7E, 0, 0}, false),
      Frame(6000, true, testsupport::Reply(0x7F, 1, 0)),
  };
  const std::string csv = files::SessionCsv(
      lines, frames, [](std::uint32_t c) { return c == 0x11 ? std::string("Verify") : c == 0x32 ? std::string("GetLogData") : std::string("0x7F"); },
      [](std::uint32_t r) { return r == 1 ? std::string("Succeeded!!!") : std::string("Failed!!!"); });
  std::istringstream in(csv);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  const std::vector<std::string> expected = {
      "time,direction,line,command,param1,param2,datasize,errorcode,result,data",
      "1970-01-01T00:00:00.000000Z,sent,COM1,Verify,0x0,0x0,3,0x0,,373700",
      "1970-01-01T00:00:00.001500Z,received,COM1,Verify,0x2,0x0,0,0x0,Failed!!!,",
      "1970-01-01T00:00:00.002000Z,received,COM1,Verify,0x1,0x0,0,0x0,bad header checksum,",
      "1970-01-01T00:00:00.003000Z,received,COM1,GetLogData,0x1,0x0,3,0x0,bad data checksum,010203",
      "1970-01-01T00:00:00.004000Z,received,COM1,short 0x1B,0x1,0x0,,,,7e5a1b0100f4",
      "1970-01-01T00:00:00.005000Z,received,COM1,,,,,,cut short,7e0000",
      "1970-01-01T00:00:00.006000Z,received,COM1,0x7F,0x1,0x0,0,0x0,Succeeded!!!,",
  };
  EXPECT_EQ(rows, expected);
}

class SessionRecording : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    folder = std::filesystem::temp_directory_path() / ("quorvel-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    main->Recorder().m_clockUs = [this] { return 1797471303000000 + clock.Now() * 1000; };
    OpenPort();
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    std::filesystem::remove_all(folder);
  }
  Bytes Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::filesystem::path folder;
};

TEST_F(SessionRecording, KeepsFramesAsOnTheLineWithPasswordsMasked) {
  main->PacketManager().Verify(true, "1002", "secret");
  clock.Advance(7);
  // A reply, noise between frames, a reply whose data checksum is wrong, a short frame,
  // and half a frame when the line is reset.
  Bytes bad = testsupport::Reply(0x32, 1, 0, {9, 9});
  bad.back() ^= 0xFF;
  Bytes bytes = testsupport::Reply(0x11, 1, 0);
  bytes.insert(bytes.end(), {0x00, 0x11});
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  bytes.insert(bytes.end(), {0x7E, 0x5A, 0x1B, 1, 0, 0xF4, 0x7E, 0x00, 0x00});
  Receive(bytes);
  main->PacketManager().ResetLine();

  const auto& frames = main->Recorder().Frames();
  // The reply made the tool ask for the image quality: GetProgress went out after it.
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_FALSE(frames[2].received);
  EXPECT_EQ(Be(frames[2].bytes, 1), 0x68u);
  // The request: the password field is stars, the data checksum fits the stars.
  const Bytes& request = frames[0].bytes;
  EXPECT_FALSE(frames[0].received);
  EXPECT_EQ(Be(request, 1), 0x11u);
  ASSERT_EQ(request.size(), 25u + 27u + 4u);
  EXPECT_EQ(std::string(request.begin() + 25, request.begin() + 29), "1002");
  EXPECT_EQ(std::string(request.begin() + 36, request.begin() + 52), std::string(16, '*'));
  EXPECT_EQ(frames[0].maskBegin, 36u);
  EXPECT_EQ(frames[0].maskEnd, 52u);
  EXPECT_EQ(Be(request, request.size() - 4), Sum(request, 25, request.size() - 4));
  EXPECT_FALSE(Contains(request, "secret"));
  // The rest exactly as they came; noise belongs to no frame.
  EXPECT_EQ(frames[1].bytes, testsupport::Reply(0x11, 1, 0));
  EXPECT_EQ(frames[1].timeUs - frames[0].timeUs, 7000);
  EXPECT_EQ(frames[3].bytes, bad);
  EXPECT_EQ(frames[4].bytes, (Bytes{0x7E, 0x5A, 0x1B, 1, 0, 0xF4}));
  EXPECT_EQ(frames[5].bytes, (Bytes{0x7E, 0x00, 0x00}));
  EXPECT_FALSE(frames[5].complete);
  for (const auto& f : frames) EXPECT_EQ(main->Recorder().Lines()[f.line].portName, "COM1");

  // Saved from the tracer's menu: pcapng, or CSV by the file's extension; no password.
  host.files.push_back({(folder / "s.pcapng").string()});
  main->UserMenu(app::kIdTracer, 0);
  const Bytes pcapng = Read(folder / "s.pcapng");
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> read;
  std::string error;
  ASSERT_TRUE(files::ReadSessionPcapng(pcapng, lines, read, error)) << error;
  EXPECT_EQ(read.size(), 6u);
  EXPECT_FALSE(Contains(pcapng, "secret"));
  host.files.push_back({(folder / "s.csv").string()});
  main->UserMenu(app::kIdTracer, 0);
  const Bytes csv = Read(folder / "s.csv");
  EXPECT_TRUE(Contains(csv, ",sent,COM1,Verify,0x1,0x0,27,0x0,,"));
  EXPECT_FALSE(Contains(csv, "736563726574"));  // "secret" in hexadecimal
  EXPECT_EQ(host.boxes.back().text, "The session was saved: 6 frames. (" + (folder / "s.csv").string() + ")");

  // Clear session forgets the frames.
  main->UserMenu(app::kIdTracer, 1);
  EXPECT_TRUE(main->Recorder().Frames().empty());
  host.boxes.clear();
  main->UserMenu(app::kIdTracer, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "No frames have been recorded yet.");
}

TEST(SessionRecorder, KeepsTheNewestFramesAndCountsTheDropped) {
  app::SessionRecorder recorder;
  const files::SessionLine line{"COM1", "/dev/null", 9600};
  const Bytes frame = testsupport::Reply(0x62, 1, 0);
  for (std::size_t i = 0; i < app::SessionRecorder::kMaxFrames + 5; ++i) {
    Bytes b = frame;
    b[8] = static_cast<std::uint8_t>(i);
    recorder.Record(line, true, true, b);
  }
  EXPECT_EQ(recorder.Frames().size(), app::SessionRecorder::kMaxFrames);
  EXPECT_EQ(recorder.Dropped(), 5u);
  EXPECT_EQ(recorder.Frames().front().bytes[8], 5);
}

TEST(SessionRecorder, LiveFileHoldsEveryFrameAsItComes) {
  const auto path = std::filesystem::temp_directory_path() / ("quorvel-live-" + std::to_string(::getpid()) + ".pcapng");
  app::SessionRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.StartLiveFile(path.string(), error)) << error;
  recorder.Record({"COM1", "/dev/pts/3", 115200}, false, true, testsupport::Reply(0x01, 0, 0));
  recorder.Record({"COM1", "/dev/pts/3", 57600}, true, true, testsupport::Reply(0x01, 1, 0));
  // Read while the recorder still writes: everything so far is on the disk.
  std::ifstream f(path, std::ios::binary);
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
  EXPECT_FALSE(nowhere.StartLiveFile("/nonexistent-folder/x.pcapng", error));
  EXPECT_NE(error.find("/nonexistent-folder/x.pcapng"), std::string::npos) << error;
}

}  // namespace
