/*
 * Turns each reply the module sends about its options into page values, status texts and the next
 * request. OnReply routes each message number to a handler. Reads go one request at a time: every
 * answer stores its value, counts one more answer, then asks for the option that the chain table
 * names next. Family-2 modules first run six legacy gets, which OnLegacyGet steps through, and
 * newer firmware then finishes with numbered options from the completion table. m_readRunning,
 * m_cancelRequested, m_legacyChain and m_legacyStep carry the read from one answer to the next,
 * and BeginRead must reset them before a chain starts.
 */
#include "services/configuration.h"

#include <algorithm>
#include <string_view>

#include "app/quorvel_dlg.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace services {

namespace {

using protocol::Cmd;

// Message numbers that OnReply switches on, one for each Set or Get reply this service handles.
constexpr unsigned kMsgSetSensor = 1084;
constexpr unsigned kMsgGetSensor = 1085;
constexpr unsigned kMsgSetSecurity = 1086;
constexpr unsigned kMsgGetSecurity = 1087;
constexpr unsigned kMsgSetLatentAdaptive = 1088;
constexpr unsigned kMsgGetLatentAdaptive = 1089;
constexpr unsigned kMsgSetLog = 1092;
constexpr unsigned kMsgGetLog = 1093;
constexpr unsigned kMsgSetCapturePeriod = 1094;
constexpr unsigned kMsgGetCapturePeriod = 1095;
constexpr unsigned kMsgSetSystemOption = 1096;
constexpr unsigned kMsgGetSystemOption = 1097;
constexpr unsigned kMsgSave = 1098;
constexpr unsigned kMsgSetTemplateCount = 1099;
constexpr unsigned kMsgSetDefault = 1100;

// Param1 result codes that these handlers pick out themselves; any other code goes to
// ReportResult.
constexpr std::uint32_t kOk = 1;
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kUnknownOption = 24;
constexpr std::uint32_t kFirmwareWithNewerOptions = 0x140;

// Baud-rate codes as the module numbers them; 0 for a code it does not have.
std::uint32_t BaudOfSpeedCode(int code) {
  // Example: code 2 gives 38400 and code 5 gives 14400; code 6 or a negative code falls outside
  // the table and gives 0.
  constexpr std::uint32_t kBauds[] = {115200, 57600, 38400, 19200, 9600, 14400};
  return code >= 0 && code < static_cast<int>(std::size(kBauds)) ? kBauds[code] : 0;
}

constexpr std::string_view kSetSucceeded = "Set system option succeeded!!";
constexpr std::string_view kGetSensorFailed = "Get sensor option failed!!";
constexpr std::string_view kGetSecurityFailed = "Get security level failed!!";
constexpr std::string_view kGetLatentAdaptiveFailed = "Get latent and adaptive option failed!!";
constexpr std::string_view kGetLogFailed = "Get log option failed!!";
constexpr std::string_view kSaved = "System options are successfully saved.";
constexpr std::string_view kSaveFailed = "Failed to save system options.";
constexpr std::string_view kTemplateCountSet = "Set and save template counts succeeded!!";
constexpr std::string_view kTemplateCountFailed = "Set template counts failed!!";
constexpr std::string_view kDefaultSet = "Set default system options succeeded!!";
constexpr std::string_view kDefaultFailed = "Set default system options failed!!";
constexpr std::string_view kReconnect = "Succeeded! Reconnection is essentially required to use this baudrate.";
constexpr std::string_view kUnknownParameter = "Succeeded! But unknown parameter.";
constexpr std::string_view kDefaultRead = "Get default option succeeded!!";
constexpr std::string_view kOptionsRead = "Options read from the module.";
constexpr std::string_view kReadingOptions = "Reading options";
// The legacy gets of a family-2 read, and the newer options its firmware may add.
constexpr int kLegacyGets = 6;
// With newer firmware a family-2 read counts 6 + 4 = 10 answers, which matches the four rows of
// kCompletionChain.
constexpr int kLegacyNewerOptions = 4;

// Option codes whose Set answers with the plain success text.
constexpr std::uint32_t kPlainOptions[] = {0x01, 0x02, 0x10, 0x11, 0x17, 0x18, 0x19, 0x20, 0x21, 0x22,
                                           0x28, 0x30, 0x31, 0x32, 0x33, 0x38, 0x40, 0x51, 0x52, 0x53};

// What follows an option's answer in the chain: the next option, or one of these.
enum Next : std::uint32_t {
  // These values start at 0x1000, above every option code in the tables, so a row's next is either
  // a plain code to ask or one of these markers.
  kAfterSiteCode = 0x1000,  // 0x51, or 0x21 for products 0x33 and 0x34
  kAfterAdaptive,           // 0x52 for families 4 and 5, else 0x50
  kEndRefresh,              // the page refresh; the chain ends
  kAfterCapacity,           // purpose 4, then 0x03
  kTemplateCount,           // by the template-count purpose; the chain ends
  kEndDefaultRead,          // the refresh and the default-read message; the chain ends
};

// One step of a chain: after the answer for `code` comes `next`.
struct ChainRow {
  std::uint32_t code;
  std::uint32_t next;
};

// A read starts at 0x20 and follows the rows until a marker ends it. Other families give 19
// answers: 14 codes up to 0x11, then 0x51, 0x21 and 0x28, then either 0x52 and 0x53 (families 4
// and 5) or 0x50 and 0x03. Products 0x33 and 0x34 skip 0x51, so their read has 18.
constexpr ChainRow kMainChain[] = {
    {0x20, 0x22}, {0x22, 0x30}, {0x30, 0x31}, {0x31, 0x32}, {0x32, 0x33}, {0x33, 0x19},
    {0x19, 0x18}, {0x18, 0x17}, {0x17, 0x02}, {0x02, 0x48}, {0x48, 0x49}, {0x49, 0x10},
    {0x10, 0x11}, {0x11, kAfterSiteCode}, {0x51, 0x21}, {0x21, 0x28}, {0x28, kAfterAdaptive},
    {0x52, 0x53}, {0x53, kEndRefresh}, {0x01, 0x40}, {0x40, 0x38}, {0x38, 0x50},
    {0x50, kAfterCapacity}, {0x03, kTemplateCount},
};
// After the legacy chain of a family-2 module with newer firmware.
constexpr ChainRow kCompletionChain[] = {{0x32, 0x33}, {0x33, 0x17}, {0x17, 0x51}, {0x51, kEndDefaultRead}};

// Reads four bytes as a big-endian number; for example 12 34 56 78 gives 0x12345678.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void CConfiguration::OnReply(unsigned msg, const protocol::CPacket& reply) {
  // The evaluation run looks first at security-level and option replies; when it takes one,
  // nothing else here handles it.
  switch (msg) {
    case kMsgSetSecurity:
      // An evaluation sweep sets the levels.
      if (!Main().m_evaluationRun.OnLevelReply(reply)) OnSetAnswer(reply);
      break;
    case kMsgGetSecurity:
      if (!Main().m_evaluationRun.OnLevelReply(reply)) OnLegacyGet(msg, reply);
      break;
    case kMsgSetSensor:
    case kMsgSetLatentAdaptive:
    case kMsgSetLog:
    case kMsgSetCapturePeriod: OnSetAnswer(reply); break;
    case kMsgGetSensor:
    case kMsgGetLatentAdaptive:
    case kMsgGetLog:
    case kMsgGetCapturePeriod: OnLegacyGet(msg, reply); break;
    case kMsgSetSystemOption: OnSetSystemOption(reply); break;
    case kMsgGetSystemOption:
      // The evaluation run reads the matching options for its conditions.
      if (!Main().m_evaluationRun.OnOptionReply(reply)) OnSystemOption(reply);
      break;
    case kMsgSave: OnSave(reply); break;
    case kMsgSetTemplateCount: OnSetTemplateCount(reply); break;
    case kMsgSetDefault: OnSetDefault(reply); break;
    default: break;
  }
}

