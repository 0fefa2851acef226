#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgBasicDlg = 129;

// Authentication and user page: matching, templates, Auto-On, firmware, master mode, users.
class CBasicDlg : public PageDlg {
 public:
  CBasicDlg() : PageDlg(kDlgBasicDlg) {}
};

}  // namespace pages
