#pragma once

#include "protocol/packet.h"

namespace app {
class CQuorvelDlg;
}

namespace services {

// A service object: interprets the replies of one family of commands. The main window
// routes each reply message to exactly one service.
class Service {
 public:
  virtual ~Service() = default;
  void SetMainWindow(app::CQuorvelDlg* main) { m_main = main; }
  app::CQuorvelDlg& Main() const { return *m_main; }

  // Handles reply message `msg` carrying `reply` (host-order header).
  virtual void OnReply(unsigned msg, const protocol::CPacket& reply) = 0;

 private:
  app::CQuorvelDlg* m_main = nullptr;
};

}  // namespace services
