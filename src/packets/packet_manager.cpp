#include "packets/packet_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "protocol/catalogue.h"
#include "ui/cause.h"

namespace packets {

using protocol::Cmd;
using protocol::CPacket;
using protocol::ToCode;

static_assert(kMsgSerialData == serial::kMsgSerialData);

namespace {

constexpr std::uint32_t kAreaSize = static_cast<std::uint32_t>(protocol::kDataAreaSize);
// Template bytes sent when a template request is given no template.
constexpr std::uint32_t kEmptyTemplateBytes = 4;
// Template bytes of an ID-and-template request given no template: 400 after a 10-byte
// ID field, 404 after an 11-byte one.
constexpr std::uint32_t EmptyIdTemplateBytes(std::uint32_t idLength) { return idLength == 10 ? 400 : 404; }

}  // namespace

std::uint32_t IdLengthForProduct(std::uint32_t productCode) {
  switch (productCode) {
    case 2:
    case 3:
    case 5:
    case 0x1200:
    case 0x3030:
    case 0x3040:
    case 0x3200:
      return 10;
    default:
      return 11;
  }
}

std::uint32_t IdLengthForFamily(int family) { return family == 2 ? 10 : 11; }

CPacketManagerWnd::CPacketManagerWnd(PacketManagerOwner& owner) : m_owner(owner) {}

CPacketManagerWnd::CPacketManagerWnd(PacketManagerOwner& owner, BackendFactory backendFactory)
    : m_owner(owner), m_serialPort(std::move(backendFactory)) {}

CPacketManagerWnd::~CPacketManagerWnd() { DestroyWnd(); }

bool CPacketManagerWnd::CreateWnd(platform::MessageLoop& loop) {
  if (Create(loop) == platform::kNullHwnd) return false;
  m_serialPort.SetNotifyWindow(&loop, Handle());
  m_serialPort.SetEventSink([this](const serial::LineEvent& event) {
    // Bytes that came before the event belong before it in the record: once the port is
    // closed, what it left in the ring too (not interpreted any more).
    if (!m_serialPort.IsOpen()) RecordLeftovers();
    EndUnframed();
    m_owner.OnLineEvent(event);
  });
  return true;
}

void CPacketManagerWnd::DestroyWnd() {
  if (m_serialPort.IsOpen()) m_serialPort.Close(serial::CloseReason::Shutdown);
  m_serialPort.SetEventSink({});
  Destroy();
}

platform::LResult CPacketManagerWnd::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) {
  switch (msg) {
    case kMsgSerialData:
      DrainQueue();
      return 0;
    case serial::kMsgSerialNotice:
      OnSerialNotice(static_cast<serial::SerialNotice>(wParam), lParam);
      return 0;
    case serial::kMsgSerialDrained:
      for (const serial::CSerialPort::Drained& d : m_serialPort.TakeDrained()) m_owner.OnRequestDrained(d.seq, d.timeNs);
      return 0;
    case platform::kWmTimer:
      if (wParam == kRetransmitTimer) {
        // A request sent again says so; the owner adds what sent it first.
        const ui::CauseOverride cause{std::string(kCauseResend)};
        OnRetransmitTimer();
      }
      if (wParam == kUnframedTimer) {
        // The line went quiet: stray bytes end their burst; a frame still in its middle
        // keeps the timer, and the owner may let the recording go on without it.
        EndUnframed();
        if (m_rawFrame.empty()) Loop()->KillTimer(Handle(), kUnframedTimer);
        m_owner.OnReceiveQuiet();
      }
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------
// Receiving

void CPacketManagerWnd::KeepReceivedByte(std::uint8_t b) {
  const std::int64_t t = m_serialPort.LastByteTimeNs();
  if (m_assembler.State() != kHunting || b == protocol::kStartCode) {
    // A frame starts: the stray bytes before it are a burst of their own.
    if (m_rawFrame.empty()) {
      EndUnframed();
      m_rawFirstNs = t;
    }
    m_rawFrame.push_back(b);
    m_rawLastNs = t;
    return;
  }
  if (m_unframed.empty()) m_unframedFirstNs = t;
  m_unframed.push_back(b);
  m_unframedLastNs = t;
}

void CPacketManagerWnd::DrainQueue() {
  std::size_t n = m_serialPort.QueuedCount();
  if (n > 0) m_bytesSinceCheck = true;
  while (n-- > 0) {
    const std::uint8_t b = m_serialPort.PopByte();
    // The bytes as they came, for the session recording: the frame's, or between frames.
    KeepReceivedByte(b);
    const FrameEvent event = m_assembler.Feed(b);
    if (event == FrameEvent::None) continue;
    HandOverBytes(m_rawFrame, true, false, m_rawFirstNs, m_rawLastNs);
    OnFrameEvent(event);
    // The receive packet and the short-frame record now belong to the message just
    // posted; continue behind it, so the next frame cannot overwrite them first.
    if (m_serialPort.QueuedCount() > 0 && Loop() != nullptr) Loop()->PostMessage(Handle(), kMsgSerialData);
    return;
  }
  // Stray bytes wait a moment for the rest of their burst; so does a frame in its middle.
  if ((!m_unframed.empty() || !m_rawFrame.empty()) && Loop() != nullptr)
    Loop()->SetTimer(Handle(), kUnframedTimer, kUnframedQuietMs);
}

void CPacketManagerWnd::EndUnframed() {
  if (m_unframed.empty()) return;
  if (Loop() != nullptr && m_rawFrame.empty()) Loop()->KillTimer(Handle(), kUnframedTimer);
  HandOverBytes(m_unframed, true, true, m_unframedFirstNs, m_unframedLastNs);
}

void CPacketManagerWnd::HandOverBytes(std::vector<std::uint8_t>& bytes, bool complete, bool unframed,
                                      std::int64_t firstNs, std::int64_t lastNs) {
  // Emptied before the owner hears of it, so ReceivingSinceNs no longer counts it.
  std::vector<std::uint8_t> taken;
  taken.swap(bytes);
  PacketManagerOwner::LineBytes frame;
  frame.received = true;
  frame.complete = complete;
  frame.unframed = unframed;
  frame.bytes = taken;
  frame.firstNs = firstNs;
  frame.lastNs = lastNs;
  m_owner.OnLineFrame(frame);
  taken.clear();
  bytes.swap(taken);  // the buffer is reused
}

std::int64_t CPacketManagerWnd::ReceivingSinceNs() const {
  std::int64_t since = 0;
  if (!m_rawFrame.empty()) since = m_rawFirstNs;
  if (!m_unframed.empty() && (since == 0 || m_unframedFirstNs < since)) since = m_unframedFirstNs;
  return since;
}

void CPacketManagerWnd::RecordLeftovers() {
  m_assembler.Reset();
  while (m_serialPort.QueuedCount() > 0) {
    const std::uint8_t b = m_serialPort.PopByte();
    if (m_rawFrame.empty()) {
      KeepReceivedByte(b);
    } else {
      m_rawFrame.push_back(b);
      m_rawLastNs = m_serialPort.LastByteTimeNs();
    }
  }
  EndUnframed();
  EndRawFrame();
}

void CPacketManagerWnd::OnFrameEvent(FrameEvent event) {
  platform::MessageLoop* loop = Loop();
  if (loop == nullptr) return;
  const platform::Hwnd main = m_owner.MainWindowHandle();
  switch (event) {
    case FrameEvent::Frame:
      HandOver();
      break;
    case FrameEvent::BadHeader:
    case FrameEvent::Oversize:
    case FrameEvent::BadShortFrame:
      loop->PostMessage(main, kMsgChecksumFailed, kChecksumHeader);
      break;
    case FrameEvent::BadData:
      loop->PostMessage(main, kMsgChecksumFailed, kChecksumData);
      break;
    case FrameEvent::ShortFrame:
      if (unsigned msg = protocol::ShortFrameMessageFor(m_assembler.ShortFrame()[2]); msg != 0)
        loop->PostMessage(main, msg, reinterpret_cast<platform::WParam>(m_assembler.ShortFrame().data()));
      break;
    case FrameEvent::None:
      break;
  }
}

bool CPacketManagerWnd::IsStaleReply(std::uint32_t command) const {
  // Auto-On answers the connection attempt itself when the module is in Auto-On.
  if (command == ToCode(Cmd::SetAutoOn)) return false;
  const auto sent = m_sentInSession.find(command);
  return sent != m_sentInSession.end() && sent->second != m_serialPort.Session();
}

void CPacketManagerWnd::HandOver() {
  platform::MessageLoop& loop = *Loop();
  const platform::Hwnd main = m_owner.MainWindowHandle();
  loop.SendMessage(main, kMsgPacketTraced, reinterpret_cast<platform::WParam>(&m_rxPacket), kTracedReceived);
  if (IsStaleReply(m_rxPacket.Command)) {
    // The answer to a request of an earlier opening of the line (a module plugged in
    // again finishing what it was asked before): nobody asked it of this connection.
    m_owner.OnStaleReply(m_rxPacket.Command);
    return;
  }
  const bool forTransfer = IsAwaitedCommand(m_rxPacket.Command);
  // A frame stops timer 0 (a saved GetLogData waits for any sign of life), but an
  // awaited block keeps its time-out until its own reply is accepted.
  if (!m_awaited) {
    StopRetransmission();
    m_retryCount = 0;
  }

  if (m_rxPacket.ErrorCode == protocol::kErrorCodeCorruptedRequest) {
    // The module got the request damaged and did nothing: an awaited block goes again.
    if (m_rxPacket.Command != ToCode(Cmd::FirmwareBlock))
      m_owner.ShowMessage(kTextChecksumError, ui::MessageIcon::None);
    if (forTransfer) ResendAwaitedBlock();
    return;
  }

  if (m_rxPacket.Command == ToCode(Cmd::GetImage)) {
    m_imagePacket.CopyHeaderAndValidData(m_rxPacket);
    loop.PostMessage(main, kMsgImageReply, reinterpret_cast<platform::WParam>(&m_imagePacket));
    return;
  }
  if (unsigned msg = protocol::ReplyMessageFor(m_rxPacket.Command); msg != 0)
    loop.PostMessage(main, msg, reinterpret_cast<platform::WParam>(&m_rxPacket));
}

void CPacketManagerWnd::OnSerialNotice(serial::SerialNotice notice, platform::LParam session) {
  if (notice == serial::SerialNotice::QueueFull) m_serialPort.AcknowledgeQueueFull();
  // A notice from a line closed since (or from an earlier opening) is old news.
  if (!m_serialPort.IsOpen() || session != static_cast<platform::LParam>(m_serialPort.Session())) return;
  switch (notice) {
    case serial::SerialNotice::QueueFull:
      m_owner.ShowMessage(kTextQueueFull, ui::MessageIcon::None);
      break;
    case serial::SerialNotice::ThreadFailed:
      m_owner.ShowMessage(std::string(kTextThreadFailed) + m_serialPort.PortName(), ui::MessageIcon::None);
      break;
    case serial::SerialNotice::Hangup:
    case serial::SerialNotice::ReadError:
      EndUnframed();
      m_owner.OnLineEvent(m_serialPort.LineGone());
      m_owner.OnLineLost();
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Sending

void CPacketManagerWnd::PrepareAndSend() {
  protocol::PrepareForSend(m_txPacket);
  Send();
}

void CPacketManagerWnd::Send() {
  const std::size_t length = protocol::WriteFrame(m_txPacket, m_frameBuffer);
  while (m_serialPort.IsWriteBusy()) std::this_thread::yield();
  // What came in before the request goes before it in the record.
  EndUnframed();
  const std::int64_t startNs = serial::SteadyNowNs();
  m_serialPort.Write({m_frameBuffer.data(), length});
  protocol::RestoreHeaderToHostOrder(m_txPacket);
  m_sentInSession[m_txPacket.Command] = m_serialPort.Session();
  if (m_serialPort.IsOpen()) {
    PacketManagerOwner::LineBytes frame;
    frame.bytes = {m_frameBuffer.data(), length};
    frame.request = &m_txPacket;
    frame.firstNs = startNs;
    frame.lastNs = m_serialPort.LastWriteDrainedNs();
    frame.writeSeq = m_serialPort.LastWriteSeq();
    m_owner.OnLineFrame(frame);
  }
  if (Loop() != nullptr)
    Loop()->SendMessage(m_owner.MainWindowHandle(), kMsgPacketTraced, reinterpret_cast<platform::WParam>(&m_txPacket),
                        kTracedSent);
}

void CPacketManagerWnd::SetHeader(std::uint32_t command, std::uint32_t param1, std::uint32_t param2,
                                  std::uint32_t dataSize) {
  m_txPacket.Command = command;
  m_txPacket.Param1 = param1;
  m_txPacket.Param2 = param2;
  m_txPacket.DataSize = std::min(dataSize, kAreaSize);
  m_txPacket.ErrorCode = 0;
}

void CPacketManagerWnd::SendRequest(protocol::Cmd command, std::uint32_t param1, std::uint32_t param2) {
  SendHeaderOnly(ToCode(command), param1, param2);
}

void CPacketManagerWnd::SendHeaderOnly(std::uint32_t command, std::uint32_t param1, std::uint32_t param2) {
  SetHeader(command, param1, param2, 0);
  PrepareAndSend();
}

std::uint32_t CPacketManagerWnd::IdLength() const { return IdLengthForProduct(m_owner.ProductCode()); }

std::uint32_t CPacketManagerWnd::PutBytes(std::uint32_t offset, std::span<const std::uint8_t> bytes,
                                          std::uint32_t length) {
  offset = std::min(offset, kAreaSize);
  const std::uint32_t end = std::min(kAreaSize, offset + std::min(length, kAreaSize));
  const std::uint32_t copied = std::min<std::uint32_t>(end - offset, static_cast<std::uint32_t>(bytes.size()));
  if (copied != 0) std::memcpy(m_txPacket.Data.data() + offset, bytes.data(), copied);
  std::memset(m_txPacket.Data.data() + offset + copied, 0, end - offset - copied);
  return end;
}

void CPacketManagerWnd::PutTextField(std::uint32_t offset, std::string_view text, std::uint32_t length) {
  PutBytes(offset, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, length);
}

std::uint32_t CPacketManagerWnd::PutIdAndTemplate(std::string_view id, std::span<const std::uint8_t> templ) {
  const std::uint32_t idLength = IdLength();
  PutTextField(0, id, idLength);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(templ.size(), kAreaSize));
  return PutBytes(idLength, templ, size != 0 ? size : EmptyIdTemplateBytes(idLength));
}

void CPacketManagerWnd::Verify(bool withPassword, std::string_view id, std::string_view password) {
  const std::uint32_t idLength = IdLength();
  PutTextField(0, id, idLength);
  if (withPassword) PutTextField(idLength, password, kPasswordLength);
  SetHeader(ToCode(Cmd::Verify), withPassword ? 1 : 0, 0, idLength + (withPassword ? kPasswordLength : 0));
  PrepareAndSend();
}

void CPacketManagerWnd::InstantMatch(std::uint32_t value, std::span<const std::uint8_t> templ) {
  const std::uint32_t end = PutBytes(0, templ, templ.empty() ? kEmptyTemplateBytes : templ.size());
  SetHeader(ToCode(Cmd::InstantMatch), value, 0, end);
  PrepareAndSend();
}

void CPacketManagerWnd::GetTemplate(std::uint32_t value) { SendHeaderOnly(ToCode(Cmd::GetTemplate), value, 0); }

void CPacketManagerWnd::InstantVerify(std::string_view id, std::span<const std::uint8_t> templ) {
  // Always an 11-byte ID field, whatever the module.
  constexpr std::uint32_t kIdLength = 11;
  PutTextField(0, id, kIdLength);
  const std::uint32_t end = PutBytes(kIdLength, templ, templ.empty() ? kEmptyTemplateBytes : templ.size());
  SetHeader(ToCode(Cmd::InstantVerify), 0, 0, end);
  PrepareAndSend();
}

void CPacketManagerWnd::InstantIdentify(std::span<const std::uint8_t> templ) {
  const std::uint32_t end = PutBytes(0, templ, templ.empty() ? kEmptyTemplateBytes : templ.size());
  SetHeader(ToCode(Cmd::InstantIdentify), 1, 0, end);
  PrepareAndSend();
}

void CPacketManagerWnd::SetAutoOn(std::uint32_t value) { SendHeaderOnly(ToCode(Cmd::SetAutoOn), value, 0); }

void CPacketManagerWnd::DeleteUser(std::string_view id) {
  PutTextField(0, id, IdLength());
  SetHeader(ToCode(Cmd::DeleteUser), 0, 0, IdLength());
  PrepareAndSend();
}

void CPacketManagerWnd::SetAuthority(std::uint32_t value, std::string_view id) {
  PutTextField(0, id, IdLength());
  SetHeader(ToCode(Cmd::SetAuthority), value, 0, IdLength());
  PrepareAndSend();
}

void CPacketManagerWnd::SetMasterPassword(std::string_view password) {
  PutTextField(0, password, kPasswordLength);
  SetHeader(ToCode(Cmd::SetMasterPassword), 0, 0, kPasswordLength);
  PrepareAndSend();
}

void CPacketManagerWnd::WriteCustomData(std::uint32_t blockValue, std::string_view text, std::uint32_t length) {
  const std::uint32_t end = PutBytes(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, length);
  SetHeader(ToCode(Cmd::WriteCustomData), blockValue, length, end);
  PrepareAndSend();
}

void CPacketManagerWnd::EnterMasterMode(std::uint32_t type, std::string_view id, std::string_view password,
                                        std::span<const std::uint8_t> templ) {
  const std::uint32_t idLength = IdLength();
  std::uint32_t dataSize = 0;
  switch (type) {
    case 0:
      PutTextField(0, id, idLength);
      dataSize = idLength;
      break;
    case 1:
      PutTextField(0, id, idLength);
      PutTextField(idLength, password, kPasswordLength);
      dataSize = idLength + kPasswordLength;
      break;
    case 2:
      PutTextField(0, password, kPasswordLength);
      dataSize = kPasswordLength;
      break;
    case 4:
      dataSize = PutIdAndTemplate(id, templ);
      break;
    default:
      break;
  }
  SetHeader(ToCode(Cmd::EnterMasterMode), type, 0, dataSize);
  PrepareAndSend();
}

void CPacketManagerWnd::GetUserList(std::uint32_t value1, std::uint32_t value2) {
  SendHeaderOnly(ToCode(Cmd::GetUserList), value1, value2);
}

void CPacketManagerWnd::GetMasterList(std::uint32_t value1, std::uint32_t value2) {
  SendHeaderOnly(ToCode(Cmd::GetMasterList), value1, value2);
}

void CPacketManagerWnd::GetLogData(std::uint32_t type, std::uint32_t valueA, std::uint32_t valueB) {
  const std::uint32_t param2 = type == 0 ? valueB : IsPagedLogType(type) ? valueA : 0;
  m_logDownloadType = type;
  SendLogRequest(type, param2);
}

void CPacketManagerWnd::SendLogRequest(std::uint32_t type, std::uint32_t param2) {
  SetHeader(ToCode(Cmd::GetLogData), type, param2, 0);
  // The paged types ask for packet Param2; the others are answered by packet 0.
  AwaitBlock(ToCode(Cmd::GetLogData), IsPagedLogType(type) ? param2 : 0, kLogPacketTimeoutMs);
  PrepareAndSend();
}

void CPacketManagerWnd::ModifyUser(std::uint32_t value, std::uint32_t modificationType, std::string_view id,
                                   std::string_view password, std::span<const std::uint8_t> templ,
                                   std::uint32_t param2Value) {
  const std::uint32_t idLength = IdLength();
  std::uint32_t param2 = 0;
  std::uint32_t dataSize = 0;
  if (modificationType == 1) {
    PutTextField(0, id, idLength);
    PutTextField(idLength, password, kPasswordLength);
    dataSize = idLength + kPasswordLength;
  } else if (modificationType >= 3 && modificationType <= 6) {
    dataSize = PutIdAndTemplate(id, templ);
  } else {
    param2 = param2Value;
    PutTextField(0, id, idLength);
    dataSize = idLength;
  }
  SetHeader(ToCode(Cmd::ModifyUser), value, param2, dataSize);
  PrepareAndSend();
}

void CPacketManagerWnd::UploadUser(std::uint32_t value, std::span<const std::uint8_t> record) {
  const std::uint32_t end = PutBytes(0, record, static_cast<std::uint32_t>(std::min<std::size_t>(record.size(), kAreaSize)));
  SetHeader(ToCode(Cmd::UploadUser), value, 0, end);
  PrepareAndSend();
}

void CPacketManagerWnd::DownloadUser(std::uint32_t value1, std::uint32_t value2, std::string_view id) {
  std::uint32_t dataSize = 0;
  if (value1 == 0) {
    dataSize = IdLengthForFamily(m_owner.ModuleFamily());
    PutTextField(0, id, dataSize);
  }
  SetHeader(ToCode(Cmd::DownloadUser), value1, value2, dataSize);
  PrepareAndSend();
}

void CPacketManagerWnd::RegisterFingers(std::uint32_t value, std::uint32_t fingerNumber, std::uint32_t step,
                                        std::span<const std::uint8_t> data) {
  std::uint32_t dataSize = 0;
  if (step == 0 && !data.empty())
    dataSize = PutBytes(0, data, static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), kAreaSize)));
  SetHeader(ToCode(Cmd::RegisterFingers), value, fingerNumber * 16 + step, dataSize);
  PrepareAndSend();
}

