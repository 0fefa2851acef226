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

// A service whose reply handling lands with the features that need it; until then a
// routed reply is taken and left alone.
class CConfiguration : public Service {
 public:
  void OnReply(unsigned, const protocol::CPacket&) override {}
  // What the next template-count answer is for: 1 register, 2 modify, 4 the database page.
  int m_templateCountPurpose = 0;
};

}  // namespace services
