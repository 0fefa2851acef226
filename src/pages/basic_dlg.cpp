/*
 * Drives the authentication and user page. Each button handler gathers what it needs from radio
 * buttons, the main window's shared popups or a file dialog, and hands one request to the main
 * window's packet manager. The replies are handled elsewhere; they read the conversation state
 * this page keeps, such as the registration step, finger index, and modification type, code and
 * ID. The module family and product code, read from the main window, decide the edit limits, which
 * registration or modification path runs, and which modification types are refused. ApplyEditRule
 * judges every change of the four ID and password boxes, while ResetPage, Auto-On and LeaveAutoOn
 * switch whole groups of controls on and off.
 */
#include "pages/basic_dlg.h"

#include <algorithm>
#include <optional>

#include "app/quorvel_dlg.h"
#include "files/template_file.h"
#include "protocol/packet.h"
#include "protocol/user_block.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

constexpr std::string_view kFirmwareFilter = "Binary files(*.bin)|*.bin|All files|*.*|";

constexpr int kModificationTypes = 11;  // texts str::ModifyAuthority + 0..10
// OnInitDialog adds 0..10 to str::ModifyAuthority, so compilation stops unless the last text is
// ten ids past the first.
static_assert(str::ModifyFinger2OtherFromSensor == str::ModifyAuthority + kModificationTypes - 1,
              "modification type texts are contiguous");

// Controls that are off until master mode is entered.
constexpr int kUserManagement[] = {1137, 1138, 1139, 1140, 1142, 1141, 1136, 1132, 1130, 1131, 1133, 1134, 1135};
// What ResetPage switches off; Delete and Modify follow their emptied ID boxes.
constexpr int kResetDisabled[] = {1137, 1138, 1139, 1140, 1142, 1141, 1136, 1132, 1130, 1133, 1135};
// The controls Auto-On switches off while it runs.
constexpr int kWorkControls[] = {1005, 1006, 1010, 1020, 1021, 1007, 1008, 1009, 1136, 1134, 1135, 1131};
// The work controls that do not depend on master mode (family 2, whose connection turns
// 1008 and 1009 off, has no Auto-On).
constexpr int kWorkControlsAlwaysOn[] = {1005, 1006, 1010, 1020, 1021, 1007, 1008, 1009};
// The four edit boxes whose limits follow the family.
constexpr int kEditBoxes[] = {1137, 1138, 1133, 1132};
// Products without Auto-On.
constexpr std::uint32_t kNoAutoOn[] = {51, 52, 4608, 12336, 12352, 12800};

// OnInstantVerification subtracts this from the data area to leave room for the ID sent with the
// template.
constexpr std::uint32_t kInstantVerifyIdBytes = 11;

constexpr std::string_view kConfirmDeleteAll = "Delete all users of the module? This cannot be undone.";
constexpr int kShortPasswordChars = 14;  // family 2
constexpr int kLongIdChars = 10;
constexpr int kShortIdChars = 9;  // family 2

// Every other family, including 0 and 2, counts as short-ID in ApplyEditRule.
bool IsFamilyWithLongIds(std::uint32_t family) { return family == 1 || family == 3 || family == 4 || family == 5; }

// Modification codes of the first request, by modification type 0..10.
constexpr std::uint32_t kFirstModificationCode[] = {1, 2, 3, 16, 16, 19, 19, 32, 32, 35, 35};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The one-digit value typed into the authority or security level popup, when it is one
// of first..last; nothing for anything else (a letter, an empty entry).
std::optional<std::uint32_t> TypedDigit(const std::string& text, char first, char last) {
  // Example: with '1'..'9', "7" gives 7, while "0", "10" and "a" give nothing, since exactly one
  // character in range is needed.
  if (text.size() != 1 || text[0] < first || text[0] > last) return std::nullopt;
  return static_cast<std::uint32_t>(text[0] - '0');
}

constexpr std::string_view kBadAuthority =
    "Authority modification: type 0 (User) or 1 (Master). Nothing was sent to the module.";
