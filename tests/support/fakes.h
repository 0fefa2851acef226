/*
 * Test doubles for the packet layer's two ends. RecordingBackend accepts every open and
 * configuration call, copies each write into a Log shared with the fixture, and never yields
 * input; its WaitForInput blocks until Wake, so a reader thread built on it just parks.
 * FakeMainWindow takes the messages the packet manager sends and at once copies the pointed-to
 * packet or short frame, so each record keeps the bytes as they were when the message was handled.
 * PacketView, ReceivedMessage and ShownBox are the records it keeps for tests to inspect.
 */
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "packets/messages.h"
#include "packets/packet_manager_owner.h"
#include "platform/message_loop.h"
#include "protocol/packet.h"
#include "serial/serial_backend.h"

namespace testsupport {

// A serial backend that opens anything, records every write and never receives; bytes
// reach the packet manager through CSerialPort::AppendChunk in these tests.
class RecordingBackend final : public serial::SerialBackend {
 public:
  struct Log {
    // Locked by Write and by test code that reads or clears the writes, which may run on different
    // threads.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> writes;
  };
  explicit RecordingBackend(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

  bool Open(const std::string&) override { return true; }
  bool RaiseRts() override { return true; }
  bool Configure(std::uint32_t) override { return true; }
  void Purge() override {}
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(m_log->mutex);
    // Each call becomes one entry, so a test can count frames as written; the full size is always
    // reported as sent.
    m_log->writes.emplace_back(bytes.begin(), bytes.end());
    return bytes.size();
  }
  bool PrepareWait() override { return true; }
  serial::WaitResult WaitForInput() override {
    std::unique_lock lock(m_wakeMutex);
    // The flag is cleared on waking, so one Wake ends one wait, and a Wake that comes before the
    // wait is not lost because the flag stays set until then.
    m_wakeCv.wait(lock, [this] { return m_woken; });
    m_woken = false;
    return serial::WaitResult::Woken;
  }
  // No input ever arrives this way; received bytes are put into the ring directly by the fixtures.
  std::size_t BytesWaiting() override { return 0; }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Wake() override {
    std::lock_guard lock(m_wakeMutex);
    m_woken = true;
    m_wakeCv.notify_all();
  }
  void Close() override {}

 private:
  std::shared_ptr<Log> m_log;
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCv;
  bool m_woken = false;
};

// The header fields and valid data of a packet, copied when a message is handled.
struct PacketView {
  std::uint32_t command = 0, param1 = 0, param2 = 0, dataSize = 0, errorCode = 0;
  std::vector<std::uint8_t> data;

  static PacketView Of(const protocol::CPacket& p) {
    PacketView v{p.Command, p.Param1, p.Param2, p.DataSize, p.ErrorCode, {}};
    // Only ValidDataSize bytes are copied, not DataSize, so the record holds just the data the
    // packet marks valid.
    v.data.assign(p.Data.begin(), p.Data.begin() + static_cast<std::ptrdiff_t>(p.ValidDataSize()));
    return v;
  }
};

struct ReceivedMessage {
  unsigned msg = 0;
  platform::WParam wParam = 0;
  platform::LParam lParam = 0;
  std::optional<PacketView> packet;                        // for 1026 and reply messages
  std::optional<std::array<std::uint8_t, 6>> shortFrame;  // for 1124..1133
};

struct ShownBox {
  std::string text;
  ui::MessageIcon icon;
};

// Stands in for the main window: records every message with a copy of its packet taken
// when the message is handled, and every message box.
class FakeMainWindow final : public platform::Window, public packets::PacketManagerOwner {
 public:
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    ReceivedMessage r{msg, wParam, lParam, std::nullopt, std::nullopt};
    // Trace messages and the reply range 1034..1112 carry a CPacket pointer in wParam; the
    // short-frame range carries a pointer to six bytes instead.
    if (msg == packets::kMsgPacketTraced || (msg >= 1034 && msg <= 1112)) {
      r.packet = PacketView::Of(*reinterpret_cast<const protocol::CPacket*>(wParam));
    } else if (msg >= packets::kMsgFirstShortFrame && msg <= packets::kMsgLastShortFrame) {
      std::array<std::uint8_t, 6> rec{};
      const auto* p = reinterpret_cast<const std::uint8_t*>(wParam);
      // Six bytes are the whole short frame, start byte to checksum; Summary reads the code at
      // index 2.
      std::copy(p, p + 6, rec.begin());
      r.shortFrame = rec;
    }
    messages.push_back(std::move(r));
    // Called after the record is stored, so the hook already finds its own message in messages.
    if (onMessage) onMessage(msg);
    return 0;
  }

  platform::Hwnd MainWindowHandle() const override { return Handle(); }
  void ShowMessage(std::string_view text, ui::MessageIcon icon) override { boxes.push_back({std::string(text), icon}); }
  std::uint32_t ProductCode() const override { return productCode; }
  int ModuleFamily() const override { return family; }
  void OnLineLost() override { ++lineLost; }

  // Messages other than the tracer's 1026.
  std::vector<ReceivedMessage> Replies() const {
    std::vector<ReceivedMessage> out;
    for (const auto& m : messages)
      if (m.msg != packets::kMsgPacketTraced) out.push_back(m);
    return out;
  }

  std::vector<ReceivedMessage> messages;
  std::vector<ShownBox> boxes;
  std::function<void(unsigned)> onMessage;
  std::uint32_t productCode = 54;
  int family = 3;
  int lineLost = 0;
};

}  // namespace testsupport
