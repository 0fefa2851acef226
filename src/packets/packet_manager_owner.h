#pragma once

#include <span>

#include <cstdint>
#include <string_view>

#include "platform/message_loop.h"
#include "ui/message_box.h"

#include "protocol/packet.h"
#include "serial/serial_port.h"

namespace packets {

// What the packet manager needs of the main window. The main window implements it; tests
// stand in for it.
class PacketManagerOwner {
 public:
  virtual ~PacketManagerOwner() = default;

  // The window that receives message 1026 (sent) and the reply messages (posted).
  virtual platform::Hwnd MainWindowHandle() const = 0;

  // Shows a modal message box with an OK button and waits for it. UI thread.
  virtual void ShowMessage(std::string_view text, ui::MessageIcon icon) = 0;

  // The connected module's identity, which decides the request ID field lengths.
  virtual std::uint32_t ProductCode() const = 0;
  virtual int ModuleFamily() const = 0;

  // The serial line went away while open (a pulled cable). Nothing by default.
  virtual void OnLineLost() {}

  // A guarded block transfer (`command` GetImage, FirmwareBlock or GetLogData) was given
  // up: the module stopped answering, or a firmware block could not be read from its
  // file. For GetImage and FirmwareBlock the packet manager has already shown `reason` in
  // a box; a log read is told by the owner, who knows what came of it. The owner ends the
  // transfer's state. UI thread. Nothing by default.
  virtual void OnTransferAbandoned(std::uint32_t /*command*/, std::string_view /*reason*/) {}

  // Bytes crossed the line: a frame exactly as written or as received, or received bytes
  // that belong to no frame.
  struct LineBytes {
    bool received = false;
    // False for received bytes whose frame never ended (the line was reset in its middle).
    bool complete = true;
    bool unframed = false;  // received bytes between frames (noise, boot text)
    std::span<const std::uint8_t> bytes;
    // For a request the packet it was built from (host order), else null.
    const protocol::CPacket* request = nullptr;
    // Steady-clock times (serial::SteadyNowNs) of the first and the last byte: received,
    // when they arrived; a request, when the write began and when the port had sent it
    // all (0 when not known yet: OnRequestDrained tells it for write `writeSeq`).
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;
    std::uint64_t writeSeq = 0;
  };
  // UI thread. Nothing by default.
  virtual void OnLineFrame(const LineBytes& /*frame*/) {}
  // Write `writeSeq` has left the port at `timeNs` (steady clock). UI thread.
  virtual void OnRequestDrained(std::uint64_t /*writeSeq*/, std::int64_t /*timeNs*/) {}
  // The line has been quiet a moment while received bytes were still not handed over (a
  // frame in its middle). UI thread.
  virtual void OnReceiveQuiet() {}
  // A reply came to `command`, last sent on an earlier opening of the line: it is traced
  // and recorded, and goes no further. UI thread.
  virtual void OnStaleReply(std::uint32_t /*command*/) {}
  // The port opened or closed, the line hung up or failed. UI thread.
  virtual void OnLineEvent(const serial::LineEvent& /*event*/) {}
};

}  // namespace packets