constexpr std::string_view kBadSecurityLevel =
    "User Security Level modification: type a level from 1 to 9. Nothing was sent to the module.";

}  // namespace

EditRuleOutcome ApplyEditRule(std::string_view text, bool isPassword, std::uint32_t family) {
  EditRuleOutcome out;
  const std::size_t n = text.size();
  const bool longIds = IsFamilyWithLongIds(family);
  // Example: family 2 limits a password to 14 and an ID to 9; family 1 limits them to 15 and 10.
  const std::size_t limit = isPassword ? (longIds ? 15 : 14) : (longIds ? 10 : 9);
  const std::size_t shortest = isPassword ? 14 : 9;  // the longest text that enables the button
  // Length is tested before content, so an over-long text containing letters is emptied without
  // the digits message.
  if (n > limit) {
    // Too long: emptied without a word (emptying is a change that leaves the box empty).
    out.clear = true;
    out.button = ButtonEffect::Disable;
    return out;
  }
  if (n == 0) {
    out.button = ButtonEffect::Disable;
    return out;
  }
  // Every character: a paste, or a character typed before the others, is tested too.
  if (!std::all_of(text.begin(), text.end(), IsDigit)) {
    out.numeralMessage = true;
    out.clear = true;
    out.button = ButtonEffect::Disable;
    return out;
  }
  // The tenth ID character (fifteenth of a password) leaves the button as it was.
  out.button = n > shortest ? ButtonEffect::Keep : ButtonEffect::Enable;
  return out;
}

CBasicDlg::CBasicDlg() : PageDlg(kDlgBasic) {
  // m_family2 starts at 0, so the four boxes are first bound with the long limits.
  BindEditTexts();
  OnCommand(kIdVerification, &CBasicDlg::OnVerification);
  OnCommand(kIdIdentification, &CBasicDlg::OnIdentification);
  OnCommand(kIdGetTemplate, &CBasicDlg::OnGetTemplate);
  OnCommand(kIdInstantMatching, &CBasicDlg::OnInstantMatching);
  OnCommand(kIdInstantVerification, &CBasicDlg::OnInstantVerification);
  OnCommand(kIdInstantIdentification, &CBasicDlg::OnInstantIdentification);
  OnCommand(kIdAutoOn, &CBasicDlg::OnAutoOn);
  OnCommand(kIdFirmwareUpdate, &CBasicDlg::OnFirmwareUpdate);
  OnCommand(kIdMasterMode, &CBasicDlg::OnMasterMode);
  OnCommand(kIdAuthStatus, &CBasicDlg::OnStatus);
  On(kIdAuthCancel, ui::Notify::Clicked, &CBasicDlg::OnCancelWork);
  OnCommand(kIdRegister, &CBasicDlg::Register);
  OnCommand(kIdDelete, &CBasicDlg::OnDelete);
  OnCommand(kIdDeleteAll, &CBasicDlg::OnDeleteAll);
  OnCommand(kIdModify, &CBasicDlg::OnModify);
  On(kIdModificationType, ui::Notify::SelChange, &CBasicDlg::CheckModificationType);
  // The four ID and password boxes run ApplyEditRule through OnEditChange on every change.
  for (int id : {kIdRegistrationId, kIdRegistrationPassword, kIdDeletionId, kIdModificationId})
    On(id, ui::Notify::Changed, [this, id] { OnEditChange(id); });
  // One-of-n radio groups.
  for (auto group : {std::initializer_list<int>{kIdFormatModule, kIdFormatIso, kIdFormatAnsi},
                     std::initializer_list<int>{kIdFingerprintMatching, kIdPasswordMatching, kIdInstantMatchingMode,
                                                kIdDevicePassword},
                     std::initializer_list<int>{kIdFingerprintVerification, kIdPasswordVerification}}) {
    for (int id : group) {
      // The lambda runs long after the constructor returns, so it holds its own copy of the group.
      const std::vector<int> members(group);
      On(id, ui::Notify::Clicked, [this, members, id] {
        // Clicking one member checks it and unchecks the rest of its group.
        for (int m : members) Ctl(m).SetChecked(m == id);
      });
    }
  }
  On(kIdAuthorityUser, ui::Notify::Clicked, [this] {
    CheckOneOf({kIdAuthorityUser, kIdAuthorityMaster}, kIdAuthorityUser);
    // The registration starts read m_authorityChoice rather than the radio buttons.
    m_authorityChoice = 0;
  });
  On(kIdAuthorityMaster, ui::Notify::Clicked, [this] {
    CheckOneOf({kIdAuthorityUser, kIdAuthorityMaster}, kIdAuthorityMaster);
    m_authorityChoice = 1;
  });
}

