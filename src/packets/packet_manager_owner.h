#pragma once

#include <span>

#include <cstdint>
#include <string_view>

#include "platform/message_loop.h"
#include "ui/message_box.h"

#include "protocol/packet.h"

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

  // A frame crossed the line: `bytes` exactly as written or as received. `complete` is
  // false for received bytes whose frame never ended (the line was reset in its middle).
  // For a request `request` is the packet it was built from (host order), else null.
  // UI thread. Nothing by default.
  virtual void OnLineFrame(bool /*received*/, bool /*complete*/, std::span<const std::uint8_t> /*bytes*/,
                           const protocol::CPacket* /*request*/) {}
};

}  // namespace packets
