#include "pages/image_dlg.h"

#include "ui/string_table.h"

namespace pages {

namespace {
constexpr int kStrFirstSpeed = 433;  // "9600 bps" .. "115200 bps"
constexpr int kStrFirstPort = 429;   // "COM1" .. "COM4"
}  // namespace

bool CImageDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  ui::Control& speeds = Ctl(kIdSpeedBox);
  for (int i = 0; i < 6; ++i) speeds.AddItem(ui::LoadString(kStrFirstSpeed + i));
  speeds.SetSelection(0);
  ui::Control& ports = Ctl(kIdPortBox);
  for (int i = 0; i < 4; ++i) ports.AddItem(ui::LoadString(kStrFirstPort + i));
  ports.SetSelection(0);
  return true;
}

}  // namespace pages