// Follows m_family2 only, not the main window's module family, so it changes only through
// SetFamily2.
int CBasicDlg::EditLimit(int id) const {
  if (id == kIdRegistrationPassword)
    return m_family2 != 0 ? kShortPasswordChars : static_cast<int>(protocol::kPasswordChars);
  return m_family2 != 0 ? kShortIdChars : kLongIdChars;
}

void CBasicDlg::BindEditTexts() {
  // ClearBindings drops the previous bindings, so the four boxes are bound again with limits from
  // the current m_family2; SetFamily2 relies on this.
  ClearBindings();
  BindText(kIdRegistrationId, m_registrationId, EditLimit(kIdRegistrationId));
  BindText(kIdRegistrationPassword, m_registrationPassword, EditLimit(kIdRegistrationPassword));
  BindText(kIdDeletionId, m_deletionId, EditLimit(kIdDeletionId));
  BindText(kIdModificationId, m_modificationIdText, EditLimit(kIdModificationId));
}

void CBasicDlg::SetFamily2(bool on) {
  m_family2 = on ? 1 : 0;
  BindEditTexts();
  // Before the dialog exists, only the bindings are updated.
  if (!IsCreated()) return;
  // The boxes take the new limits now: a family-2 module refuses a tenth ID character as
  // it is typed, instead of the edit rule emptying the box.
  for (int id : kEditBoxes) Ctl(id).SetTextLimit(EditLimit(id));
}

bool CBasicDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  // Defaults are fingerprint verification and matching, the module's own format and user
  // authority.
  for (int id : {kIdFingerprintVerification, kIdFingerprintMatching, kIdFormatModule, kIdAuthorityUser})
    Ctl(id).SetChecked(true);
  // User management stays off until master mode is entered.
  for (int id : kUserManagement) Ctl(id).SetEnabled(false);
  ui::Control& types = Ctl(kIdModificationType);
  types.ResetItems();
  // CheckModificationType and StartUserModification read these entries back by index 0..10.
  for (int i = 0; i < kModificationTypes; ++i) types.AddItem(ui::LoadString(str::ModifyAuthority + i));
  types.SetSelection(0);
  // Writes the bound member texts into the four boxes.
  UpdateData(false);
  return true;
}

void CBasicDlg::CheckOneOf(std::initializer_list<int> group, int checked) {
  for (int id : group) Ctl(id).SetChecked(id == checked);
}

