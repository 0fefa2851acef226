// Fingerprint image files (raw, bmp, wsq): layouts, the bitmap checks, the safe save, and
// the WSQ codec's argument contract.

#include "files/image_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ui/string_ids.h"
#include "ui/string_table.h"
#include "wsq/wsq_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using files::OpenStatus;
using files::SaveStatus;

// The module size most tests use; its raw image is 260 × 300 = 78000 bytes.
constexpr int kW = 260;  // the 260 x 300 module
constexpr int kH = 300;
constexpr std::size_t kRawSize = 78000;
// A bitmap adds 14 + 40 header bytes and a 256-entry colour table of 4 bytes each, 1078 bytes in
// all: 78000 + 1078 = 79078.
constexpr std::size_t kBmpSize = 79078;

struct ModuleSize {
  int width;
  int height;
};
// The four module sizes at which each save-then-open round trip is checked.
constexpr ModuleSize kModuleSizes[] = {{248, 292}, {260, 300}, {256, 320}, {208, 274}};

// Upper-case hex pairs separated by single blanks: {0xFF, 0xA0} gives "FF A0".
std::string Hex(std::span<const std::uint8_t> b) {
  std::ostringstream s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    s << (i ? " " : "") << buf;
  }
  return s.str();
}

// Equal byte strings, or the first difference with both bytes in hex.
::testing::AssertionResult SameBytes(const Bytes& want, const Bytes& got) {
  // The shared prefix is compared first, so a differing byte inside it is reported by its offset
  // before any size mismatch.
  const std::size_t n = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (want[i] != got[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "first difference at offset %zu: want %02X, got %02X", i, want[i], got[i]);
      return ::testing::AssertionFailure() << buf;
    }
  }
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << "sizes differ: want " << want.size() << ", got " << got.size();
  return ::testing::AssertionSuccess();
}

// A test image whose rows all differ, so a row-order mistake shows.
Bytes ReadPath(const std::string& path) {
  // A path that cannot be opened gives an empty vector, which the size assertion after the call
  // then reports.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pattern(int width, int height) {
  // Each pixel is x × 7 + y × 13 + x × y cut to eight bits. Row 0 begins 0, 7, 14 and row 1 begins
  // 13, 21, 29, so a flipped or shifted row shows.
  Bytes p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(x * 7 + y * 13 + x * y);
  return p;
}

Bytes Row(const Bytes& image, int width, int row) {
  // The row is not bounds-checked; callers pass a row below the image height.
  const auto at = image.begin() + static_cast<std::ptrdiff_t>(row) * width;
  return Bytes(at, at + width);
}

// What a failed decode must leave alone.
const Bytes kSentinel(7, 0xA5);

// An open's buffer as the Main page holds it: room for any module's image, filled with a
// byte that marks what the open did not write.
constexpr std::size_t kPageBufferBytes = 120000;
// 0xA5 marks bytes the open did not write. The buffer's 120000 bytes exceed the 81920 of the
// largest module size here, 256 × 320.
constexpr std::uint8_t kUntouched = 0xA5;
Bytes PageBuffer() { return Bytes(kPageBufferBytes, kUntouched); }

