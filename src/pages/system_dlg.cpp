/*
 * Implements the system options page of the tab dialog. The constructor binds each edit to an
 * optional integer (empty until a value is read or typed) and each check box to an int. It also
 * wires every Set button to a handler that validates the page and sends either a generic
 * SetSystemOption with an option code or, for module family 2, a family-specific request.
 * GetSystemInfo empties m_slots through BeginRead and starts a read chain. OptionSlots::Slot maps
 * an option code to the slot that holds its value. RefreshPage copies the slots into the display
 * members, clears the main window's bulk-transfer flag and pushes the values to the controls.
 * ResetPage returns everything to the unread, disconnected state.
 */
#include "pages/system_dlg.h"

#include <algorithm>
#include <cstdio>

#include "app/quorvel_dlg.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

using protocol::Cmd;

// The Set buttons' own minimum values, above the page's validation ranges.
constexpr int kMinRegisterQuality = 40;
constexpr int kMinVerifyQuality = 30;
constexpr int kMinIdentifyTimeout = 5;
constexpr int kMaxQuality = 100;
constexpr int kMaxIdentifyTimeout = 255;

// Size of the module's password field: the password sent is cut to one character less (15), the
// same limit the two password edits are bound with.
constexpr std::size_t kPasswordField = 16;

constexpr std::string_view kTextChooseEntry = "Choose an entry of the list first.";
constexpr std::string_view kTextReadingOptions = "Reading options...";

// Speed lists: "115200 bps" down to "9600 bps", texts 438 to 433.
constexpr int kSpeedEntries = 6;
// The speed lists load text Speed115200 - i for entry i, so entry 0 reads 115200 and entry 5 reads
// 9600; that only works when the six texts are consecutive.
static_assert(str::Speed115200 - 5 == str::Speed9600, "speed texts are contiguous");

// Edits whose every change validates the whole page.
constexpr int kValidatedEdits[] = {1049, 1050, 1051, 1055, 1056, 1059, 1060, 1063, 1080, 1071, 1075, 1079, 1073};
// What a page reset enables again (the connection, a read of old family-2 firmware or a
// speed change may have disabled them). The two quality fields and their Set buttons are
// among them, or a module with old firmware would leave them off for every later module.
constexpr int kResetEnabled[] = {1095, 1096, 1072, 1071, 1077, 1074, 1075, 1076, 1086, 1085, 1079, 1094, 1073,
                                 1099, 1092, 1091, 1065, 1066, 1069, 1078, 1082, 1090, 1059, 1060, 1061, 1062};

}  // namespace

// Maps an option code to the slot that holds its value, e.g. 0x20 to brightness and 0x48 to
// channel 0's speed; a code the page does not keep gives nullptr.
OptionSlots::Slot32* OptionSlots::Slot(std::uint32_t code) {
  switch (code) {
    case 0x01: return &relay;
    case 0x02: return &log;
    case 0x03: return &templateCount;
    case 0x10: return &wiegand;
    case 0x11: return &siteCode;
    case 0x17: return &identifyTimeout;
    case 0x18: return &relayTime;
    case 0x19: return &capturePeriod;
    case 0x20: return &brightness;
    case 0x21: return &gain;
    case 0x22: return &contrast;
    case 0x28: return &adaptiveCapture;
    case 0x30: return &verifyLevel;
    case 0x31: return &identifyLevel;
    case 0x32: return &registerQuality;
    case 0x33: return &verifyQuality;
    case 0x38: return &latent;
    case 0x40: return &channel1;
    case 0x48: return &channel0Speed;
    case 0x49: return &channel1Speed;
    case 0x50: return &capacity;
    case 0x51: return &fullRotate;
    case 0x52: return &idLength;
    case 0x53: return &adaptiveCount;
    default: return nullptr;
  }
}

