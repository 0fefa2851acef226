// The About page: its picture's texts, and the packet creator.

#include <gtest/gtest.h>

#include <memory>

#include "quorvel_version.h"
#include "support/main_window_fixture.h"

namespace {

// The cases show letter case does not matter, spaces are skipped, and an odd digit count leaves
// the last digit as its own byte, so "123" gives 0x12, 0x03.
TEST(HexTextToBytes, TwoDigitsAByteInTheOrderTyped) {
  const struct {
    const char* text;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"", {}},
      {"01020304", {1, 2, 3, 4}},
      {"aBcD", {0xAB, 0xCD}},
      {"123", {0x12, 0x03}},
      {"7", {0x07}},
      {"01 02 ff", {0x01, 0x02, 0xFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(pages::HexTextToBytes(c.text), c.bytes) << c.text;
}

class AboutPage : public testsupport::MainWindowFixture {};

TEST_F(AboutPage, PictureShowsTheBuildsVersion) {
  // The About box of the window menu is the same page; both show what --version prints.
  ui::Surface s;
  s.Resize(260, 240);
  const ui::Control& picture = main->m_aboutDlg.Ctl(pages::kIdAboutPicture);
  ASSERT_TRUE(picture.HasPainter());
  picture.Paint(s);
  ASSERT_FALSE(s.Texts().empty());
  EXPECT_EQ(s.Texts()[0].text, "Quorvel Version " QUORVEL_VERSION_TEXT);
}

class PacketCreator : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // Sending needs an open line to write to.
    OpenPort();
  }
  pages::CAboutDlg& about() { return main->m_aboutDlg; }
  void Type(int id, const std::string& text) {
    // One character at a time, so the page's per-keystroke check runs as it would for a user.
    for (char c : text) about().UserType(id, c);
  }
};

TEST_F(PacketCreator, InputCheckEmptiesAFieldEndingInANonHexCharacter) {
  Type(pages::kIdPcCommand, "1g");
  // The g fails the check: one message box, and the whole field is emptied, not just the bad
  // character.
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Please input the correct value. (Range: 0 ~ f)");
  EXPECT_EQ(about().Ctl(pages::kIdPcCommand).Text(), "");
  Type(pages::kIdPcData, "01020304");
  EXPECT_EQ(about().Ctl(pages::kIdPcDataSize).Text(), "4") << "four bytes";
  // Data size is shown in hex: the spaced 12 more digits add six bytes, ten in all, which reads
  // "a".
  Type(pages::kIdPcData, " 0a0b0c0d0e0f");
  EXPECT_EQ(about().Ctl(pages::kIdPcDataSize).Text(), "a") << "ten bytes, in hex";
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(PacketCreator, SendWritesTheHeaderAsTypedAndIgnoresTheReply) {
  Type(pages::kIdPcCommand, "2c");
  Type(pages::kIdPcParam1, "3");
  Type(pages::kIdPcParam2, "ff");
  Type(pages::kIdPcErrorCode, "0");
  Type(pages::kIdPcData, "01ff");
  about().UserClick(pages::kIdPcSend);
  {
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->writes.size(), 1u);
    const auto& f = log->writes[0];
    // 25 header bytes, 2 data bytes and a 4-byte data sum; the checks read the low byte of each
    // big-endian word, at offsets 4, 8, 12 and 16, and the data from offset 25.
    ASSERT_EQ(f.size(), 31u);
    EXPECT_EQ(f[4], 0x2C);
    EXPECT_EQ(f[8], 0x03);
    EXPECT_EQ(f[12], 0xFF);
    EXPECT_EQ(f[16], 0x02) << "DataSize is the number of bytes";
    EXPECT_EQ(f[25], 0x01);
    EXPECT_EQ(f[26], 0xFF);
  }
  // The send marks the next reply to be ignored and clears every field.
  EXPECT_EQ(about().m_ignoreNextResponse, 1);
  for (int id : {pages::kIdPcCommand, pages::kIdPcParam1, pages::kIdPcParam2, pages::kIdPcDataSize,
                 pages::kIdPcErrorCode, pages::kIdPcData})
    EXPECT_EQ(about().Ctl(id).Text(), "") << id;
  const auto& tracer = main->Ctl(app::kIdTracer);
  ASSERT_EQ(tracer.RowCount(), 1);
  EXPECT_EQ(tracer.Cell(0, 0), "SND");
  EXPECT_EQ(tracer.Cell(0, 1), "0x2c");
  EXPECT_EQ(tracer.Cell(0, 6), "1ff");
}

TEST_F(PacketCreator, EnterAndEscapeDoNothingOnThePage) {
  Type(pages::kIdPcCommand, "62");
  // Neither key sends nor clears: the field keeps its text and nothing is written.
  about().UserKey(ui::Key::Enter);
  about().UserKey(ui::Key::Escape);
  EXPECT_EQ(about().Ctl(pages::kIdPcCommand).Text(), "62");
  std::lock_guard lock(log->mutex);
  EXPECT_TRUE(log->writes.empty());
}

TEST_F(PacketCreator, DoubleClickOnThePictureOpensTheWebPage) {
  about().UserDoubleClick(pages::kIdAboutPicture);
  // Exactly one URL is opened on the fake host.
  EXPECT_EQ(host.urls.size(), 1u);
}

}  // namespace
