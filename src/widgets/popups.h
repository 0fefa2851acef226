#pragma once

#include <string>

#include "ui/dialog.h"
#include "widgets/gradient_progress_ctrl.h"

namespace widgets {

// Dialog and control ids of the popups.
constexpr int kDlgPopupMsg = 147;
constexpr int kDlgPopupId = 148;
constexpr int kDlgPopupProgress = 149;
constexpr int kDlgPopupRadio = 150;

constexpr int kIdMsgPrompt = 1126;
constexpr int kIdIdPrompt = 1127;
constexpr int kIdIdEdit = 1101;
constexpr int kIdProgressText = 1129;
constexpr int kIdProgressBar = 1128;
constexpr int kIdRadioSelected = 1105;
constexpr int kIdRadioAll = 1106;
constexpr int kIdRadioOldFormat = 1107;
constexpr int kIdRadioFormat = 1108;
constexpr int kIdRadioIso = 1109;
constexpr int kIdRadioAnsi = 1110;

// Shows one text and waits for OK.
class CPopupMsgDlg : public ui::Dialog {
 public:
  CPopupMsgDlg();
  std::string m_prompt;
  // Closes the popup as Cancel when it is up; nothing otherwise.
  void EndIfOpen() {
    if (IsCreated() && !ModalEnded()) EndDialog(ui::kIdCancel);
  }
};

// One line of input: a user ID or a password.
class CPopupIdDlg : public ui::Dialog {
 public:
  CPopupIdDlg();
  std::string m_prompt;
  std::string m_entered;
  int m_maxLength = 16;
  bool m_masked = false;

 protected:
  bool OnInitDialog() override;

 private:
  void OnEditChange();
};

// A modeless progress window for long transfers. While it exists its owner takes no
// input.
class CPopupProgressDlg : public ui::Dialog {
 public:
  CPopupProgressDlg();

  // Creates the window over `owner` and disables the owner. While a window exists it is
  // reused: its bar, text and Cancel button start again.
  bool Create(platform::MessageLoop& loop, ui::Dialog* owner);
  // Whether the popup has a window now.
  bool HasWindow() const { return IsCreated(); }
  // The last block is on its way: the warning text, and no more Cancel.
  void FinalStepNotice();
  // Destroys the window (the object stays and can be created again).
  void Close();

  CGradientProgressCtrl m_bar;
  std::string m_text;

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  void OnDestroyDialog() override;

 private:
  // The bar's colours and range, position 0 and the warning text.
  void Start();

  ui::Dialog* m_owner = nullptr;
};

// How to download user records, and in which template format.
class CPopupRadioDlg : public ui::Dialog {
 public:
  CPopupRadioDlg();
  int m_downloadOption = 0;  // 0 selected items only, 1 all items
  int m_templateFormat = 1;  // 0 old format, 1 format, 2 ISO 19794-2, 3 ANSI 378
  // Only the three current formats can be chosen: the download options and the old
  // format are disabled (a template's format for instant matching).
  bool m_formatOnly = false;

 protected:
  bool OnInitDialog() override;

 private:
  void ChooseDownload(int option);
  void ChooseFormat(int format);
};

}  // namespace widgets
