#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgSystemDlg = 130;

// Configuration page: the module's system options.
class CSystemDlg : public PageDlg {
 public:
  CSystemDlg() : PageDlg(kDlgSystemDlg) {}
};

}  // namespace pages
