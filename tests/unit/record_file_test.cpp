// User record files: which files fit the connected module, what a Host row shows, the
// upload and download types, and the names a downloaded record may take.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/record_file.h"
#include "pages/db_dlg.h"

namespace {

using files::RecordModule;

// Each module is given as product code, family and a last value. The Two and Four names match the
// 2 and 4 templates the cases below speak of, and their standard lengths differ, 844 against 1652.
const RecordModule kFamily3Two{0x36, 3, 2};
const RecordModule kFamily3Four{0x36, 3, 4};
const RecordModule kFamily2{0x3030, 2, 2};
const RecordModule kFamily4{0x4110, 4, 2};
const RecordModule kNoGroup{0x4260, 3, 2};  // a product in none of the groups
const RecordModule kProduct2{0x02, 3, 2};   // group A on a family-3 module
const RecordModule kProduct1200{0x1200, 2, 2};

// A record of `length` bytes with `id` at `offset` (short form at 1, long form at 5).
std::vector<std::uint8_t> RecordWithId(std::size_t length, std::size_t offset, const std::string& id,
                                       std::uint8_t first = 0) {
  // The record is zero-filled, then byte 0 is set to first. The ID's bytes are copied at offset
  // with no terminator, so an ID shorter than its field is followed by zeros.
  std::vector<std::uint8_t> r(length, 0);
  r[0] = first;
  std::copy(id.begin(), id.end(), r.begin() + static_cast<std::ptrdiff_t>(offset));
  return r;
}

// An untagged record must have one of the module's standard lengths: 844 or 860 for kFamily3Two,
// 827 or 843 for kFamily2, and 1652 or 1672 for kFamily3Four. A tagged record needs a tag its
// module accepts (0xC1, 0xC2 or 0xC3 here) and a length within a bound: 7999 fits a family-4
// module and 8000 does not. A length of 0, a length of 2^32 and a product in no group do not fit.
TEST(RecordFile, WhichFilesFitTheModule) {
  const struct {
    RecordModule module;
    std::uint64_t length;
    std::uint8_t first;
    bool fits;
  } cases[] = {
      {kFamily3Two, 844, 0x00, true},   {kFamily3Two, 845, 0x00, false}, {kFamily3Two, 845, 0xC1, true},
      {kFamily3Two, 860, 0x00, true},   {kFamily3Two, 1500, 0xC1, false}, {kFamily3Two, 827, 0x00, false},
      {kFamily2, 827, 0x00, true},      {kFamily2, 843, 0x00, true},      {kFamily2, 844, 0x00, false},
      {kFamily3Four, 1652, 0x00, true}, {kFamily3Four, 1672, 0x00, true}, {kFamily3Four, 2999, 0xC2, true},
      {kFamily3Four, 2999, 0xC1, false}, {kFamily4, 7999, 0xC3, true},   {kFamily4, 8000, 0xC3, false},
      {kFamily4, 844, 0x00, false},     {kFamily3Two, 0, 0xC1, false},   {kFamily3Two, 1ull << 32, 0xC1, false},
      {kNoGroup, 844, 0x00, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files::RecordFits(c.module, c.length, c.first), c.fits)
        << c.module.productCode << " " << c.length << " " << int(c.first);
}

// In the short form, byte 0 is the master flag and the ID starts at byte 1. Seven BCD time bytes
// end one byte before the end of the record, so 20 10 03 15 09 30 05 reads as 2010-03-15 09:30:05.
TEST(RecordFile, RowFieldsByGroupAndLayout) {
  std::vector<std::uint8_t> shortForm(1652, 0);
  shortForm[0] = 1;
  const std::string id = "12345";
  std::copy(id.begin(), id.end(), shortForm.begin() + 1);
  const std::uint8_t time[] = {0x20, 0x10, 0x03, 0x15, 0x09, 0x30, 0x05};
  std::copy(std::begin(time), std::end(time), shortForm.end() - 8);
  const auto f = files::ReadRecordFields(kFamily3Four, shortForm);
  EXPECT_EQ(f.id, "12345");
  EXPECT_TRUE(f.master);
  EXPECT_EQ(f.time, "2010-03-15 09:30:05");

  // In the long form, byte 0 is the tag, byte 4 is the master flag, the ID starts at byte 5 and
  // the time starts at byte 40.
  std::vector<std::uint8_t> longForm(60, 0);
  longForm[0] = 0xC3;
  longForm[4] = 0;
  std::copy(id.begin(), id.end(), longForm.begin() + 5);
  std::copy(std::begin(time), std::end(time), longForm.begin() + 40);
  const auto g = files::ReadRecordFields(kFamily4, longForm);
  EXPECT_EQ(g.id, "12345");
  EXPECT_FALSE(g.master);
  EXPECT_EQ(g.time, "2010-03-15 09:30:05");

  std::vector<std::uint8_t> family2(827, 0);
  std::copy(id.begin(), id.end(), family2.begin() + 1);
  EXPECT_EQ(files::ReadRecordFields(kFamily2, family2).time, "") << "group A shows no time";
  // Nothing is read past a short long-form record's end.
  const std::vector<std::uint8_t> tiny = {0xC3, 0, 0, 0, 1, '7', '7'};
  const auto t = files::ReadRecordFields(kFamily4, tiny);
  EXPECT_EQ(t.id, "77");
  EXPECT_TRUE(t.master);
  EXPECT_EQ(t.time, "");
}

// Ranges are half-open, [begin, end), as the lambda below tests. Each case with kept ranges fills
// a record with the digits 0 to 9 in turn and stars every byte outside the ranges. The row must
// still match the unstarred one, which shows the ranges hold every byte ReadRecordFields reads.
// Combinations that do not fit give no ranges.
TEST(RecordFile, FieldRangesHoldExactlyWhatARowShows) {
  using Ranges = std::vector<files::ByteRange>;
  const RecordModule groupAFamily3{0x03, 3, 2};
  const struct {
    const char* what;
    RecordModule module;
    std::size_t length;
    std::uint8_t first;
    Ranges kept;
  } cases[] = {
      {"short form", kFamily3Two, 844, 0x00, {{0, 12}, {836, 843}}},
      {"short form, 4 templates", kFamily3Four, 1652, 0x01, {{0, 12}, {1644, 1651}}},
      {"short form, group A: no time", kFamily2, 827, 0x00, {{0, 11}}},
      {"short form, group A on family 3", groupAFamily3, 827, 0x01, {{0, 11}}},
      {"long form", kFamily3Two, 860, 0xC1, {{0, 1}, {4, 16}, {40, 47}}},
      {"long form, group A", kFamily2, 843, 0xC1, {{0, 1}, {4, 15}}},
      {"long form, family 4", kFamily4, 500, 0xC3, {{0, 1}, {4, 16}, {40, 47}}},
      {"long form cut before its time", kFamily4, 20, 0xC3, {{0, 1}, {4, 16}}},
      {"long form, a product in no group", kNoGroup, 860, 0xC1, {{0, 1}, {4, 16}, {40, 47}}},
      {"untagged, not the standard length", kFamily3Two, 860, 0x00, {}},
      {"4 templates while 2 are believed", kFamily3Two, 1652, 0x01, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::RecordFieldRanges(c.module, c.length, c.first), c.kept) << c.what;
    if (c.kept.empty()) continue;
    // A record whose bytes outside the ranges are all replaced shows the same row.
    std::vector<std::uint8_t> record(c.length);
    for (std::size_t i = 0; i < c.length; ++i) record[i] = static_cast<std::uint8_t>(0x30 + i % 10);
    record[0] = c.first;
    for (std::size_t i = 0; i < c.length; ++i) {
      const bool kept =
          std::any_of(c.kept.begin(), c.kept.end(), [i](const auto& r) { return i >= r.begin && i < r.end; });
      if (!kept) record[i] = '*';
    }
    std::vector<std::uint8_t> real(c.length);
    for (std::size_t i = 0; i < c.length; ++i) real[i] = static_cast<std::uint8_t>(0x30 + i % 10);
    real[0] = c.first;
    const auto seen = files::ReadRecordFields(c.module, record), shown = files::ReadRecordFields(c.module, real);
    EXPECT_EQ(seen.id, shown.id) << c.what;
    // Rules out a pass in which both rows are blank.
    EXPECT_FALSE(seen.id.empty()) << c.what;
    EXPECT_EQ(seen.master, shown.master) << c.what;
    EXPECT_EQ(seen.time, shown.time) << c.what;
  }
}

TEST(RecordFile, UploadAndDownloadTypes) {
  // Untagged standard lengths give 1, or 2 on a four-template module. Long forms give 17 or 18,
  // and a family-4 module gives 32.
  EXPECT_EQ(files::UploadType(kFamily3Two, 844), 1u);
  EXPECT_EQ(files::UploadType(kFamily3Two, 860), 17u);
  EXPECT_EQ(files::UploadType(kFamily2, 827), 1u);
  EXPECT_EQ(files::UploadType(kFamily3Four, 1652), 2u);
  EXPECT_EQ(files::UploadType(kFamily3Four, 1672), 18u);
  EXPECT_EQ(files::UploadType(kFamily4, 900), 32u);
  // DownloadType maps formats 0 to 3 through these tables, and family 4 gives 32 for both 0 and 1.
  const int formats[] = {0, 1, 2, 3};
  const std::uint32_t two[] = {1, 17, 19, 21}, four[] = {2, 18, 20, 22}, fam4[] = {32, 32, 33, 34};
  for (int f : formats) {
    EXPECT_EQ(files::DownloadType(kFamily3Two, f), two[f]);
    EXPECT_EQ(files::DownloadType(kFamily3Four, f), four[f]);
    EXPECT_EQ(files::DownloadType(kFamily4, f), fam4[f]);
  }
}

TEST(RecordFile, GroupARecordsAreNamedAndUploadedByTheirOwnStandardLength) {
  // The short form holds the ID at byte 1, the long form at byte 5: a name read at the
  // wrong offset loses the ID's first characters, and the upload type tells the module
  // which layout it receives.
  const struct {
    RecordModule module;
    std::size_t length;
    std::size_t idOffset;
    std::uint32_t uploadType;
  } cases[] = {
      {kProduct2, 827, 1, 1},    {kProduct2, 843, 5, 17},    {kFamily2, 827, 1, 1},      {kFamily2, 843, 5, 17},
      {kProduct1200, 827, 1, 1}, {kProduct1200, 843, 5, 17}, {{0x05, 1, 2}, 827, 1, 1},  {{0x3200, 2, 2}, 843, 5, 17},
      {kFamily3Two, 844, 1, 1},  {kFamily3Two, 860, 5, 17},  {kFamily3Four, 1652, 1, 2}, {kFamily3Four, 1672, 5, 18},
      {kFamily4, 900, 5, 32},
  };
  for (const auto& c : cases) {
    // Long-form records are tagged 0xC3 on family 4 and above and 0xC1 below, and short-form ones
    // start with 0. Each case checks that naming, upload type, fit and row all agree on the same
    // layout.
    const std::uint8_t tag = c.module.family >= 4 ? 0xC3 : 0xC1;
    const auto record = RecordWithId(c.length, c.idOffset, "123456789", c.idOffset == 5 ? tag : 0);
    const std::string what = std::to_string(c.module.productCode) + "/" + std::to_string(c.length);
    EXPECT_EQ(files::DownloadedRecordId(c.module, record), "123456789") << what;
    EXPECT_EQ(files::UploadType(c.module, c.length), c.uploadType) << what;
    EXPECT_TRUE(files::RecordFits(c.module, c.length, record[0])) << what;
    EXPECT_EQ(files::ReadRecordFields(c.module, record).id, "123456789") << what;
  }
}

TEST(RecordFile, RowsShowNoTimeThatIsNotBcdAndNoRawControlBytes) {
  const std::uint8_t good[] = {0x20, 0x10, 0x03, 0x15, 0x09, 0x30, 0x05};
  const struct {
    std::size_t at;  // a byte of the time stamp made not BCD, or 7 for none
    std::uint8_t value;
    const char* time;
  } times[] = {
      {7, 0, "2010-03-15 09:30:05"}, {0, 0x2A, ""}, {2, 0xA3, ""}, {6, 0xFF, ""}, {4, 0x0F, ""},
  };
  // A time is shown only when every nibble of its seven bytes is a decimal digit. 0x2A, 0xA3, 0xFF
  // and 0x0F each hold a nibble above 9 and blank the time in both layouts.
  for (const auto& t : times) {
    std::vector<std::uint8_t> shortForm = RecordWithId(1652, 1, "7");
    std::vector<std::uint8_t> longForm = RecordWithId(60, 5, "7", 0xC3);
    std::copy(std::begin(good), std::end(good), shortForm.end() - 8);
    std::copy(std::begin(good), std::end(good), longForm.begin() + 40);
    if (t.at < 7) {
      shortForm[shortForm.size() - 8 + t.at] = t.value;
      longForm[40 + t.at] = t.value;
    }
    EXPECT_EQ(files::ReadRecordFields(kFamily3Four, shortForm).time, t.time) << t.at;
    EXPECT_EQ(files::ReadRecordFields(kFamily4, longForm).time, t.time) << t.at;
  }

  const struct {
    std::string id;
    const char* shown;
  } ids[] = {
      {"12\n3", "12\\x0A3"},
      {"a\x1b[2Jb", "a\\x1B[2Jb"},
      {"\r\n\t", "\\x0D\\x0A\\x09"},
      {"x\x7f\x80\xff", "x\\x7F\\x80\\xFF"},
      {"a\\b", "a\\\\b"},
      {"1001", "1001"},
  };
  // Control bytes such as newline, tab and escape, and bytes from 0x7F up, show as \xHH in
  // uppercase hex. A backslash is doubled, so a shown ID cannot be mistaken for an escape.
  for (const auto& c : ids) {
    EXPECT_EQ(files::ReadRecordFields(kFamily3Two, RecordWithId(844, 1, c.id)).id, c.shown) << c.shown;
    EXPECT_EQ(files::ReadRecordFields(kFamily4, RecordWithId(60, 5, c.id, 0xC3)).id, c.shown) << c.shown;
  }
}

TEST(RecordFile, TheRecordsFolderTheToolCreatesIsTheOwnersAlone) {
  namespace fs = std::filesystem;
  // With empty arguments, RecordsFolder builds XDG_DATA_HOME/quorvel/records. The test points that
  // variable at a temporary folder named by the process ID.
  const fs::path base = fs::temp_directory_path() / ("quorvel-records-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  // The value is copied before setenv, which may overwrite the storage getenv returned.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", base.c_str(), 1);
  // A umask that would leave the owner without the right to write into the folder.
  const mode_t mask = ::umask(0277);
  std::string error;
  const std::string folder = files::RecordsFolder("", "", error);
  ::umask(mask);
  // The umask and the environment are restored before any check, so a failing assertion cannot
  // leave them changed for later tests.
  if (old != nullptr)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(folder, (base / "quorvel" / "records").string()) << error;
  struct stat st {};
  for (const fs::path& made : {base / "quorvel", base / "quorvel" / "records"}) {
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    // Both created folders must be 0700, even though a umask of 0277 clears every bit but the
    // owner's read and execute.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  fs::remove_all(base);
}

// Names a module sends must stay inside the records folder. Empty names, ".", "..", names
// containing "/" or "\", control bytes, 0x7F and non-ASCII bytes are refused, while "..." and
// inner dots or spaces pass. HexBytes shows a name as spaced uppercase hex for the failure
// message.
TEST(RecordFile, NamesFromTheModuleMustStayInTheFolder) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "\x01", "\x7f", "\xC3\xA9"})
    EXPECT_FALSE(files::IsSafeRecordName(bad)) << files::HexBytes(bad);
  for (const char* good : {"1001", "A.B", "...", "user 7"}) EXPECT_TRUE(files::IsSafeRecordName(good)) << good;
  EXPECT_EQ(files::HexBytes("1/."), "31 2F 2E");
}

