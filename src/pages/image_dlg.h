#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgImage = 132;
constexpr int kIdImageFrame = 1019;
constexpr int kIdSpeedBox = 1119;
constexpr int kIdPortBox = 1117;

// Main page: connection, capture, image, quick menu.
class CImageDlg : public PageDlg {
 public:
  CImageDlg() : PageDlg(kDlgImage) {}

 protected:
  bool OnInitDialog() override;
};

}  // namespace pages
