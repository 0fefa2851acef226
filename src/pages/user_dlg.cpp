#include "pages/user_dlg.h"

#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {
// The tracer options in list order, read as str::TracerStandard + i.
constexpr int kTracerOptions = 3;
static_assert(str::TracerAll == str::TracerStandard + 1 && str::TracerDisabled == str::TracerStandard + 2 &&
                  kTracerOptions == 3,
              "tracer option texts are contiguous, in list order");
}  // namespace

CUserDlg::CUserDlg() : PageDlg(kDlgUser) { On(kIdTracerOption, ui::Notify::SelChange, &CUserDlg::OnTracerOption); }

bool CUserDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  ui::Control& options = Ctl(kIdTracerOption);
  for (int i = 0; i < kTracerOptions; ++i) options.AddItem(ui::LoadString(str::TracerStandard + i));
  options.SetSelection(m_tracerOption);
  return true;
}

void CUserDlg::ShowModuleTime() {
  if (IsCreated()) Ctl(kIdModuleTime).SetText(m_moduleTimeText);
}

void CUserDlg::OnTracerOption() { m_tracerOption = Ctl(kIdTracerOption).Selection(); }

}  // namespace pages
