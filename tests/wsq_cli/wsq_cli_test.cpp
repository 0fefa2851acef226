// quorvel-wsq as a user runs it: exit status, standard output and error, and the files it
// leaves. What it writes is compared with the codec library's own result for the same
// input, so these tests check the program and not the codec's quality.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvel_version.h"
#include "wsq/wsq_codec.h"

// Passed to posix_spawn so that the program under test inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A build-supplied directory. The raw print holds one byte per pixel, 260 * 300 = 78000.
const fs::path kFixtures = fs::path(QUORVEL_FIXTURES_DIR) / "wsq";
const fs::path kPrint = kFixtures / "finger1_260x300.raw";  // 260 x 300, 78000 bytes
// The valid encoded file used wherever a case needs a working WSQ input.
const fs::path kPrintWsq = kFixtures / "finger1_260x300.br075.wsq";

// Reads the whole file. A missing or unreadable file gives an empty vector rather than an error.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the file or replaces its contents. Cases use it to seed inputs and to plant an older
// output that a run must replace or keep.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The characters of `s` as bytes, with no terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string ReadText(const fs::path& path) {
  const Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// What one run of the program left: its status and the full contents of its standard output and
// error.
struct Result {
  // Stays -1 when the program could not be started. A program killed by signal 11 reports 139.
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

// A fresh directory for the files a case makes, and one beside it for the program's
// standard output and error, so listing the first shows only what the program wrote.
class WsqCli : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's with a unique name. A failed ASSERT in SetUp stops the test before
  // its body runs.
  void SetUp() override {
    std::string templ = (fs::path(::testing::TempDir()) / "wsq_cli_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_root = templ;
    fs::create_directory(m_root / "work");
    fs::create_directory(m_root / "io");
  }
  // The error_code overload keeps a failed cleanup from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  fs::path Dir() const { return m_root / "work"; }
  // An absolute path inside the work directory, used both as an argument and as the file name
  // expected in error lines.
  std::string P(const std::string& name) const { return (Dir() / name).string(); }

  // Runs quorvel-wsq with `args` and waits for it.
  Result Run(const std::vector<std::string>& args) const {
    // Every Run truncates the same two files, so each result holds only that run's output.
    const std::string outPath = (m_root / "io" / "stdout").string();
    const std::string errPath = (m_root / "io" / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the program never waits on input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the program's path, and cargs[0] is also the path posix_spawn executes, with no
    // PATH search.
    std::vector<std::string> argv{QUORVEL_WSQ_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // data() gives a writable pointer into each string. The pointers stay valid because argv is
    // not changed again and outlives the spawn.
    for (std::string& a : argv) cargs.push_back(a.data());
    // The exec argument vector must end with a null pointer.
    cargs.push_back(nullptr);
    Result r;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    // Destroyed on both the success and the failure path, once posix_spawn has used it.
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno. On failure the result keeps
    // status -1.
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << QUORVEL_WSQ_PATH;
      return r;
    }
    int status = 0;
    // Retries a wait that a signal interrupted.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit gives its code; a death by signal gives 128 plus the signal number.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the child has ended, so they hold everything it wrote.
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
  }

  // The names in the work directory, sorted.
  std::vector<std::string> Listing() const {
    // directory_iterator has no set order, so the names are sorted for comparison with literal
    // sorted lists.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path m_root;
};

// The W and H of a fixture name "<name>_<W>x<H>.<...>"; false when it has none.
bool SizeFromName(const std::string& name, int& width, int& height) {
  // For "finger1_260x300.br075.wsq" the stem is "finger1_260x300"; the last '_' and the last 'x'
  // bound "260" and "300". An 'x' before the underscore is rejected.
  const std::string stem = name.substr(0, name.find('.'));
  const std::size_t us = stem.rfind('_'), x = stem.rfind('x');
  if (us == std::string::npos || x == std::string::npos || x < us) return false;
  const char* end = stem.data() + stem.size();
  const auto w = std::from_chars(stem.data() + us + 1, stem.data() + x, width);
  const auto h = std::from_chars(stem.data() + x + 1, end, height);
  // Each number must parse and use up its whole span, so "260x300a" or an empty width fails.
  return w.ec == std::errc() && w.ptr == stem.data() + x && h.ec == std::errc() && h.ptr == end;
}

// Single quotes make empty or spaced arguments visible in failure messages. This is for messages
// only, not shell quoting.
std::string Describe(const std::vector<std::string>& args) {
  std::string s = "quorvel-wsq";
  for (const auto& a : args) s += " '" + a + "'";
  return s;
}

// Both the global and the per-command help forms must print both usage lines to standard output,
// exit 0 and write nothing to standard error.
TEST_F(WsqCli, HelpGoesToStandardOutputAndExitsZero) {
  const std::vector<std::vector<std::string>> cases = {{"--help"}, {"-h"}, {"encode", "--help"}, {"decode", "-h"}};
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << Describe(args);
    EXPECT_NE(r.out.find("quorvel-wsq encode IN.raw WIDTH HEIGHT OUT.wsq"), std::string::npos) << Describe(args);
    EXPECT_NE(r.out.find("quorvel-wsq decode IN.wsq OUT.raw"), std::string::npos) << Describe(args);
    EXPECT_EQ(r.err, "") << Describe(args);
  }
}

// The expected text is built by literal concatenation with the build's version macro. An empty
// listing shows that --version creates no files.
TEST_F(WsqCli, VersionIsTheBuildsOnStandardOutput) {
  const Result r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "quorvel-wsq " QUORVEL_VERSION_TEXT "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Listing().empty());
}

// The inputs are valid, so only the arguments can cause a failure. After each case the listing
// must still show just the two inputs, so no output or partial file may appear.
TEST_F(WsqCli, UsageErrorsExitTwoAndWriteNothing) {
  WriteBytes(Dir() / "in.raw", ReadBytes(kPrint));
  WriteBytes(Dir() / "in.wsq", ReadBytes(kPrintWsq));
  const std::string in = P("in.raw"), wsqIn = P("in.wsq"), out = P("out");
  // The cases cover missing and extra positionals, non-numeric, zero and too-large sizes, and
  // "-300", which must be reported as an unknown option, not a bad height. They also cover empty
  // or trailing-junk rates, NaN and infinity, both rate options together, a repeated option, and
  // rate options on decode.
  const struct {
    std::vector<std::string> args;
    std::string says;  // part of the reason
  } cases[] = {
      {{}, "missing command"},
      {{"transcode", in, out}, "unknown command \"transcode\""},
      {{"encode", in, "260", "300"}, "encode takes IN.raw WIDTH HEIGHT OUT.wsq, got 3"},
      {{"encode", in, "260", "300", out, "extra"}, "encode takes IN.raw WIDTH HEIGHT OUT.wsq, got 5"},
      {{"encode", in, "abc", "300", out}, "WIDTH must be"},
      {{"encode", in, "0", "300", out}, "WIDTH must be"},
      {{"encode", in, "260", "300x", out}, "HEIGHT must be"},
      {{"encode", in, "260", "65536", out}, "HEIGHT must be"},
      {{"encode", in, "260", "-300", out}, "unknown option \"-300\""},
      {{"encode", in, "260", "300", out, "--ratio"}, "--ratio needs a value"},
      {{"encode", in, "260", "300", out, "--ratio", "0.5"}, "--ratio takes a number >= 1"},
      {{"encode", in, "260", "300", out, "--ratio=nan"}, "--ratio takes a number >= 1"},
      {{"encode", in, "260", "300", out, "--ratio="}, "--ratio takes a number >= 1"},
      {{"encode", in, "260", "300", out, "--ratio", "5x"}, "--ratio takes a number >= 1"},
      {{"encode", in, "260", "300", out, "--bitrate", "0"}, "--bitrate takes a number above 0 and at most 8"},
      {{"encode", in, "260", "300", out, "--bitrate=8.5"}, "--bitrate takes a number above 0 and at most 8"},
      {{"encode", in, "260", "300", out, "--bitrate", "inf"}, "--bitrate takes a number above 0 and at most 8"},
      {{"encode", in, "260", "300", out, "--ratio", "5", "--bitrate", "1"}, "--ratio and --bitrate exclude"},
      {{"encode", in, "260", "300", out, "--ratio", "5", "--ratio", "6"}, "--ratio given twice"},
      {{"encode", in, "260", "300", out, "--quality", "5"}, "unknown option \"--quality\""},
      {{"decode", wsqIn}, "decode takes IN.wsq OUT.raw, got 1"},
      {{"decode", wsqIn, out, "more"}, "decode takes IN.wsq OUT.raw, got 3"},
      {{"decode", wsqIn, out, "--ratio", "5"}, "apply to encode only"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << Describe(c.args) << "\n" << r.err;
    // rfind with start 0 only matches at position 0, which makes it a starts-with test.
    EXPECT_EQ(r.err.rfind("quorvel-wsq: ", 0), 0u) << Describe(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << Describe(c.args);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.raw", "in.wsq"})) << Describe(c.args);
  }
}

// Each failure must exit 1, print nothing on standard output and write exactly one line
// "quorvel-wsq: FILE: reason". The reason must not be empty.
TEST_F(WsqCli, BadFilesExitOneWithOneLineNamingTheFile) {
  const Bytes print = ReadBytes(kPrint);
  // This guards the numbers in the expected messages: 260 * 300 = 78000, the short file has 77999
  // bytes and the long one 78001.
  ASSERT_EQ(print.size(), 78000u);
  WriteBytes(Dir() / "short.raw", Bytes(print.begin(), print.end() - 1));
  Bytes longer = print;
  longer.push_back(0);
  WriteBytes(Dir() / "long.raw", longer);
  // 500 * 500 = 250000 bytes, the right size for its stated dimensions, so only the tool's pixel
  // limit can reject it.
  WriteBytes(Dir() / "big.raw", Bytes(500 * 500, 128));
  WriteBytes(Dir() / "empty.wsq", {});
  WriteBytes(Dir() / "garbage.wsq", Bytes(100, 0x55));
  const Bytes fixture = ReadBytes(kPrintWsq);
  // The first 1000 bytes of a valid file, so decoding fails partway.
  WriteBytes(Dir() / "cut.wsq", Bytes(fixture.begin(), fixture.begin() + 1000));
  // The path sits under directories that do not exist, so creating the output fails.
  const std::string noDir = P("no/such/dir/out");
  // A directory used as the output target, so the final rename onto it fails.
  fs::create_directory(Dir() / "outdir");
  // The codec library's own text for BadFile, which the error line for an empty input must
  // contain.
  const std::string badFile = std::string(wsq::StatusText(wsq::Status::BadFile));

  const struct {
    std::vector<std::string> args;
    std::string file;  // the file the line names
    // An empty `says` always matches, because find("") returns 0.
    std::string says;  // part of the reason; "" for any
  } cases[] = {
      {{"decode", P("missing.wsq"), P("out")}, P("missing.wsq"), "No such file"},
      {{"decode", P("empty.wsq"), P("out")}, P("empty.wsq"), badFile},
      {{"decode", P("garbage.wsq"), P("out")}, P("garbage.wsq"), ""},
      {{"decode", P("cut.wsq"), P("out")}, P("cut.wsq"), ""},
      {{"decode", Dir().string(), P("out")}, Dir().string(), "directory"},
      {{"encode", P("missing.raw"), "260", "300", P("out")}, P("missing.raw"), "No such file"},
      {{"encode", P("short.raw"), "260", "300", P("out")}, P("short.raw"), "77999 bytes, expected 78000 for 260 x 300"},
      {{"encode", P("long.raw"), "260", "300", P("out")}, P("long.raw"), "78001 bytes, expected 78000 for 260 x 300"},
      {{"encode", P("big.raw"), "500", "500", P("out")}, P("big.raw"), "500 x 500 is 250000 pixels"},
      // These need a working codec: the failure is in writing the result. Renaming onto a
      // directory fails after the temporary file is written; it must not be left behind.
      {{"decode", kPrintWsq.string(), noDir}, noDir, "No such file"},
      {{"encode", kPrint.string(), "260", "300", noDir}, noDir, "No such file"},
      {{"decode", kPrintWsq.string(), P("outdir")}, P("outdir"), "directory"},
  };
  // Taken after all the seeding, outdir included. Every case must leave exactly these names, so no
  // output or temporary file may remain.
  const std::vector<std::string> before = Listing();
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << Describe(c.args);
    const std::string prefix = "quorvel-wsq: " + c.file + ": ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << Describe(c.args) << "\n" << r.err;
    // Longer than the prefix plus the newline, so the reason has at least one character.
    EXPECT_GT(r.err.size(), prefix.size() + 1) << Describe(c.args) << "\n" << r.err;
    // Exactly one newline, and it is the last character, so the message is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.err.back(), '\n') << Describe(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(Listing(), before) << Describe(c.args);
  }
}

// An existing output holding "keep" must survive a failed decode and a failed encode unchanged.
// short.raw is one byte short of 260 x 300.
TEST_F(WsqCli, FailedRunLeavesAnExistingOutputAsItWas) {
  WriteBytes(Dir() / "garbage.wsq", Bytes(100, 0x55));
  WriteBytes(Dir() / "short.raw", Bytes(77999, 0));
  WriteBytes(Dir() / "out", Text("keep"));
  const std::vector<std::vector<std::string>> cases = {
      {"decode", P("garbage.wsq"), P("out")},
      {"encode", P("short.raw"), "260", "300", P("out")},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args).status, 1) << Describe(args);
    EXPECT_EQ(ReadText(Dir() / "out"), "keep") << Describe(args);
    // Sorted names, so the list shows that nothing was added beside the three seeded files.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"garbage.wsq", "out", "short.raw"})) << Describe(args);
  }
}

// Each rate option reaches the codec as given: the file equals the library's for that call.
TEST_F(WsqCli, EncodeWritesWhatTheCodecMakesForTheGivenRate) {
  // Each case's expected file is made by calling the library on the same pixels with the same
  // rate.
  const Bytes print = ReadBytes(kPrint);
  WriteBytes(Dir() / "in.raw", print);
  const std::string in = P("in.raw"), out = P("out.wsq");
  // Selects the library call for the expected bytes: Encode with a ratio or EncodeBitRate with a
  // bit rate.
  enum Mode { kRatio, kBitRate };
  const struct {
    std::vector<std::string> args;
    Mode mode;
    float value;
  } cases[] = {
      {{"encode", in, "260", "300", out}, kRatio, 5.0f},
      {{"encode", in, "260", "300", out, "--ratio", "10"}, kRatio, 10.0f},
      {{"encode", in, "260", "300", out, "--ratio=3"}, kRatio, 3.0f},
      {{"--ratio", "12.5", "encode", in, "260", "300", out}, kRatio, 12.5f},
      {{"encode", in, "260", "300", out, "--bitrate", "0.75"}, kBitRate, 0.75f},
      {{"encode", "--bitrate=2.25", in, "260", "300", out}, kBitRate, 2.25f},
  };
  // umask can only be read by setting it, so it is set to 0 and restored at once. A umask of 022
  // means the output must be 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& c : cases) {
    // An older file is planted before every run, so the test sees it replaced, not merely left in
    // place.
    WriteBytes(out, Text("an older file"));
    Bytes expected;
    const wsq::Status s = c.mode == kRatio ? wsq::Encode(print, 260, 300, c.value, expected)
                                           : wsq::EncodeBitRate(print, 260, 300, c.value, expected);
    EXPECT_EQ(s, wsq::Status::Ok) << wsq::StatusText(s);

    const Result r = Run(c.args);
    ASSERT_EQ(r.status, 0) << Describe(c.args) << "\n" << r.err;
    EXPECT_EQ(r.out, "") << Describe(c.args);
    EXPECT_EQ(r.err, "") << Describe(c.args);
    // Compared with == so that a mismatch prints only the two sizes, not the bytes.
    EXPECT_TRUE(ReadBytes(out) == expected)
        << Describe(c.args) << ": " << ReadBytes(out).size() << " bytes, expected " << expected.size();
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << Describe(c.args);
    // Only the input and the output remain, so no temporary file was left after the rename.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.raw", "out.wsq"})) << Describe(c.args);
  }
}