void CConfiguration::Report(std::string_view text, bool error) {
  // `error` only decides which icon goes with the text.
  Main().ShowAndSetStatus(text, error ? ui::MessageIcon::Error : ui::MessageIcon::Information);
}

void CConfiguration::Report(int stringId, bool error) { Report(ui::LoadString(stringId), error); }

void CConfiguration::Ask(std::uint32_t code) {
  // A Cancel only raises a flag, so it takes effect here, at the next ask; the request is not sent
  // and the read ends with the cancel text.
  if (m_readRunning && m_cancelRequested) {
    EndReadCancelled();
    return;
  }
  Main().PacketManager().GetSystemOption(code);
}

void CConfiguration::AskLegacy(protocol::Cmd command, std::uint32_t param1) {
  if (m_readRunning && m_cancelRequested) {
    EndReadCancelled();
    return;
  }
  Main().PacketManager().SendRequest(command, param1);
}

// Markers that end a chain map to 0. A plain code passes through unchanged, so callers can give
// any row's next.
std::uint32_t CConfiguration::NextAsked(std::uint32_t next) const {
  const app::CQuorvelDlg& main = Main();
  switch (next) {
    case kAfterSiteCode: return main.m_productCode == 0x33 || main.m_productCode == 0x34 ? 0x21 : 0x51;
    case kAfterAdaptive: return main.m_moduleFamily == 4 || main.m_moduleFamily == 5 ? 0x52 : 0x50;
    case kAfterCapacity: return 0x03;
    case kEndRefresh:
    case kTemplateCount:
    case kEndDefaultRead: return 0;
    default: return next;
  }
}