TEST(IdRecords, SortedBytewiseAsSignedValuesWithoutTheLastByte) {
  // Three-byte records: two compared bytes and a last byte that is not compared.
  std::vector<std::uint8_t> records = {'b', 'a', 9, 'a', 'c', 1, 0x80, 'z', 0, 'a', 'b', 7};
  // Records of 3 bytes compare on their first 2 as signed chars, so 0x80, which is -128, sorts
  // first. The third byte moves with its record.
  pages::SortIdRecords(records, 3);
  const std::vector<std::uint8_t> sorted = {0x80, 'z', 0, 'a', 'b', 7, 'a', 'c', 1, 'b', 'a', 9};
  EXPECT_EQ(records, sorted) << "0x80 is negative as a signed byte";
}

TEST(IdRecords, NumbersSortByValueBeforeOtherIds) {
  // Four-byte records: three compared bytes, zero-padded, and a last byte not compared.
  const auto records = [](std::initializer_list<const char*> ids) {
    // Each ID is copied into a zeroed 4-byte record, so an ID may have at most 4 characters; those
    // sorted here use at most 3.
    std::vector<std::uint8_t> bytes;
    for (const char* id : ids) {
      std::uint8_t record[4] = {0, 0, 0, 0};
      std::memcpy(record, id, std::strlen(id));
      bytes.insert(bytes.end(), record, record + 4);
    }
    return bytes;
  };
  // All-digit IDs sort by value, so "010" counts as 10 and follows "9". IDs with other characters
  // come after them and compare byte by byte, so "1A" sorts before "A".
  const struct {
    std::initializer_list<const char*> given, sorted;
  } cases[] = {
      {{"10", "9", "100", "2"}, {"2", "9", "10", "100"}},
      {{"010", "9", "00"}, {"00", "9", "010"}},                    // leading zeros do not count
      {{"B", "10", "1A", "9", "A"}, {"9", "10", "1A", "A", "B"}},  // the rest after, byte by byte
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = records(c.given);
    pages::SortIdRecords(bytes, 4);
    EXPECT_EQ(bytes, records(c.sorted)) << *c.given.begin();
  }
}

}  // namespace
