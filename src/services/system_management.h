#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/packet.h"
#include "services/service.h"

namespace services {

// What the next GetProgress reply belongs to. Each sender sets it just before it sends
// GetProgress.
enum ProgressPurpose : int {
  kPurposeRegistration = 1,        // a capture step of the single registration
  kPurposeTemplateQuality = 2,     // GetTemplate
  kPurposeCaptureQuality = 3,      // the last block of a single capture
  kPurposeVerifyQuality = 4,       // Verify
  kPurposeIdentifyQuality = 5,     // Identify and InstantIdentify
  kPurposeMatchQuality = 6,        // InstantMatch
  kPurposeModification = 8,        // a capture step of a template modification from the sensor
  kPurposeFingerRegistration = 9,  // a capture step of the several-finger registration
};

// Image block sizes by module family.
constexpr std::size_t kImageBlockSizeFamily2 = 512;
constexpr std::size_t kImageBlockSize = 3720;

// Texts of the firmware upgrade start.
inline constexpr std::string_view kTextFirmwareEmpty = "The firmware file is empty!!";
inline constexpr std::string_view kTextFirmwareTooLarge = "The firmware file is too large!! (at most 786432 bytes)";
inline constexpr std::string_view kTextFirmwareUnreadable = "Cannot read the firmware file: ";

// The system-level replies: module status (and the end of the connection sequence),
// image blocks with single and continuous capture, firmware blocks with the progress
// popup, the module clock, and GetProgress, which reports image quality and moves the
// registration and modification conversations on.
//
// Everything runs on the UI thread; handlers are called by the main window's routing.
class CSystemManagement : public Service {
 public:
  // Reply messages 1105 (FirmwareBlock, FirmwareHexLine), 1106 (GetStatus), 1107
  // (GetImage; `reply` is the packet manager's image packet), 1109 (SetTime), 1110
  // (GetTime) and 1112 (GetProgress). Other messages are ignored.
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

  // Starts a firmware upgrade with the file at `path`: checks the file (not empty, at
  // most 256 blocks of 3072 bytes, readable), keeps the path on the Authentication and
  // user page, gives the packet manager the file, opens the progress popup over the main
  // window, sets the bulk-transfer flag and sends block 0. Returns false, with a box and
  // the status line saying why, when the upgrade cannot start; nothing is sent then.
  // With `confirm`, the user is asked first (the file, its size, the module's firmware now);
  // No leaves the module as it is.
  bool StartFirmwareUpgrade(const std::string& path, bool confirm = false);

  // The packet manager gave up a guarded transfer (GetImage or FirmwareBlock) and has
  // shown `reason` in a box: writes it into the status line and ends the transfer.
  void OnTransferAbandoned(std::uint32_t command, std::string_view reason);

  void SetProgressPurpose(int purpose) { m_progressPurpose = purpose; }
  int CurrentProgressPurpose() const { return m_progressPurpose; }
  // Param2 of the last successful GetProgress reply.
  int LastImageQuality() const { return m_lastImageQuality; }

 private:
  void OnStatusReply(const protocol::CPacket& reply);
  void OnImageReply(const protocol::CPacket& reply);
  void OnFirmwareReply(const protocol::CPacket& reply);
  void OnSetTimeReply(const protocol::CPacket& reply);
  void OnGetTimeReply(const protocol::CPacket& reply);
  void OnProgressReply(const protocol::CPacket& reply);

  // Image transfer.
  void OnImageBlock(const protocol::CPacket& reply);
  // Copies the block's data at `offset` when it fits the image; false, copying nothing,
  // when it does not.
  bool StoreImageBlock(const protocol::CPacket& reply, std::size_t offset);
  void RequestImageBlock(std::uint32_t block);
  // Ends a continuous-capture run that cannot go on (the page's Stop, with no reply left
  // to drop).
  void EndContinuousRun();

  // Firmware upgrade.
  void OpenProgressPopup(int position);
  // Sends block `block` of the upgrade's file; a block that cannot be read ends the
  // upgrade with a message. Returns whether it was sent.
  bool SendFirmwareBlock(std::uint32_t block);
  // Closes the popup and clears the bulk-transfer flag: the upgrade is over.
  void EndUpgrade();
  void FailUpgrade(std::string_view text);

  // GetProgress continuations.
  void ContinueRegistration();
  void ContinueModification();
  void ContinueFingerRegistration();
  void SendRegisterUser(std::uint32_t stepCode);
  void SendRegisterFingers(std::uint32_t fingerIndex, std::uint32_t step);

  int m_progressPurpose = kPurposeRegistration;
  int m_lastImageQuality = 0;
};

}  // namespace services
