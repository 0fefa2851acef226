// The built-in demo module: the simulator served on a pseudo-terminal by its own
// thread, reached by the tool's packet manager like a real port.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include "demo_module.h"
#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "support/fakes.h"
#include "wire.h"

namespace {

constexpr std::uint32_t kGetStatus = 0x62;
constexpr unsigned kGetStatusReply = 1106;

class DemoModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.Create(loop);
    ASSERT_TRUE(pm.CreateWnd(loop));
  }
  void TearDown() override { pm.DestroyWnd(); }

  void Send(std::uint32_t command) {
    auto& tx = pm.TxPacket();
    tx.Command = command;
    tx.Param1 = tx.Param2 = tx.DataSize = tx.ErrorCode = 0;
    pm.PrepareAndSend();
  }

  // The next reply (not the tracer's copy), or none within a generous wait.
  std::optional<testsupport::ReceivedMessage> NextReply() {
    const std::size_t seen = main.Replies().size();
    if (!loop.RunUntil([&] { return main.Replies().size() > seen; }, 5000)) return std::nullopt;
    return main.Replies()[seen];
  }

  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::FakeMainWindow main;
  packets::CPacketManagerWnd pm{main};
};

TEST_F(DemoModuleTest, AnswersOverItsTerminalAndTakesControlLines) {
  demo::DemoModule module;
  std::string error;
  EXPECT_FALSE(module.Control("finger 1", error)) << "not serving yet";
  ASSERT_TRUE(module.Start({}, error)) << error;
  EXPECT_FALSE(module.Start({}, error)) << "already serving";
  ASSERT_FALSE(module.DevicePath().empty());

  ASSERT_EQ(pm.SerialPort().Open("COM1", module.DevicePath(), 115200, 0), 1);
  Send(kGetStatus);
  auto reply = NextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->msg, kGetStatusReply);
  EXPECT_EQ(reply->packet->errorCode, 0u);

  // A control line changes what the module does next.
  ASSERT_TRUE(module.Control("fault errorcode2 0x62 once", error)) << error;
  EXPECT_FALSE(module.Control("no such line", error));
  EXPECT_FALSE(error.empty());
  Send(kGetStatus);
  // A reply with ErrorCode 2 is only reported to the user.
  ASSERT_TRUE(loop.RunUntil([&] { return !main.boxes.empty(); }, 5000));
  EXPECT_EQ(main.boxes.front().text, packets::kTextChecksumError);

  // The tool may close and reopen the port: the module keeps its side of the line.
  pm.SerialPort().Close();
  ASSERT_EQ(pm.SerialPort().Open("COM1", module.DevicePath(), 115200, 0), 1);
  Send(kGetStatus);
  reply = NextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet->errorCode, 0u);
  pm.SerialPort().Close();

  module.Stop();
  module.Stop();
  EXPECT_FALSE(module.Control("finger 1", error));
}

TEST_F(DemoModuleTest, UnpluggedTheLineHangsUpAndPluggedItAnswersOnANewTerminal) {
  demo::DemoModule module;
  std::string error;
  ASSERT_TRUE(module.Start({}, error)) << error;
  const std::string first = module.DevicePath();
  ASSERT_EQ(pm.SerialPort().Open("COM1", first, 115200, 0), 1);
  // A reply held back when the cable goes is lost with it.
  ASSERT_TRUE(module.Control("fault stall 200 GetStatus once", error)) << error;
  Send(kGetStatus);
  ASSERT_TRUE(module.Control("unplug", error)) << error;
  EXPECT_TRUE(module.DevicePath().empty());
  EXPECT_FALSE(module.Control("unplug", error));
  ASSERT_TRUE(loop.RunUntil([&] { return main.lineLost > 0; }, 5000)) << "the port saw the hang-up";
  EXPECT_TRUE(module.Control("finger 1", error)) << "the module lives on: " << error;
  pm.SerialPort().Close();

  ASSERT_TRUE(module.Control("plug", error)) << error;
  EXPECT_FALSE(module.Control("plug", error));
  ASSERT_FALSE(module.DevicePath().empty());
  ASSERT_EQ(pm.SerialPort().Open("COM1", module.DevicePath(), 115200, 0), 1);
  Send(kGetStatus);
  auto reply = NextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->msg, kGetStatusReply);
  loop.RunFor(400);
  EXPECT_EQ(main.Replies().size(), 1u) << "the held-back reply of the old line never comes";
  pm.SerialPort().Close();
  module.Stop();
}

// The tool's end of the module's terminal, raw at 9600 bit/s (the demo's speed).
int OpenToolEnd(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetspeed(&tio, B9600);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Everything the terminal sends until it is quiet for `quietMs`.
std::size_t ReadUntilQuiet(int fd, int quietMs = 400) {
  std::size_t got = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quietMs) <= 0) return got;
    std::uint8_t buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got += static_cast<std::size_t>(n);
  }
}

// The demo module counts the bytes on its line as quorvel-modsim does, noise and every
// terminal it had included, so a recording made with --demo can be checked against it.
TEST(DemoModuleLine, CountsTheBytesItSentAndTookOverEveryTerminal) {
  demo::DemoModule module;
  std::string error;
  ASSERT_TRUE(module.Start(demo::DemoModuleConfig(), error)) << error;
  ASSERT_TRUE(module.Control("fault noise 7", error)) << error;
  std::uint64_t written = 0, read = 0;
  auto session = [&] {
    const int fd = OpenToolEnd(module.DevicePath());
    ASSERT_GE(fd, 0);
    // A stray byte, then two requests; each reply comes after seven bytes of noise.
    modsim::Bytes bytes{0x00};
    for (const std::uint32_t command : {0x01u, kGetStatus}) {
      const modsim::Bytes request = modsim::EncodeMessage(modsim::Message{command, 0, 0, 0, {}});
      bytes.insert(bytes.end(), request.begin(), request.end());
    }
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    written += bytes.size();
    const std::size_t got = ReadUntilQuiet(fd);
    EXPECT_GT(got, 2 * 7u);
    read += got;
    close(fd);
  };
  auto stats = [&] {
    EXPECT_TRUE(module.Control("stats", error)) << error;
    return module.LastAnswer();
  };
  session();
  EXPECT_EQ(stats(), "stats line sent=" + std::to_string(read) + " received=" + std::to_string(written));
  EXPECT_EQ(module.Counts().sent, read);
  EXPECT_EQ(module.Counts().received, written);
  // Another line has no answer.
  ASSERT_TRUE(module.Control("finger 2", error)) << error;
  EXPECT_EQ(module.LastAnswer(), "");

  // A new terminal after a pulled cable: the counts go on.
  ASSERT_TRUE(module.Control("unplug", error)) << error;
  ASSERT_TRUE(module.Control("plug", error)) << error;
  session();
  EXPECT_EQ(stats(), "stats line sent=" + std::to_string(read) + " received=" + std::to_string(written));

  // A restarted module counts from nothing.
  module.Stop();
  EXPECT_FALSE(module.Control("stats", error));
  ASSERT_TRUE(module.Start(demo::DemoModuleConfig(), error)) << error;
  EXPECT_EQ(stats(), "stats line sent=0 received=0");
  module.Stop();
}

}  // namespace
