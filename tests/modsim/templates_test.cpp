// The virtual module's templates: derived minutiae and the three layouts they travel in.

#include "templates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace modsim {
namespace {

// Both models are used by the round-trip test so that every layout is encoded and parsed at each
// of the two ID lengths; only idLength is reported in the trace.
const ModuleModel kLong = ModelFor(54);       // 11-byte IDs, 260 x 300
const ModuleModel kShort = ModelFor(0x3030);  // 10-byte IDs, family 2

// The wrong-layout loop walks this array, so each layout is read back as each of the other two.
constexpr TemplateFormat kFormats[] = {TemplateFormat::Module, TemplateFormat::Iso, TemplateFormat::Ansi};

TEST(Templates, DerivedSetsAreStablePerFingerAndDifferBetweenFingers) {
  // The same seed and image size must give an equal set. The loop then checks 200 seeds at a
  // smaller 208 x 274 image, so positions must follow the size passed in rather than a fixed one.
  const Minutiae a = DeriveMinutiae(101, 260, 300);
  EXPECT_EQ(a, DeriveMinutiae(101, 260, 300));
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const Minutiae m = DeriveMinutiae(seed, 208, 274);
    // Each derived set holds from 20 to 40 minutiae, checked for every seed in the loop.
    ASSERT_GE(m.size(), 20u);
    ASSERT_LE(m.size(), 40u);
    for (const Minutia& p : m) {
      // The bounds are strict: x runs from 0 to width - 1 and y from 0 to height - 1. The damaged
      // case with x = 260 relies on this.
      ASSERT_LT(p.x, 208);
      ASSERT_LT(p.y, 274);
      // Quality stays within 0..100, the range the ISO parse enforces when it refuses 101.
      ASSERT_LE(p.quality, 100);
      // Derived minutiae carry only named types, never Other.
      ASSERT_NE(p.type, MinutiaType::Other);
    }
    // Seed 101 is the reference set itself, so it is skipped. Every other seed below 200 must give
    // a different set at 260 x 300.
    if (seed != 101) {
      EXPECT_NE(DeriveMinutiae(seed, 260, 300), a) << seed;
    }
  }
}

TEST(Templates, EachLayoutRoundTripsAndNamesOnlyItsFinger) {
  const Minutiae mine = DeriveMinutiae(7, 260, 300);
  const Minutiae other = DeriveMinutiae(8, 260, 300);
  for (const ModuleModel& model : {kLong, kShort}) {
    for (TemplateFormat format : kFormats) {
      // Failures inside the nested loops are labelled with the layout name and the model's ID
      // length.
      SCOPED_TRACE(std::string(FormatName(format)) + " idLength " + std::to_string(model.idLength));
      const Bytes bytes = EncodeTemplate(format, mine, model);
      // The parse writes its refusal reason into `why`, and the assertion prints it when the parse
      // fails.
      std::string why;
      const auto parsed = ParseTemplate(bytes, format, model, why);
      ASSERT_TRUE(parsed) << why;
      EXPECT_EQ(parsed->format, format);
      // The parsed template must match the minutiae it was made from and must not match a set
      // derived from the neighbouring seed 8.
      EXPECT_TRUE(TemplateIsOf(*parsed, mine));
      EXPECT_FALSE(TemplateIsOf(*parsed, other));
      // ParseAnyTemplate is given no layout and must find the one the bytes were written in.
      const auto any = ParseAnyTemplate(bytes, model, why);
      ASSERT_TRUE(any) << why;
      EXPECT_EQ(any->format, format);
      // Read as another layout, the bytes are refused.
      for (TemplateFormat wrong : kFormats) {
        if (wrong != format) {
          // Each layout must hold something the other two reject. Otherwise ParseAnyTemplate could
          // not tell the layouts apart.
          EXPECT_FALSE(ParseTemplate(bytes, wrong, model, why)) << FormatName(wrong);
        }
      }
    }
  }
  // The Module layout has a fixed size that does not depend on how many minutiae there are. It is
  // 4 bytes longer with kLong than with kShort.
  EXPECT_EQ(EncodeTemplate(TemplateFormat::Module, mine, kShort).size(), 400u);
  EXPECT_EQ(EncodeTemplate(TemplateFormat::Module, mine, kLong).size(), 404u);
  // ISO is a 30-byte frame plus 6 bytes per minutia, and ANSI is a 32-byte frame plus 6 bytes per
  // minutia. For example, 30 minutiae give 210 bytes in ISO and 212 in ANSI.
  EXPECT_EQ(EncodeTemplate(TemplateFormat::Iso, mine, kLong).size(), 30 + 6 * mine.size());
  EXPECT_EQ(EncodeTemplate(TemplateFormat::Ansi, mine, kLong).size(), 32 + 6 * mine.size());
}

