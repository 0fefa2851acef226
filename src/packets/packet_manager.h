#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packets/frame_assembler.h"
#include "packets/messages.h"
#include "packets/packet_manager_owner.h"
#include "platform/message_loop.h"
#include "protocol/catalogue.h"
#include "protocol/packet.h"
#include "serial/serial_port.h"

namespace packets {

constexpr std::uint32_t kPasswordLength = 16;
constexpr std::uint32_t kFirmwareBlockBytes = 3072;
constexpr std::uint32_t kFirmwareBlockDataSize = kFirmwareBlockBytes + 4;
constexpr std::uint32_t kFirmwareMaxFileSize = 256 * kFirmwareBlockBytes;  // last block number fits 8 bits
constexpr platform::Millis kStatusPauseMs = 300;

// Request ID field length by product code: 10 bytes for the codes of the older module
// series, 11 for every other code.
std::uint32_t IdLengthForProduct(std::uint32_t productCode);
// ID field length of DownloadUser, chosen by the module family: 10 for family 2, else 11.
std::uint32_t IdLengthForFamily(int family);

// Texts the packet manager shows itself.
inline constexpr std::string_view kTextChecksumError = "Checksum error occurred!!!";
inline constexpr std::string_view kTextQueueFull = "m_QueueRead FULL!";
inline constexpr std::string_view kTextThreadFailed = "Error while creating ThreadWatchComm, ";
inline constexpr std::string_view kTextUpgradeCommError = "Upgrade process was canceled! (COMMUNICATION ERROR)";
inline constexpr std::string_view kTextUpgradeFileError = "Upgrade process was canceled! (FIRMWARE FILE READ ERROR)";
inline constexpr std::string_view kTextCaptureCommError = "Capture2: Image Receiving Error!!! (COMMUNICATION ERROR)";
// The cause of a request sent again by the retransmission timer.
inline constexpr std::string_view kCauseResend = "time-out resend";
inline constexpr std::string_view kTextLogCommError = "Get log data failed!! (COMMUNICATION ERROR)";

// Log types 3 (all logs) and 4 (from the oldest unread to the last) are read over several
// packets, Param2 naming the packet; the others are answered in one.
constexpr bool IsPagedLogType(std::uint32_t type) { return type == 3 || type == 4; }

// The hidden window that owns the serial port and the four packets: it reassembles and
// checks received frames and hands replies to the main window as messages, builds and
// sends every request, and runs the retransmission timer.
//
// Everything here runs on the UI thread. The receive packet is handed over by pointer
// and stays intact until the main window has handled the posted reply: the drain stops
// after each completed frame and continues with a fresh 1025 posted behind the reply.
class CPacketManagerWnd : public platform::Window {
 public:
  using BackendFactory = std::function<std::unique_ptr<serial::SerialBackend>()>;

  explicit CPacketManagerWnd(PacketManagerOwner& owner);
  // With a serial backend factory other than the platform's (tests, benchmarks).
  CPacketManagerWnd(PacketManagerOwner& owner, BackendFactory backendFactory);
  ~CPacketManagerWnd() override;

  // Attaches the window to `loop` and makes it the target of the reader's messages.
  // Once, from the main window's initialisation.
  bool CreateWnd(platform::MessageLoop& loop);
  // Closes the port (when open) and detaches the window.
  void DestroyWnd();

  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

  serial::CSerialPort& SerialPort() { return m_serialPort; }

  // --- Packets ---
  // The transmit packet, for direct requests: set all five header fields and the data,
  // then call PrepareAndSend.
  protocol::CPacket& TxPacket() { return m_txPacket; }
  const protocol::CPacket& RxPacket() const { return m_rxPacket; }
  const protocol::CPacket& ImagePacket() const { return m_imagePacket; }
  const protocol::CPacket& SavedPacket() const { return m_savedPacket; }