void CPacketManagerWnd::RegisterUser(std::uint32_t authority, std::uint32_t stepCode,
                                     std::span<const std::uint8_t> block) {
  std::uint32_t dataSize = 0;
  if (!block.empty())
    dataSize = PutBytes(0, block, static_cast<std::uint32_t>(std::min<std::size_t>(block.size(), kAreaSize)));
  SetHeader(ToCode(Cmd::RegisterUser), authority, stepCode, dataSize);
  PrepareAndSend();
}

void CPacketManagerWnd::GetSystemOption(std::uint32_t optionCode) {
  SendHeaderOnly(ToCode(Cmd::GetSystemOption), optionCode, 0);
}

void CPacketManagerWnd::GetStatus() {
  // A reply is arriving: give it time to complete so the status request does not cross it.
  if (m_assembler.State() != kHunting && Loop() != nullptr) Loop()->Sleep(kStatusPauseMs);
  SendHeaderOnly(ToCode(Cmd::GetStatus), 0, 0);
}

void CPacketManagerWnd::GetImage(std::uint32_t blockNumber) {
  SetHeader(ToCode(Cmd::GetImage), 0, blockNumber, 0);
  // The first block comes when a finger is on the sensor, which may take the module's
  // whole capture time-out: only the blocks after it are timed.
  AwaitBlock(ToCode(Cmd::GetImage), blockNumber, blockNumber == 0 ? 0 : kImageBlockTimeoutMs);
  PrepareAndSend();
}

