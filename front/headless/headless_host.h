#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"
#include "ui/host.h"

namespace headless {

// Receives one transcript line at a time, without its newline. Empty: no transcript.
using TranscriptSink = std::function<void(const std::string& line)>;

// `text` in double quotes with the script language's escapes (\n \t \\ \").
std::string QuoteText(std::string_view text);
// The script language's name of a box icon: info, error, warning, question, none.
std::string_view IconName(ui::MessageIcon icon);

struct ShownBox {
  std::string text;
  ui::MessageIcon icon = ui::MessageIcon::None;
  ui::MessageButtons buttons = ui::MessageButtons::Ok;
};

// The download-option popup's answer: scope 0 selected items or 1 all; format 0..3.
struct RadioAnswer {
  int scope = 0;
  int format = 1;
};

// The desktop of a headless run: a script stands in for the user. Modal windows are
// answered at once from answers the script queued (the oldest of the window's kind);
// each one and its answer goes to the transcript. A window that needs an answer and
// finds none is closed as Cancel (No for a Yes/No box) and the problem is kept as the
// run's failure, for the player to report after the action that opened it.
//
// UI thread only.
class HeadlessHost : public ui::Host {
 public:
  explicit HeadlessHost(TranscriptSink transcript = {});

  // --- Answers, in script order ---
  void QueueBoxAnswer(ui::MessageResult answer);
  void QueueMessageAnswer(bool ok);
  // Text to type into the ID or password popup; none presses Cancel.
  void QueueIdAnswer(std::optional<std::string> text);
  // Paths for the next file dialog; none cancels it.
  void QueueFileAnswer(std::optional<std::vector<std::string>> paths);
  // Choices for the next download-option popup; none cancels it.
  void QueueRadioAnswer(std::optional<RadioAnswer> answer);
  // Cancel on the progress popup the next time it opens.
  void QueueProgressCancel();

  // Every message box shown so far, oldest first.
  const std::vector<ShownBox>& Boxes() const { return m_boxes; }
  const std::vector<std::string>& OpenedUrls() const { return m_urls; }

  // The first problem met by a window since the last call, if any.
  std::optional<std::string> TakeFailure();

  // Presses Cancel on a progress popup that a queued answer waits for. It is pressed
  // here, outside the code that opened the popup, as a user's click comes later from
  // the event loop. Returns whether it pressed.
  bool PressPendingProgressCancel();

  // What RunMainWindow does with the main window (plays the script); returns the status.
  void SetMainWindowRunner(std::function<int(ui::Dialog&)> runner) { m_mainRunner = std::move(runner); }

  // ui::Host
  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon icon, ui::MessageButtons buttons) override;
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest& request) override;
  int RunModal(ui::Dialog& dialog) override;
  int RunMainWindow(ui::Dialog& dialog) override;
  void ShowModeless(ui::Dialog& dialog) override;
  void DestroyModeless(ui::Dialog& dialog) override;
  void OpenUrl(std::string_view url) override { m_urls.emplace_back(url); }
  ui::ScreenSize Screen() const override { return {1920, 1080}; }

 private:
  void Fail(std::string problem);
  void Write(const std::string& line) const;
  void AnswerMessagePopup(ui::Dialog& dialog);
  void AnswerIdPopup(ui::Dialog& dialog);
  void AnswerRadioPopup(ui::Dialog& dialog);
  // Clicks OK (or presses Enter when OK cannot be clicked); true when that closed it.
  static bool PressOk(ui::Dialog& dialog);
  static void PressCancel(ui::Dialog& dialog);
  static std::string ControlText(const ui::Dialog& dialog, int id);

  TranscriptSink m_transcript;
  std::deque<ui::MessageResult> m_boxAnswers;
  std::deque<bool> m_messageAnswers;
  std::deque<std::optional<std::string>> m_idAnswers;
  std::deque<std::optional<std::vector<std::string>>> m_fileAnswers;
  std::deque<std::optional<RadioAnswer>> m_radioAnswers;
  int m_progressCancels = 0;
  ui::Dialog* m_progressToCancel = nullptr;

  std::vector<ShownBox> m_boxes;
  std::vector<std::string> m_urls;
  std::optional<std::string> m_failure;
  std::function<int(ui::Dialog&)> m_mainRunner;
};

}  // namespace headless
