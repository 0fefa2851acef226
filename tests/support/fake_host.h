#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/host.h"

namespace testsupport {

// A host for unit tests: records message boxes and answers them from a queue (OK when
// the queue is empty), and runs modal dialogs through a test-supplied function.
class FakeHost : public ui::Host {
 public:
  struct Box {
    std::string text;
    ui::MessageIcon icon;
    ui::MessageButtons buttons;
  };

  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon icon, ui::MessageButtons buttons) override {
    boxes.push_back({std::string(text), icon, buttons});
    if (onBox) onBox(boxes.back());
    if (answers.empty()) return buttons != ui::MessageButtons::Ok ? ui::MessageResult::No : ui::MessageResult::Ok;
    const ui::MessageResult r = answers.front();
    answers.pop_front();
    return r;
  }
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (files.empty()) return {};
    auto f = files.front();
    files.pop_front();
    return f;
  }
  int RunModal(ui::Dialog& dialog) override {
    ++modalRuns;
    if (modal) modal(dialog);
    return dialog.ModalEnded() ? dialog.ModalResult() : ui::kIdCancel;
  }
  int RunMainWindow(ui::Dialog&) override { return 0; }
  void ShowModeless(ui::Dialog& dialog) override { modeless.push_back(&dialog); }
  void DestroyModeless(ui::Dialog& dialog) override { std::erase(modeless, &dialog); }
  void OpenUrl(std::string_view url) override { urls.emplace_back(url); }
  ui::ScreenSize Screen() const override { return screen; }

  std::vector<Box> boxes;
  std::deque<ui::MessageResult> answers;
  std::function<void(const Box&)> onBox;
  std::vector<ui::FileDialogRequest> fileRequests;
  std::deque<std::vector<std::string>> files;
  std::function<void(ui::Dialog&)> modal;  // acts on a modal dialog, e.g. types and clicks OK
  int modalRuns = 0;
  std::vector<ui::Dialog*> modeless;
  std::vector<std::string> urls;
  ui::ScreenSize screen{1920, 1080};
};

// Installs a host and loop as the program's runtime for the life of a test.
class RuntimeScope {
 public:
  RuntimeScope(ui::Host& host, platform::MessageLoop& loop) { ui::SetRuntime(&host, &loop); }
  ~RuntimeScope() { ui::SetRuntime(nullptr, nullptr); }
};

}  // namespace testsupport
