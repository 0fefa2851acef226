#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "packets/packet_manager.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "support/fakes.h"
#include "support/frames.h"

namespace testsupport {

// A packet manager on a manual clock with a fake main window and a serial port whose
// writes are recorded. Received bytes are put into the ring as the reader thread would.
class PacketManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    main.Create(loop);
    pm = std::make_unique<packets::CPacketManagerWnd>(main, [log = log] { return std::make_unique<RecordingBackend>(log); });
    ASSERT_TRUE(pm->CreateWnd(loop));
    ASSERT_EQ(pm->SerialPort().Open("COM1", "recording", 115200, 0), 1);
  }
  void TearDown() override { pm->DestroyWnd(); }

  // Puts `bytes` into the receive ring, posts 1025 and runs the loop until idle.
  void Receive(const Bytes& bytes) {
    ASSERT_TRUE(pm->SerialPort().AppendChunk(bytes));
    loop.PostMessage(pm->Handle(), packets::kMsgSerialData);
    loop.RunUntilIdle();
  }

  // Frames written to the port so far, and forgets them.
  std::vector<Bytes> TakeWrites() {
    std::lock_guard lock(log->mutex);
    std::vector<Bytes> out;
    out.swap(log->writes);
    return out;
  }

  // One line per message the main window handled: "TRACE rx 0x62", "1106 0x62 p1=1 p2=0 n=0",
  // "1030 w=0", "1133 62".
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const ReceivedMessage& m : main.messages) {
      std::ostringstream s;
      if (m.msg == packets::kMsgPacketTraced) {
        s << "TRACE " << (m.lParam == packets::kTracedReceived ? "rx" : "tx") << " 0x" << std::hex << m.packet->command;
      } else if (m.packet) {
        s << m.msg << " 0x" << std::hex << m.packet->command << std::dec << " p1=" << m.packet->param1
          << " p2=" << m.packet->param2 << " n=" << m.packet->dataSize;
      } else if (m.shortFrame) {
        s << m.msg << ' ' << std::hex << int((*m.shortFrame)[2]);
      } else {
        s << m.msg << " w=" << m.wParam;
      }
      out.push_back(s.str());
    }
    return out;
  }

  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeMainWindow main;
  std::shared_ptr<RecordingBackend::Log> log = std::make_shared<RecordingBackend::Log>();
  std::unique_ptr<packets::CPacketManagerWnd> pm;
};

}  // namespace testsupport