// Before the dialog is created, nothing is reset, including the member texts and the family-2
// switch.
void CBasicDlg::ResetPage() {
  if (!IsCreated()) return;
  CheckOneOf({kIdFingerprintVerification, kIdPasswordVerification}, kIdFingerprintVerification);
  Ctl(kIdFormatIso).SetEnabled(true);
  Ctl(kIdFormatAnsi).SetEnabled(true);
  CheckOneOf({kIdFormatModule, kIdFormatIso, kIdFormatAnsi}, kIdFormatModule);
  Ctl(kIdAutoOn).SetEnabled(true);
  Ctl(kIdAutoOn).SetText(ui::LoadString(str::AutoOnEnable));
  Ctl(kIdMasterMode).SetText(ui::LoadString(str::EnterMasterMode));
  Ctl(kIdInstantMatchingMode).SetEnabled(true);
  CheckOneOf({kIdFingerprintMatching, kIdPasswordMatching, kIdInstantMatchingMode, kIdDevicePassword},
             kIdFingerprintMatching);
  // The work controls come back too: an Auto-On that was running ends with the connection.
  for (int id : {kIdInstantMatching, kIdInstantVerification, kIdInstantIdentification, kIdVerification,
                 kIdIdentification, kIdGetTemplate, kIdFirmwareUpdate, kIdMasterMode})
    Ctl(id).SetEnabled(true);

  m_registrationId.clear();
  m_registrationPassword.clear();
  Ctl(kIdAutoGenerateId).SetChecked(false);
  Ctl(kIdDifferentFinger).SetChecked(false);
  CheckOneOf({kIdAuthorityUser, kIdAuthorityMaster}, kIdAuthorityUser);
  m_authorityChoice = 0;
  m_deletionId.clear();
  m_modificationIdText.clear();
  Ctl(kIdModificationType).SetSelection(0);

  for (int id : kResetDisabled) Ctl(id).SetEnabled(false);
  // Delete and Modify go with their emptied ID boxes.
  Ctl(kIdDelete).SetEnabled(false);
  Ctl(kIdModify).SetEnabled(false);
  // The family-2 switch returns to the long limits before UpdateData writes the emptied texts.
  SetFamily2(false);
  UpdateData(false);
}

void CBasicDlg::DisableWorkControls() {
  for (int id : kWorkControls) Ctl(id).SetEnabled(false);
}

void CBasicDlg::LeaveAutoOn() {
  app::CQuorvelDlg& main = Main();
  // The main window's auto-on flag is cleared even when the page has no controls yet.
  main.m_autoOn = 0;
  if (!IsCreated()) return;
  Ctl(kIdAutoOn).SetText(ui::LoadString(str::AutoOnEnable));
  for (int id : kWorkControlsAlwaysOn) Ctl(id).SetEnabled(true);
  const bool master = main.m_master != 0;
  Ctl(kIdRegister).SetEnabled(master);
  Ctl(kIdDeleteAll).SetEnabled(master);
  // Delete and Modify read their ID boxes straight from the controls; in master mode, an empty
  // deletion box leaves Delete off.
  Ctl(kIdDelete).SetEnabled(master && !Ctl(kIdDeletionId).Text().empty());
  Ctl(kIdModify).SetEnabled(master && !Ctl(kIdModificationId).Text().empty());
}

// ---------------------------------------------------------------------------------------
// Popups and files

int CBasicDlg::IdInputLimit() const {
  // A family outside 1..5, such as an unknown one, gives 0, which AskText reads as keeping the
  // popup's limit.
  const std::uint32_t family = Main().m_moduleFamily;
  if (family == 2) return kShortIdChars;
  if (family >= 1 && family <= 5) return kLongIdChars;
  return 0;
}

int CBasicDlg::PasswordInputLimit() const {
  return Main().m_moduleFamily == 2 ? kShortPasswordChars : static_cast<int>(protocol::kPasswordChars);
}

bool CBasicDlg::AskText(int promptId, bool masked, int limit, std::string& out) {
  app::CQuorvelDlg& main = Main();
  widgets::CPopupIdDlg& popup = main.m_popupId;
  popup.m_prompt = ui::LoadString(promptId);
  // The popup is shared through the main window, so a limit of 0 leaves whatever maximum an
  // earlier call set.
  if (limit > 0) popup.m_maxLength = limit;
  popup.m_masked = masked;
  // Any result but OK returns false and leaves out untouched.
  if (popup.DoModal(*Loop(), &main) != ui::kIdOk) return false;
  out = popup.m_entered;
  return true;
}

