#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/message_box.h"

namespace platform {
class MessageLoop;
}

namespace ui {

class Dialog;

// Folder chooses an existing folder (the filter and extension are not used; fileName is
// the folder to start in).
enum class FileDialogKind { Open, Save, OpenMultiple, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  // The filter as the program writes it: "RAW files(*.raw)|*.raw|BMP files(*.bmp)|*.bmp||".
  std::string filter;
  std::string defaultExtension;  // without the dot; may be empty
  std::string fileName;          // initial name; may be empty
  std::string folder = {};       // where the dialog starts; empty: where it was last used
};

struct ScreenSize {
  int width = 1920;
  int height = 1080;
};

// What the program asks of the desktop (or of a script standing in for the user). One
// implementation per front end. All calls are made on the UI thread; the modal ones
// return when the user has answered. Callers go through the free functions below,
// which hold posted messages back (modal gating) while a modal window is open.
class Host {
 public:
  virtual ~Host() = default;

  virtual MessageResult ShowMessageBox(std::string_view text, MessageIcon icon, MessageButtons buttons) = 0;

  // The chosen paths (one, or several for OpenMultiple); empty when cancelled.
  virtual std::vector<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;

  // Runs a created dialog modally until it calls EndDialog; returns its result.
  virtual int RunModal(Dialog& dialog) = 0;

  // Shows the program's main window and runs until it closes (the desktop), or plays the
  // script against it (headless). Posted messages are not held back meanwhile.
  virtual int RunMainWindow(Dialog& dialog) = 0;

  // A modeless dialog was created (show it) or is being destroyed (take it away).
  virtual void ShowModeless(Dialog& dialog) = 0;
  virtual void DestroyModeless(Dialog& dialog) = 0;

  virtual void OpenUrl(std::string_view url) = 0;
  virtual ScreenSize Screen() const = 0;
};

// The host and loop of this program; set once by the front end before any window exists.
void SetRuntime(Host* host, platform::MessageLoop* loop);
Host& CurrentHost();
platform::MessageLoop& CurrentLoop();
bool HasRuntime();

// Modal services with gating.
MessageResult MessageBox(std::string_view text, MessageIcon icon = MessageIcon::None,
                         MessageButtons buttons = MessageButtons::Ok);
std::vector<std::string> FileDialog(const FileDialogRequest& request);

// Splits "Name(*.a)|*.a|Other(*.b;*.c)|*.b;*.c||" into (description, patterns) pairs.
std::vector<std::pair<std::string, std::string>> ParseFilter(std::string_view filter);

}  // namespace ui