TEST(Templates, StandardHeadersHoldTheirFields) {
  const Minutiae m = DeriveMinutiae(3, 260, 300);
  const Bytes iso = EncodeTemplate(TemplateFormat::Iso, m, kLong);
  // "FMR\0" " 20\0", length 4 bytes, equipment 2, 260, 300, 197, 197, 1 view, reserved.
  EXPECT_EQ(Bytes(iso.begin(), iso.begin() + 8), (Bytes{'F', 'M', 'R', 0, ' ', '2', '0', 0}));
  // Bytes 8..11 hold the whole record's length, big-endian, so it must equal the encoded size.
  EXPECT_EQ(ReadBe32(iso.data() + 8), iso.size());
  // Width and height are big-endian pairs: 1, 4 is 1 * 256 + 4 = 260, and 1, 44 is 256 + 44 = 300.
  EXPECT_EQ(Bytes(iso.begin() + 14, iso.begin() + 24), (Bytes{1, 4, 1, 44, 0, 197, 0, 197, 1, 0}));
  // The minutia count sits at byte 27, directly before the first 6-byte record at byte 28.
  EXPECT_EQ(iso[27], m.size());
  const Bytes ansi = EncodeTemplate(TemplateFormat::Ansi, m, kLong);
  // ANSI holds its length in the two bytes 8..9, so here it is read as a 16-bit big-endian value.
  EXPECT_EQ(ansi[8] << 8 | ansi[9], static_cast<int>(ansi.size()));
  // The same ten image bytes as in ISO, but starting two bytes later. The count is likewise two
  // bytes later, at 29, and the records start at 30.
  EXPECT_EQ(Bytes(ansi.begin() + 16, ansi.begin() + 26), (Bytes{1, 4, 1, 44, 0, 197, 0, 197, 1, 0}));
  EXPECT_EQ(ansi[29], m.size());
  // Angles in 2-degree steps: none reaches 180.
  for (std::size_t i = 0; i < m.size(); ++i) EXPECT_LT(ansi[30 + 6 * i + 4], 180);
}