int CConfiguration::ReadLength() const {
  const app::CQuorvelDlg& main = Main();
  // Family 2 counts the legacy gets and, when the firmware has them, the newer options, with no
  // table walk.
  if (main.m_moduleFamily == 2)
    return kLegacyGets + (main.m_firmwareVersion >= kFirmwareWithNewerOptions ? kLegacyNewerOptions : 0);
  int length = 0;
  // The same walk as the answers take; bounded in case the table ever loops.
  for (std::uint32_t code = 0x20; code != 0 && length < 64; ++length) {
    const ChainRow* row = nullptr;
    for (const ChainRow& r : kMainChain)
      if (r.code == code) row = &r;
    // A code with no row also sets code to 0, so it is still counted and then the walk stops.
    code = row != nullptr ? NextAsked(row->next) : 0;
  }
  return length;
}

void CConfiguration::BeginRead() {
  // Reset every flag of an earlier read that stopped part way, so the next answer is read from the
  // start of the main or legacy chain.
  m_legacyChain = 0;
  m_legacyStep = 0;
  m_readRunning = true;
  m_cancelRequested = false;
  m_partialRead = false;
  m_readDone = 0;
  m_readTotal = ReadLength();
  // The Cancel callback only raises m_cancelRequested; the request already sent still gets its
  // answer before Ask or AskLegacy stops the read.
  Main().BeginBusy(app::CQuorvelDlg::Transfer::OptionRead, std::string(kReadingOptions), m_readTotal,
                   [this] { m_cancelRequested = true; });
}

void CConfiguration::CountAnswer() {
  // Answers that come outside a read are not counted, for example the 0x50 and 0x03 answers after
  // a template-count Set.
  if (!m_readRunning) return;
  ++m_readDone;
  Main().Progress(m_readDone);
}

void CConfiguration::EndReadBusy(bool complete) {
  app::CQuorvelDlg& main = Main();
  if (main.BusyTransfer() != app::CQuorvelDlg::Transfer::OptionRead) return;
  // A read that ended with a message of its own keeps it.
  const bool untouched = main.StatusText() == main.BusyText();
  main.EndBusy(app::CQuorvelDlg::Transfer::OptionRead, complete && untouched ? kOptionsRead : std::string_view());
}

