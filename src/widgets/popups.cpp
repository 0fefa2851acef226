/*
 * Defines four popup dialogs built on ui::Dialog. Their constructors bind controls to member
 * strings and hook notifications, OnInitDialog sets the controls up, and UpdateData(false) pushes
 * the members to the screen. The progress popup disables its owner while it has a window and
 * enables the owner again when the window is destroyed; a second Create reuses the open window.
 * The ID popup checks its length limit on each change, and the radio popup keeps its button groups
 * and option members in step by hand.
 */
#include "widgets/popups.h"

#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace widgets {

CPopupMsgDlg::CPopupMsgDlg() : ui::Dialog(kDlgPopupMsg) { BindText(kIdMsgPrompt, m_prompt); }

CPopupIdDlg::CPopupIdDlg() : ui::Dialog(kDlgPopupId) {
  BindText(kIdIdPrompt, m_prompt);
  BindText(kIdIdEdit, m_entered, 16);
  On(kIdIdEdit, ui::Notify::Changed, &CPopupIdDlg::OnEditChange);
}

bool CPopupIdDlg::OnInitDialog() {
  // Short entries (IDs) are shown as typed; passwords and long entries stay masked.
  if (!m_masked && m_maxLength < 14) Ctl(kIdIdEdit).SetStyle(ui::kStylePassword, false);
  m_entered.clear();
  UpdateData(false);
  return true;
}

void CPopupIdDlg::OnEditChange() {
  const std::string text = Ctl(kIdIdEdit).Text();
  // The length is counted in bytes of the edit's text. Going over m_maxLength clears the whole
  // entry rather than trimming it.
  if (static_cast<int>(text.size()) > m_maxLength) {
    ui::MessageBox(ui::LoadString(str::TooLongData), ui::MessageIcon::Error);
    m_entered.clear();
    Ctl(kIdIdEdit).SetText(m_entered);
  }
}

CPopupProgressDlg::CPopupProgressDlg() : ui::Dialog(kDlgPopupProgress) { BindText(kIdProgressText, m_text); }

bool CPopupProgressDlg::Create(platform::MessageLoop& loop, ui::Dialog* owner) {
  if (HasWindow()) {
    // One progress window at a time: the one up serves the new transfer, from the start.
    if (owner != m_owner) {
      if (m_owner != nullptr) m_owner->Enable(true);
      m_owner = owner;
    }
    if (m_owner != nullptr) m_owner->Enable(false);
    Ctl(ui::kIdCancel).SetEnabled(true);
    Start();
    return true;
  }
  m_owner = owner;
  if (m_owner != nullptr) m_owner->Enable(false);
  // On failure the owner disabled just above is enabled again, so a failed Create leaves neither a
  // window nor a disabled owner.
  if (!CreateDialog(loop, owner)) {
    if (m_owner != nullptr) m_owner->Enable(true);
    return false;
  }
  ui::CurrentHost().ShowModeless(*this);
  return true;
}

bool CPopupProgressDlg::OnInitDialog() {
  m_bar.Attach(&Ctl(kIdProgressBar));
  Start();
  return true;
}

void CPopupProgressDlg::Start() {
  m_bar.SetRange(0, 100);
  m_bar.SetPos(0);
  m_bar.showPercent = true;
  m_bar.startColour = {0, 0, 255};
  m_bar.endColour = {0, 0, 0};
  m_bar.backgroundColour = {255, 255, 255};
  m_bar.textColour = {100, 100, 100};
  m_text = ui::LoadString(str::ProgressWarning);
  UpdateData(false);
}

void CPopupProgressDlg::FinalStepNotice() {
  if (!HasWindow()) return;
  m_text = ui::LoadString(str::FirmwareUpdatingNow);
  Ctl(ui::kIdCancel).SetEnabled(false);
  UpdateData(false);
}

void CPopupProgressDlg::OnCancel() {
  // After the final-step notice the transfer must not be interrupted: Escape and the
  // close box are refused like the disabled button.
  if (HasWindow() && !Ctl(ui::kIdCancel).Enabled()) return;
  Close();
}

void CPopupProgressDlg::Close() {
  if (!HasWindow()) return;
  ui::CurrentHost().DestroyModeless(*this);
  DestroyDialog();
}

void CPopupProgressDlg::OnDestroyDialog() {
  m_bar.Detach();
  // This pairs with the Enable(false) calls in Create.
  if (m_owner != nullptr) m_owner->Enable(true);
}

CPopupRadioDlg::CPopupRadioDlg() : ui::Dialog(kDlgPopupRadio) {
  On(kIdRadioSelected, ui::Notify::Clicked, [this] { ChooseDownload(0); });
  On(kIdRadioAll, ui::Notify::Clicked, [this] { ChooseDownload(1); });
  On(kIdRadioOldFormat, ui::Notify::Clicked, [this] { ChooseFormat(0); });
  On(kIdRadioFormat, ui::Notify::Clicked, [this] { ChooseFormat(1); });
  On(kIdRadioIso, ui::Notify::Clicked, [this] { ChooseFormat(2); });
  On(kIdRadioAnsi, ui::Notify::Clicked, [this] { ChooseFormat(3); });
}

bool CPopupRadioDlg::OnInitDialog() {
  Ctl(kIdRadioSelected).SetChecked(true);
  Ctl(kIdRadioAll).SetChecked(false);
  Ctl(kIdRadioOldFormat).SetChecked(false);
  Ctl(kIdRadioFormat).SetChecked(true);
  Ctl(kIdRadioIso).SetChecked(false);
  Ctl(kIdRadioAnsi).SetChecked(false);
  m_downloadOption = 0;
  m_templateFormat = 1;
  // In format-only mode this greys the download buttons and the old-format button, leaving format
  // 1, ISO and ANSI. The default of format 1 set above is one of the buttons left enabled.
  for (int id : {kIdRadioSelected, kIdRadioAll, kIdRadioOldFormat}) Ctl(id).SetEnabled(!m_formatOnly);
  return true;
}

void CPopupRadioDlg::ChooseDownload(int option) {
  // The download buttons work as a pair: option 0 checks Selected and unchecks All, and any other
  // value does the reverse. The value is stored as given.
  Ctl(option == 0 ? kIdRadioAll : kIdRadioSelected).SetChecked(false);
  Ctl(option == 0 ? kIdRadioSelected : kIdRadioAll).SetChecked(true);
  m_downloadOption = option;
}

void CPopupRadioDlg::ChooseFormat(int format) {
  const int ids[] = {kIdRadioOldFormat, kIdRadioFormat, kIdRadioIso, kIdRadioAnsi};
  // Exactly one of the four format buttons ends up checked: the one at index `format` in ids (0
  // old, 1 format, 2 ISO, 3 ANSI).
  for (int i = 0; i < 4; ++i) Ctl(ids[i]).SetChecked(i == format);
  m_templateFormat = format;
}

}  // namespace widgets
