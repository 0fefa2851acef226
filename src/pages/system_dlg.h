#pragma once

#include <string>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgSystemDlg = 130;
constexpr int kIdNewPassword = 1100;
constexpr int kIdConfirmPassword = 1101;

// Configuration page: the module's system options.
class CSystemDlg : public PageDlg {
 public:
  CSystemDlg() : PageDlg(kDlgSystemDlg) {
    BindText(kIdNewPassword, m_newPassword, 15);
    BindText(kIdConfirmPassword, m_confirmPassword, 15);
  }

  // The device password typed twice ("New Password:" and "Confirm Password:").
  std::string m_newPassword;
  std::string m_confirmPassword;
};

}  // namespace pages
