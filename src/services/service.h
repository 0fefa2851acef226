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

// Interprets the configuration replies. So far the template-count answer (system option
// 0x03), which starts the registration or modification conversation that asked for it.
class CConfiguration : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;
  // What the next template-count answer is for: 1 register, 2 modify, 4 the database page.
  int m_templateCountPurpose = 4;
};

}  // namespace services
