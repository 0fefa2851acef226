#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgAbout = 100;
constexpr int kIdAboutPicture = 1158;
constexpr int kIdPcCommand = 1150;
constexpr int kIdPcParam1 = 1151;
constexpr int kIdPcParam2 = 1152;
constexpr int kIdPcDataSize = 1153;
constexpr int kIdPcErrorCode = 1154;
constexpr int kIdPcData = 1155;
constexpr int kIdPcSend = 1156;

// The bytes a packet creator Data text stands for: two hex digits a byte in the order
// typed; an odd last digit is the low half of a last byte. Characters that are not hex
// digits are skipped.
std::vector<std::uint8_t> HexTextToBytes(const std::string& text);

// About page, and the packet creator: a header typed in hexadecimal goes to the module
// unchanged; its reply is shown only in the packet tracer.
class CAboutDlg : public PageDlg {
 public:
  CAboutDlg();

  // Set by Send; read and cleared by the main window's reply handlers.
  int m_ignoreNextResponse = 0;

  std::string m_commandText, m_param1Text, m_param2Text, m_dataSizeText, m_errorCodeText, m_dataText;
  std::uint32_t m_command = 0, m_param1 = 0, m_param2 = 0, m_dataSize = 0, m_errorCode = 0, m_dataValue = 0;

 protected:
  bool OnInitDialog() override;

 private:
  void CheckInput(int id);
  void OnSend();
  void OnPicture();
  void PaintPicture(ui::Surface& surface);
};

}  // namespace pages
