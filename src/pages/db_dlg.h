#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgDbDlg = 131;

// DataBase page: the module's users and user record files.
class CDbDlg : public PageDlg {
 public:
  CDbDlg() : PageDlg(kDlgDbDlg) {}
};

}  // namespace pages
