#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/quorvel_dlg.h"
#include "platform/clock.h"
#include "support/fake_host.h"
#include "support/fakes.h"
#include "support/frames.h"

namespace testsupport {

// The whole main window on a manual clock and a fake desktop, with a serial line that
// records every write; replies reach it through the receive ring, as the reader thread
// would put them there.
class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app::AppOptions options;
    options.serialBackend = [log = log] { return std::make_unique<RecordingBackend>(log); };
    main = std::make_unique<app::CQuorvelDlg>(std::move(options));
    ASSERT_TRUE(main->CreateDialog(loop));
  }
  void TearDown() override { main->DestroyDialog(); }

  // Opens the port as a connection would, without a word to the module.
  void OpenPort() { ASSERT_EQ(main->PacketManager().SerialPort().Open("COM1", "fake", 115200, 0), 1); }

  // A reply frame arrives on the line and is handled.
  void Receive(const Bytes& frame) {
    ASSERT_TRUE(main->PacketManager().SerialPort().AppendChunk(frame));
    loop.PostMessage(main->PacketManager().Handle(), packets::kMsgSerialData);
    loop.RunUntilIdle();
  }
  void Receive(std::uint32_t command, std::uint32_t param1, std::uint32_t param2 = 0, Bytes data = {}) {
    Receive(Reply(command, param1, param2, std::move(data)));
  }

  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeHost host;
  RuntimeScope runtime{host, loop};
  std::shared_ptr<RecordingBackend::Log> log = std::make_shared<RecordingBackend::Log>();
  std::unique_ptr<app::CQuorvelDlg> main;
};

}  // namespace testsupport