void CPacketManagerWnd::SetTime(std::span<const std::uint8_t, 8> bcdTime) {
  PutBytes(0, bcdTime, 8);
  SetHeader(ToCode(Cmd::SetTime), 0, 0, 8);
  PrepareAndSend();
}

void CPacketManagerWnd::GetProgress() { SendHeaderOnly(ToCode(Cmd::GetProgress), 0, 0); }

// ---------------------------------------------------------------------------------------
// Firmware blocks and retransmission

void CPacketManagerWnd::SetFirmwareFile(const std::string& fileName, std::uint32_t fileSize) {
  m_firmwareFileName = fileName;
  m_firmwareFileSize = fileSize;
  m_lastBlockNumber = fileSize == 0 ? 0 : (fileSize - 1) / kFirmwareBlockBytes;
}

bool CPacketManagerWnd::FirmwareBlock(const std::string& fileName, std::uint32_t blockNumber) {
  m_firmwareFileName = fileName;
  m_firmwareBlockNumber = blockNumber;

  const std::uint64_t offset = static_cast<std::uint64_t>(blockNumber) * kFirmwareBlockBytes;
  if (offset >= m_firmwareFileSize) return false;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kFirmwareBlockBytes, m_firmwareFileSize - offset));

  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  std::uint8_t* block = m_txPacket.Data.data() + 4;
  const bool ok = std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(block, 1, wanted, file) == wanted;
  std::fclose(file);
  if (!ok) return false;

  std::memset(block + wanted, 0, kFirmwareBlockBytes - wanted);
  const std::uint32_t sizeBig = protocol::HostToBig(m_firmwareFileSize);
  std::memcpy(m_txPacket.Data.data(), &sizeBig, 4);
  SetHeader(ToCode(Cmd::FirmwareBlock), 0, blockNumber * 256 + m_lastBlockNumber, kFirmwareBlockDataSize);
  AwaitBlock(ToCode(Cmd::FirmwareBlock), blockNumber, kFirmwareBlockTimeoutMs);
  PrepareAndSend();
  return true;
}

