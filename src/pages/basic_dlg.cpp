#include "pages/basic_dlg.h"

#include "app/quorvel_dlg.h"
#include "ui/host.h"

namespace pages {

namespace {
constexpr std::string_view kFirmwareFilter = "Binary files(*.bin)|*.bin|All files|*.*|";
}  // namespace

CBasicDlg::CBasicDlg() : PageDlg(kDlgBasic) { On(kIdFirmwareUpdate, ui::Notify::Clicked, &CBasicDlg::OnFirmwareUpdate); }

void CBasicDlg::OnFirmwareUpdate() {
  const auto chosen = ui::FileDialog({ui::FileDialogKind::Open, std::string(kFirmwareFilter), "BIN", ""});
  if (chosen.empty()) return;
  Main().m_systemManagement.StartFirmwareUpgrade(chosen.front());
}

}  // namespace pages