void CConfiguration::EndReadCancelled() {
  // Keep the counts for the cancel text before anything else changes.
  const int done = m_readDone;
  const int total = m_readTotal;
  m_cancelRequested = false;
  m_partialRead = true;
  // m_readRunning goes false before Refresh, so Refresh does not end the busy state as complete
  // and the cancel text below is the one shown.
  m_readRunning = false;
  // Cleared so the default-read message is not shown for a read that stopped.
  Main().m_systemDlg.m_defaultRead = 0;
  // The page shows what came; the rest stays empty.
  if (Main().m_bulkTransfer != 0) Refresh();
  m_legacyChain = 0;
  Main().EndBusy(app::CQuorvelDlg::Transfer::OptionRead,
                 "Reading options cancelled: " + std::to_string(done) + " of " + std::to_string(total) +
                     " options were read. The Set buttons stay blocked until Get System Info reads them all.");
}

void CConfiguration::Refresh() {
  // Refresh clears m_readRunning first; the busy state ends as complete only when a read was
  // actually running.
  const bool reading = m_readRunning;
  m_readRunning = false;
  Main().m_systemDlg.RefreshPage();
  m_legacyChain = 0;
  if (reading) EndReadBusy(true);
}

void CConfiguration::EndReadEarly() {
  // Cleared before Refresh so that EndReadBusy below gets complete = false, not true.
  m_readRunning = false;
  Main().m_systemDlg.m_defaultRead = 0;
  // The controls show what was read so far; the window is usable again.
  if (Main().m_bulkTransfer != 0) Refresh();
  m_legacyChain = 0;
  EndReadBusy(false);
}

// ---------------------------------------------------------------------------------------
// Sets

void CConfiguration::OnSetAnswer(const protocol::CPacket& reply) {
  if (reply.Param1 == kOk) Report(kSetSucceeded, false);
  else Main().ReportResult(reply.Param1);
}

void CConfiguration::OnSetSystemOption(const protocol::CPacket& reply) {
  // The status row's switch to the fastest line sent it: the switch goes on from here.
  if (Main().m_lineSwitch.OnSetOptionAnswer(reply)) return;
  // An evaluation sweep sets the security level.
  if (Main().m_evaluationRun.OnLevelReply(reply)) return;
  // A module without the option answers with kUnknownOption and gets the not-supported text, not a
  // result message.
  if (reply.Param1 == kUnknownOption) {
    Report(str::NotSupported, false);
    return;
  }
  if (reply.Param1 != kOk) {
    Main().ReportResult(reply.Param1);
    return;
  }
  // An answer too short to name its option counts as an unknown one.
  const std::uint32_t code = reply.ValidDataSize() >= 4 ? Be32(reply.Data.data()) : 0xFFFFFFFF;
  // 0x48 and 0x49 change line speeds, so they get the reconnect text instead of the plain one.
  // Only 0x48 also makes the connection follow the new channel-0 speed.
  if (code == 0x48) {
    Report(kReconnect, false);
    FollowChannel0Speed();
  } else if (code == 0x49) {
    Report(kReconnect, false);
  } else if (std::find(std::begin(kPlainOptions), std::end(kPlainOptions), code) != std::end(kPlainOptions))
    Report(kSetSucceeded, false);
  else Report(kUnknownParameter, false);
}

void CConfiguration::FollowChannel0Speed() {
  app::CQuorvelDlg& main = Main();
  // When the page holds no requested speed code, 0 is passed on as the speed.
  const std::optional<int> code = main.m_systemDlg.m_channel0Requested;
  main.EndConnectionAtNewSpeed(code ? BaudOfSpeedCode(*code) : 0);
}

void CConfiguration::OnSave(const protocol::CPacket& reply) {
  // Only kFailed is reported here as an error; any other code goes to ReportResult.
  if (reply.Param1 == kOk) Report(kSaved, false);
  else if (reply.Param1 == kFailed) Report(kSaveFailed, true);
  else Main().ReportResult(reply.Param1);
}

