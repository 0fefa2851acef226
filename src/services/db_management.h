#pragma once

#include <string>

#include "services/service.h"

namespace services {

// Interprets the user-database replies. Master mode: the query and the credential
// attempts of EnterMasterMode, LeaveMasterMode, and the device password's
// SetMasterPassword and DeleteMasterPassword.
class CDBManagement : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

  void OnEnterMasterMode(const protocol::CPacket& reply);
  void OnLeaveMasterMode(const protocol::CPacket& reply);
  void OnSetMasterPassword(const protocol::CPacket& reply);
  void OnDeleteMasterPassword(const protocol::CPacket& reply);

 private:
  // The module lets the user in: flag, captions and controls of both pages, status line.
  void EnterMasterMode();
  // The module wants credentials: asks for them by the chosen Master Authority kind and
  // sends the attempt. A popup or dialog that is not confirmed sends nothing.
  void AskCredentials();
};

}  // namespace services
