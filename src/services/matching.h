#pragma once

#include "services/service.h"

namespace services {

// Interprets the replies to the matching commands (Verify, Identify, InstantMatch,
// GetTemplate, Cancel, InstantVerify, InstantIdentify, SetAutoOn) and the module's own
// AutoIdentifyResult reports: a box and the status line for the outcome, the template file
// for GetTemplate, and the image-quality request after the capture-based operations.
// Keeps no state between replies.
class CMatching : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

 private:
  void OnVerify(const protocol::CPacket& reply);
  void OnIdentify(const protocol::CPacket& reply);
  void OnInstantMatch(const protocol::CPacket& reply);
  void OnTemplate(const protocol::CPacket& reply);
  void OnCancel(const protocol::CPacket& reply);
  void OnInstantVerify(const protocol::CPacket& reply);
  void OnInstantIdentify(const protocol::CPacket& reply);
  void OnAutoOn(const protocol::CPacket& reply);
  void OnAutoIdentify(const protocol::CPacket& reply);
  // Saves a template that arrived: save dialog, safe write, box and status line.
  void SaveTemplate(const protocol::CPacket& reply);
  // Sets the progress purpose and sends GetProgress.
  void AskQuality(int purpose);
  void Canceled();
};

}  // namespace services
