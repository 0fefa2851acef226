/*
 * Stands in for the desktop in a headless run. Each ui::Host call that would wait for a user is
 * answered at once from a queue of answers of that window's kind, which the script filled
 * beforehand, oldest first. Each outcome is written to the transcript sink as one line starting
 * BOX, FILE, MSG or ID. A missing or ill-fitting answer does not stop the run: Fail keeps only the
 * first problem, until TakeFailure hands it over and clears it. Popups are driven through their
 * own controls with UserClick, UserKey and UserType, so their handlers run as they would for a
 * user; EndDialog is the last resort.
 */
#include "headless_host.h"

#include <algorithm>

#include "pages/about_dlg.h"
#include "widgets/popups.h"

namespace headless {

namespace {

std::string_view AnswerName(ui::MessageResult r) {
  switch (r) {
    case ui::MessageResult::Ok:
      return "ok";
    case ui::MessageResult::Yes:
      return "yes";
    case ui::MessageResult::No:
      return "no";
    case ui::MessageResult::Cancel:
      return "cancel";
  }
  // Reached only for a value outside the enumerators the switch names.
  return "?";
}

std::string_view FileKindName(ui::FileDialogKind kind) {
  switch (kind) {
    case ui::FileDialogKind::Open:
      return "open";
    case ui::FileDialogKind::Save:
      return "save";
    case ui::FileDialogKind::OpenMultiple:
      return "multi";
    case ui::FileDialogKind::Folder:
      return "folder";
  }
  return "?";
}

// Whether a queued box answer fits the box's buttons. Cancel closes any box, as the
// close box would; on an OK box it means OK.
bool Fits(ui::MessageResult answer, ui::MessageButtons buttons) {
  // Cancel fits every box, so a script can always close one.
  if (answer == ui::MessageResult::Cancel) return true;
  // An OK box accepts only ok (besides cancel). Every other kind of box accepts yes or no.
  if (buttons == ui::MessageButtons::Ok) return answer == ui::MessageResult::Ok;
  return answer == ui::MessageResult::Yes || answer == ui::MessageResult::No;
}

}  // namespace

// Only newline, tab, backslash and the double quote are escaped; other bytes go through as they
// are. The text a"b followed by a newline becomes "a\"b\n".
std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string_view IconName(ui::MessageIcon icon) {
  switch (icon) {
    case ui::MessageIcon::Information:
      return "info";
    case ui::MessageIcon::Error:
      return "error";
    case ui::MessageIcon::Warning:
      return "warning";
    case ui::MessageIcon::Question:
      return "question";
    case ui::MessageIcon::None:
      return "none";
  }
  return "none";
}

HeadlessHost::HeadlessHost(TranscriptSink transcript) : m_transcript(std::move(transcript)) {}

void HeadlessHost::QueueBoxAnswer(ui::MessageResult answer) { m_boxAnswers.push_back(answer); }
void HeadlessHost::QueueMessageAnswer(bool ok) { m_messageAnswers.push_back(ok); }
void HeadlessHost::QueueIdAnswer(std::optional<std::string> text) { m_idAnswers.push_back(std::move(text)); }
void HeadlessHost::QueueFileAnswer(std::optional<std::vector<std::string>> paths) {
  m_fileAnswers.push_back(std::move(paths));
}
void HeadlessHost::QueueRadioAnswer(std::optional<RadioAnswer> answer) { m_radioAnswers.push_back(answer); }
void HeadlessHost::QueueProgressCancel() { ++m_progressCancels; }

std::optional<std::string> HeadlessHost::TakeFailure() {
  // The optional is reset after the move, because a moved-from optional still holds a value.
  std::optional<std::string> f = std::move(m_failure);
  m_failure.reset();
  return f;
}

void HeadlessHost::Fail(std::string problem) {
  // The first failure wins; later problems are dropped until TakeFailure clears it.
  if (!m_failure) m_failure = std::move(problem);
}

void HeadlessHost::Write(const std::string& line) const {
  if (m_transcript) m_transcript(line);
}

// ---------------------------------------------------------------------------------------
// Message boxes and file dialogs

ui::MessageResult HeadlessHost::ShowMessageBox(std::string_view text, ui::MessageIcon icon,
                                               ui::MessageButtons buttons) {
  // The box is recorded before it is answered, so Boxes() also lists boxes whose answer failed.
  m_boxes.push_back({std::string(text), icon, buttons});
  const bool okOnly = buttons == ui::MessageButtons::Ok;
  // The result when no queued answer applies: Ok for an OK box, No for a Yes/No box.
  ui::MessageResult result = okOnly ? ui::MessageResult::Ok : ui::MessageResult::No;
  if (!m_boxAnswers.empty()) {
    const ui::MessageResult answer = m_boxAnswers.front();
    m_boxAnswers.pop_front();
    // A queued answer is used up even when it does not fit. The box then keeps the default result.
    if (!Fits(answer, buttons)) {
      Fail("the box " + QuoteText(text) + " has " + (okOnly ? "only OK" : "Yes and No") + " and cannot be answered " +
           std::string(AnswerName(answer)));
    } else if (!okOnly) {
      // Only a Yes/No box takes the answer, so cancel makes it return Cancel. On an OK box a
      // fitting answer (ok or cancel) still returns Ok.
      result = answer;
    }
  } else if (!okOnly) {
    Fail("the box " + QuoteText(text) + " with Yes and No found no queued answer (answer box yes|no)");
  }
  Write("BOX " + std::string(IconName(icon)) + " " + QuoteText(text) + " -> " + std::string(AnswerName(result)));
  return result;
}

std::vector<std::string> HeadlessHost::ShowFileDialog(const ui::FileDialogRequest& request) {
  std::vector<std::string> paths;
  if (m_fileAnswers.empty()) {
    Fail("a file dialog (" + QuoteText(request.filter) + ") found no queued answer (answer file ...)");
  } else {
    // A queued "none" leaves paths empty, and the dialog counts as cancelled.
    if (m_fileAnswers.front()) paths = *m_fileAnswers.front();
    m_fileAnswers.pop_front();
    // Giving several paths to a single-file dialog fails the run, and the dialog is cancelled.
    if (paths.size() > 1 && request.kind != ui::FileDialogKind::OpenMultiple) {
      Fail("a file dialog for one file was given " + std::to_string(paths.size()) + " paths");
      paths.clear();
    }
  }
  std::string answer;
  // Paths are quoted and joined with blanks: a and b give "a" "b".
  for (const std::string& p : paths) answer += (answer.empty() ? "" : " ") + QuoteText(p);
  Write("FILE " + std::string(FileKindName(request.kind)) + " " + QuoteText(request.filter) + " -> " +
        (paths.empty() ? std::string("cancel") : answer));
  return paths;
}

// ---------------------------------------------------------------------------------------
// Modal dialogs

std::string HeadlessHost::ControlText(const ui::Dialog& dialog, int id) {
  const ui::Control* c = dialog.Item(id);
  // Empty when the dialog has no control with that id.
  return c != nullptr ? c->Text() : std::string();
}

bool HeadlessHost::PressOk(ui::Dialog& dialog) {
  // The click comes first, so the dialog's own OK handler runs. Enter is tried only if the click
  // left it open. The result is true only when the dialog ended with the OK result.
  dialog.UserClick(ui::kIdOk);
  if (!dialog.ModalEnded()) dialog.UserKey(ui::Key::Enter);
  return dialog.ModalEnded() && dialog.ModalResult() == ui::kIdOk;
}

void HeadlessHost::PressCancel(ui::Dialog& dialog) {
  dialog.UserClick(ui::kIdCancel);
  if (!dialog.ModalEnded()) dialog.UserKey(ui::Key::Escape);
  // EndDialog forces it shut, so PressCancel always leaves the dialog closed.
  if (!dialog.ModalEnded()) dialog.EndDialog(ui::kIdCancel);
}

int HeadlessHost::RunModal(ui::Dialog& dialog) {
  // The window is chosen by its template id. The About box is closed as OK. Any other template is
  // cancelled without using a queued answer and without a failure.
  switch (dialog.TemplateId()) {
    case widgets::kDlgPopupMsg:
      AnswerMessagePopup(dialog);
      break;
    case widgets::kDlgPopupId:
      AnswerIdPopup(dialog);
      break;
    case widgets::kDlgPopupRadio:
      AnswerRadioPopup(dialog);
      break;
    case pages::kDlgAbout:
      dialog.EndDialog(ui::kIdOk);
      break;
    default:
      dialog.EndDialog(ui::kIdCancel);
      break;
  }
  // A dialog that refused to close (its OK handler kept it open) ends as cancelled.
  if (!dialog.ModalEnded()) dialog.EndDialog(ui::kIdCancel);
  return dialog.ModalResult();
}

void HeadlessHost::AnswerMessagePopup(ui::Dialog& dialog) {
  // With nothing queued the popup is OK'd, and no failure is kept; the ID and radio popups do not
  // behave this way.
  bool ok = true;
  if (!m_messageAnswers.empty()) {
    ok = m_messageAnswers.front();
    m_messageAnswers.pop_front();
  }
  Write("MSG " + QuoteText(ControlText(dialog, widgets::kIdMsgPrompt)) + " -> " + (ok ? "ok" : "cancel"));
  if (ok)
    PressOk(dialog);
  else
    PressCancel(dialog);
}

void HeadlessHost::AnswerIdPopup(ui::Dialog& dialog) {
  const std::string prompt = QuoteText(ControlText(dialog, widgets::kIdIdPrompt));
  // With no queued answer the popup is cancelled, and the problem is kept as the run's failure.
  if (m_idAnswers.empty()) {
    Fail("the popup " + prompt + " found no queued answer (answer id \"TEXT\"|cancel)");
    Write("ID " + prompt + " -> cancel");
    PressCancel(dialog);
    return;
  }
  const std::optional<std::string> text = std::move(m_idAnswers.front());
  m_idAnswers.pop_front();
  if (!text) {
    Write("ID " + prompt + " -> cancel");
    PressCancel(dialog);
    return;
  }
  const ui::Control* edit = dialog.Item(widgets::kIdIdEdit);
  // A password-style edit is logged as "***", so the typed secret stays out of the transcript.
  const bool masked = edit != nullptr && edit->HasStyle(ui::kStylePassword);
  Write("ID " + prompt + " -> " + (masked ? QuoteText("***") : QuoteText(*text)));
  // Typed one character at a time through the edit control, so its handlers see each key as they
  // would from a user.
  for (char c : *text) dialog.UserType(widgets::kIdIdEdit, c);
  // Fails only when the popup is still open. A popup that OK closed with another result is not
  // reported.
  if (!PressOk(dialog) && !dialog.ModalEnded()) Fail("the popup " + prompt + " stayed open after OK");
}

void HeadlessHost::AnswerRadioPopup(ui::Dialog& dialog) {
  if (m_radioAnswers.empty()) {
    Fail("the download-option popup found no queued answer (answer radio SCOPE FORMAT|cancel)");
    PressCancel(dialog);
    return;
  }
  const std::optional<RadioAnswer> answer = m_radioAnswers.front();
  m_radioAnswers.pop_front();
  if (!answer) {
    PressCancel(dialog);
    return;
  }
  // Scope 0 clicks "selected"; any other value clicks "all".
  dialog.UserClick(answer->scope == 0 ? widgets::kIdRadioSelected : widgets::kIdRadioAll);
  constexpr int kFormatIds[] = {widgets::kIdRadioOldFormat, widgets::kIdRadioFormat, widgets::kIdRadioIso,
                                widgets::kIdRadioAnsi};
  // The clamp keeps the index within the four format buttons, even for a RadioAnswer not built by
  // the parser.
  dialog.UserClick(kFormatIds[std::clamp(answer->format, 0, 3)]);
  PressOk(dialog);
}

// ---------------------------------------------------------------------------------------
// Modeless windows and the main window

int HeadlessHost::RunMainWindow(ui::Dialog& dialog) { return m_mainRunner ? m_mainRunner(dialog) : 0; }

void HeadlessHost::ShowModeless(ui::Dialog& dialog) {
  // Only a progress popup is marked, and only when a cancel is queued. Each popup shown uses up
  // one queued cancel.
  if (dialog.TemplateId() == widgets::kDlgPopupProgress && m_progressCancels > 0) {
    --m_progressCancels;
    m_progressToCancel = &dialog;
  }
}

void HeadlessHost::DestroyModeless(ui::Dialog& dialog) {
  // Clears the mark, so a destroyed popup is never clicked later.
  if (m_progressToCancel == &dialog) m_progressToCancel = nullptr;
}

bool HeadlessHost::PressPendingProgressCancel() {
  ui::Dialog* popup = m_progressToCancel;
  if (popup == nullptr) return false;
  m_progressToCancel = nullptr;
  // True means a pending cancel was used up, even if the popup was no longer created and so got no
  // click.
  if (popup->IsCreated()) popup->UserClick(ui::kIdCancel);
  return true;
}

}  // namespace headless