// Range-bound edits reject out-of-range text in Validate, and an empty edit leaves its member
// without a value. Buttons registered with OnCommand are refused while a transfer runs; the cancel
// button uses plain On so it can still stop a running transfer.
CSystemDlg::CSystemDlg() : PageDlg(kDlgSystemDlg) {
  BindOptionalIntRange(kIdGain, m_gain, 1, 8);
  BindOptionalIntRange(kIdBrightness, m_brightness, 0, 100);
  BindOptionalIntRange(kIdContrast, m_contrast, 0, 100);
  BindOptionalIntRange(kIdVerifyLevel, m_verifyLevel, 1, 9);
  BindOptionalIntRange(kIdIdentifyLevel, m_identifyLevel, 1, 9);
  BindOptionalIntRange(kIdRegisterQuality, m_registerQuality, 0, 100);
  BindOptionalIntRange(kIdVerifyQuality, m_verifyQuality, 0, 100);
  BindOptionalInt(kIdCapturePeriod, m_capturePeriod);
  BindOptionalIntRange(kIdRelayTime, m_relayTime, 0, 100);
  BindOptionalIntRange(kIdIdentifyTimeout, m_identifyTimeout, 0, 255);
  BindOptionalInt(kIdSiteCode, m_siteCode);
  BindOptionalIntRange(kIdIdLength, m_idLength, 4, 15);
  BindOptionalIntRange(kIdAdaptiveCount, m_adaptiveCount, 0, 255);
  // Both password edits take at most 15 characters, matching kPasswordField - 1.
  BindText(kIdNewPassword, m_newPassword, 15);
  BindText(kIdConfirmPassword, m_confirmPassword, 15);
  BindText(kIdCapacity, m_capacityText);
  BindCheck(kIdLatent, m_latent);
  BindCheck(kIdAdaptiveCapture, m_adaptiveCapture);
  BindCheck(kIdFullRotate, m_fullRotate);
  BindCheck(kIdRelay, m_relay);
  BindCheck(kIdChannel1, m_channel1);
  BindCheck(kIdUsb, m_usb);
  BindCheck(kIdLog, m_log);

  // Every change in these edits runs OnEditChange, which revalidates all of them and not only the
  // one typed in.
  for (int id : kValidatedEdits) On(id, ui::Notify::Changed, [this, id] { OnEditChange(id); });
  // Gain, brightness and contrast are option codes 0x21, 0x20 and 0x22 for most families; family 2
  // sends all three in one packed request.
  OnCommand(kIdSetGain, [this] { OnSetSensor(0x21, kIdGain, m_gain); });
  OnCommand(kIdSetBrightness, [this] { OnSetSensor(0x20, kIdBrightness, m_brightness); });
  OnCommand(kIdSetContrast, [this] { OnSetSensor(0x22, kIdContrast, m_contrast); });
  OnCommand(kIdSetVerifyLevel, [this] { OnSetSecurity(0x30, kIdVerifyLevel, m_verifyLevel); });
  OnCommand(kIdSetIdentifyLevel, [this] { OnSetSecurity(0x31, kIdIdentifyLevel, m_identifyLevel); });
  // The two quality Set buttons refuse values below 40 and 30, although the edits themselves
  // accept 0..100.
  OnCommand(kIdSetRegisterQuality,
            [this] { OnSetAtLeast(0x32, kIdRegisterQuality, m_registerQuality, kMinRegisterQuality, kMaxQuality); });
  OnCommand(kIdSetVerifyQuality,
            [this] { OnSetAtLeast(0x33, kIdVerifyQuality, m_verifyQuality, kMinVerifyQuality, kMaxQuality); });
  OnCommand(kIdSetCapturePeriod, &CSystemDlg::OnSetCapturePeriod);
  OnCommand(kIdSetRelayTime, [this] { OnSetPlain(0x18, kIdRelayTime, m_relayTime); });
  OnCommand(kIdSetIdentifyTimeout, [this] {
    OnSetAtLeast(0x17, kIdIdentifyTimeout, m_identifyTimeout, kMinIdentifyTimeout, kMaxIdentifyTimeout);
  });
  OnCommand(kIdSetWiegand, &CSystemDlg::OnSetWiegand);
  OnCommand(kIdSetSiteCode, [this] { OnSetPlain(0x11, kIdSiteCode, m_siteCode); });
  OnCommand(kIdSetChannel0, [this] { OnSetChannel(0x48, kIdChannel0Speed); });
  OnCommand(kIdSetChannel1, [this] { OnSetChannel(0x49, kIdChannel1Speed); });
  OnCommand(kIdSetTemplates, &CSystemDlg::OnSetTemplates);
  OnCommand(kIdSetIdLength, [this] { OnSetPlain(0x52, kIdIdLength, m_idLength); });
  OnCommand(kIdSetAdaptiveCount, [this] { OnSetPlain(0x53, kIdAdaptiveCount, m_adaptiveCount); });
  // The second argument is the kind family 2 sends with SetLatentAdaptive: 1 for latent, 2 for
  // adaptive capture.
  OnCommand(kIdLatent, [this] { OnLatentAdaptive(0x38, 1, m_latent); });
  OnCommand(kIdAdaptiveCapture, [this] { OnLatentAdaptive(0x28, 2, m_adaptiveCapture); });
  OnCommand(kIdFullRotate, [this] { OnSetCheck(0x51, m_fullRotate); });
  OnCommand(kIdRelay, &CSystemDlg::OnRelay);
  OnCommand(kIdChannel1, &CSystemDlg::OnChannel1Check);
  OnCommand(kIdLog, &CSystemDlg::OnLog);
  OnCommand(kIdGetSystemInfo, &CSystemDlg::GetSystemInfo);
  OnCommand(kIdSaveSystemInfo, &CSystemDlg::OnSaveSystemInfo);
  OnCommand(kIdSetDefault, &CSystemDlg::OnSetDefault);
  OnCommand(kIdSetPassword, &CSystemDlg::OnSetPassword);
  OnCommand(kIdDeletePassword, &CSystemDlg::OnDeletePassword);
  // The configuration status and cancel buttons forward to the basic page's own handlers.
  OnCommand(kIdConfigStatus, [this] { Main().m_basicDlg.OnStatus(); });
  On(kIdConfigCancel, ui::Notify::Clicked, [this] { Main().m_basicDlg.OnCancelWork(); });
}