// The buffer still has its full size, starts with `image` and is untouched after it.
::testing::AssertionResult ImageThenUntouched(const Bytes& image, const Bytes& buffer) {
  // Checks run in this order: a resized buffer fails first, then a mismatch in the image prefix,
  // then the first written byte after it. With an empty image, the whole buffer must be untouched.
  if (buffer.size() != kPageBufferBytes)
    return ::testing::AssertionFailure() << "the buffer was resized to " << buffer.size() << " bytes";
  const auto front =
      SameBytes(image, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(image.size())));
  if (!front) return front;
  const auto written = std::find_if(buffer.begin() + static_cast<std::ptrdiff_t>(image.size()), buffer.end(),
                                    [](std::uint8_t b) { return b != kUntouched; });
  if (written != buffer.end())
    return ::testing::AssertionFailure() << "byte " << (written - buffer.begin()) << " after the image was written";
  return ::testing::AssertionSuccess();
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, creating a new folder for each test.
    std::string tmpl = (fs::temp_directory_path() / "quorvel-image-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a removal error from throwing out of TearDown.
    fs::remove_all(m_dir, ec);
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream f(Path(name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << name;
  }

  Bytes Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Names in the test folder, sorted: shows stray temporary files.
  std::vector<std::string> Entries() const {
    // Sorted names give a stable list to compare, in which a left-over temporary file would show.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

// Lowers the file-size limit for the scope, so writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of ending the test
    // process.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit lower = m_old;
    // Only the soft limit is lowered, and never above the hard limit, which setrlimit would
    // refuse.
    lower.rlim_cur = std::min(bytes, m_old.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // The old limit and signal handler are restored, so later tests write without the limit.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int);
};

bool WsqCodecAvailable() {
  // A flat 64 × 64 gray image is encoded; any status but NotAvailable means this build has a
  // codec.
  const Bytes image(64 * 64, 0x80);
  Bytes file;
  return wsq::Encode(image, 64, 64, files::kWsqCompressionRatio, file) != wsq::Status::NotAvailable;
}

// ---- Format choice and dialog settings ----

TEST(ImageFormat, ExtensionOfTheFileName) {
  using files::ImageFormat;
  // The cases show the match: only the last extension counts and case is ignored. A dot in a
  // folder name or an empty extension does not count, ".raw" alone is raw, and a trailing slash or
  // a non-ASCII letter gives Other.
  const struct {
    const char* path;
    ImageFormat format;
  } cases[] = {
      {"a.raw", ImageFormat::Raw},          {"A.RAW", ImageFormat::Raw},       {"x.Bmp", ImageFormat::Bmp},
      {"x.BMP", ImageFormat::Bmp},          {"/d/x.WSQ", ImageFormat::Wsq},    {"x.wsq", ImageFormat::Wsq},
      {"a.txt.raw", ImageFormat::Raw},      {"a.raw.txt", ImageFormat::Other}, {"a.dir/file", ImageFormat::Other},
      {"a.dir/file.bmp", ImageFormat::Bmp}, {"noext", ImageFormat::Other},     {"a.", ImageFormat::Other},
      {".raw", ImageFormat::Raw},           {"", ImageFormat::Other},          {"a.raww", ImageFormat::Other},
      {"a.ra", ImageFormat::Other},         {"dir.bmp/", ImageFormat::Other},  {"a.r\xC3\xA1w", ImageFormat::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(files::FormatOfPath(c.path), c.format) << '"' << c.path << '"';
}

TEST(ImageFormat, DialogFilterPairsMatchTheFormats) {
  EXPECT_EQ(files::kImageFilter,
            "RAW files(*.raw)|*.raw|256 Gray Color Bitmap files(*.bmp)|*.bmp|Wavelet Scalar Quantization Gray "
            "files(*.wsq)|*.wsq|All files|*.*|");
  EXPECT_EQ(files::kImageDefaultExtension, "RAW");

  std::vector<std::string> parts;
  std::string_view rest = files::kImageFilter;
  // The filter must end in a bar. Then every piece the loop cuts also ends in one, so find never
  // returns npos inside the loop.
  ASSERT_EQ(rest.back(), '|');
  while (!rest.empty()) {
    const auto bar = rest.find('|');
    parts.emplace_back(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
  }
  ASSERT_EQ(parts.size(), 8u) << "four description/pattern pairs";
  const files::ImageFormat formats[] = {files::ImageFormat::Raw, files::ImageFormat::Bmp, files::ImageFormat::Wsq,
                                        files::ImageFormat::Other};
  // Odd-numbered pieces are the patterns; "*.*" maps to Other.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(files::FormatOfPath(parts[2 * i + 1]), formats[i]) << parts[2 * i + 1];
  // The default extension "RAW", in upper case, still maps to raw.
  EXPECT_EQ(files::FormatOfPath(std::string("x.") + std::string(files::kImageDefaultExtension)),
            files::ImageFormat::Raw);
}

// ---- Messages ----

TEST(ImageFileMessages, StringNumbersAndOwnTexts) {
  // An ID of 0 means no table string. The statuses that name the path give their own text with it
  // instead, and Ignored gives neither.
  const struct {
    OpenStatus status;
    int id;
    const char* text;
  } opens[] = {
      {OpenStatus::Ok, 0, ""},
      {OpenStatus::NotFound, str::FileNotFound, ""},
      {OpenStatus::InvalidFile, str::InvalidFile, ""},
      {OpenStatus::UnsupportedBitmap, str::BitmapNotSupported, ""},
      {OpenStatus::DecodeFailed, str::Error, ""},
      {OpenStatus::CannotRead, 0, "Cannot read the file: /d/x.raw"},
      {OpenStatus::TooLarge, 0, "The file is too large: /d/x.raw"},
      {OpenStatus::Ignored, 0, ""},
  };
  for (const auto& c : opens) {
    EXPECT_EQ(files::OpenStatusStringId(c.status), c.id) << static_cast<int>(c.status);
    EXPECT_EQ(files::FileErrorText(c.status, "/d/x.raw"), c.text) << static_cast<int>(c.status);
  }
  const struct {
    SaveStatus status;
    int id;
    const char* text;
  } saves[] = {
      {SaveStatus::Ok, str::FileSaved, ""},
      {SaveStatus::InvalidFile, str::InvalidFile, ""},
      {SaveStatus::EncodeFailed, str::Error, ""},
      {SaveStatus::CannotCreate, 0, "Cannot create the file: /d/x.raw"},
      {SaveStatus::WriteFailed, 0, "Cannot write the file: /d/x.raw"},
  };
  for (const auto& c : saves) {
    EXPECT_EQ(files::SaveStatusStringId(c.status), c.id) << static_cast<int>(c.status);
    EXPECT_EQ(files::FileErrorText(c.status, "/d/x.raw"), c.text) << static_cast<int>(c.status);
  }

  const struct {
    int id;
    const char* text;
  } table[] = {{str::Error, "Error!!!"},
               {str::FileNotFound, "File is not existed!!"},
               {str::BitmapNotSupported, "This bitmap file is not supported!!"},
               {str::InvalidFile, "Invalid file!!!"},
               {str::FileSaved, "File saved successfully! (%s)"}};
  // The table texts are checked too, including the %s that the saved message fills with the path.
  for (const auto& t : table) {
    ASSERT_TRUE(ui::HasString(t.id)) << t.id;
    EXPECT_EQ(ui::LoadString(t.id), t.text) << t.id;
  }
}

// ---- Bitmap layout ----

TEST(BitmapLayout, HeaderBytesOf260x300) {
  const auto header = files::BitmapHeader(kW, kH);
  EXPECT_EQ(Hex(std::span(header).first(54)),
            "42 4D E6 34 01 00 00 00 00 00 36 04 00 00 "        // "BM", 79078, reserved, offset 1078
            "28 00 00 00 04 01 00 00 2C 01 00 00 01 00 08 00 "  // 40, 260, 300, 1 plane, 8 bits
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // no compression, size and resolutions 0
            "00 01 00 00 00 01 00 00");                         // 256 colours used and important
  // After the 54 header bytes come 256 gray entries, each i, i, i and a zero byte.
  Bytes table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  EXPECT_TRUE(SameBytes(table, Bytes(header.begin() + 54, header.end())));
}

TEST(BitmapLayout, ColourTableEntriesByBitCount) {
  // Only 1, 4 and 8 bits have a colour table (2, 16 and 256 entries); 16, 24 and 32 bits have
  // none; any other count gives no answer.
  const struct {
    std::uint16_t bits;
    std::optional<std::size_t> entries;
  } cases[] = {{1, 2},
               {4, 16},
               {8, 256},
               {16, 0},
               {24, 0},
               {32, 0},
               {0, std::nullopt},
               {2, std::nullopt},
               {7, std::nullopt},
               {9, std::nullopt},
               {64, std::nullopt},
               {0xFFFF, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(files::BitmapColourTableEntries(c.bits), c.entries) << c.bits;
}

TEST(BitmapLayout, FileHeaderChecksIncludingFourGiB) {
  const auto valid = files::BitmapHeader(kW, kH);
  // Copies the 14-byte file header and rewrites the file size at offset 2 and the pixel offset at
  // 10, low byte first.
  const auto header = [&](std::uint32_t fileSize, std::uint32_t offset) {
    Bytes h(valid.begin(), valid.begin() + 14);
    for (int i = 0; i < 4; ++i) h[2 + i] = static_cast<std::uint8_t>(fileSize >> (8 * i));
    for (int i = 0; i < 4; ++i) h[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    return h;
  };
  // The real file length is 64-bit. A length of 4 GiB + 79078 has the same low 32 bits as the
  // header's 79078 but must still be refused, as must exactly 4 GiB against a header size of 0.
  constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
  // The type is checked before the length. Fewer than two bytes or no BM give InvalidFile, while
  // BM followed by too few bytes for the file header gives CannotRead. A consistent header for a
  // pixel count other than 260 × 300 is UnsupportedBitmap.
  const struct {
    const char* what;
    Bytes header;
    std::uint64_t length;
    OpenStatus want;
  } cases[] = {
      {"as written", header(79078, 1078), 79078, OpenStatus::Ok},
      {"length 4 GiB + 79078: the 32-bit field matches its low half", header(79078, 1078), kFourGiB + 79078,
       OpenStatus::UnsupportedBitmap},
      {"length exactly 4 GiB", header(0, 1078), kFourGiB, OpenStatus::UnsupportedBitmap},
      {"header size differs from the length", header(79078, 1078), 79077, OpenStatus::UnsupportedBitmap},
      {"offset 1079", header(79078, 1079), 79078, OpenStatus::UnsupportedBitmap},
      {"another image size", header(81920 + 1078, 1078), 81920 + 1078, OpenStatus::UnsupportedBitmap},
      {"no BM", Bytes{'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 79078, OpenStatus::InvalidFile},
      {"no bytes", Bytes{}, 0, OpenStatus::InvalidFile},
      {"only B", Bytes{'B'}, 1, OpenStatus::InvalidFile},
      {"BM and 8 more bytes", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}, 10, OpenStatus::CannotRead},
  };
  for (const auto& c : cases) EXPECT_EQ(files::CheckBitmapFileHeader(c.header, c.length, kW, kH), c.want) << c.what;
}

// ---- Saving ----

TEST_F(ImageFiles, SavedLayoutsOf260x300) {
  // The saved raw file is exactly the pixels, with no header.
  const Bytes image = Pattern(kW, kH);
  ASSERT_EQ(files::SaveImage(Path("img.raw"), image, kW, kH), SaveStatus::Ok);
  ASSERT_EQ(files::SaveImage(Path("img.bmp"), image, kW, kH), SaveStatus::Ok);

  const Bytes raw = Read("img.raw");
  EXPECT_EQ(raw.size(), kRawSize);
  EXPECT_TRUE(SameBytes(image, raw));

  const Bytes bmp = Read("img.bmp");
  ASSERT_EQ(bmp.size(), kBmpSize);
  const auto header = files::BitmapHeader(kW, kH);
  EXPECT_TRUE(SameBytes(Bytes(header.begin(), header.end()), Bytes(bmp.begin(), bmp.begin() + 1078)));
  // Bitmap rows are stored bottom-up: file row r holds image row 299 − r.
  EXPECT_TRUE(SameBytes(Row(image, kW, kH - 1), Bytes(bmp.begin() + 1078, bmp.begin() + 1078 + kW)))
      << "the file's first row is the bottom image row";
  for (int fileRow = 0; fileRow < kH; ++fileRow) {
    const auto at = bmp.begin() + 1078 + static_cast<std::ptrdiff_t>(fileRow) * kW;
    ASSERT_TRUE(SameBytes(Row(image, kW, kH - 1 - fileRow), Bytes(at, at + kW))) << "file row " << fileRow;
  }
  // Only the two saved files remain, so no temporary file was left behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"img.bmp", "img.raw"}));
}

TEST_F(ImageFiles, SaveThenOpenGivesTheSameImageForEveryModuleSize) {
  for (const auto& s : kModuleSizes) {
    const Bytes image = Pattern(s.width, s.height);
    // Upper-case names check that both save and open match the extension regardless of case.
    for (const char* name : {"img.bmp", "IMG.BMP", "img.raw", "IMG.RAW"}) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " " + name);
      ASSERT_EQ(files::SaveImage(Path(name), image, s.width, s.height), SaveStatus::Ok);
      Bytes back = PageBuffer();
      ASSERT_EQ(files::OpenImage(Path(name), s.width, s.height, back), OpenStatus::Ok);
      // Open writes exactly width × height bytes at the buffer's start and nothing after them.
      EXPECT_TRUE(ImageThenUntouched(image, back));
    }
  }
}

TEST_F(ImageFiles, SaveWritesOnlyTheImageSizeOfALongerBuffer) {
  Bytes buffer = Pattern(kW, kH);
  // The buffer is padded to kMaxImageBytes with 0x11, and the file must hold only the first 78000
  // pixels.
  buffer.resize(files::kMaxImageBytes, 0x11);
  ASSERT_EQ(files::SaveImage(Path("img.raw"), buffer, kW, kH), SaveStatus::Ok);
  EXPECT_TRUE(SameBytes(Pattern(kW, kH), Read("img.raw")));
}

TEST_F(ImageFiles, SaveRefusesWithoutWritingAnything) {
  const Bytes image = Pattern(kW, kH);
  // An unknown or missing extension gives InvalidFile. A pixel count unequal to width × height, a
  // zero or negative side, or 300 × 300 with only 78000 pixels gives EncodeFailed. No case leaves
  // any file.
  const struct {
    const char* name;
    std::size_t pixels;
    int width;
    int height;
    SaveStatus want;
  } cases[] = {
      {"img.txt", kRawSize, kW, kH, SaveStatus::InvalidFile},
      {"img", kRawSize, kW, kH, SaveStatus::InvalidFile},
      {"img.raw.txt", kRawSize, kW, kH, SaveStatus::InvalidFile},
      {"img.", kRawSize, kW, kH, SaveStatus::InvalidFile},
      {"img.raw", kRawSize - 1, kW, kH, SaveStatus::EncodeFailed},
      {"img.bmp", kRawSize - 1, kW, kH, SaveStatus::EncodeFailed},
      {"img.raw", kRawSize, 0, kH, SaveStatus::EncodeFailed},
      {"img.bmp", kRawSize, kW, -1, SaveStatus::EncodeFailed},
      {"img.raw", kRawSize, 300, 300, SaveStatus::EncodeFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::SaveImage(Path(c.name), std::span(image).first(c.pixels), c.width, c.height), c.want)
        << c.name << " " << c.width << "x" << c.height;
    EXPECT_TRUE(Entries().empty()) << c.name;
  }
}

TEST_F(ImageFiles, SaveIntoAMissingFolderOrOverAFolder) {
  const Bytes image = Pattern(kW, kH);
  // A save into a missing folder creates neither the folder nor a file.
  EXPECT_EQ(files::SaveImage(Path("missing/img.raw"), image, kW, kH), SaveStatus::CannotCreate);
  EXPECT_TRUE(Entries().empty());

  fs::create_directory(Path("dir.bmp"));
  // A folder with the file's name is refused and stays empty, so no temporary file was placed in
  // it.
  EXPECT_EQ(files::SaveImage(Path("dir.bmp"), image, kW, kH), SaveStatus::CannotCreate);
  EXPECT_EQ(Entries(), std::vector<std::string>{"dir.bmp"});
  EXPECT_TRUE(fs::is_empty(Path("dir.bmp")));
}

TEST_F(ImageFiles, ReplacingKeepsThePermissionsAndFollowsALink) {
  const Bytes image = Pattern(kW, kH);
  // An existing file with mode 0640 keeps that mode when its contents are replaced.
  Write("img.raw", Bytes(10, 0x42));
  ASSERT_EQ(::chmod(Path("img.raw").c_str(), 0640), 0);
  ASSERT_EQ(files::SaveImage(Path("img.raw"), image, kW, kH), SaveStatus::Ok);
  EXPECT_TRUE(SameBytes(image, Read("img.raw")));
  struct stat st {};
  ASSERT_EQ(::stat(Path("img.raw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets the mode of a plain create.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(files::SaveImage(Path("new.raw"), image, kW, kH), SaveStatus::Ok);
  ASSERT_EQ(::stat(Path("new.raw").c_str(), &st), 0);
  // umask can only be read by setting it, so it was set to 0 and at once restored. A new file gets
  // 0666 masked by it, as a plain create would.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

  // The link is relative to its folder. Saving through it replaces the target's contents and
  // leaves the link in place.
  fs::create_symlink("img.raw", Path("link.raw"));
  ASSERT_EQ(files::SaveImage(Path("link.raw"), Bytes(kRawSize, 0x33), kW, kH), SaveStatus::Ok);
  EXPECT_TRUE(fs::is_symlink(Path("link.raw")));
  EXPECT_TRUE(SameBytes(Bytes(kRawSize, 0x33), Read("img.raw")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"img.raw", "link.raw", "new.raw"}));
}

TEST_F(ImageFiles, PrivateWriteIsTheOwnersAloneAndReplacesALinkItself) {
  struct stat st {};
  const auto modeOf = [&](const std::string& name) {
    EXPECT_EQ(::lstat(Path(name).c_str(), &st), 0) << name;
    // lstat reports on the link itself, not on what it leads to.
    return st.st_mode & 07777;
  };
  // A new file: 0600 whatever the umask would let through.
  const mode_t mask = ::umask(0);
  // The umask is 0 during this call, so the 0600 checked below comes from the call itself.
  ASSERT_EQ(files::WritePrivateFileReplacing(Path("new.rec"), Bytes(5, 1)), SaveStatus::Ok);
  ::umask(mask);
  EXPECT_EQ(modeOf("new.rec"), 0600u);

  // An existing file readable by others loses those bits.
  Write("old.rec", Bytes(10, 0x42));
  ASSERT_EQ(::chmod(Path("old.rec").c_str(), 0644), 0);
  // An existing 0644 file gets the new bytes and ends at 0600.
  ASSERT_EQ(files::WritePrivateFileReplacing(Path("old.rec"), Bytes(3, 7)), SaveStatus::Ok);
  EXPECT_TRUE(SameBytes(Bytes(3, 7), Read("old.rec")));
  EXPECT_EQ(modeOf("old.rec"), 0600u);

  // A link planted where the file goes is replaced by the file; what it led to stays as it
  // was, and so does a dangling link's target, which is not created.
  Write("outside.txt", Bytes(4, 0x55));
  ASSERT_EQ(::chmod(Path("outside.txt").c_str(), 0644), 0);
  fs::create_symlink("outside.txt", Path("link.rec"));
  fs::create_symlink("nowhere.txt", Path("dangling.rec"));
  // Both links are replaced by regular 0600 files. outside.txt keeps its bytes and mode, and
  // nowhere.txt is never created.
  ASSERT_EQ(files::WritePrivateFileReplacing(Path("link.rec"), Bytes(6, 9)), SaveStatus::Ok);
  ASSERT_EQ(files::WritePrivateFileReplacing(Path("dangling.rec"), Bytes(2, 8)), SaveStatus::Ok);
  EXPECT_FALSE(fs::is_symlink(Path("link.rec")));
  EXPECT_FALSE(fs::is_symlink(Path("dangling.rec")));
  EXPECT_TRUE(SameBytes(Bytes(6, 9), Read("link.rec")));
  EXPECT_EQ(modeOf("link.rec"), 0600u);
  EXPECT_TRUE(SameBytes(Bytes(4, 0x55), Read("outside.txt")));
  EXPECT_EQ(modeOf("outside.txt"), 0644u);

  // A folder in the way is refused with its reason; no temporary file is left.
  fs::create_directory(Path("dir.rec"));
  int error = 0;
  // The optional out parameter receives EISDIR, and the listing after it shows no temporary file
  // left behind.
  EXPECT_EQ(files::WritePrivateFileReplacing(Path("dir.rec"), Bytes(1, 1), &error), SaveStatus::CannotCreate);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"dangling.rec", "dir.rec", "link.rec", "new.rec", "old.rec", "outside.txt"}));
}

TEST_F(ImageFiles, FailedWriteLeavesTheOldFileAndNoTemporary) {
  const Bytes old(500, 0x5A);
  Write("img.bmp", old);
  {
    // A 1000-byte limit is far below the 79078-byte bitmap, so the write fails partway. The
    // limit's scope ends before the old file is read back.
    const FileSizeLimit limit(1000);
    EXPECT_EQ(files::SaveImage(Path("img.bmp"), Pattern(kW, kH), kW, kH), SaveStatus::WriteFailed);
  }
  // The 500 old bytes are intact, and no other file is left.
  EXPECT_TRUE(SameBytes(old, Read("img.bmp")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"img.bmp"});
}

TEST_F(ImageFiles, FailedWsqEncodeLeavesTheOldFile) {
  // An image larger than the codec takes makes the encoder fail.
  constexpr int kBig = 300;
  const Bytes old(500, 0x5A);
  Write("img.wsq", old);
  EXPECT_EQ(files::SaveImage(Path("img.wsq"), Pattern(kBig, kBig), kBig, kBig), SaveStatus::EncodeFailed);
  // The same failure under a new upper-case .WSQ name creates no file.
  EXPECT_EQ(files::SaveImage(Path("new.WSQ"), Pattern(kBig, kBig), kBig, kBig), SaveStatus::EncodeFailed);
  EXPECT_TRUE(SameBytes(old, Read("img.wsq")));
  EXPECT_EQ(Entries(), std::vector<std::string>{"img.wsq"});
}

TEST_F(ImageFiles, WsqSaveThenOpenIsCloseToTheImage) {
  if (!WsqCodecAvailable()) GTEST_SKIP() << "no WSQ codec in this build";
  // A real print: WSQ is made for ridges, not for noise-like test patterns.
  const Bytes image = ReadPath(std::string(QUORVEL_FIXTURES_DIR) + "/wsq/finger1_260x300.raw");
  ASSERT_EQ(image.size(), static_cast<std::size_t>(kW) * kH);
  ASSERT_EQ(files::SaveImage(Path("img.wsq"), image, kW, kH), SaveStatus::Ok);
  const Bytes file = Read("img.wsq");
  ASSERT_GE(file.size(), 4u);
  EXPECT_LE(file.size(), wsq::kMaxFileBytes);
  EXPECT_EQ(Hex(std::span(file).first(2)), "FF A0") << "start of image";
  EXPECT_EQ(Hex(std::span(file).last(2)), "FF A1") << "end of image";
  Bytes back = PageBuffer();
  ASSERT_EQ(files::OpenImage(Path("img.wsq"), kW, kH, back), OpenStatus::Ok);
  // Open writes only the first 78000 bytes; the rest keeps 0xA5.
  EXPECT_TRUE(std::all_of(back.begin() + kRawSize, back.end(), [](std::uint8_t b) { return b == kUntouched; }))
      << "nothing written after the image";
  back.resize(kRawSize);
  double sum = 0;
  for (std::size_t i = 0; i < image.size(); ++i) sum += std::abs(int(image[i]) - int(back[i]));
  // A mean absolute difference below 8 per pixel counts as close, yet the images must still differ
  // because the compression loses detail.
  EXPECT_LT(sum / static_cast<double>(image.size()), 8.0) << "mean absolute difference";
  EXPECT_NE(back, image) << "the compression loses detail";
}

// ---- Opening ----

TEST_F(ImageFiles, OpenFailuresLeaveThePixelsAlone) {
  // img.txt has an unknown extension. plain.raw is a regular file that one path uses as a folder
  // and other cases open at bad sizes.
  Write("img.txt", Pattern(kW, kH));
  Write("plain.raw", Pattern(kW, kH));
  fs::create_directory(Path("dir.raw"));
  fs::create_directory(Path("dir.bmp"));
  fs::create_directory(Path("dir.wsq"));
  // A pipe without a writer: an open that waits for one would hang here until the test time-out.
  ASSERT_EQ(::mkfifo(Path("pipe.raw").c_str(), 0600), 0);
  // Existence is checked before the extension: a missing .txt gives NotFound, while an existing
  // one gives Ignored. Folders and a pipe give CannotRead without blocking, and a zero, negative
  // or oversized size gives TooLarge.
  const struct {
    std::string name;
    int width;
    int height;
    OpenStatus want;
  } cases[] = {
      {"nope.raw", kW, kH, OpenStatus::NotFound},      {"nope.txt", kW, kH, OpenStatus::NotFound},
      {"missing/x.bmp", kW, kH, OpenStatus::NotFound}, {"plain.raw/x.raw", kW, kH, OpenStatus::NotFound},
      {"img.txt", kW, kH, OpenStatus::Ignored},        {"dir.raw", kW, kH, OpenStatus::CannotRead},
      {"dir.bmp", kW, kH, OpenStatus::CannotRead},     {"dir.wsq", kW, kH, OpenStatus::CannotRead},
      {"pipe.raw", kW, kH, OpenStatus::CannotRead},    {"plain.raw", 0, kH, OpenStatus::TooLarge},
      {"plain.raw", kW, 0, OpenStatus::TooLarge},      {"plain.raw", -4, -4, OpenStatus::TooLarge},
      {"plain.raw", 300, 300, OpenStatus::TooLarge},   {"plain.raw", 1 << 16, 1 << 16, OpenStatus::TooLarge},
  };
  for (const auto& c : cases) {
    Bytes buffer = PageBuffer();
    EXPECT_EQ(files::OpenImage(Path(c.name), c.width, c.height, buffer), c.want) << c.name;
    // Every failure leaves the whole buffer untouched.
    EXPECT_TRUE(ImageThenUntouched({}, buffer)) << c.name;
  }
}

TEST_F(ImageFiles, BufferShorterThanTheImageIsRefusedUntouched) {
  const Bytes image = Pattern(kW, kH);
  Write("img.raw", image);
  Write("img.bmp", files::BitmapFile(image, kW, kH));
  for (const char* name : {"img.raw", "img.bmp"}) {
    // A buffer one byte short of 78000 is refused with TooLarge and not a byte is written; an
    // empty buffer is refused too.
    Bytes shorter(kRawSize - 1, kUntouched);
    EXPECT_EQ(files::OpenImage(Path(name), kW, kH, shorter), OpenStatus::TooLarge) << name;
    EXPECT_EQ(std::count(shorter.begin(), shorter.end(), kUntouched), static_cast<std::ptrdiff_t>(kRawSize - 1))
        << name;
    Bytes empty;
    EXPECT_EQ(files::OpenImage(Path(name), kW, kH, empty), OpenStatus::TooLarge) << name;
    // Exactly 78000 bytes is enough for either format.
    Bytes exact(kRawSize, kUntouched);
    ASSERT_EQ(files::OpenImage(Path(name), kW, kH, exact), OpenStatus::Ok) << name;
    EXPECT_TRUE(SameBytes(image, exact)) << name;
  }
}

TEST_F(ImageFiles, RawOfAnotherLength) {
  const Bytes image = Pattern(kW, kH);
  // The expected buffer is the first n file bytes, then white 0xFF up to 78000.
  const auto whiteAfter = [&](std::size_t n) {
    Bytes want(kRawSize, 0xFF);
    std::copy_n(image.begin(), n, want.begin());
    return want;
  };
  const struct {
    const char* what;
    Bytes file;
    Bytes want;
  } cases[] = {
      {"empty: all white", Bytes{}, Bytes(kRawSize, 0xFF)},
      {"1000 bytes: leading part, rest white", Bytes(image.begin(), image.begin() + 1000), whiteAfter(1000)},
      {"one byte short", Bytes(image.begin(), image.end() - 1), whiteAfter(kRawSize - 1)},
      {"exact", image, image},
      {"500 bytes more: ignored",
       [&] {
         Bytes b = image;
         b.insert(b.end(), 500, 0x00);
         return b;
       }(),
       image},
  };
  // A shorter raw file opens with the rest white, and bytes beyond 78000 are ignored; the buffer
  // after the image stays untouched either way.
  for (const auto& c : cases) {
    Write("img.raw", c.file);
    Bytes buffer = PageBuffer();
    ASSERT_EQ(files::OpenImage(Path("img.raw"), kW, kH, buffer), OpenStatus::Ok) << c.what;
    EXPECT_TRUE(ImageThenUntouched(c.want, buffer)) << c.what;
  }
}

// A valid 260 x 300 bitmap changed by one case; the pixels expected from it, if any.
struct BitmapCase {
  const char* what;
  std::function<void(Bytes&)> change;
  OpenStatus want;
  std::size_t pixelStart = 1078;  // where the reader finds the rows when it succeeds
};

void SetLe(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  // Writes the low `bytes` bytes of v, low byte first: 1079 at offset 10 gives 37 04 00 00.
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(ImageFiles, BitmapChecksInOrder) {
  const Bytes image = Pattern(kW, kH);
  const Bytes valid = files::BitmapFile(image, kW, kH);
  ASSERT_EQ(valid.size(), kBmpSize);
  // The bit count sits at offset 28, two bytes; these cases change only it, not the size or offset
  // fields.
  const auto bits = [](std::uint16_t b) { return [b](Bytes& f) { SetLe(f, 28, b, 2); }; };
  // Failing cases check the type and header length first, then require the size field, the pixel
  // offset and the real length to match the 260 × 300 layout. For a supported bit count, the
  // reader starts the pixels after 54 + 4 × table entries (62 for 1 bit), not at the offset field,
  // and still reads one byte per pixel.
  const BitmapCase cases[] = {
      {"as written", [](Bytes&) {}, OpenStatus::Ok},
      {"MB instead of BM", [](Bytes& f) { std::swap(f[0], f[1]); }, OpenStatus::InvalidFile},
      {"lower-case bm", [](Bytes& f) { f[0] = 'b', f[1] = 'm'; }, OpenStatus::InvalidFile},
      {"no BM and a wrong size: the type is checked first",
       [](Bytes& f) {
         f[0] = 0;
         SetLe(f, 2, 5, 4);
       },
       OpenStatus::InvalidFile},
      {"empty file", [](Bytes& f) { f.clear(); }, OpenStatus::InvalidFile},
      {"only B", [](Bytes& f) { f.resize(1); }, OpenStatus::InvalidFile},
      {"file header cut short", [](Bytes& f) { f.resize(10); }, OpenStatus::CannotRead},
      {"header file size one more", [](Bytes& f) { SetLe(f, 2, kBmpSize + 1, 4); }, OpenStatus::UnsupportedBitmap},
      {"pixel offset 1079", [](Bytes& f) { SetLe(f, 10, 1079, 4); }, OpenStatus::UnsupportedBitmap},
      {"pixel offset 54", [](Bytes& f) { SetLe(f, 10, 54, 4); }, OpenStatus::UnsupportedBitmap},
      {"cut short in the pixels, header untouched", [](Bytes& f) { f.resize(kBmpSize - 78); },
       OpenStatus::UnsupportedBitmap},
      {"cut short in the colour table", [](Bytes& f) { f.resize(600); }, OpenStatus::UnsupportedBitmap},
      {"one byte appended, header matches the file",
       [](Bytes& f) {
         f.push_back(0);
         SetLe(f, 2, kBmpSize + 1, 4);
       },
       OpenStatus::UnsupportedBitmap},
      {"0 bits per pixel", bits(0), OpenStatus::UnsupportedBitmap},
      {"2 bits per pixel", bits(2), OpenStatus::UnsupportedBitmap},
      {"7 bits per pixel", bits(7), OpenStatus::UnsupportedBitmap},
      {"65535 bits per pixel", bits(0xFFFF), OpenStatus::UnsupportedBitmap},
      {"1 bit: 2 table entries skipped", bits(1), OpenStatus::Ok, 54 + 8},
      {"4 bits: 16 table entries skipped", bits(4), OpenStatus::Ok, 54 + 64},
      {"16 bits: no table", bits(16), OpenStatus::Ok, 54},
      {"24 bits: no table", bits(24), OpenStatus::Ok, 54},
      {"32 bits: no table", bits(32), OpenStatus::Ok, 54},
      {"width, height, compression and planes are not examined",
       [](Bytes& f) {
         // Width 1, height −300, planes, compression and the info-header size are all changed, and
         // the open still reads a 260 × 300 image.
         SetLe(f, 18, 1, 4);
         SetLe(f, 22, static_cast<std::uint32_t>(-300), 4);
         SetLe(f, 26, 9, 2);
         SetLe(f, 30, 3, 4);
         SetLe(f, 14, 124, 4);
       },
       OpenStatus::Ok},
  };
  for (const auto& c : cases) {
    Bytes file = valid;
    c.change(file);
    Write("img.bmp", file);
    Bytes buffer = PageBuffer();
    ASSERT_EQ(files::OpenImage(Path("img.bmp"), kW, kH, buffer), c.want) << c.what;
    // A refused file leaves the whole buffer untouched.
    if (c.want != OpenStatus::Ok) {
      EXPECT_TRUE(ImageThenUntouched({}, buffer)) << c.what;
      continue;
    }
    // Read straight on from pixelStart, the file's first row being the last image row.
    Bytes want(kRawSize);
    for (int row = 0; row < kH; ++row) {
      const auto from =
          file.begin() + static_cast<std::ptrdiff_t>(c.pixelStart) + static_cast<std::ptrdiff_t>(row) * kW;
      std::copy_n(from, kW, want.begin() + static_cast<std::ptrdiff_t>(kH - 1 - row) * kW);
    }
    EXPECT_TRUE(ImageThenUntouched(want, buffer)) << c.what;
  }
}

TEST_F(ImageFiles, BitmapOfAnotherModuleSizeIsNotSupported) {
  ASSERT_EQ(files::SaveImage(Path("img.bmp"), Pattern(kW, kH), kW, kH), SaveStatus::Ok);
  ASSERT_EQ(Read("img.bmp").size(), kBmpSize);
  Bytes buffer = PageBuffer();
  // The same 79078-byte file asked for at 256 × 320 is refused, since its header matches only 260
  // × 300.
  EXPECT_EQ(files::OpenImage(Path("img.bmp"), 256, 320, buffer), OpenStatus::UnsupportedBitmap);
  EXPECT_TRUE(ImageThenUntouched({}, buffer));
}

TEST_F(ImageFiles, OwnSizeOfEachFormat) {
  ASSERT_EQ(files::SaveImage(Path("print.bmp"), Pattern(200, 250), 200, 250), SaveStatus::Ok);
  ASSERT_EQ(files::SaveImage(Path("print.wsq"), Pattern(208, 274), 208, 274), SaveStatus::Ok);
  ASSERT_EQ(files::SaveImage(Path("print.raw"), Pattern(200, 250), 200, 250), SaveStatus::Ok);
  // The first 54 bytes of a valid bitmap, file header plus info header, serve as the base for the
  // hand-made headers.
  Bytes header = files::BitmapFile(Pattern(kW, kH), kW, kH);
  header.resize(files::kBmpFileHeaderBytes + files::kBmpInfoHeaderBytes);
  // Width goes to offset 18 and height to 22, four bytes each in two's complement, so −250 makes a
  // top-down bitmap.
  const auto withSize = [&header](std::int32_t w, std::int32_t h) {
    Bytes b = header;
    for (int i = 0; i < 4; ++i) {
      b[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i));
      b[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * i));
    }
    return b;
  };
  Write("top-down.bmp", withSize(200, -250));
  Write("huge.bmp", withSize(500, 500));
  // 30 bytes stop short of the full 54-byte header.
  Write("cut.bmp", Bytes(header.begin(), header.begin() + 30));
  Write("not.bmp", Bytes(100, 0x37));
  // Bitmaps and WSQ files report their own size. A raw file has none and leaves w and h as they
  // were, as every failure does.
  const struct {
    const char* name;
    OpenStatus want;
    int width, height;  // after the call; 1 x 1 when untouched
  } cases[] = {
      {"print.bmp", OpenStatus::Ok, 200, 250},
      {"print.wsq", OpenStatus::Ok, 208, 274},
      {"print.raw", OpenStatus::Ok, 1, 1},  // a raw file has no size of its own
      {"top-down.bmp", OpenStatus::UnsupportedBitmap, 1, 1},
      {"huge.bmp", OpenStatus::TooLarge, 1, 1},
      {"cut.bmp", OpenStatus::CannotRead, 1, 1},
      {"not.bmp", OpenStatus::InvalidFile, 1, 1},
      {"missing.wsq", OpenStatus::NotFound, 1, 1},
      {"print.txt", OpenStatus::NotFound, 1, 1},
  };
  for (const auto& c : cases) {
    // 1 × 1 marks sizes the call did not change.
    int w = 1, h = 1;
    EXPECT_EQ(files::ReadImageFileSize(Path(c.name), w, h), c.want) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
  // At the size found, the bitmap reads back whole.
  Bytes buffer = PageBuffer();
  ASSERT_EQ(files::OpenImage(Path("print.bmp"), 200, 250, buffer), OpenStatus::Ok);
  // Reopening at the size found gives back the 200 × 250 pattern.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 200 * 250, Pattern(200, 250).begin()));
}

TEST(BitmapDecode, InMemoryMatchesTheFileReader) {
  const Bytes image = Pattern(kW, kH);
  const Bytes file = files::BitmapFile(image, kW, kH);
  // A 7-byte sentinel that only a successful decode replaces.
  Bytes pixels = kSentinel;
  ASSERT_EQ(files::DecodeBitmap(file, kW, kH, pixels), OpenStatus::Ok);
  EXPECT_TRUE(SameBytes(image, pixels));
  // Every shorter prefix is refused and leaves the output alone.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{14}, std::size_t{53},
                        std::size_t{1077}, kBmpSize - 1}) {
    // 13 and 53 are one byte short of the file header and of both headers, 1077 is one byte short
    // of the colour table's end, and kBmpSize − 1 is one pixel short.
    Bytes out = kSentinel;
    EXPECT_NE(files::DecodeBitmap(std::span(file).first(n), kW, kH, out), OpenStatus::Ok) << n;
    EXPECT_EQ(out, kSentinel) << n;
  }
  // BitmapFile returns an empty vector for a pixel count unequal to width × height, or for a 300 ×
  // 300 image.
  EXPECT_TRUE(files::BitmapFile(std::span(image).first(kRawSize - 1), kW, kH).empty());
  EXPECT_TRUE(files::BitmapFile(image, 300, 300).empty());
}

TEST_F(ImageFiles, WsqFilesTheDecoderCannotTake) {
  // A file one byte over kMaxFileBytes is refused by its size before decoding, even with the FF A0
  // start.
  Bytes big(wsq::kMaxFileBytes + 1, 0);
  big[0] = 0xFF;
  big[1] = 0xA0;
  Write("big.wsq", big);
  // A file of exactly kMaxFileBytes passes the size check and then fails in the decoder.
  Write("exact.WSQ", Bytes(wsq::kMaxFileBytes, 0x00));
  Write("empty.wsq", Bytes{});
  Write("junk.wsq", Bytes(100, 0x37));
  const struct {
    const char* name;
    OpenStatus want;
  } cases[] = {
      {"big.wsq", OpenStatus::TooLarge},
      {"exact.WSQ", OpenStatus::DecodeFailed},
      {"empty.wsq", OpenStatus::DecodeFailed},
      {"junk.wsq", OpenStatus::DecodeFailed},
  };
  for (const auto& c : cases) {
    Bytes buffer = PageBuffer();
    EXPECT_EQ(files::OpenImage(Path(c.name), kW, kH, buffer), c.want) << c.name;
    EXPECT_TRUE(ImageThenUntouched({}, buffer)) << c.name;
  }
}

TEST(WsqImage, DecodedImageTakenByteForByteInTheCurrentSize) {
  const Bytes decoded = Pattern(256, 320);
  // Decoded bytes are copied in order into the current 260 × 300 shape, not rescaled. The expected
  // buffer is the first n decoded bytes, then white.
  const auto firstThenWhite = [&](std::size_t n) {
    Bytes want(kRawSize, 0xFF);
    std::copy_n(decoded.begin(), n, want.begin());
    return want;
  };
  // A decoded image larger than the current size gives its leading 78000 bytes, so its rows wrap
  // at the new width. A zero or negative side is DecodeFailed. 320 × 320 is above the buffer and
  // 70000 × 70000 overflows 32 bits, both TooLarge. A decoded buffer shorter than its stated size
  // is taken as far as it goes, and failures keep the sentinel.
  const struct {
    const char* what;
    std::size_t bytes;
    int width;
    int height;
    OpenStatus want;
    Bytes pixels;
  } cases[] = {
      {"same size", kRawSize, kW, kH, OpenStatus::Ok, firstThenWhite(kRawSize)},
      {"larger 256x320: the leading bytes", 81920, 256, 320, OpenStatus::Ok, firstThenWhite(kRawSize)},
      {"smaller 248x292: the rest white", 248 * 292, 248, 292, OpenStatus::Ok, firstThenWhite(248 * 292)},
      {"fewer bytes than the decoder's size", 1000, 248, 292, OpenStatus::Ok, firstThenWhite(1000)},
      {"zero width", 0, 0, 320, OpenStatus::DecodeFailed, kSentinel},
      {"negative height", 100, 100, -1, OpenStatus::DecodeFailed, kSentinel},
      {"above the buffer", 81920, 320, 320, OpenStatus::TooLarge, kSentinel},
      {"product beyond 32 bits", 81920, 70000, 70000, OpenStatus::TooLarge, kSentinel},
  };
  for (const auto& c : cases) {
    Bytes pixels = kSentinel;
    EXPECT_EQ(files::FitDecodedImage(std::span(decoded).first(c.bytes), c.width, c.height, kW, kH, pixels), c.want)
        << c.what;
    EXPECT_TRUE(SameBytes(c.pixels, pixels)) << c.what;
  }
}

// ---- The WSQ codec's argument contract (holds with or without a codec) ----

TEST(WsqCodec, RefusedArgumentsLeaveTheOutputsAlone) {
  const Bytes image(kRawSize, 0x80);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Sides must be positive and match the pixel count exactly, the image must not pass kMaxPixels,
  // and a ratio below 1, NaN or infinite is refused. Every refusal leaves the output sentinel in
  // place.
  const struct {
    const char* what;
    std::size_t pixels;
    int width;
    int height;
    float ratio;
    wsq::Status want;
  } encodes[] = {
      {"zero width", 0, 0, kH, 5.0f, wsq::Status::BadArgument},
      {"negative height", kRawSize, kW, -300, 5.0f, wsq::Status::BadArgument},
      {"fewer pixels than the size", kRawSize - 1, kW, kH, 5.0f, wsq::Status::BadArgument},
      {"more pixels than the size", kRawSize, kW, kH - 1, 5.0f, wsq::Status::BadArgument},
      {"image above kMaxPixels", kRawSize, 300, 300, 5.0f, wsq::Status::TooLarge},
      {"ratio 0", kRawSize, kW, kH, 0.0f, wsq::Status::BadArgument},
      {"ratio below 1", kRawSize, kW, kH, 0.5f, wsq::Status::BadArgument},
      {"negative ratio", kRawSize, kW, kH, -5.0f, wsq::Status::BadArgument},
      {"NaN ratio", kRawSize, kW, kH, nan, wsq::Status::BadArgument},
      {"infinite ratio", kRawSize, kW, kH, inf, wsq::Status::BadArgument},
  };
  for (const auto& c : encodes) {
    Bytes file = kSentinel;
    EXPECT_EQ(wsq::Encode(std::span(image).first(c.pixels), c.width, c.height, c.ratio, file), c.want) << c.what;
    EXPECT_EQ(file, kSentinel) << c.what;
  }

  // Bit rates of 0, a negative value, 8.5, NaN and infinity are refused without touching the
  // output.
  for (float bpp : {0.0f, -0.75f, 8.5f, nan, inf}) {
    Bytes file = kSentinel;
    EXPECT_EQ(wsq::EncodeBitRate(image, kW, kH, bpp, file), wsq::Status::BadArgument) << bpp;
    EXPECT_EQ(file, kSentinel) << bpp;
  }
  Bytes file = kSentinel;
  // A 300 × 300 image is TooLarge even with a valid bit rate of 0.75.
  EXPECT_EQ(wsq::EncodeBitRate(image, 300, 300, 0.75f, file), wsq::Status::TooLarge);

  // Decode refuses an empty input as BadFile and one over kMaxFileBytes as TooLarge, touching
  // neither pixels nor the sizes; −7 and −9 show the sizes untouched.
  const struct {
    const char* what;
    std::size_t size;
    wsq::Status want;
  } decodes[] = {
      {"empty", 0, wsq::Status::BadFile},
      {"above kMaxFileBytes", wsq::kMaxFileBytes + 1, wsq::Status::TooLarge},
  };
  for (const auto& c : decodes) {
    Bytes in(c.size, 0);
    Bytes pixels = kSentinel;
    int width = -7;
    int height = -9;
    EXPECT_EQ(wsq::Decode(in, pixels, width, height), c.want) << c.what;
    EXPECT_EQ(pixels, kSentinel) << c.what;
    EXPECT_EQ(width, -7) << c.what;
    EXPECT_EQ(height, -9) << c.what;
  }
}

TEST(WsqCodec, EveryStatusHasItsOwnText) {
  const wsq::Status all[] = {wsq::Status::Ok,       wsq::Status::NotAvailable, wsq::Status::BadFile,
                             wsq::Status::TooLarge, wsq::Status::BadArgument,  wsq::Status::EncodeFailed};
  std::vector<std::string> texts;
  for (auto s : all) {
    // StatusText must return a non-null, non-empty, single-line text for each status.
    ASSERT_NE(wsq::StatusText(s), nullptr);
    texts.emplace_back(wsq::StatusText(s));
    EXPECT_FALSE(texts.back().empty());
    EXPECT_EQ(texts.back().find('\n'), std::string::npos);
  }
  // Sorting puts equal texts next to each other, so adjacent_find finds any duplicate.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << "texts are distinct";
}

}  // namespace