  // --- Sending ---
  // PrepareForSend on the transmit packet, then Send.
  void PrepareAndSend();
  // Writes the (prepared) transmit packet as a frame, turns its header back to host
  // order and sends 1026 (lParam 0) to the main window.
  void Send();

  // A request without data: all five header fields set (ErrorCode 0), then sent.
  void SendRequest(protocol::Cmd command, std::uint32_t param1 = 0, std::uint32_t param2 = 0);

  // --- Request builders: each fills all five header fields and the data, then sends ---
  void Verify(bool withPassword, std::string_view id, std::string_view password);
  void InstantMatch(std::uint32_t value, std::span<const std::uint8_t> templ);
  void GetTemplate(std::uint32_t value);
  void InstantVerify(std::string_view id, std::span<const std::uint8_t> templ);
  void InstantIdentify(std::span<const std::uint8_t> templ);
  void SetAutoOn(std::uint32_t value);
  void DeleteUser(std::string_view id);
  void SetAuthority(std::uint32_t value, std::string_view id);
  void SetMasterPassword(std::string_view password);
  void WriteCustomData(std::uint32_t blockValue, std::string_view text, std::uint32_t length);
  // type 0 ID, 1 ID and password, 2 password, 3 none, 4 ID and template.
  void EnterMasterMode(std::uint32_t type, std::string_view id, std::string_view password,
                       std::span<const std::uint8_t> templ);
  void GetUserList(std::uint32_t value1, std::uint32_t value2);
  void GetMasterList(std::uint32_t value1, std::uint32_t value2);
  // Keeps the type as the log download type and sends the request as the awaited block
  // request for its packet (see Block transfers), guarded by kLogPacketTimeoutMs.
  void GetLogData(std::uint32_t type, std::uint32_t valueA, std::uint32_t valueB);
  // `modificationType` 0..10 as chosen on the user page: 1 password, 3..6 templates,
  // others send `param2Value` with the ID field alone.
  void ModifyUser(std::uint32_t value, std::uint32_t modificationType, std::string_view id,
                  std::string_view password, std::span<const std::uint8_t> templ, std::uint32_t param2Value);
  void UploadUser(std::uint32_t value, std::span<const std::uint8_t> record);
  void DownloadUser(std::uint32_t value1, std::uint32_t value2, std::string_view id);
  void RegisterFingers(std::uint32_t value, std::uint32_t fingerNumber, std::uint32_t step,
                       std::span<const std::uint8_t> data);
  // `authority` in Param1, the step code in Param2, and the user data block (ID field and
  // password field) when there is one.
  void RegisterUser(std::uint32_t authority, std::uint32_t stepCode, std::span<const std::uint8_t> block);
  void GetSystemOption(std::uint32_t optionCode);
  // Waits 300 ms first when a reply is being received.
  void GetStatus();
  // The awaited block request for image block `blockNumber` (see Block transfers);
  // blocks after the first are guarded by kImageBlockTimeoutMs.
  void GetImage(std::uint32_t blockNumber);
  void SetTime(std::span<const std::uint8_t, 8> bcdTime);
  void GetProgress();

  // --- Firmware blocks ---
  // Sets the file size and the last block number ((size - 1) / 3072) for an upgrade.
  void SetFirmwareFile(const std::string& fileName, std::uint32_t fileSize);
  // Builds block `blockNumber` from the file (opened and read afresh), saves it as the
  // saved request and sends it as the awaited block request (see Block transfers).
  // Returns false, sending nothing, when the block cannot be read.
  bool FirmwareBlock(const std::string& fileName, std::uint32_t blockNumber);
  std::uint32_t FirmwareBlockNumber() const { return m_firmwareBlockNumber; }
  std::uint32_t LastBlockNumber() const { return m_lastBlockNumber; }
  std::uint32_t FirmwareFileSize() const { return m_firmwareFileSize; }