// Disables controls that have no effect on the module and fills the option lists. Every list
// except emulation starts with no selection, so a blank list means the value has not been read.
bool CSystemDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  // The USB switch and the emulation mode have no action on the module: they stay off,
  // so nobody expects an effect.
  for (int id : {kIdUsb, kIdChannel1Speed, kIdSetChannel1, kIdRelayTime, kIdSetRelayTime, kIdSetEmulation})
    Ctl(id).SetEnabled(false);
  // The option lists show no choice until a module's value is read.
  auto fill = [this](int id, std::initializer_list<int> texts, int selection) {
    // Rebuilds the list from string-table texts, so a second run does not duplicate entries.
    ui::Control& combo = Ctl(id);
    combo.ResetItems();
    for (int text : texts) combo.AddItem(ui::LoadString(text));
    combo.SetSelection(selection);
  };
  fill(kIdWiegand, {str::WiegandNotUsed, str::Wiegand26Bit, str::Wiegand34Bit}, -1);
  for (int id : {kIdChannel0Speed, kIdChannel1Speed}) {
    ui::Control& combo = Ctl(id);
    combo.ResetItems();
    // Entry i gets text Speed115200 - i, giving the fastest speed first.
    for (int i = 0; i < kSpeedEntries; ++i) combo.AddItem(ui::LoadString(str::Speed115200 - i));
    combo.SetSelection(-1);
  }
  fill(kIdTemplates, {str::Templates2, str::Templates4}, -1);
  // Emulation is never read from the module, so its list starts on the first entry ("not used")
  // rather than blank.
  fill(kIdEmulation, {str::EmulationNotUsed, str::EmulationTarsel20, str::EmulationTarsel30}, 0);
  return true;
}

// ---------------------------------------------------------------------------------------
// Sets

void CSystemDlg::OnEditChange(int id) {
  // The display values take what passes, as the exchange with its box would.
  SaveDataQuietly();
  // Each validated edit is marked or unmarked with its own problem, so a field fixed earlier loses
  // its mark here.
  for (int edit : kValidatedEdits) Ctl(edit).SetInvalid(FieldProblemOf(edit));
  // The status line tells about the typed field, else about the first field still marked.
  int shown = Ctl(id).Invalid() ? id : 0;
  for (int edit : kValidatedEdits)
    if (shown == 0 && Ctl(edit).Invalid()) shown = edit;
  app::CQuorvelDlg& main = Main();
  if (shown != 0) {
    // The label is the text just before the field in the page's template.
    std::string label;
    // Controls are walked in template order, and the last LeftText seen before the field becomes
    // its label.
    for (const auto& c : Controls()) {
      if (c->Id() == shown) break;
      if (c->Kind() == ui::ControlKind::LeftText) label = c->Text();
    }
    const std::string& problem = Ctl(shown).InvalidReason();
    // With no label the status shows only the problem, e.g. "Gain: out of range" with a label and
    // just "out of range" without.
    m_fieldStatus = label.empty() ? problem : label + ": " + problem;
    main.SetStatusText(m_fieldStatus);
  } else if (!m_fieldStatus.empty()) {
    // Every entry passes again: take back what the last one wrote, unless something else
    // wrote since.
    if (main.StatusText() == m_fieldStatus) main.SetStatusText("");
    m_fieldStatus.clear();
  }
}

