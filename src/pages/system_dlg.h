#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgSystemDlg = 130;
constexpr int kIdGain = 1049;
constexpr int kIdBrightness = 1050;
constexpr int kIdContrast = 1051;
constexpr int kIdSetGain = 1052;
constexpr int kIdSetBrightness = 1053;
constexpr int kIdSetContrast = 1054;
constexpr int kIdVerifyLevel = 1055;
constexpr int kIdIdentifyLevel = 1056;
constexpr int kIdSetVerifyLevel = 1057;
constexpr int kIdSetIdentifyLevel = 1058;
constexpr int kIdRegisterQuality = 1059;
constexpr int kIdVerifyQuality = 1060;
constexpr int kIdSetRegisterQuality = 1061;
constexpr int kIdSetVerifyQuality = 1062;
constexpr int kIdCapturePeriod = 1063;
constexpr int kIdSetCapturePeriod = 1064;
constexpr int kIdLatent = 1065;
constexpr int kIdAdaptiveCapture = 1066;
constexpr int kIdFullRotate = 1069;
constexpr int kIdIdentifyTimeout = 1071;
constexpr int kIdSetIdentifyTimeout = 1072;
constexpr int kIdAdaptiveCount = 1073;
constexpr int kIdSetWiegand = 1074;
constexpr int kIdSiteCode = 1075;
constexpr int kIdSetSiteCode = 1076;
constexpr int kIdWiegand = 1077;
constexpr int kIdRelay = 1078;
constexpr int kIdIdLength = 1079;
constexpr int kIdRelayTime = 1080;
constexpr int kIdSetRelayTime = 1081;
constexpr int kIdChannel1 = 1082;
constexpr int kIdCapacity = 1084;
constexpr int kIdSetChannel0 = 1085;
constexpr int kIdChannel0Speed = 1086;
constexpr int kIdSetChannel1 = 1087;
constexpr int kIdChannel1Speed = 1088;
constexpr int kIdUsb = 1089;
constexpr int kIdEmulation = 1090;
constexpr int kIdSetTemplates = 1091;
constexpr int kIdTemplates = 1092;
constexpr int kIdLog = 1093;
constexpr int kIdSetIdLength = 1094;
constexpr int kIdGetSystemInfo = 1095;
constexpr int kIdSaveSystemInfo = 1096;
constexpr int kIdSetDefault = 1097;
constexpr int kIdSetEmulation = 1098;
constexpr int kIdSetAdaptiveCount = 1099;
constexpr int kIdNewPassword = 1100;
constexpr int kIdConfirmPassword = 1101;
constexpr int kIdSetPassword = 1102;
constexpr int kIdDeletePassword = 1104;
constexpr int kIdConfigCancel = 1105;
constexpr int kIdConfigStatus = 1106;

// The module's system options as received from the connected module, one slot per
// option code; a slot stays empty until its option is read. Emptied when a read starts
// and when the page is reset, so nothing of an earlier read or module is ever shown.
struct OptionSlots {
  using Slot32 = std::optional<std::int32_t>;
  Slot32 relay;            // 0x01
  Slot32 log;              // 0x02
  Slot32 templateCount;    // 0x03
  Slot32 wiegand;          // 0x10
  Slot32 siteCode;         // 0x11
  Slot32 identifyTimeout;  // 0x17
  Slot32 relayTime;        // 0x18
  Slot32 capturePeriod;    // 0x19
  Slot32 brightness;       // 0x20
  Slot32 gain;             // 0x21
  Slot32 contrast;         // 0x22
  Slot32 adaptiveCapture;  // 0x28
  Slot32 verifyLevel;      // 0x30
  Slot32 identifyLevel;    // 0x31
  Slot32 registerQuality;  // 0x32
  Slot32 verifyQuality;    // 0x33
  Slot32 latent;           // 0x38
  Slot32 channel1;         // 0x40
  Slot32 channel0Speed;    // 0x48
  Slot32 channel1Speed;    // 0x49
  Slot32 capacity;         // 0x50
  Slot32 fullRotate;       // 0x51
  Slot32 idLength;         // 0x52
  Slot32 adaptiveCount;    // 0x53

  // The slot of an option code; nullptr for a code without one.
  Slot32* Slot(std::uint32_t code);
  const Slot32* Slot(std::uint32_t code) const { return const_cast<OptionSlots*>(this)->Slot(code); }
};