// The program encodes and then decodes its own file. The decode is checked against the library's
// decode of that same file, so the lossy codec does not affect the comparison.
TEST_F(WsqCli, RoundTripOfA260x300Print) {
  const Result enc = Run({"encode", kPrint.string(), "260", "300", P("print.wsq")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  const Bytes file = ReadBytes(Dir() / "print.wsq");
  EXPECT_GT(file.size(), 0u);
  EXPECT_LE(file.size(), wsq::kMaxFileBytes);

  const Result dec = Run({"decode", P("print.wsq"), P("print.raw")});
  ASSERT_EQ(dec.status, 0) << dec.err;
  // Decode prints "WIDTH HEIGHT" and a newline on standard output.
  EXPECT_EQ(dec.out, "260 300\n");
  EXPECT_EQ(dec.err, "");
  const Bytes pixels = ReadBytes(Dir() / "print.raw");
  EXPECT_EQ(pixels.size(), 78000u);

  Bytes expected;
  int w = 0, h = 0;
  ASSERT_EQ(wsq::Decode(file, expected, w, h), wsq::Status::Ok);
  EXPECT_TRUE(pixels == expected);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"print.raw", "print.wsq"}));
}

// Every fixture file, the 500 x 500 one (above the tool's own image limit) included.
TEST_F(WsqCli, DecodesEveryFixtureFile) {
  // Counts the .wsq files seen so that an empty fixture directory cannot pass.
  int files = 0;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    if (e.path().extension() != ".wsq") continue;
    ++files;
    const std::string name = e.path().filename().string();
    int width = 0, height = 0;
    // Each fixture's expected size comes from its file name, checked against both the printed size
    // and the pixel count.
    ASSERT_TRUE(SizeFromName(name, width, height)) << name;

    const Result r = Run({"decode", e.path().string(), P("out.raw")});
    ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_EQ(r.out, std::to_string(width) + " " + std::to_string(height) + "\n") << name;
    EXPECT_EQ(r.err, "") << name;
    const Bytes pixels = ReadBytes(Dir() / "out.raw");
    EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) << name;

    Bytes expected;
    int w = 0, h = 0;
    // The reference uses DecodeUnlimited so that it has no size limit of its own.
    ASSERT_EQ(wsq::DecodeUnlimited(ReadBytes(e.path()), expected, w, h), wsq::Status::Ok) << name;
    EXPECT_TRUE(pixels == expected) << name;
  }
  // At least 12 fixtures must have been decoded.
  EXPECT_GE(files, 12);
}

}  // namespace
