#pragma once

#include <cstdint>
#include <string>

#include "services/service.h"

namespace services {

// Interprets the user-database replies: deletions, authority changes, the registration
// and modification conversations; and master mode: the query and the credential attempts
// of EnterMasterMode, LeaveMasterMode, and the device password's SetMasterPassword and
// DeleteMasterPassword.
class CDBManagement : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

  void OnDeleteUser(const protocol::CPacket& reply);
  void OnDeleteAll(const protocol::CPacket& reply);
  void OnSetAuthority(const protocol::CPacket& reply);
  void OnRegisterUser(const protocol::CPacket& reply);
  void OnRegisterFingers(const protocol::CPacket& reply);
  void OnModifyUser(const protocol::CPacket& reply);
  void OnEnterMasterMode(const protocol::CPacket& reply);
  void OnLeaveMasterMode(const protocol::CPacket& reply);
  void OnSetMasterPassword(const protocol::CPacket& reply);
  void OnDeleteMasterPassword(const protocol::CPacket& reply);

 private:
  // Shared endings of the conversations.
  void DeletionFinish(std::uint32_t users);
  void RegistrationSuccess(std::uint32_t users);
  void ModificationFinish(int stringId);
  void AskQuality(int purpose);
  // A failed or different-fingerprint scan ends the registration; its quality is still shown.
  void EndRegistration();
  void SetUserCount(std::uint32_t users);
  // The second template file of a modification from the host.
  void SendSecondTemplate(int code);
  // The module lets the user in: flag, captions and controls of both pages, status line.
  void EnterMasterMode();
  // The module wants credentials: asks for them by the chosen Master Authority kind and
  // sends the attempt. A popup or dialog that is not confirmed sends nothing.
  void AskCredentials();
};

}  // namespace services
