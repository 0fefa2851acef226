#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"
#include "ui/host.h"

namespace testsupport {

// A desktop nobody sits at, for benchmarks and long runs: every box is answered OK (Yes
// for a question) and counted by its text, every modal dialog is closed with its OK
// button, and file dialogs take the next queued answer (cancelled when none is queued).
class AnsweringHost final : public ui::Host {
 public:
  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon, ui::MessageButtons buttons) override {
    ++boxes[std::string(text)];
    return buttons != ui::MessageButtons::Ok ? ui::MessageResult::Yes : ui::MessageResult::Ok;
  }
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest&) override {
    if (files.empty()) return {};
    std::vector<std::string> chosen = std::move(files.front());
    files.pop_front();
    return chosen;
  }
  int RunModal(ui::Dialog& dialog) override {
    if (dialog.Item(ui::kIdOk) != nullptr) dialog.UserClick(ui::kIdOk);
    return dialog.ModalResult();
  }
  int RunMainWindow(ui::Dialog&) override { return 0; }
  void ShowModeless(ui::Dialog&) override {}
  void DestroyModeless(ui::Dialog&) override {}
  void OpenUrl(std::string_view) override {}
  ui::ScreenSize Screen() const override { return {}; }

  std::map<std::string, int> boxes;
  std::deque<std::vector<std::string>> files;
};

}  // namespace testsupport