  // --- Block transfers: image blocks, firmware blocks and log packets ---
  // One block request is awaited at a time: GetImage, FirmwareBlock and GetLogData make
  // the request they send the awaited one, save it and guard it with timer 0 (the first
  // image block is not timed, it waits for a finger). Each expiry sends the request
  // again, until kRetransmitLimit (log packets: kLogRetransmitLimit) expiries in a row
  // give the transfer up (see PacketManagerOwner::OnTransferAbandoned); an expiry while
  // the reply's bytes are still coming in only starts the time-out again. While a block
  // is awaited, other frames leave its time-out alone, and a reply with ErrorCode 2 to it
  // sends it again at once.
  //
  // The reply handlers call AcceptBlockReply first and ignore what it refuses: a reply
  // for another block than the awaited one, a second reply to a block sent twice, or the
  // reply to a transfer that was given up. Accepting stops timer 0 and the wait.
  bool AcceptBlockReply(const protocol::CPacket& reply);
  // Stops waiting for the block reply: timer 0 stops, and the reply, when it comes, is
  // refused.
  void AbandonBlockTransfer();
  bool BlockReplyAwaited() const { return m_awaited.has_value(); }
  // The command of the awaited block request (GetImage, FirmwareBlock or GetLogData); 0
  // when none.
  std::uint32_t AwaitedBlockCommand() const { return m_awaited ? m_awaited->command : 0; }
  // Whether a reply to `command` is awaited (GetLogData: a log read runs).
  bool Awaits(protocol::Cmd command) const { return IsAwaitedCommand(protocol::ToCode(command)); }

  // --- Retransmission timer ---
  // Copies the transmit packet (as built, host order) into the saved request.
  void SaveRequest();
  // Arms timer 0 with `periodMs`. A saved request that is not an awaited block request is
  // left alone at expiry: the timer keeps expiring until a frame stops it.
  void ArmRetransmission(platform::Millis periodMs = kRetransmitPeriodMs);
  void StopRetransmission();
  bool RetransmissionArmed() const;
  std::uint32_t RetryCount() const { return m_retryCount; }

  // --- Receive state ---
  std::uint32_t AssemblerState() const { return m_assembler.State(); }
  // Abandons a frame in progress (an abandoned image transfer); the recording keeps its
  // bytes as a frame cut short.
  void ResetAssembler();
  std::uint32_t LogDownloadType() const { return m_logDownloadType; }
  bool CancelRequested() const { return m_cancelRequest != 0; }
  void SetCancelRequest(bool on) { m_cancelRequest = on ? 1 : 0; }

  // The line is closed or gone: forgets everything that belonged to it. Timer 0 stops,
  // no block reply is awaited, the cancel request and the retry count are cleared, a
  // half-received frame and the bytes still in the receive ring are dropped, so nothing
  // of the old line reaches the next connection. Call it after closing the port.
  void ResetLine();

  // Drains the receive ring into the assembler (the 1025 handler).
  void DrainQueue();

  // The steady-clock time of the first byte of received bytes not handed to the owner yet
  // (a frame in its middle, stray bytes waiting for the rest of their burst); 0 when none.
  // The recording keeps later packets back until then, so its packets stay in time order.
  std::int64_t ReceivingSinceNs() const;

 private:
  // Fills the header of the transmit packet.
  void SetHeader(std::uint32_t command, std::uint32_t param1, std::uint32_t param2, std::uint32_t dataSize);
  // ID field length for requests, by the owner's product code.
  std::uint32_t IdLength() const;
  // Zero-fills `length` bytes at `offset` and copies `text` (at most `length` bytes) in.
  void PutTextField(std::uint32_t offset, std::string_view text, std::uint32_t length);
  // Copies `bytes` at `offset` and zero-fills up to `length`; returns the end offset.
  std::uint32_t PutBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes, std::uint32_t length);
  // The ID field followed by a template, as EnterMasterMode type 4 and ModifyUser 3..6.
  std::uint32_t PutIdAndTemplate(std::string_view id, std::span<const std::uint8_t> templ);
  void SendHeaderOnly(std::uint32_t command, std::uint32_t param1, std::uint32_t param2);
  // GetLogData as built, as the awaited request for its packet.
  void SendLogRequest(std::uint32_t type, std::uint32_t param2);