bool CBasicDlg::ChooseTemplateFile(std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
  // Only the first chosen path is used.
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Open, std::string(files::kTemplateFilter),
                                      std::string(files::kTemplateDefaultExtension), ""});
  if (chosen.empty()) return false;
  std::string error;
  // ReadTemplateFile enforces maxBytes and fills error, which is shown as it is.
  if (!files::ReadTemplateFile(chosen.front(), maxBytes, bytes, error)) {
    ui::MessageBox(error, ui::MessageIcon::Error);
    return false;
  }
  return true;
}

// Tested in the order 1027, 1028, 1030, 1029; 3 is never returned.
int CBasicDlg::MasterAuthorityKind() {
  if (Ctl(kIdFingerprintMatching).Checked()) return 0;
  if (Ctl(kIdPasswordMatching).Checked()) return 1;
  if (Ctl(kIdDevicePassword).Checked()) return 2;
  if (Ctl(kIdInstantMatchingMode).Checked()) return 4;
  return -1;
}

// ---------------------------------------------------------------------------------------
// Matching

void CBasicDlg::OnVerification() {
  app::CQuorvelDlg& main = Main();
  std::string id;
  // The ID is asked for first. If neither verification radio is then checked, nothing is sent.
  if (!AskText(str::InputId, false, IdInputLimit(), id)) return;
  if (Ctl(kIdFingerprintVerification).Checked()) {
    main.SetStatusText(ui::LoadString(str::PlaceFinger));
    main.PacketManager().Verify(false, id, "");
  } else if (Ctl(kIdPasswordVerification).Checked()) {
    // The status prompt is set before the password popup and stays if the popup is canceled.
    main.SetStatusText(ui::LoadString(str::InputPassword));
    std::string password;
    if (!AskText(str::InputPassword, true, PasswordInputLimit(), password)) return;
    main.PacketManager().Verify(true, id, password);
  }
}

void CBasicDlg::OnIdentification() {
  app::CQuorvelDlg& main = Main();
  main.SetStatusText(ui::LoadString(str::PlaceFinger));
  main.PacketManager().SendRequest(protocol::Cmd::Identify, 1);
}

void CBasicDlg::OnGetTemplate() {
  app::CQuorvelDlg& main = Main();
  main.m_popupMsg.m_prompt = ui::LoadString(str::PlaceFinger);
  if (main.m_popupMsg.DoModal(*Loop(), &main) != ui::kIdOk) return;
  // 0 keeps the module's own format; ISO is sent as 2 and ANSI as 3.
  std::uint32_t format = 0;
  if (Ctl(kIdFormatIso).Checked()) format = 2;
  else if (Ctl(kIdFormatAnsi).Checked()) format = 3;
  main.PacketManager().GetTemplate(format);
}

void CBasicDlg::OnInstantMatching() {
  app::CQuorvelDlg& main = Main();
  std::vector<std::uint8_t> templ;
  if (!ChooseTemplateFile(protocol::kDataAreaSize, templ)) return;
  // Other families get format 0 without being asked.
  if (main.m_moduleFamily != 2) {
    main.PacketManager().InstantMatch(0, templ);
    return;
  }
  // Family 2 is told the template's format: the three current ones, the module's own first.
  widgets::CPopupRadioDlg& popup = main.m_popupRadio;
  popup.m_formatOnly = true;
  const int answer = popup.DoModal(*Loop(), &main);
  // m_formatOnly is false again for the popup's other uses, whatever the answer.
  popup.m_formatOnly = false;
  if (answer != ui::kIdOk) return;
  main.PacketManager().InstantMatch(static_cast<std::uint32_t>(popup.m_templateFormat), templ);
}

void CBasicDlg::OnInstantVerification() {
  app::CQuorvelDlg& main = Main();
  std::string id;
  if (!AskText(str::InputId, false, IdInputLimit(), id)) return;
  std::vector<std::uint8_t> templ;
  // The template may fill the data area less the 11 ID bytes.
  if (!ChooseTemplateFile(protocol::kDataAreaSize - kInstantVerifyIdBytes, templ)) return;
  main.PacketManager().InstantVerify(id, templ);
}