void CConfiguration::OnSetTemplateCount(const protocol::CPacket& reply) {
  if (reply.Param1 == kOk) {
    Report(kTemplateCountSet, false);
    // Reads the count back: the 0x50 answer goes on to ask 0x03, and the template-count purpose
    // decides where that value goes.
    Ask(0x50);
  } else if (reply.Param1 == kFailed) {
    Report(kTemplateCountFailed, true);
  } else {
    Main().ReportResult(reply.Param1);
  }
}

void CConfiguration::OnSetDefault(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 == kOk) {
    // The read that follows shows the module's new values only.
    main.m_systemDlg.BeginRead();
    BeginRead();
    if (main.m_moduleFamily == 2) {
      // Family 2 starts the legacy chain directly with its first get; m_defaultRead makes the
      // chain's end show the default-read text.
      main.m_systemDlg.m_defaultRead = 1;
      main.PacketManager().SendRequest(Cmd::GetSensorOption);
    } else {
      // Other families report the Set now and read from the start of the main chain; their refresh
      // at the end shows no further text.
      Report(kDefaultSet, false);
      Ask(0x20);
    }
    return;
  }
  if (reply.Param1 == kFailed) Report(kDefaultFailed, true);
  else main.ReportResult(reply.Param1);
  // The read that would have followed does not come.
  main.m_bulkTransfer = 0;
}

// ---------------------------------------------------------------------------------------
// The legacy chain (family 2)

