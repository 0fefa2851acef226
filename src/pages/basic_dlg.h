#pragma once

#include <string>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgBasic = 129;
constexpr int kIdDifferentFinger = 1140;
constexpr int kIdAutoGenerateId = 1139;
constexpr int kIdFingerprintMatching = 1027;
constexpr int kIdPasswordMatching = 1028;
constexpr int kIdInstantMatchingMode = 1029;
constexpr int kIdDevicePassword = 1030;
constexpr int kIdFirmwareUpdate = 1020;

// Authentication and user page: matching, templates, Auto-On, firmware, master mode, users.
class CBasicDlg : public PageDlg {
 public:
  CBasicDlg();

  // Conversation state of registration and modification, advanced by the replies.
  int m_authorityChoice = 0;      // 0 user, 1 master
  int m_registrationStep = 0;     // 1 at the start; 100 after a failed scan
  int m_fingerIndex = 0;          // 0..9
  int m_modificationType = 0;     // 0..10
  int m_modificationCode = 0;     // Param1 of the last ModifyUser
  std::string m_modificationId;   // the user being modified
  int m_family2 = 0;              // the module is of family 2
  std::string m_firmwarePath;     // the file of the running firmware update

  // "Different Finger" is checked.
  bool DifferentFinger() { return IsCreated() && Ctl(kIdDifferentFinger).Checked(); }

 private:
  // Firmware Update: a binary file is sent to the module block by block.
  void OnFirmwareUpdate();
};

}  // namespace pages