// Shows e.g. "Setting option 0x20 to 50..." and sends the code with the value cast to 32 bits, so
// a negative value goes out in two's complement.
void CSystemDlg::SetOption(std::uint32_t code, std::int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "Setting option 0x%02X to %d...", static_cast<unsigned>(code), static_cast<int>(value));
  Main().SetStatusText(text);
  Main().PacketManager().SendRequest(Cmd::SetSystemOption, code, static_cast<std::uint32_t>(value));
}

// Returns true when the option has a value; otherwise warns and puts focus on the edit so the user
// can type one.
bool CSystemDlg::Required(int id, const std::optional<int>& value) {
  if (value) return true;
  // An option not read from this module has no value to send until one is typed.
  ui::MessageBox(ui::kTextEnterInteger, ui::MessageIcon::Warning);
  Ctl(id).Focus();
  return false;
}

// Returns the list's selected index, or warns and returns nothing when the list shows no choice
// (index -1).
std::optional<int> CSystemDlg::Chosen(int comboId) {
  const int index = Ctl(comboId).Selection();
  if (index >= 0) return index;
  ui::MessageBox(kTextChooseEntry, ui::MessageIcon::Warning);
  return std::nullopt;
}

// On family 2 any of the three Set buttons needs all three values, which are packed one byte each:
// gain 4, brightness 50, contrast 60 give 0x04323C.
void CSystemDlg::OnSetSensor(std::uint32_t code, int editId, const std::optional<int>& value) {
  if (!Validate()) return;
  if (Main().m_moduleFamily == 2) {
    // One request carries all three values.
    if (!Required(kIdGain, m_gain) || !Required(kIdBrightness, m_brightness) || !Required(kIdContrast, m_contrast))
      return;
    const auto packed =
        static_cast<std::uint32_t>((*m_gain & 0xFF) << 16 | (*m_brightness & 0xFF) << 8 | (*m_contrast & 0xFF));
    Main().SetStatusText("Setting the sensor options...");
    Main().PacketManager().SendRequest(Cmd::SetSensorOption, 0, packed);
    return;
  }
  if (Required(editId, value)) SetOption(code, *value);
}

void CSystemDlg::OnSetSecurity(std::uint32_t code, int editId, const std::optional<int>& value) {
  if (!Validate()) return;
  if (Main().m_moduleFamily == 2) {
    if (!Required(kIdVerifyLevel, m_verifyLevel) || !Required(kIdIdentifyLevel, m_identifyLevel)) return;
    // Family 2 packs both levels into 16 bits each: verify 5 and identify 7 give 0x00050007.
    const auto packed = static_cast<std::uint32_t>((*m_verifyLevel & 0xFFFF) << 16 | (*m_identifyLevel & 0xFFFF));
    Main().SetStatusText("Setting the security levels...");
    Main().PacketManager().SendRequest(Cmd::SetSecurityLevel, 0, packed);
    return;
  }
  if (Required(editId, value)) SetOption(code, *value);
}

void CSystemDlg::OnSetAtLeast(std::uint32_t code, int editId, const std::optional<int>& value, int minimum,
                              int maximum) {
  // Validate enforces the edit's bound range; this adds the button's own minimum. Register quality
  // 35 is refused with a message naming 40 and 100.
  if (!Validate() || !Required(editId, value)) return;
  if (*value < minimum) {
    ui::MessageBox(ui::FormatString(str::ValueOutOfRange, {ui::Num(minimum), ui::Num(maximum)}),
                   ui::MessageIcon::Information);
    return;
  }
  SetOption(code, *value);
}

void CSystemDlg::OnSetCapturePeriod() {
  if (!Validate() || !Required(kIdCapturePeriod, m_capturePeriod)) return;
  // Family 2 has its own capture-period request; other families use option 0x19.
  if (Main().m_moduleFamily == 2) {
    Main().SetStatusText("Setting the capture period...");
    Main().PacketManager().SendRequest(Cmd::SetCapturePeriod, 0, static_cast<std::uint32_t>(*m_capturePeriod));
    return;
  }
  SetOption(0x19, *m_capturePeriod);
}

