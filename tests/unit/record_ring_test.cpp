// Bounded live recordings: the size limit that rotates the live file into numbered files,
// the number of files kept, the free-space check that stops a recording before the disk
// fills, and the option values that set them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/record_limits.h"
#include "app/session_recorder.h"
#include "files/session_file.h"
#include "support/frames.h"

namespace {

using testsupport::Bytes;
namespace fs = std::filesystem;

// A fresh folder of the test's own, removed at the end.
class RingFolder {
 public:
  // Names the folder after the process id, so two test processes running at once get separate
  // folders. remove_all before create clears whatever an earlier run with the same id left behind,
  // so Names() lists only what this test makes.
  RingFolder() : m_dir(fs::temp_directory_path() / ("quorvel-ring-" + std::to_string(::getpid()))) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  ~RingFolder() { fs::remove_all(m_dir); }
  // Base is the path given to StartLiveFile. Numbered(n) is the name of rotated file n, for
  // example s_00001.pcapng for n = 1, as NumberedFileNames checks.
  std::string Base() const { return (m_dir / "s.pcapng").string(); }
  std::string Numbered(int n) const { return app::RingFilePath(Base(), static_cast<std::uint64_t>(n)); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted before comparison. The
    // five-digit zero padding from RingFilePath makes this text order match the file numbers for
    // the counts these tests reach.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path m_dir;
};

// The extra parentheses keep this from being parsed as a function declaration. A path that cannot
// be opened yields an empty Bytes.
Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads bytes 9 to 12 of a raw frame as a big-endian value, the second header parameter. Every
// frame these tests record carries its own index there, so this tells which frame a file holds.
std::uint32_t Param2(const Bytes& frame) {
  return static_cast<std::uint32_t>(frame[9] << 24 | frame[10] << 16 | frame[11] << 8 | frame[12]);
}

// The two lines differ only in baud rate, so a frame's line entry shows whether the recorder kept
// the right line for it.
const files::SessionLine kFast{"COM1", "/dev/pts/3", 115200};
const files::SessionLine kSlow{"COM1", "/dev/pts/3", 9600};

TEST(RecordRing, RotatesIntoFilesThatEachOpenOnTheirOwn) {
  RingFolder folder;
  app::SessionRecorder recorder;
  std::string error;
  constexpr std::uint64_t kLimit = 600;
  // The options are the size limit in bytes and the number of files kept, where 0 keeps every
  // file.
  ASSERT_TRUE(recorder.StartLiveFile(folder.Base(), error, {kLimit, 0})) << error;
  // LiveFilePath reports the path as given, while LiveFileNow names the numbered file currently
  // being written.
  EXPECT_EQ(recorder.LiveFilePath(), folder.Base());
  // Frames 0..39 on the fast line, a frame larger than the limit at 20, the slow line
  // from 30 on: its interface first appears in a later file.
  constexpr std::uint32_t kFrames = 40;
  // Frame 20 carries 700 data bytes, more than the 600-byte limit on its own, so no file can hold
  // it within the limit.
  constexpr std::uint32_t kBig = 20;
  // Odd frames are recorded as received and even ones as sent, which the read-back checks through
  // f.received.
  for (std::uint32_t i = 0; i < kFrames; ++i)
    recorder.Record(i < 30 ? kFast : kSlow, i % 2 == 1, true,
                    testsupport::Reply(0x62, 1, i, i == kBig ? Bytes(700, 0x42) : Bytes{}));
  EXPECT_EQ(recorder.LiveFileError(), "");
  EXPECT_EQ(recorder.LiveFrames(), kFrames);

  std::vector<std::uint32_t> seen;
  int files = 0;
  bool bigAlone = false;
  // With no files dropped, the numbered files run 1, 2, 3 and so on without a gap, so the walk
  // ends at the first missing number.
  for (int n = 1; fs::exists(folder.Numbered(n)); ++n) {
    ++files;
    const std::string path = folder.Numbered(n);
    SCOPED_TRACE(path);
    const Bytes bytes = ReadAll(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Each rotated file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<files::SessionLine> lines;
    std::vector<files::SessionFrame> frames;
    ASSERT_TRUE(files::ReadSessionPcapng(bytes, lines, frames, error)) << error;
    ASSERT_FALSE(frames.empty());
    // Only a file holding the oversized frame alone may exceed the limit. Every other file must
    // stay within it, so the recorder has to rotate before a frame would overflow the file.
    if (frames.size() == 1 && Param2(frames[0].bytes) == kBig) {
      bigAlone = true;
      EXPECT_GT(bytes.size(), kLimit);
    } else {
      EXPECT_LE(bytes.size(), kLimit);
    }
    for (const files::SessionFrame& f : frames) {
      const std::uint32_t i = Param2(f.bytes);
      seen.push_back(i);
      EXPECT_EQ(f.received, i % 2 == 1);
      // Every file numbers the lines as the first one does.
      ASSERT_LT(f.line, lines.size());
      EXPECT_EQ(lines[f.line], i < 30 ? kFast : kSlow) << "frame " << i;
    }
    // Even a file holding only slow-line frames lists the fast line first.
    EXPECT_EQ(lines[0], kFast);
  }
  EXPECT_TRUE(bigAlone);
  // 40 frames under a 600-byte limit, with one file forced for frame 20, must spread over at least
  // five files.
  EXPECT_GT(files, 4);
  std::vector<std::uint32_t> all(kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) all[i] = i;
  EXPECT_EQ(seen, all);                                               // in order, none lost, none twice
  EXPECT_EQ(folder.Names().size(), static_cast<std::size_t>(files));  // no unnumbered file
  // When recording ends, the last numbered file is the live one. Once a limit is set, no
  // unnumbered s.pcapng is ever made.
  EXPECT_EQ(recorder.LiveFileNow(), folder.Numbered(files));
  EXPECT_TRUE(recorder.StopLiveFile(error)) << error;
}

TEST(RecordRing, KeepsTheNewestFilesOrAllOfThem) {
  for (const std::uint32_t keep : {0u, 1u, 3u}) {
    SCOPED_TRACE(keep);
    RingFolder folder;
    app::SessionRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.StartLiveFile(folder.Base(), error, {300, keep})) << error;
    for (std::uint32_t i = 0; i < 40; ++i) recorder.Record(kFast, false, true, testsupport::Reply(0x62, 1, i));
    const std::string now = recorder.LiveFileNow();
    ASSERT_TRUE(recorder.StopLiveFile(error)) << error;
    int last = 0;
    while (app::RingFilePath(folder.Base(), static_cast<std::uint64_t>(last + 1)) != now) ++last;
    ++last;
    ASSERT_GT(last, 5);
    // With keep 0, every file from 1 on stays. Otherwise only the newest keep files remain: for
    // example, last 8 and keep 3 leave files 6, 7 and 8.
    const int first = keep == 0 ? 1 : last - static_cast<int>(keep) + 1;
    std::vector<std::string> expected;
    for (int n = first; n <= last; ++n) expected.push_back(fs::path(folder.Numbered(n)).filename().string());
    EXPECT_EQ(folder.Names(), expected);
    // The newest file ends with the newest frame.
    std::vector<files::SessionLine> lines;
    std::vector<files::SessionFrame> frames;
    ASSERT_TRUE(files::ReadSessionPcapng(ReadAll(now), lines, frames, error)) << error;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(Param2(frames.back().bytes), 39u);
  }
}

// Without the options argument, the recorder writes the named file itself, makes no numbered
// files, and still uses mode 0600.
TEST(RecordRing, WithoutALimitTheFileIsTheOneNamed) {
  RingFolder folder;
  app::SessionRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.StartLiveFile(folder.Base(), error)) << error;
  for (std::uint32_t i = 0; i < 100; ++i) recorder.Record(kFast, false, true, testsupport::Reply(0x62, 1, i));
  ASSERT_TRUE(recorder.StopLiveFile(error)) << error;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"s.pcapng"});
  struct stat st {};
  ASSERT_EQ(::stat(folder.Base().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RecordRing, LowFreeSpaceStopsTheRecordingBeforeTheDiskFills) {
  RingFolder folder;
  const std::string dir = fs::path(folder.Base()).parent_path().string();
  // 50 MiB is below the 64 MiB the recorder requires.
  std::uint64_t freeBytes = 50ull << 20;
  std::vector<std::string> asked;
  app::SessionRecorder recorder;
  // The free-space query is replaced, so the test sets the reported bytes and records which path
  // was asked about.
  recorder.m_freeSpace = [&](const std::string& at, std::uint64_t& bytes, std::string&) {
    asked.push_back(at);
    bytes = freeBytes;
    return true;
  };
  std::string error;
  // Too little at the start: nothing is made.
  EXPECT_FALSE(recorder.StartLiveFile(folder.Base(), error, {1 << 20, 0}));
  // The message names the first numbered file, which is never created.
  EXPECT_EQ(error, "Cannot record the session to " + folder.Numbered(1) + ": only 50 MiB free on " + dir +
                       " (a recording needs 64 MiB).");
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_EQ(recorder.LiveFilePath(), "");

  freeBytes = 1ull << 30;
  ASSERT_TRUE(recorder.StartLiveFile(folder.Base(), error, {1 << 20, 0})) << error;
  // One query came from the refused start and one from this start. Both asked about the folder of
  // the base path, not about a file.
  ASSERT_EQ(asked, (std::vector<std::string>{dir, dir}));
  // 64 KiB frames: the space is looked at again once 10 MiB went to the files.
  const Bytes frame = testsupport::Reply(0x62, 1, 0, Bytes(64 << 10, 0x42));
  std::uint32_t written = 0;
  // Records until a third query is seen, with 400 frames (about 25 MiB) as the cap.
  while (written < 400 && asked.size() == 2) {
    recorder.Record(kFast, true, true, frame);
    ++written;
  }
  EXPECT_EQ(asked.size(), 3u);
  const std::uint64_t sent = static_cast<std::uint64_t>(written) * frame.size();
  // The third query must come no earlier than two frames before kFreeSpaceEveryBytes of frame data
  // and no later than one frame after it.
  EXPECT_GE(sent, app::SessionRecorder::kFreeSpaceEveryBytes - 2 * frame.size());
  EXPECT_LE(sent, app::SessionRecorder::kFreeSpaceEveryBytes + frame.size());
  EXPECT_EQ(recorder.LiveFileError(), "");

  // With free space back under 64 MiB, the next periodic check stops the recording. 200 frames,
  // about 12.5 MiB, span more than one check interval.
  freeBytes = 50ull << 20;
  for (int i = 0; i < 200 && recorder.LiveFileError().empty(); ++i) recorder.Record(kFast, true, true, frame);
  // LiveFileNow still names the file the stop happened in, and the message must contain that name.
  const std::string stoppedIn = recorder.LiveFileNow();
  EXPECT_EQ(recorder.LiveFileError(), "Recording to " + stoppedIn + " stopped: only 50 MiB free on " + dir +
                                          "; it stops below 64 MiB so that the disk does not fill (what was "
                                          "written is kept).");
  // Nothing more is written, and what was written reads back.
  const std::uint64_t frames = recorder.LiveFrames();
  // A snapshot of the folder listing, kept to show that no file appears or disappears afterwards.
  const auto sizes = folder.Names();
  for (int i = 0; i < 50; ++i) recorder.Record(kFast, true, true, frame);
  EXPECT_EQ(recorder.LiveFrames(), frames);
  EXPECT_EQ(folder.Names(), sizes);
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> read;
  ASSERT_TRUE(files::ReadSessionPcapng(ReadAll(stoppedIn), lines, read, error)) << error;
  EXPECT_FALSE(read.empty());
  // Stopping a recording that was already stopped for space fails and returns the same free-space
  // reason.
  EXPECT_FALSE(recorder.StopLiveFile(error));
  EXPECT_NE(error.find("only 50 MiB free"), std::string::npos) << error;
}

TEST(RecordRing, OptionValues) {
  // Limits take a plain byte count or B, K, KiB, M, MiB, G or GiB in either case, all in powers of
  // 1024. Values below 1024, signs, fractions, spaces, MB and overflow are refused: 17179869184G
  // is 2 to the 34th GiB, which is 2 to the 64th bytes, one more than the largest uint64.
  const struct {
    const char* text;
    std::uint64_t bytes;  // 0: refused
  } limits[] = {
      {"1024", 1024},
      {"4096B", 4096},
      {"1K", 1024},
      {"3k", 3072},
      {"3KiB", 3072},
      {"50M", 50ull << 20},
      {"7mib", 7ull << 20},
      {"2G", 2ull << 30},
      {"1GiB", 1ull << 30},
      {"", 0},
      {"0", 0},
      {"0M", 0},
      {"1023", 0},
      {"-5M", 0},
      {"+5M", 0},
      {"1.5M", 0},
      {"5 M", 0},
      {" 5M", 0},
      {"5MB", 0},
      {"10X", 0},
      {"M", 0},
      {"99999999999999999999", 0},
      {"17179869184G", 0},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.text);
    // 77 is a marker: a refused value must leave the output untouched.
    std::uint64_t bytes = 77;
    std::string error;
    EXPECT_EQ(app::ParseRecordLimit(c.text, bytes, error), c.bytes != 0);
    if (c.bytes != 0) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_EQ(bytes, 77u);
      // A refusal message starts with the option name and quotes the text as typed, including
      // empty text.
      EXPECT_EQ(error.rfind("--record-limit ", 0), 0u) << error;
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
  }
  // A file count accepts 0 (keep all) up to the uint32 range, so 4294967296 (2 to the 32nd) is
  // refused. A trailing space, a sign or a fraction is refused too.
  const struct {
    const char* text;
    bool good;
    std::uint32_t files;
  } counts[] = {{"0", true, 0},  {"5", true, 5},    {"100000", true, 100000}, {"", false, 0},          {"-1", false, 0},
                {"x", false, 0}, {"1.0", false, 0}, {"3 ", false, 0},         {"4294967296", false, 0}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.text);
    std::uint32_t files = 77;
    std::string error;
    EXPECT_EQ(app::ParseRecordFiles(c.text, files, error), c.good);
    EXPECT_EQ(files, c.good ? c.files : 77u);
    if (!c.good) {
      EXPECT_EQ(error.rfind("--record-files ", 0), 0u) << error;
    }
  }
}

// The number goes before the last extension of the file name only, after an underscore, with at
// least five digits. A dot in a directory name or the leading dot of a hidden name is not an
// extension, and 123456 is written whole.
TEST(RecordRing, NumberedFileNames) {
  const struct {
    const char* path;
    std::uint64_t n;
    const char* expected;
  } cases[] = {
      {"dir/s.pcapng", 1, "dir/s_00001.pcapng"},
      {"/a/b/s.pcapng", 42, "/a/b/s_00042.pcapng"},
      {"s", 3, "s_00003"},
      {"a.b.pcapng", 3, "a.b_00003.pcapng"},
      {"dir.d/s", 3, "dir.d/s_00003"},
      {"/x/.hidden", 3, "/x/.hidden_00003"},
      {"s.pcapng", 123456, "s_123456.pcapng"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::RingFilePath(c.path, c.n), c.expected);
}

}  // namespace