// ---------------------------------------------------------------------------------------
// Block transfers: the awaited request, its time-out and the replies that are not for it

void CPacketManagerWnd::AwaitBlock(std::uint32_t command, std::uint32_t block, platform::Millis timeoutMs) {
  SaveRequest();
  m_awaited = AwaitedBlock{command, block};
  m_bytesSinceCheck = false;
  if (timeoutMs > 0)
    ArmRetransmission(timeoutMs);
  else
    StopRetransmission();
}

bool CPacketManagerWnd::AcceptBlockReply(const CPacket& reply) {
  if (!IsAwaitedCommand(reply.Command)) return false;
  // Every block reply carries its block (a log reply: its packet) number in bits 8 to 15
  // of Param2. A failure answers whatever was asked.
  if (reply.Param1 == protocol::result::kSucceeded && ((reply.Param2 >> 8) & 0xFF) != m_awaited->block) return false;
  EndBlockWait();
  return true;
}

void CPacketManagerWnd::AbandonBlockTransfer() { EndBlockWait(); }

void CPacketManagerWnd::EndBlockWait() {
  m_awaited.reset();
  StopRetransmission();
  m_retryCount = 0;
}

void CPacketManagerWnd::ResendAwaitedBlock() {
  if (!m_awaited) return;
  if (m_awaited->command == ToCode(Cmd::GetImage)) {
    GetImage(m_awaited->block);
  } else if (m_awaited->command == ToCode(Cmd::GetLogData)) {
    SendLogRequest(m_savedPacket.Param1, m_savedPacket.Param2);
  } else if (!FirmwareBlock(m_firmwareFileName, m_firmwareBlockNumber)) {
    AbandonTransfer(ToCode(Cmd::FirmwareBlock), kTextUpgradeFileError);
  }
}

