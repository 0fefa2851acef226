#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/quorvel_dlg.h"
#include "platform/clock.h"
#include "support/fake_host.h"
#include "support/fakes.h"
#include "support/frames.h"

namespace testsupport {

// One request as written to the line, decoded from its frame. Equal when the headers are.
struct SentRequest {
  SentRequest(std::uint32_t c = 0, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::uint32_t size = 0, Bytes d = {})
      : command(c), param1(p1), param2(p2), dataSize(size), data(std::move(d)) {}
  std::uint32_t command, param1, param2, dataSize;
  Bytes data;
  bool operator==(const SentRequest& o) const {
    return command == o.command && param1 == o.param1 && param2 == o.param2 && dataSize == o.dataSize;
  }
};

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

  // Connect as the Main page does, answered by a product-54 module with firmware 1.50;
  // the requests it took are consumed.
  void ConnectModule() {
    main->m_imageDlg.UserClick(pages::kIdConnect);
    Receive(0x01, 1, 0);
    Receive(0x05, 1, 54);
    Receive(0x04, 1, 0x150);
    Receive(0x65, 1);
    ASSERT_EQ(main->m_connected, 1);
    TakeSent();
  }

  // A reply frame arrives on the line and is handled.
  void Receive(const Bytes& frame) {
    ASSERT_TRUE(main->PacketManager().SerialPort().AppendChunk(frame));
    loop.PostMessage(main->PacketManager().Handle(), packets::kMsgSerialData);
    loop.RunUntilIdle();
  }
  void Receive(std::uint32_t command, std::uint32_t param1, std::uint32_t param2 = 0, Bytes data = {}) {
    Receive(Reply(command, param1, param2, std::move(data)));
  }

  // Requests written to the line since the last call, decoded from the frames.
  std::vector<SentRequest> TakeSent() {
    std::lock_guard lock(log->mutex);
    std::vector<SentRequest> out;
    auto be = [](const std::vector<std::uint8_t>& w, std::size_t at) {
      return static_cast<std::uint32_t>(w[at] << 24 | w[at + 1] << 16 | w[at + 2] << 8 | w[at + 3]);
    };
    for (const auto& w : log->writes) {
      if (w.size() < 25) continue;
      SentRequest s{be(w, 1), be(w, 5), be(w, 9), be(w, 13), {}};
      if (s.dataSize > 0 && w.size() >= 29 + s.dataSize) s.data.assign(w.begin() + 25, w.begin() + 25 + s.dataSize);
      out.push_back(std::move(s));
    }
    log->writes.clear();
    return out;
  }

  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  FakeHost host;
  RuntimeScope runtime{host, loop};
  std::shared_ptr<RecordingBackend::Log> log = std::make_shared<RecordingBackend::Log>();
  std::unique_ptr<app::CQuorvelDlg> main;
};

}  // namespace testsupport
