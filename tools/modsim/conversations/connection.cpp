#include "conversations/connection.h"

#include "commands.h"

namespace modsim {

namespace {

// GetStatus answers.
enum : std::uint32_t { kStatusIdle = 0, kStatusBusy = 1, kStatusUploading = 3, kStatusAutoOn = 4 };

}  // namespace

void Connection::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kOpen:
      return OnOpen(request, now);
    case kClose:
      m_master.SetMasterMode(false);
      return m_out.ReplyResult(request, kOk, now);
    case kGetVersion:
      return m_out.ReplyResult(request, kOk, now, m_config.firmware);
    case kGetProductCode:
      return m_out.ReplyResult(request, kOk, now, m_config.productCode);
    case kGetStatus: {
      // Busy while a capture waits or the matcher works; uploading while a record is
      // written.
      std::uint32_t status = kStatusIdle;
      if (m_sensor.Capturing() || m_matcher.Busy(now)) {
        status = kStatusBusy;
      } else if (m_users.Storing(now)) {
        status = kStatusUploading;
      } else if (m_sensor.AutoOn()) {
        status = kStatusAutoOn;
      }
      return m_out.ReplyResult(request, kOk, now, status);
    }
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of the connection
  }
}

void Connection::OnOpen(const Message& request, Millis now) {
  if (m_sensor.AutoOn()) {
    // In Auto-On the module takes no connection until it is rebooted, and says so.
    m_out.Event("open refused: auto-on");
    m_out.Reply(Message{kSetAutoOn, kFailed, 1, 0, {}}, now);
    return;
  }
  m_master.SetMasterMode(false);
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

}  // namespace modsim
