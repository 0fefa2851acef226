// The packet tracer: formatting, the row limit, the options, password fields.

#include <gtest/gtest.h>

#include <memory>

#include "app/packet_tracer.h"
#include "platform/clock.h"
#include "support/fake_host.h"
#include "ui/dialog.h"

namespace {

class Tracer : public ::testing::Test {
 protected:
  static constexpr int kDlg = 9002;
  void SetUp() override {
    std::string error;
    auto t = ui::ParseDialogTemplate("DIALOG 9002 \"t\" 10 10 \"Tahoma\" 9\nLIST 1002 \"\" 0 0 10 10\n", error);
    ASSERT_TRUE(t) << error;
    ui::RegisterDialogTemplate(*t);
    ASSERT_TRUE(dlg.CreateDialog(loop));
    tracer.Attach(list());
  }
  ui::Control& list() { return dlg.Ctl(1002); }
  protocol::CPacket& Packet(std::uint32_t cmd, std::initializer_list<std::uint8_t> data = {}) {
    p->Command = cmd;
    p->Param1 = p->Param2 = p->ErrorCode = 0;
    p->DataSize = static_cast<std::uint32_t>(data.size());
    std::copy(data.begin(), data.end(), p->Data.begin());
    return *p;
  }

  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeHost host;
  testsupport::RuntimeScope runtime{host, loop};
  ui::Dialog dlg{kDlg};
  app::PacketTracer tracer;
  std::unique_ptr<protocol::CPacket> p = std::make_unique<protocol::CPacket>();
};

TEST_F(Tracer, RowFormat) {
  tracer.AddPacket(Packet(0x62), false, app::kTracerShowAll, false);
  auto& reply = Packet(0x63, {0x01, 0x0A, 0xFF, 0x00});
  reply.Param1 = 1;
  reply.Param2 = 0x1415;
  reply.ErrorCode = 2;
  tracer.AddPacket(reply, true, app::kTracerShowAll, false);
  const std::vector<std::string> first = {"SND", "0x62", "0x0", "0x0", "0x0", "0x0", ""};
  const std::vector<std::string> second = {"RCV", "0x63", "0x1", "0x1415", "0x4", "0x2", "1aff0"};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(list().Cell(0, c), first[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(list().Cell(1, c), second[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_EQ(list().TextColour(), 0x320A00u);
}

TEST_F(Tracer, PreviewShowsTheFirst24Bytes) {
  auto& big = Packet(0x2B);
  big.DataSize = 100;
  std::fill_n(big.Data.begin(), 100, 0xAB);
  tracer.AddPacket(big, true, app::kTracerShowAll, false);
  std::string expected;
  for (int i = 0; i < 24; ++i) expected += "ab";
  EXPECT_EQ(list().Cell(0, 6), expected);
  EXPECT_EQ(list().Cell(0, 4), "0x64");
}

TEST_F(Tracer, KeepsAtMost1000RowsAndClears) {
  for (std::uint32_t i = 0; i < 1001; ++i) {
    Packet(0x62).Param2 = i;
    tracer.AddPacket(*p, false, app::kTracerShowAll, false);
  }
  EXPECT_EQ(list().RowCount(), 1000);
  EXPECT_EQ(list().Cell(0, 3), "0x1") << "the oldest row went";
  EXPECT_EQ(list().Cell(999, 3), "0x3e8");
  tracer.Clear();
  EXPECT_EQ(list().RowCount(), 0);
  for (int i = 0; i < 1000; ++i) tracer.AddPacket(Packet(0x62), false, app::kTracerShowAll, false);
  EXPECT_EQ(list().RowCount(), 1000);
}

TEST_F(Tracer, Options) {
  const struct {
    int option;
    bool bulk;
    bool shown;
  } cases[] = {{app::kTracerStandard, false, true}, {app::kTracerStandard, true, false},
               {app::kTracerShowAll, true, true},   {app::kTracerDisabled, false, false},
               {app::kTracerDisabled, true, false}};
  for (const auto& c : cases) {
    tracer.Clear();
    tracer.AddPacket(Packet(0x63), true, c.option, c.bulk);
    EXPECT_EQ(list().RowCount(), c.shown ? 1 : 0) << c.option << " bulk " << c.bulk;
  }
}

TEST_F(Tracer, PasswordFieldsOfRequestsAreMasked) {
  struct Case {
    const char* name;
    std::uint32_t command, param1, dataSize;
    std::uint32_t idLength;
    std::string expected;  // of 24 preview positions: 'd' data shown, '*' masked
  };
  const Case cases[] = {
      {"Verify with password", 0x11, 1, 27, 11, std::string(11, 'd') + std::string(13, '*')},
      {"Verify without password", 0x11, 0, 11, 11, std::string(11, 'd')},
      {"EnterMasterMode ID and password", 0x2F, 1, 26, 10, std::string(10, 'd') + std::string(14, '*')},
      {"EnterMasterMode password", 0x2F, 2, 16, 11, std::string(16, '*')},
      {"SetMasterPassword", 0x27, 0, 16, 11, std::string(16, '*')},
      {"ModifyUser password", 0x34, 1, 27, 11, std::string(11, 'd') + std::string(13, '*')},
      {"RegisterUser block C", 0x33, 0, 26, 11, std::string(10, 'd') + std::string(14, '*')},
      {"GetImage untouched", 0x63, 0, 20, 11, std::string(20, 'd')},
  };
  for (const Case& c : cases) {
    auto& req = Packet(c.command);
    req.Param1 = c.param1;
    req.DataSize = c.dataSize;
    std::fill_n(req.Data.begin(), c.dataSize, 0x37);  // '7', one digit pair "37" when shown
    std::string expected;
    for (char k : c.expected) expected += k == 'd' ? "37" : "*";
    EXPECT_EQ(app::PacketTracer::DataPreview(req, false, c.idLength), expected) << c.name;
    EXPECT_EQ(app::PacketTracer::DataPreview(req, true, c.idLength).find('*'), std::string::npos)
        << c.name << ": replies are shown as they are";
  }
}

}  // namespace
