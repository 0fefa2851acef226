#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgBasic = 129;
constexpr int kIdVerification = 1005;
constexpr int kIdIdentification = 1006;
constexpr int kIdInstantMatching = 1007;
constexpr int kIdInstantVerification = 1008;
constexpr int kIdInstantIdentification = 1009;
constexpr int kIdGetTemplate = 1010;
constexpr int kIdAutoOn = 1011;
constexpr int kIdFirmwareUpdate = 1020;
constexpr int kIdMasterMode = 1021;
constexpr int kIdAuthStatus = 1022;
constexpr int kIdAuthCancel = 1023;
constexpr int kIdFormatModule = 1024;
constexpr int kIdFormatIso = 1025;
constexpr int kIdFormatAnsi = 1026;
constexpr int kIdFingerprintMatching = 1027;
constexpr int kIdPasswordMatching = 1028;
constexpr int kIdInstantMatchingMode = 1029;
constexpr int kIdDevicePassword = 1030;
constexpr int kIdFingerprintVerification = 1057;
constexpr int kIdPasswordVerification = 1058;
constexpr int kIdModificationType = 1130;
constexpr int kIdModify = 1131;
constexpr int kIdModificationId = 1132;
constexpr int kIdDeletionId = 1133;
constexpr int kIdDelete = 1134;
constexpr int kIdDeleteAll = 1135;
constexpr int kIdRegister = 1136;
constexpr int kIdRegistrationId = 1137;
constexpr int kIdRegistrationPassword = 1138;
constexpr int kIdAutoGenerateId = 1139;
constexpr int kIdDifferentFinger = 1140;
constexpr int kIdAuthorityUser = 1141;
constexpr int kIdAuthorityMaster = 1142;

// What one change of an ID or password box leads to.
enum class ButtonEffect { Keep, Enable, Disable };
struct EditRuleOutcome {
  bool clear = false;           // the box is emptied
  bool numeralMessage = false;  // "Please input the numeral character only." first
  ButtonEffect button = ButtonEffect::Keep;  // Delete or Modify, for their ID boxes
};
// The rule every change of the registration ID and password, the deletion ID and the
// modification ID boxes runs on the box's whole text, typed or pasted: a length limit by
// module family (IDs 10 characters for families 1, 3, 4, 5 and 9 otherwise; passwords 15
// and 14), then digits only in every character.
EditRuleOutcome ApplyEditRule(std::string_view text, bool isPassword, std::uint32_t family);

// Authentication and user page: verification, identification, instant matching, templates,
// Auto-On, firmware update, master mode, and (in master mode) the user management controls.
// The page only sends requests; the services handle the answers.
class CBasicDlg : public PageDlg {
 public:
  CBasicDlg();

  // --- Edit texts, bound by data exchange ---
  std::string m_registrationId;
  std::string m_registrationPassword;
  std::string m_deletionId;
  std::string m_modificationIdText;

  // Conversation state of registration and modification, advanced by the replies.
  int m_authorityChoice = 0;      // 0 user, 1 master
  int m_registrationStep = 0;     // 1 at the start; 100 after a failed scan
  int m_fingerIndex = 0;          // 0..9
  int m_modificationType = 0;     // 0..10
  int m_modificationCode = 0;     // Param1 of the last ModifyUser
  std::string m_modificationId;   // the user being modified
  std::string m_firmwarePath;     // the file of the running firmware update

  // The module is of family 2: shorter IDs and passwords in the edit boxes. Setting it
  // applies the limits to the four boxes at once.
  int Family2() const { return m_family2; }
  void SetFamily2(bool on);

  // "Different Finger" is checked.
  bool DifferentFinger() { return IsCreated() && Ctl(kIdDifferentFinger).Checked(); }

  // Back to the disconnected state: radio buttons, captions, texts, the controls the
  // connection changed, and the user management controls off.
  void ResetPage() override;
  // Auto-On: switching it on disables the twelve work controls together; leaving it
  // (switched off, or a switch-on the module refused) clears the auto-on flag, restores
  // the button's caption and gives the work controls back as the master flag and the ID
  // boxes call for: Register and Delete All in master mode only, Delete and Modify in
  // master mode with an ID in their box.
  void DisableWorkControls();
  void LeaveAutoOn();

  // --- Shared with the services ---
  // The longest ID the popups take: 9 for family 2, 10 for families 1, 3, 4 and 5, 0 to
  // leave the popup's limit as it is.
  int IdInputLimit() const;
  // The longest password the popups take: what the 16-byte field holds, 15 characters,
  // 14 on family 2 (as the registration box).
  int PasswordInputLimit() const;
  // Asks for one text in the ID popup; `limit` 0 keeps the popup's limit. False when the
  // popup is not confirmed.
  bool AskText(int promptId, bool masked, int limit, std::string& out);
  // The template file dialog, then the whole file read; a file that cannot be read, is
  // empty or does not fit `maxBytes` is refused with a box naming the path and the
  // reason. False when nothing is to be sent.
  bool ChooseTemplateFile(std::size_t maxBytes, std::vector<std::uint8_t>& bytes);
  // The kind of master credentials chosen: 0 fingerprint, 1 password, 4 template, 2 device
  // password (the first checked of 1027, 1028, 1030, 1029); -1 when none is checked.
  int MasterAuthorityKind();

  // Registration and modification conversations (the answers go on with them).
  // Register by module family: families 1 and 3 first ask the module for its templates
  // per user, whose answer starts the two-scan registration; family 2 starts it at once;
  // families 4 and 5 register several fingers.
  void Register();
  void StartRegisterUser();
  void StartRegisterFingers();
  void StartUserModification();
  // Decides on the modification type chosen in the list: a type the module cannot do is
  // refused with a box and the list goes back to entry 0. On families 1 and 3 a
  // second-finger type needs the templates per user: while this connection has not read
  // it, the module is asked and its answer calls this again.
  void CheckModificationType();

  // The Status and Cancel buttons of every page.
  void OnStatus();
  void OnCancelWork();

 protected:
  bool OnInitDialog() override;

 private:
  void BindEditTexts();
  // The most characters edit box `id` takes, by the family-2 switch.
  int EditLimit(int id) const;
  void CheckOneOf(std::initializer_list<int> group, int checked);
  void OnVerification();
  void OnIdentification();
  void OnGetTemplate();
  void OnInstantMatching();
  void OnInstantVerification();
  void OnInstantIdentification();
  void OnAutoOn();
  void OnFirmwareUpdate();
  void OnMasterMode();
  void OnEditChange(int id);
  void OnDelete();
  void OnDeleteAll();
  void OnModify();
  // Reads the four edit texts from their controls.
  void ReadEditTexts();

  int m_family2 = 0;
};

}  // namespace pages