void CSystemDlg::OnSetPlain(std::uint32_t code, int editId, const std::optional<int>& value) {
  if (Validate() && Required(editId, value)) SetOption(code, *value);
}

// Sends the check box's value, which Validate has just read from the control.
void CSystemDlg::OnSetCheck(std::uint32_t code, const int& value) {
  if (Validate()) SetOption(code, value);
}

void CSystemDlg::OnSetWiegand() {
  if (!Validate()) return;
  if (const auto index = Chosen(kIdWiegand)) SetOption(0x10, *index);
}

void CSystemDlg::OnSetChannel(std::uint32_t code, int comboId) {
  if (!Validate()) return;
  const auto index = Chosen(comboId);
  if (!index) return;
  // The list index is turned into the module's speed code before it is sent. A channel-0 speed is
  // also kept in m_channel0Requested, which ResetPage clears.
  const int speedCode = SpeedIndexToCode(*index);
  if (code == 0x48) m_channel0Requested = speedCode;
  SetOption(code, speedCode);
  // The module talks at the new speed after its answer: no more reads until reconnected.
  Ctl(kIdGetSystemInfo).SetEnabled(false);
  Ctl(kIdSaveSystemInfo).SetEnabled(false);
}

void CSystemDlg::OnSetTemplates() {
  if (!Validate()) return;
  if (const auto index = Chosen(kIdTemplates)) {
    Main().SetStatusText("Setting the number of templates...");
    // Entry 0 of the list means 2 templates and entry 1 means 4, the order OnInitDialog filled it
    // in.
    Main().PacketManager().SendRequest(Cmd::SetTemplateCount, *index == 0 ? 2 : 4);
  }
}

void CSystemDlg::OnLatentAdaptive(std::uint32_t code, std::uint32_t legacyKind, const int& value) {
  if (!Validate()) return;
  if (Main().m_moduleFamily == 2) {
    Main().SetStatusText("Setting the capture option...");
    Main().PacketManager().SendRequest(Cmd::SetLatentAdaptive, legacyKind, static_cast<std::uint32_t>(value));
    return;
  }
  SetOption(code, value);
}

void CSystemDlg::OnRelay() {
  if (!Validate()) return;
  // Relay time can only be set while the relay is on; the same pattern applies to channel 1 and
  // its speed below.
  Ctl(kIdRelayTime).SetEnabled(m_relay != 0);
  Ctl(kIdSetRelayTime).SetEnabled(m_relay != 0);
  SetOption(0x01, m_relay);
}

void CSystemDlg::OnChannel1Check() {
  if (!Validate()) return;
  Ctl(kIdChannel1Speed).SetEnabled(m_channel1 != 0);
  Ctl(kIdSetChannel1).SetEnabled(m_channel1 != 0);
  SetOption(0x40, m_channel1);
}

void CSystemDlg::OnLog() {
  if (!Validate()) return;
  // Family 2 has its own log request; other families use option 0x02.
  if (Main().m_moduleFamily == 2) {
    Main().SetStatusText("Setting the log option...");
    Main().PacketManager().SendRequest(Cmd::SetLogOption, 0, static_cast<std::uint32_t>(m_log));
    return;
  }
  SetOption(0x02, m_log);
}

// ---------------------------------------------------------------------------------------
// Commands and the device password

void CSystemDlg::GetSystemInfo() {
  app::CQuorvelDlg& main = Main();
  // A plain read: whatever a Set Default started is over.
  m_defaultRead = 0;
  // The slots are emptied before the first request, so the page later shows only values this read
  // delivered.
  BeginRead();
  main.m_configuration.BeginRead();
  // Marks a multi-request transfer; RefreshPage clears it once the read finishes.
  main.m_bulkTransfer = 1;
  // Family 2 begins with GetSensorOption, the other families with option 0x20.
  if (main.m_moduleFamily == 2) main.PacketManager().SendRequest(Cmd::GetSensorOption);
  else main.PacketManager().GetSystemOption(0x20);
}

void CSystemDlg::OnSaveSystemInfo() {
  if (ui::MessageBox(ui::LoadString(str::ConfirmSaveSystemInfo), ui::MessageIcon::Question,
                     ui::MessageButtons::YesNo) != ui::MessageResult::Yes)
    return;
  Main().SetStatusText("Saving the options in the module...");
  Main().PacketManager().SendRequest(Cmd::SaveSystemOption);
}

