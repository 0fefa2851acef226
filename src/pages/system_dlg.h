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

// The module's system options as last received, one slot per option code.
struct OptionSlots {
  std::int32_t relay = 0;            // 0x01
  std::int32_t log = 0;              // 0x02
  std::int32_t templateCount = 0;    // 0x03
  std::int32_t wiegand = 0;          // 0x10
  std::int32_t siteCode = 0;         // 0x11
  std::int32_t identifyTimeout = 0;  // 0x17
  std::int32_t relayTime = 0;        // 0x18
  std::int32_t capturePeriod = 0;    // 0x19
  std::int32_t brightness = 0;       // 0x20
  std::int32_t gain = 0;             // 0x21
  std::int32_t contrast = 0;         // 0x22
  std::int32_t adaptiveCapture = 0;  // 0x28
  std::int32_t verifyLevel = 0;      // 0x30
  std::int32_t identifyLevel = 0;    // 0x31
  std::int32_t registerQuality = 0;  // 0x32
  std::int32_t verifyQuality = 0;    // 0x33
  std::int32_t latent = 0;           // 0x38
  std::int32_t channel1 = 0;         // 0x40
  std::int32_t channel0Speed = 0;    // 0x48
  std::int32_t channel1Speed = 0;    // 0x49
  std::int32_t capacity = 0;         // 0x50
  std::int32_t fullRotate = 0;       // 0x51
  std::int32_t idLength = 4;         // 0x52
  std::int32_t adaptiveCount = 0;    // 0x53

  // The slot of an option code; nullptr for a code without one.
  std::int32_t* Slot(std::uint32_t code);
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
  // "Get default option succeeded!!".
  int m_defaultRead = 0;

  // --- Display values, bound in this order ---
  int m_gain = 0, m_brightness = 0, m_contrast = 0;
  int m_verifyLevel = 0, m_identifyLevel = 0;
  int m_registerQuality = 0, m_verifyQuality = 0, m_capturePeriod = 0;
  int m_relayTime = 0, m_identifyTimeout = 0, m_siteCode = 0;
  int m_idLength = 4, m_adaptiveCount = 0;
  std::string m_newPassword, m_confirmPassword;
  std::string m_capacityText;
  int m_latent = 0, m_adaptiveCapture = 0, m_fullRotate = 0, m_relay = 0, m_channel1 = 0, m_usb = 0, m_log = 0;

  // "Get System Info", also run each time the page is shown: the whole chained read.
  void GetSystemInfo();
  // The received values into the display values and controls, at the end of a read.
  // `legacy` selects the family-2 branch.
  void RefreshPage(bool legacy);
  void ResetPage() override;

 protected:
  bool OnInitDialog() override;

 private:
  void OnEditChange();
  // Validates every control into the display values; false (after the platform's message)
  // when one fails.
  bool Validate() { return UpdateData(true); }
  void SetOption(std::uint32_t code, std::int32_t value);
  void OnSetSensor(std::uint32_t code, const int& value);
  void OnSetSecurity(std::uint32_t code, const int& value);
  void OnSetAtLeast(std::uint32_t code, const int& value, int minimum, int maximum);
  void OnSetCapturePeriod();
  void OnSetPlain(std::uint32_t code, const int& value);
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