TEST(Templates, DamagedTemplatesAreRefused) {
  const Minutiae m = DeriveMinutiae(11, 260, 300);
  Minutiae outside = m;
  // 260 equals the image width, so this minutia lies just outside the image.
  outside[3].x = 260;
  Minutiae tooGood = m;
  // One above the highest quality allowed.
  tooGood[0].quality = 101;
  struct Case {
    const char* name;
    TemplateFormat format;
    std::function<Bytes()> make;
  };
  using F = TemplateFormat;
  // Builds a generator that encodes m with kLong and then applies the damage. m is captured by
  // reference, and f and change are copied, so each case's generator can run after this call
  // returns.
  const auto encoded = [&](F f, std::function<void(Bytes&)> change) {
    return [=, &m] {
      Bytes b = EncodeTemplate(f, m, kLong);
      change(b);
      return b;
    };
  };
  // Each case damages a single field. "iso declared length" adds 6 to the low length byte. "iso
  // image narrower" sets width 20 while the minutiae reach 259. "iso minutia type 3" sets the top
  // two bits of the first record's first byte. "ansi angle 180" writes 180 into the first record's
  // angle byte at 34. "ansi truncated" drops a whole 6-byte record, so the record size stays
  // aligned and only the length and count checks catch it.
  const Case cases[] = {
      {"module one byte short", F::Module, encoded(F::Module, [](Bytes& b) { b.pop_back(); })},
      {"module magic", F::Module, encoded(F::Module, [](Bytes& b) { b[0] ^= 1; })},
      {"module version", F::Module, encoded(F::Module, [](Bytes& b) { b[4] = 2; })},
      {"module count over 64", F::Module, encoded(F::Module, [](Bytes& b) { b[5] = 65; })},
      {"module no minutiae", F::Module, [] { return EncodeTemplate(F::Module, {}, kLong); }},
      {"module checksum", F::Module, encoded(F::Module, [](Bytes& b) { b[20] ^= 0x10; })},
      {"module padding", F::Module, encoded(F::Module, [](Bytes& b) { b.back() = 1; })},
      {"module outside image", F::Module, [&] { return EncodeTemplate(F::Module, outside, kLong); }},
      {"iso too short", F::Iso, [] { return Bytes{'F', 'M', 'R', 0, ' ', '2', '0', 0}; }},
      {"iso truncated", F::Iso, encoded(F::Iso, [](Bytes& b) { b.pop_back(); })},
      {"iso declared length", F::Iso, encoded(F::Iso, [](Bytes& b) { b[11] += 6; })},
      {"iso version", F::Iso, encoded(F::Iso, [](Bytes& b) { b[6] = '1'; })},
      {"iso two views", F::Iso, encoded(F::Iso, [](Bytes& b) { b[22] = 2; })},
      {"iso count beyond data", F::Iso, encoded(F::Iso, [](Bytes& b) { b[27] += 1; })},
      {"iso count short of data", F::Iso, encoded(F::Iso, [](Bytes& b) { b[27] -= 1; })},
      {"iso extended data missing", F::Iso, encoded(F::Iso, [](Bytes& b) { b.back() = 4; })},
      {"iso zero width", F::Iso, encoded(F::Iso, [](Bytes& b) { b[14] = b[15] = 0; })},
      {"iso image narrower than a minutia", F::Iso, encoded(F::Iso, [](Bytes& b) { b[14] = 0; b[15] = 20; })},
      {"iso minutia type 3", F::Iso, encoded(F::Iso, [](Bytes& b) { b[28] |= 0xC0; })},
      {"iso quality over 100", F::Iso, [&] { return EncodeTemplate(F::Iso, tooGood, kLong); }},
      {"ansi truncated", F::Ansi, encoded(F::Ansi, [](Bytes& b) { b.resize(b.size() - 6); })},
      {"ansi declared length", F::Ansi, encoded(F::Ansi, [](Bytes& b) { b[9] ^= 2; })},
      {"ansi magic", F::Ansi, encoded(F::Ansi, [](Bytes& b) { b[0] = 'X'; })},
      {"ansi count beyond data", F::Ansi, encoded(F::Ansi, [](Bytes& b) { b[29] = 255; })},
      {"ansi angle 180", F::Ansi, encoded(F::Ansi, [](Bytes& b) { b[30 + 4] = 180; })},
      {"ansi outside image", F::Ansi, [&] { return EncodeTemplate(F::Ansi, outside, kLong); }},
      {"empty", F::Iso, [] { return Bytes{}; }},
  };
  for (const Case& c : cases) {
    const Bytes bytes = c.make();
    std::string why;
    // The refusal must come with a non-empty reason in `why`.
    EXPECT_FALSE(ParseTemplate(bytes, c.format, kLong, why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    // Detection without a layout hint must also refuse, so no other layout accepts the damaged
    // bytes by accident.
    EXPECT_FALSE(ParseAnyTemplate(bytes, kLong, why)) << c.name;
  }
}

}  // namespace
}  // namespace modsim
