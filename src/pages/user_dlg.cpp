#include "pages/user_dlg.h"

#include "ui/string_table.h"

namespace pages {

namespace {
constexpr int kStrFirstTracerOption = 516;
}  // namespace

CUserDlg::CUserDlg() : PageDlg(kDlgUser) { On(kIdTracerOption, ui::Notify::SelChange, &CUserDlg::OnTracerOption); }

bool CUserDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  ui::Control& options = Ctl(kIdTracerOption);
  for (int i = 0; i < 3; ++i) options.AddItem(ui::LoadString(kStrFirstTracerOption + i));
  options.SetSelection(m_tracerOption);
  return true;
}

void CUserDlg::ShowModuleTime() {
  if (IsCreated()) Ctl(kIdModuleTime).SetText(m_moduleTimeText);
}

void CUserDlg::OnTracerOption() { m_tracerOption = Ctl(kIdTracerOption).Selection(); }

}  // namespace pages