void CBasicDlg::OnInstantIdentification() {
  std::vector<std::uint8_t> templ;
  if (!ChooseTemplateFile(protocol::kDataAreaSize, templ)) return;
  Main().PacketManager().InstantIdentify(templ);
}

// ---------------------------------------------------------------------------------------
// Auto-On, firmware, master mode, status

void CBasicDlg::OnAutoOn() {
  app::CQuorvelDlg& main = Main();
  // Products in kNoAutoOn are refused before any control or flag changes.
  if (std::find(std::begin(kNoAutoOn), std::end(kNoAutoOn), main.m_productCode) != std::end(kNoAutoOn)) {
    main.ShowAndSetStatus(ui::LoadString(str::NotSupported), ui::MessageIcon::Error);
    return;
  }
  // Leaving brings the controls back before the module is told to stop. Entering turns the twelve
  // work controls off and sets the flag before the request goes out.
  if (main.m_autoOn != 0) {
    LeaveAutoOn();
    main.PacketManager().SetAutoOn(0);
  } else {
    DisableWorkControls();
    Ctl(kIdAutoOn).SetText(ui::LoadString(str::AutoOnDisable));
    main.m_autoOn = 1;
    main.PacketManager().SetAutoOn(1);
  }
}

void CBasicDlg::OnFirmwareUpdate() {
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Open, std::string(kFirmwareFilter), "BIN", ""});
  if (chosen.empty()) return;
  // The system management page runs the upgrade with the first chosen file.
  Main().m_systemManagement.StartFirmwareUpgrade(chosen.front(), true);
}

void CBasicDlg::OnMasterMode() {
  app::CQuorvelDlg& main = Main();
  // The main window's master flag decides the direction; no control changes here.
  if (main.m_master != 0) main.PacketManager().SendRequest(protocol::Cmd::LeaveMasterMode);
  else main.PacketManager().SendRequest(protocol::Cmd::EnterMasterMode, 3);
}

// ---------------------------------------------------------------------------------------
// User management (master mode)

void CBasicDlg::ReadEditTexts() {
  // Reads the controls directly rather than through UpdateData.
  m_registrationId = Ctl(kIdRegistrationId).Text();
  m_registrationPassword = Ctl(kIdRegistrationPassword).Text();
  m_deletionId = Ctl(kIdDeletionId).Text();
  m_modificationIdText = Ctl(kIdModificationId).Text();
}

void CBasicDlg::OnEditChange(int id) {
  // The rule sees the box's whole current text and the main window's module family, not m_family2.
  const EditRuleOutcome out =
      ApplyEditRule(Ctl(id).Text(), id == kIdRegistrationPassword, Main().m_moduleFamily);
  if (out.numeralMessage) ui::MessageBox(ui::LoadString(str::DigitsOnly), ui::MessageIcon::None);
  if (out.clear) Ctl(id).SetText("");
  // Only the deletion and modification ID boxes drive a button; the registration boxes map to 0
  // and leave every button alone.
  const int button = id == kIdDeletionId ? kIdDelete : id == kIdModificationId ? kIdModify : 0;
  if (button != 0 && out.button != ButtonEffect::Keep) Ctl(button).SetEnabled(out.button == ButtonEffect::Enable);
  // The members are refreshed last, so they hold the emptied text after a refused change.
  ReadEditTexts();
}

void CBasicDlg::Register() {
  app::CQuorvelDlg& main = Main();
  // Families outside 1..5 do nothing.
  switch (main.m_moduleFamily) {
    case 1:
    case 3:
      // The answer (templates per user) starts the registration.
      main.m_configuration.m_templateCountPurpose = 1;
      main.PacketManager().GetSystemOption(3);
      break;
    case 2: StartRegisterUser(); break;
    case 4:
    case 5: StartRegisterFingers(); break;
    default: break;
  }
}