void CConfiguration::OnLegacyGet(unsigned msg, const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  pages::OptionSlots& slots = main.m_systemDlg.m_slots;
  if (reply.Param1 != kOk) {
    // kFailed gets a text for its message; GetCapturePeriod shares the log text. Any other code
    // goes to ReportResult.
    if (reply.Param1 != kFailed) main.ReportResult(reply.Param1);
    else if (msg == kMsgGetSensor) Report(kGetSensorFailed, true);
    else if (msg == kMsgGetSecurity) Report(kGetSecurityFailed, true);
    else if (msg == kMsgGetLatentAdaptive) Report(kGetLatentAdaptiveFailed, true);
    else Report(kGetLogFailed, true);  // GetLogOption and GetCapturePeriod share it
    EndReadEarly();
    return;
  }
  const std::uint32_t v = reply.Param2;
  CountAnswer();
  switch (msg) {
    case kMsgGetSensor:
      // Three byte fields from one value: 0x00123456 gives gain 18, brightness 52 and contrast 86.
      slots.gain = static_cast<std::int32_t>((v >> 16) & 0xFF);
      slots.brightness = static_cast<std::int32_t>((v >> 8) & 0xFF);
      slots.contrast = static_cast<std::int32_t>(v & 0xFF);
      AskLegacy(Cmd::GetSecurityLevel);
      return;
    case kMsgGetSecurity:
      // The high 16 bits hold the verify level and the low 16 the identify level: 0x00030005 gives
      // 3 and 5.
      slots.verifyLevel = static_cast<std::int32_t>(v >> 16);
      slots.identifyLevel = static_cast<std::int32_t>(v & 0xFFFF);
      m_legacyStep = 0;
      AskLegacy(Cmd::GetLatentAdaptive, 1);
      return;
    case kMsgGetLatentAdaptive:
      // The same reply message comes back for both params 1 and 2, so m_legacyStep records which
      // of the two was asked.
      if (m_legacyStep == 0) {
        slots.latent = static_cast<std::int32_t>(v);
        m_legacyStep = 1;
        AskLegacy(Cmd::GetLatentAdaptive, 2);
      } else {
        slots.adaptiveCapture = static_cast<std::int32_t>(v);
        m_legacyStep = 0;
        AskLegacy(Cmd::GetLogOption);
      }
      return;
    case kMsgGetLog:
      slots.log = static_cast<std::int32_t>(v);
      AskLegacy(Cmd::GetCapturePeriod);
      return;
    case kMsgGetCapturePeriod: {
      slots.capturePeriod = static_cast<std::int32_t>(v);
      // From here on, option answers are looked up in kCompletionChain, not in the main chain.
      m_legacyChain = 1;
      if (main.m_firmwareVersion >= kFirmwareWithNewerOptions) {
        Ask(0x32);
        return;
      }
      pages::CSystemDlg& page = main.m_systemDlg;
      // Firmware without the newer options has no values for these controls, so they are disabled
      // and the read ends here.
      for (int id : {1072, 1071, 1061, 1059, 1062, 1060, 1069}) page.Ctl(id).SetEnabled(false);
      Refresh();
      if (page.m_defaultRead != 0) {
        page.m_defaultRead = 0;
        Report(kDefaultRead, false);
      }
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------------------------------
// The option chain

void CConfiguration::OnSystemOption(const protocol::CPacket& reply) {
  app::CQuorvelDlg& main = Main();
  if (reply.Param1 != kOk) {
    // The read ends with the failure's message; what came so far stays on the page.
    // A module without the option says so as it does for a Set.
    if (reply.Param1 != kUnknownOption)
      main.ReportResult(reply.Param1);
    else
      Report(str::NotSupported, false);
    EndReadEarly();
    return;
  }
  // The answer must hold a 4-byte code and a 4-byte value; a shorter one ends the read early.
  if (reply.ValidDataSize() < 8) {
    EndReadEarly();
    return;
  }
  const std::uint32_t code = Be32(reply.Data.data());
  // The value's bits are read as signed: bytes FF FF FF FF give -1.
  const auto value = static_cast<std::int32_t>(Be32(reply.Data.data() + 4));
  pages::CSystemDlg& page = main.m_systemDlg;

  const auto find = [code](std::span<const ChainRow> table) -> const ChainRow* {
    for (const ChainRow& row : table)
      if (row.code == code) return &row;
    return nullptr;
  };
  // After a legacy read the option answers come from the completion chain, so the code is looked
  // up there.
  const ChainRow* row = m_legacyChain != 0 ? find(kCompletionChain) : find(kMainChain);
  if (row == nullptr) {
    // A code the read does not know ends it quietly.
    EndReadEarly();
    return;
  }
  // The 0x03 answer is a template count. It goes where m_templateCountPurpose says, not into an
  // option slot.
  if (code != 0x03) {
    // A code with no slot on the page still moves the chain on; its value is dropped.
    if (pages::OptionSlots::Slot32* slot = page.m_slots.Slot(code)) *slot = value;
  }
  CountAnswer();
  switch (row->next) {
    case kAfterSiteCode:
    case kAfterAdaptive: Ask(NextAsked(row->next)); return;
    case kEndRefresh: Refresh(); return;
    case kAfterCapacity:
      // Set just before 0x03 is asked, so the count ends up on the page and not with a purpose
      // left over from earlier.
      m_templateCountPurpose = 4;
      Ask(0x03);
      return;
    case kTemplateCount:
      // Every template-count answer updates the main window's count, whatever its purpose.
      main.m_templateCount = static_cast<std::uint32_t>(value);
      main.m_templateCountKnown = 1;
      switch (m_templateCountPurpose) {
        // Purposes 1, 2 and 5 hand over to the authentication page; only purpose 4 refreshes the
        // configuration page.
        case 1: main.m_basicDlg.StartRegisterUser(); return;
        case 2: main.m_basicDlg.StartUserModification(); return;
        case kTemplateCountForModificationType:
          main.m_basicDlg.CheckModificationType();
          return;
        case 4:
          page.m_slots.templateCount = value;
          Refresh();
          return;
        default: return;
      }
    case kEndDefaultRead:
      Refresh();
      if (page.m_defaultRead != 0) {
        page.m_defaultRead = 0;
        Report(kDefaultRead, false);
      }
      return;
    default: Ask(row->next); return;
  }
}

}  // namespace services