void CPacketManagerWnd::AbandonTransfer(std::uint32_t command, std::string_view reason) {
  AbandonBlockTransfer();
  // The owner tells of a log read itself: it knows how many records came.
  if (command != ToCode(Cmd::GetLogData)) m_owner.ShowMessage(reason, ui::MessageIcon::Error);
  m_owner.OnTransferAbandoned(command, reason);
}

void CPacketManagerWnd::OnRetransmitTimer() {
  if (!m_awaited || m_savedPacket.Command != m_awaited->command) return;
  // A reply whose bytes are still coming in has come: the time-out starts again (a big
  // log packet at a slow speed takes longer than the time-out).
  const bool arriving = m_assembler.State() != kHunting && m_bytesSinceCheck;
  m_bytesSinceCheck = false;
  if (arriving) return;
  StopRetransmission();
  const std::uint32_t command = m_awaited->command;
  const bool log = command == ToCode(Cmd::GetLogData);
  if (++m_retryCount >= (log ? kLogRetransmitLimit : kRetransmitLimit)) {
    AbandonTransfer(command, command == ToCode(Cmd::GetImage) ? kTextCaptureCommError
                             : log                            ? kTextLogCommError
                                                              : kTextUpgradeCommError);
    return;
  }
  // What came of a reply that stopped halfway cannot be completed: the new reply starts
  // a frame of its own.
  if (m_assembler.State() != kHunting) ResetAssembler();
  ResendAwaitedBlock();
}