void CBasicDlg::StartRegisterUser() {
  app::CQuorvelDlg& main = Main();
  ReadEditTexts();
  // The step is set before the request goes out.
  m_registrationStep = 1;
  const std::vector<std::uint8_t> block =
      protocol::RegistrationBlock(main.m_productCode, main.m_idLength, m_registrationId, m_registrationPassword);
  // The first-finger message is skipped when the main window's template count is 2.
  if (main.m_templateCount != 2)
    ui::MessageBox(ui::LoadString(str::FirstFingerRegister), ui::MessageIcon::Information);
  const auto authority = static_cast<std::uint32_t>(m_authorityChoice);
  if (Ctl(kIdAutoGenerateId).Checked()) main.PacketManager().RegisterUser(authority, 16, {});
  else main.PacketManager().RegisterUser(authority, 0, block);
  main.SetStatusText(ui::LoadString(str::PlaceFinger));
}

void CBasicDlg::StartRegisterFingers() {
  app::CQuorvelDlg& main = Main();
  ReadEditTexts();
  m_registrationStep = 1;
  // The finger index restarts at 0 for each registration.
  m_fingerIndex = 0;
  const auto authority = static_cast<std::uint32_t>(m_authorityChoice);
  if (Ctl(kIdAutoGenerateId).Checked()) {
    main.PacketManager().RegisterFingers(authority, 0, 1, {});
  } else {
    // The block is built from the ID and password, with the main window's ID length less one.
    const std::vector<std::uint8_t> block =
        protocol::UserDataBlock(m_registrationId, m_registrationPassword, 11, main.m_idLength - 1);
    main.PacketManager().RegisterFingers(authority, 0, 0, block);
  }
  main.SetStatusText(ui::LoadString(str::PlaceFinger));
}

void CBasicDlg::OnDelete() {
  app::CQuorvelDlg& main = Main();
  ReadEditTexts();
  // Not the DataBase page's deletion: its list is not refreshed afterwards.
  main.m_dbDlg.m_deletionFlag = 0;
  main.SetStatusText("Deleting user " + m_deletionId + "...");
  main.PacketManager().DeleteUser(m_deletionId);
}

void CBasicDlg::OnDeleteAll() {
  app::CQuorvelDlg& main = Main();
  // One click must not wipe a module's database.
  if (ui::MessageBox(kConfirmDeleteAll, ui::MessageIcon::Question, ui::MessageButtons::YesNo) !=
      ui::MessageResult::Yes)
    return;
  main.m_dbDlg.m_deletionFlag = 0;
  main.PacketManager().SendRequest(protocol::Cmd::DeleteAll);
}

void CBasicDlg::CheckModificationType() {
  app::CQuorvelDlg& main = Main();
  const std::uint32_t family = main.m_moduleFamily;
  const int s = Ctl(kIdModificationType).Selection();
  // Types 5, 6, 9 and 10 involve a second finger.
  const bool secondFinger = s == 5 || s == 6 || s == 9 || s == 10;
  // Example: for family 1, type 5, a count not yet read and no transfer running, option 3 is
  // requested and the list stays as chosen.
  if (secondFinger && (family == 1 || family == 3) && main.m_templateCountKnown == 0) {
    // The count of this module is not known yet: its answer decides. Not in the middle of
    // a transfer, though: then Modify, which reads the count itself, decides later.
    if (main.RunningTransfer() != app::CQuorvelDlg::Transfer::None) return;
    main.m_configuration.m_templateCountPurpose = services::kTemplateCountForModificationType;
    main.PacketManager().GetSystemOption(3);
    return;
  }
  std::string refusal;
  // The first match wins: type 2 on family 2 with firmware below 0x140, types 3 and 4 on family 2,
  // and second-finger types when the template count is 2.
  if (s == 2 && family == 2 && main.m_firmwareVersion < 0x140)
    refusal = ui::LoadString(str::NotSupported);
  else if ((s == 3 || s == 4) && family == 2)
    refusal = ui::LoadString(str::NotSupported);
  else if (secondFinger && main.m_templateCount == 2)
    refusal = ui::FormatString(str::NotInTemplateMode, {ui::Num(2)});
  if (refusal.empty()) return;
  ui::MessageBox(refusal, ui::MessageIcon::Information);
  // Entry 0 is put back so a refused type is not left selected.
  Ctl(kIdModificationType).SetSelection(0);
}