  void HandOver();
  // A reply to a command last sent on an earlier opening of the port, not on this one.
  bool IsStaleReply(std::uint32_t command) const;
  // Hands the bytes of a frame that will not end to the owner as cut short.
  void EndRawFrame();
  // Hands the received bytes that belong to no frame, gathered so far, to the owner.
  void EndUnframed();
  // The byte just taken from the ring goes to the frame being received, or (hunting, not
  // a start code) to the unframed bytes.
  void KeepReceivedByte(std::uint8_t b);
  // Hands `bytes` (received) to the owner and empties them.
  void HandOverBytes(std::vector<std::uint8_t>& bytes, bool complete, bool unframed, std::int64_t firstNs,
                     std::int64_t lastNs);
  // The line is closed: the bytes left in the ring, and a frame in its middle, go to the
  // owner as they are (the assembler starts again).
  void RecordLeftovers();
  void OnFrameEvent(FrameEvent event);
  void OnSerialNotice(serial::SerialNotice notice, platform::LParam session);

  // Block transfers.
  struct AwaitedBlock {
    std::uint32_t command;  // GetImage or FirmwareBlock
    std::uint32_t block;
  };
  // The request built in the transmit packet (host order, not sent yet) becomes the saved
  // and awaited block request; timer 0 guards it unless `timeoutMs` is 0.
  void AwaitBlock(std::uint32_t command, std::uint32_t block, platform::Millis timeoutMs);
  bool IsAwaitedCommand(std::uint32_t command) const { return m_awaited && m_awaited->command == command; }
  // No block awaited any more: timer 0 stops and the retry count starts again.
  void EndBlockWait();
  void OnRetransmitTimer();
  // Sends the awaited block request again; a firmware block that cannot be read gives
  // the upgrade up.
  void ResendAwaitedBlock();
  void AbandonTransfer(std::uint32_t command, std::string_view reason);

  PacketManagerOwner& m_owner;
  serial::CSerialPort m_serialPort;
  protocol::CPacket m_rxPacket;
  protocol::CPacket m_imagePacket;
  protocol::CPacket m_savedPacket;
  protocol::CPacket m_txPacket;
  FrameAssembler m_assembler{m_rxPacket};
  std::string m_firmwareFileName;
  std::uint32_t m_firmwareBlockNumber = 0;
  std::uint32_t m_retryCount = 0;
  std::uint32_t m_logDownloadType = 0;
  std::uint32_t m_firmwareFileSize = 0;
  std::uint32_t m_lastBlockNumber = 0;
  std::uint32_t m_cancelRequest = 0;
  std::optional<AwaitedBlock> m_awaited;
  bool m_bytesSinceCheck = false;  // bytes came in since the block was sent or timer 0 last expired
  std::array<std::uint8_t, protocol::kMaxFrameSize> m_frameBuffer{};
  std::vector<std::uint8_t> m_rawFrame;  // the received frame so far, as on the line
  std::int64_t m_rawFirstNs = 0, m_rawLastNs = 0;  // times of its first and last byte
  // Received bytes between frames, gathered per burst: handed over when a frame starts,
  // before a request goes out, when the line resets, or when the line stays quiet for
  // kUnframedQuietMs (timer kUnframedTimer).
  std::vector<std::uint8_t> m_unframed;
  // The opening of the port (CSerialPort::Session) each command was last sent on.
  std::map<std::uint32_t, std::uint32_t> m_sentInSession;
  std::int64_t m_unframedFirstNs = 0, m_unframedLastNs = 0;
};

}  // namespace packets