// The speed lists show the module's baud-rate codes in this order: index 4 is code 5
// (14400 bps) and index 5 is code 4 (9600 bps); every other index is its code. The rule
// is its own inverse.
constexpr int SpeedIndexToCode(int index) { return index == 4 ? 5 : index == 5 ? 4 : index; }
constexpr int SpeedCodeToIndex(int code) { return SpeedIndexToCode(code); }

// Configuration page: the module's system options, read in one chain, shown, validated,
// written one by one, saved and reset; and the device password.
class CSystemDlg : public PageDlg {
 public:
  CSystemDlg();

  OptionSlots m_slots;
  // Set when a family-2 module accepted SetDefaultOption: the read that follows ends with
  // "Get default option succeeded!!". Cleared when that read ends, early or not, when a
  // plain read starts, and on reset.
  int m_defaultRead = 0;
  // The channel-0 baud-rate code last sent with Set: the speed the module talks at once
  // it has accepted it.
  std::optional<int> m_channel0Requested;

  // --- Display values, bound in this order; empty while the option is not read ---
  std::optional<int> m_gain, m_brightness, m_contrast;
  std::optional<int> m_verifyLevel, m_identifyLevel;
  std::optional<int> m_registerQuality, m_verifyQuality, m_capturePeriod;
  std::optional<int> m_relayTime, m_identifyTimeout, m_siteCode;
  std::optional<int> m_idLength, m_adaptiveCount;
  std::string m_newPassword, m_confirmPassword;
  std::string m_capacityText;
  int m_latent = 0, m_adaptiveCapture = 0, m_fullRotate = 0, m_relay = 0, m_channel1 = 0, m_usb = 0, m_log = 0;

  // "Get System Info", also run each time the page is shown: the whole chained read.
  void GetSystemInfo();
  // A whole read begins (Get System Info, or the read after Set Default): the slots are
  // emptied, so the page shows only what this read brings; until it ends the fields show
  // empty (never the last module's values or zeros) and the status line says so.
  void BeginRead();
  // The received values into the display values and controls, at the end of a read (or
  // where it stopped): the family-2 branch for a family-2 module, the other for the rest.
  // An option not read shows empty.
  void RefreshPage();
  void ResetPage() override;
  // Whether the page command `id` writes an option (every one but the read, save, default,
  // password and status commands).
  static bool SetsOption(int id);

 protected:
  bool OnInitDialog() override;

 private:
  // Typing in a numeric field: no box. Every validated field is marked when its text
  // fails (the message as its tool tip) and the typed field's failure, with its label,
  // goes to the status line; the box comes when a Set or a check box would use a value.
  void OnEditChange(int id);
  // The status line text the last invalid entry wrote; cleared once the entry passes.
  std::string m_fieldStatus;
  // Every option's display value and list choice empty (the passwords typed stay).
  void ClearDisplay();
  // Validates every control into the display values; false (after the platform's message)
  // when one fails.
  bool Validate() { return UpdateData(true); }
  void SetOption(std::uint32_t code, std::int32_t value);
  // Whether the edit `id` holds a value; if not, the platform's message, the edit
  // focused, and false.
  bool Required(int id, const std::optional<int>& value);
  // The entry chosen in a list; none (after a message): nullopt.
  std::optional<int> Chosen(int comboId);
  void OnSetSensor(std::uint32_t code, int editId, const std::optional<int>& value);
  void OnSetSecurity(std::uint32_t code, int editId, const std::optional<int>& value);
  void OnSetAtLeast(std::uint32_t code, int editId, const std::optional<int>& value, int minimum, int maximum);
  void OnSetCapturePeriod();
  void OnSetPlain(std::uint32_t code, int editId, const std::optional<int>& value);
  void OnSetCheck(std::uint32_t code, const int& value);
  void OnSetWiegand();
  void OnSetChannel(std::uint32_t code, int comboId);
  void OnSetTemplates();
  void OnLatentAdaptive(std::uint32_t code, std::uint32_t legacyKind, const int& value);
  void OnRelay();
  void OnChannel1Check();
  void OnLog();
  void OnSaveSystemInfo();
  void OnSetDefault();
  void OnSetPassword();
  void OnDeletePassword();
  // Relay time and channel 1 controls follow their check boxes (families 4 and 5: always on).
  void EnableDependentControls();
};

}  // namespace pages