void CBasicDlg::OnModify() {
  app::CQuorvelDlg& main = Main();
  const std::uint32_t family = main.m_moduleFamily;
  // Families 2, 4 and 5 go straight on; every other family first asks for option 3, with purpose 2
  // recorded for its answer.
  if (family == 2 || family == 4 || family == 5) {
    StartUserModification();
    return;
  }
  main.m_configuration.m_templateCountPurpose = 2;
  main.PacketManager().GetSystemOption(3);
}

void CBasicDlg::StartUserModification() {
  app::CQuorvelDlg& main = Main();
  ReadEditTexts();
  const int type = Ctl(kIdModificationType).Selection();
  // A selection outside 0..10, such as -1 when nothing is selected, sends nothing.
  if (type < 0 || type >= kModificationTypes) return;
  // The type and ID are kept in members for the replies that continue the conversation.
  m_modificationType = type;
  m_modificationId = m_modificationIdText;
  const std::uint32_t code = kFirstModificationCode[type];
  packets::CPacketManagerWnd& pm = main.PacketManager();
  // send records the code before the request; type 5, for example, uses kFirstModificationCode[5],
  // which is 19.
  auto send = [&](std::uint32_t param2, std::string_view password, std::span<const std::uint8_t> templ) {
    m_modificationCode = static_cast<int>(code);
    pm.ModifyUser(code, static_cast<std::uint32_t>(type), m_modificationId, password, templ, param2);
  };
  std::string typed;
  switch (type) {
    case 0: {
      if (!AskText(str::InputAuthority, false, 1, typed)) return;
      // Anything but 0 or 1 would change the user's authority to what was never meant.
      const auto authority = TypedDigit(typed, '0', '1');
      if (!authority) {
        ui::MessageBox(kBadAuthority, ui::MessageIcon::Error);
        return;
      }
      send(*authority, "", {});
      return;
    }
    case 1:
      // The new password has the same limit as registration and goes in the password slot with
      // parameter 0.
      if (!AskText(str::InputNewPassword, true, PasswordInputLimit(), typed)) return;
      send(0, typed, {});
      return;
    case 2: {
      if (!AskText(str::InputSecurityLevel, false, 1, typed)) return;
      const auto level = TypedDigit(typed, '1', '9');
      if (!level) {
        ui::MessageBox(kBadSecurityLevel, ui::MessageIcon::Error);
        return;
      }
      send(*level, "", {});
      return;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
      std::vector<std::uint8_t> templ;
      // The template shares the data area with the user ID, so its room is the area less the
      // product's ID length.
      const std::size_t room = protocol::kDataAreaSize - packets::IdLengthForProduct(main.m_productCode);
      if (!ChooseTemplateFile(room, templ)) return;
      send(0, "", templ);
      return;
    }
    default:
      // Types 7..10 only prompt for a finger and send no password or template.
      ui::MessageBox(ui::LoadString(str::PlaceFinger), ui::MessageIcon::Information);
      send(0, "", {});
      return;
  }
}

void CBasicDlg::OnStatus() {
  Main().SetStatusText("Asking the module for its status...");
  Main().PacketManager().GetStatus();
}

void CBasicDlg::OnCancelWork() {
  packets::CPacketManagerWnd& pm = Main().PacketManager();
  if (pm.BlockReplyAwaited()) {
    // A capture is under way: the block reply now awaited ends it as canceled and is not
    // asked for again.
    pm.StopRetransmission();
    pm.SetCancelRequest(true);
  }
  // In place of an image's progress: what the module is asked now.
  Main().SetStatusText("Cancel sent to the module.");
  // Cancel goes out whether or not a block reply was awaited.
  pm.SendRequest(protocol::Cmd::Cancel);
}

}  // namespace pages