void CSystemDlg::OnSetDefault() {
  // The defaults are set as a bulk transfer, cleared again by RefreshPage.
  Main().m_bulkTransfer = 1;
  Main().SetStatusText("Setting the default options...");
  Main().PacketManager().SendRequest(Cmd::SetDefaultOption);
}

void CSystemDlg::OnSetPassword() {
  // Validate runs before the boxes are emptied, so m_newPassword and m_confirmPassword still hold
  // what was typed.
  const bool valid = Validate();
  std::string password = m_newPassword;
  const bool bothTyped = !m_newPassword.empty() && !m_confirmPassword.empty();
  const bool same = m_newPassword == m_confirmPassword;
  // The typed password never stays in the page: both boxes are emptied after every attempt.
  m_newPassword.clear();
  m_confirmPassword.clear();
  Ctl(kIdNewPassword).SetText("");
  Ctl(kIdConfirmPassword).SetText("");
  if (!valid) return;
  if (!bothTyped) {
    ui::MessageBox(ui::LoadString(str::PasswordInBothBoxes), ui::MessageIcon::Error);
    return;
  }
  if (!same) {
    ui::MessageBox(ui::LoadString(str::PasswordsDiffer), ui::MessageIcon::Error);
    return;
  }
  // Cut to 15 characters, one less than the module's 16-byte field.
  password.resize(std::min(password.size(), kPasswordField - 1));
  Main().SetStatusText("Setting the device password...");
  Main().PacketManager().SetMasterPassword(password);
  // The local copy is overwritten once sent, so the password does not linger in this function's
  // memory.
  std::fill(password.begin(), password.end(), '\0');
}

void CSystemDlg::OnDeletePassword() {
  if (ui::MessageBox(ui::LoadString(str::ConfirmDeleteMasterPassword), ui::MessageIcon::Question,
                     ui::MessageButtons::YesNo) != ui::MessageResult::Yes)
    return;
  Main().SetStatusText("Deleting the device password...");
  Main().PacketManager().SendRequest(Cmd::DeleteMasterPassword);
}

// ---------------------------------------------------------------------------------------
// Refresh and reset

void CSystemDlg::EnableDependentControls() {
  // Families 4 and 5 keep relay time and channel 1 speed usable whatever the check boxes show;
  // other families follow the checks.
  const std::uint32_t family = Main().m_moduleFamily;
  const bool always = family == 4 || family == 5;
  for (int id : {kIdRelayTime, kIdSetRelayTime}) Ctl(id).SetEnabled(always || m_relay != 0);
  for (int id : {kIdChannel1Speed, kIdSetChannel1}) Ctl(id).SetEnabled(always || m_channel1 != 0);
}

