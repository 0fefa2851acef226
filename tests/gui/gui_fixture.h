#pragma once

// What the Qt front end's tests share: a host that answers message boxes and file dialogs
// at once and remembers them, and a fixture that runs the whole main window on a manual
// clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/quorvel_dlg.h"
#include "main_window.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "qt_host.h"
#include "ui/dialog.h"

namespace guitest {

class TestHost : public qtfront::QtHost {
 public:
  using QtHost::QtHost;

  ui::MessageResult ShowMessageBox(std::string_view text, ui::MessageIcon, ui::MessageButtons) override {
    messages.emplace_back(text);
    return ui::MessageResult::Ok;
  }
  std::vector<std::string> ShowFileDialog(const ui::FileDialogRequest&) override {
    ++fileDialogs;
    return {};
  }
  qtfront::MainWindow* BuildMainWindow(ui::Dialog& dialog) { return CreateMainWindow(dialog); }

  std::vector<std::string> messages;
  int fileDialogs = 0;
};

// Host, loop and runtime of one test, on a screen of `screen` logical pixels.
class GuiTest : public ::testing::Test {
 protected:
  explicit GuiTest(ui::ScreenSize screen = {1920, 1080}) : m_screen(screen) {}
  void SetUp() override {
    host.SetScreenOverride(m_screen);
    ui::SetRuntime(&host, &loop);
  }
  void TearDown() override { ui::SetRuntime(nullptr, nullptr); }

  platform::ManualClock clock;
  platform::MessageLoop loop{clock};
  TestHost host{loop};

 private:
  ui::ScreenSize m_screen;
};

// The main dialog created and its window shown.
class WindowTest : public GuiTest {
 protected:
  using GuiTest::GuiTest;
  void SetUp() override {
    GuiTest::SetUp();
    main = std::make_unique<app::CQuorvelDlg>();
    ASSERT_TRUE(main->CreateDialog(loop));
    window.reset(host.BuildMainWindow(*main));
    ASSERT_NE(window, nullptr);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (window) window->Detach();
    host.SetMainWindow(nullptr);
    window.reset();
    if (main) main->DestroyDialog();
    main.reset();
    GuiTest::TearDown();
  }

  std::unique_ptr<app::CQuorvelDlg> main;
  std::unique_ptr<qtfront::MainWindow> window;
};

}  // namespace guitest