// ---------------------------------------------------------------------------------------
// Retransmission timer and the line

void CPacketManagerWnd::SaveRequest() { m_savedPacket = m_txPacket; }

void CPacketManagerWnd::ArmRetransmission(platform::Millis periodMs) {
  if (Loop() != nullptr) Loop()->SetTimer(Handle(), kRetransmitTimer, periodMs);
}

void CPacketManagerWnd::StopRetransmission() {
  if (Loop() != nullptr) Loop()->KillTimer(Handle(), kRetransmitTimer);
}

bool CPacketManagerWnd::RetransmissionArmed() const {
  return Loop() != nullptr && Loop()->IsTimerArmed(Handle(), kRetransmitTimer);
}

void CPacketManagerWnd::ResetLine() {
  AbandonBlockTransfer();
  m_cancelRequest = 0;
  // A frame in its middle and what the line delivered after it are not interpreted, but
  // the recording keeps them: a frame's rest with it, stray bytes as such.
  RecordLeftovers();
}

void CPacketManagerWnd::ResetAssembler() {
  m_assembler.Reset();
  EndRawFrame();
}

void CPacketManagerWnd::EndRawFrame() {
  if (m_rawFrame.empty()) return;
  HandOverBytes(m_rawFrame, false, false, m_rawFirstNs, m_rawLastNs);
}

}  // namespace packets