// Copies the slots filled by the last read into the members bound to controls, then ends the
// transfer and shows the values.
void CSystemDlg::RefreshPage() {
  app::CQuorvelDlg& main = Main();
  const OptionSlots& s = m_slots;
  // An absent slot or 0 gives 0, and any other value gives 1; a relay slot of 3 shows as checked.
  const auto flag = [](const OptionSlots::Slot32& slot) { return slot.value_or(0) != 0 ? 1 : 0; };
  m_gain = s.gain;
  m_brightness = s.brightness;
  m_contrast = s.contrast;
  m_verifyLevel = s.verifyLevel;
  m_identifyLevel = s.identifyLevel;
  m_capturePeriod = s.capturePeriod;
  m_log = flag(s.log);
  m_latent = flag(s.latent);
  m_adaptiveCapture = flag(s.adaptiveCapture);
  // Options the module did not report stay empty: the chains of each family read only
  // theirs (old family-2 firmware none of the four newer ones, families other than 4 and
  // 5 neither the ID length nor the adaptive count), and a read that stopped early left
  // the rest unread.
  m_registerQuality = s.registerQuality;
  m_verifyQuality = s.verifyQuality;
  m_identifyTimeout = s.identifyTimeout;
  m_fullRotate = flag(s.fullRotate);
  // Family 2 reports no relay time, site code or capacity, and its template list is set to its
  // first entry (2 templates).
  if (main.m_moduleFamily == 2) {
    m_relayTime.reset();
    m_siteCode.reset();
    m_capacityText.clear();
    Ctl(kIdTemplates).SetSelection(0);
  } else {
    m_relayTime = s.relayTime;
    m_relay = flag(s.relay);
    m_channel1 = flag(s.channel1);
    m_siteCode = s.siteCode;
    const bool newFamily = main.m_moduleFamily == 4 || main.m_moduleFamily == 5;
    // Only families 4 and 5 show an ID length and adaptive count; for others the edits stay empty.
    m_idLength = newFamily ? s.idLength : std::nullopt;
    m_adaptiveCount = newFamily ? s.adaptiveCount : std::nullopt;
    // An option not read leaves its list without a choice; a code the list does not have
    // leaves the list as it was.
    auto select = [this](int id, const OptionSlots::Slot32& index, int count) {
      // An unread option blanks the list, and an index in range selects it; an out-of-range value
      // leaves the selection untouched.
      if (!index)
        Ctl(id).SetSelection(-1);
      else if (*index >= 0 && *index < count)
        Ctl(id).SetSelection(*index);
    };
    // An unread speed stays unread; a read code is turned into the list's index.
    const auto speedIndex = [](const OptionSlots::Slot32& code) {
      return code ? OptionSlots::Slot32(SpeedCodeToIndex(*code)) : std::nullopt;
    };
    select(kIdChannel0Speed, speedIndex(s.channel0Speed), kSpeedEntries);
    select(kIdChannel1Speed, speedIndex(s.channel1Speed), kSpeedEntries);
    // A template count of 2 selects entry 0 and any other count selects entry 1.
    select(kIdTemplates, s.templateCount ? OptionSlots::Slot32(*s.templateCount == 2 ? 0 : 1) : std::nullopt, 2);
    select(kIdWiegand, s.wiegand, 3);
    EnableDependentControls();
    // Capacity is shown only for families other than 4 and 5, and only when it was read.
    m_capacityText = newFamily || !s.capacity ? std::string() : std::to_string(*s.capacity);
  }
  // Closes the progress popup if it is open and clears the bulk flag, so other commands are no
  // longer blocked by this read.
  main.m_popupMsg.EndIfOpen();
  main.m_bulkTransfer = 0;
  UpdateData(false);
}

// Returns false for the page's commands that read, save, reset or check status rather than setting
// one option, and true for every other id.
bool CSystemDlg::SetsOption(int id) {
  switch (id) {
    case kIdGetSystemInfo:
    case kIdSaveSystemInfo:
    case kIdSetDefault:
    case kIdSetPassword:
    case kIdDeletePassword:
    case kIdConfigStatus: return false;
    default: return true;
  }
}

// The slots are cleared even before the page window exists; the display and status line are
// touched only once it does.
void CSystemDlg::BeginRead() {
  m_slots = {};
  if (!IsCreated()) return;
  ClearDisplay();
  UpdateData(false);
  Main().SetStatusText(kTextReadingOptions);
}

void CSystemDlg::ClearDisplay() {
  for (std::optional<int>* value :
       {&m_gain, &m_brightness, &m_contrast, &m_verifyLevel, &m_identifyLevel, &m_registerQuality, &m_verifyQuality,
        &m_capturePeriod, &m_relayTime, &m_identifyTimeout, &m_siteCode, &m_idLength, &m_adaptiveCount})
    value->reset();
  m_capacityText.clear();
  // Every check box goes back to unchecked, the USB one included.
  m_latent = m_adaptiveCapture = m_fullRotate = m_relay = m_channel1 = m_usb = m_log = 0;
  for (int id : {kIdWiegand, kIdChannel0Speed, kIdChannel1Speed, kIdTemplates}) Ctl(id).SetSelection(-1);
}

// Forgets every read value, the pending default read and the channel-0 speed requested. It then
// clears the display and typed passwords, re-enables the controls that earlier reads or speed
// changes may have disabled, and pushes the result to the controls.
void CSystemDlg::ResetPage() {
  m_slots = {};
  m_defaultRead = 0;
  m_channel0Requested.reset();
  if (!IsCreated()) return;
  ClearDisplay();
  m_newPassword.clear();
  m_confirmPassword.clear();
  // Emulation is not a module value, so it goes back to its first entry rather than blank.
  Ctl(kIdEmulation).SetSelection(0);
  for (int id : kResetEnabled) Ctl(id).SetEnabled(true);
  UpdateData(false);
}

}  // namespace pages
