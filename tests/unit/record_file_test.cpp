// User record files: which files fit the connected module, what a Host row shows, the
// upload and download types, and the names a downloaded record may take.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "files/record_file.h"
#include "pages/db_dlg.h"

namespace {

using files::RecordModule;

const RecordModule kFamily3Two{0x36, 3, 2};
const RecordModule kFamily3Four{0x36, 3, 4};
const RecordModule kFamily2{0x3030, 2, 2};
const RecordModule kFamily4{0x4110, 4, 2};
const RecordModule kNoGroup{0x4260, 3, 2};  // a product in none of the groups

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
    EXPECT_FALSE(seen.id.empty()) << c.what;
    EXPECT_EQ(seen.master, shown.master) << c.what;
    EXPECT_EQ(seen.time, shown.time) << c.what;
  }
}

TEST(RecordFile, UploadAndDownloadTypes) {
  EXPECT_EQ(files::UploadType(kFamily3Two, 844), 1u);
  EXPECT_EQ(files::UploadType(kFamily3Two, 860), 17u);
  EXPECT_EQ(files::UploadType(kFamily2, 827), 1u);
  EXPECT_EQ(files::UploadType(kFamily3Four, 1652), 2u);
  EXPECT_EQ(files::UploadType(kFamily3Four, 1672), 18u);
  EXPECT_EQ(files::UploadType(kFamily4, 900), 32u);
  const int formats[] = {0, 1, 2, 3};
  const std::uint32_t two[] = {1, 17, 19, 21}, four[] = {2, 18, 20, 22}, fam4[] = {32, 32, 33, 34};
  for (int f : formats) {
    EXPECT_EQ(files::DownloadType(kFamily3Two, f), two[f]);
    EXPECT_EQ(files::DownloadType(kFamily3Four, f), four[f]);
    EXPECT_EQ(files::DownloadType(kFamily4, f), fam4[f]);
  }
}

TEST(RecordFile, NamesFromTheModuleMustStayInTheFolder) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "\x01", "\x7f", "\xC3\xA9"})
    EXPECT_FALSE(files::IsSafeRecordName(bad)) << files::HexBytes(bad);
  for (const char* good : {"1001", "A.B", "...", "user 7"}) EXPECT_TRUE(files::IsSafeRecordName(good)) << good;
  EXPECT_EQ(files::HexBytes("1/."), "31 2F 2E");
}

TEST(IdRecords, SortedBytewiseAsSignedValuesWithoutTheLastByte) {
  // Three-byte records: two compared bytes and a last byte that is not compared.
  std::vector<std::uint8_t> records = {'b', 'a', 9, 'a', 'c', 1, 0x80, 'z', 0, 'a', 'b', 7};
  pages::SortIdRecords(records, 3);
  const std::vector<std::uint8_t> sorted = {0x80, 'z', 0, 'a', 'b', 7, 'a', 'c', 1, 'b', 'a', 9};
  EXPECT_EQ(records, sorted) << "0x80 is negative as a signed byte";
}

}  // namespace
