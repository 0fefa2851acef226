// The menu bar's commands: each runs what its button or menu entry runs, so both share
// their enabled state, refusals and effect.
#include <array>
#include <string>

#include "app/quorvel_dlg.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace app {

namespace {

// The commands that are buttons of the Main page.
struct PageButton {
  Command command;
  int id;
};
constexpr std::array kMainPageButtons = std::to_array<PageButton>({
    {Command::OpenImage, pages::kIdOpenImage},
    {Command::SaveImage, pages::kIdSaveImage},
    {Command::ConnectToggle, pages::kIdConnect},
    {Command::Capture, pages::kIdCapture},
    {Command::Status, pages::kIdStatus},
    {Command::Cancel, pages::kIdCancelWork},
});

// The Main page's button of `command`, 0 for a command that is not one.
int MainPageButton(Command command) {
  for (const PageButton& b : kMainPageButtons)
    if (b.command == command) return b.id;
  return 0;
}

bool Usable(const ui::Dialog& dialog, int id) {
  const ui::Control* c = dialog.Item(id);
  return dialog.TakesInput() && c != nullptr && c->Usable() && c->Visible();
}

constexpr std::string_view kRecordFilter = "pcapng files(*.pcapng)|*.pcapng||";

}  // namespace

bool CQuorvelDlg::CommandEnabled(Command command) const {
  if (const int id = MainPageButton(command); id != 0) return Usable(m_imageDlg, id);
  switch (command) {
    case Command::SaveSession:
    case Command::ClearSession:
      // The tracer's menu offers them.
      return Usable(*this, kIdTracer);
    case Command::ClearTracer:
      return Usable(*this, kIdPktClear);
    case Command::RecordSession:
      return TakesInput();
    case Command::SwitchLine:
      return TakesInput() && m_lineSwitch.Offered();
    case Command::About:
      return TakesInput() && !m_aboutBoxOpen;
    case Command::Quit:
      // The close box always asks the window.
      return IsCreated() && !ModalEnded();
    default:
      return false;
  }
}

std::string CQuorvelDlg::CommandBlockedReason(Command command) const {
  auto reason = [](const ui::Dialog& dialog, int id) {
    const ui::Control* c = dialog.Item(id);
    return c != nullptr ? c->BlockedReason() : std::string();
  };
  if (const int id = MainPageButton(command); id != 0) return reason(m_imageDlg, id);
  switch (command) {
    case Command::SaveSession:
    case Command::ClearSession:
      return reason(*this, kIdTracer);
    case Command::ClearTracer:
      return reason(*this, kIdPktClear);
    default:
      return {};
  }
}

std::string CQuorvelDlg::CommandText(Command command) const {
  switch (command) {
    case Command::OpenImage:
      return "&Open Image...";
    case Command::SaveImage:
      return "&Save Image...";
    case Command::SaveSession:
      return "Save Sess&ion...";
    case Command::ClearSession:
      return "C&lear Session";
    case Command::RecordSession:
      return m_recorder.LiveFilePath().empty() ? "&Record Session to File..." : "Stop &Recording to File";
    case Command::Quit:
      return "&Quit";
    case Command::ClearTracer:
      return "&Clear Packet Tracer";
    case Command::ConnectToggle: {
      // The button's caption: Connect, or Disconnect while connected.
      const ui::Control* c = m_imageDlg.Item(pages::kIdConnect);
      const std::string caption = c != nullptr ? c->Text() : ui::LoadString(str::Connect);
      return caption.find('&') == std::string::npos ? "&" + caption : caption;
    }
    case Command::Capture:
      return "C&apture";
    case Command::Status:
      return "S&tatus";
    case Command::Cancel:
      return "Ca&ncel";
    case Command::About:
      return ui::LoadString(str::AboutMenu);
    case Command::SwitchLine:
      return "S&witch the Line to 115200 bit/s";
  }
  return {};
}

void CQuorvelDlg::RunCommand(Command command) {
  if (!CommandEnabled(command)) return;
  if (const int id = MainPageButton(command); id != 0) {
    // The button's page comes forward first, unless leaving the page shown now is not
    // allowed (Auto-On and an evaluation run keep their pages): the click is the same.
    if (m_currentTab != kTabMain && m_autoOn == 0 && !m_evaluationRun.Running()) ShowPage(kTabMain);
    m_imageDlg.UserClick(id);
    return;
  }
  switch (command) {
    case Command::SaveSession:
      SaveSession();
      return;
    case Command::ClearSession:
      ClearSession();
      return;
    case Command::ClearTracer:
      UserClick(kIdPktClear);
      return;
    case Command::About:
      ShowAboutBox();
      return;
    case Command::SwitchLine:
      m_lineSwitch.Start();
      return;
    case Command::Quit:
      UserClose();
      return;
    case Command::RecordSession: {
      if (!m_recorder.LiveFilePath().empty()) {
        StopRecording();
        return;
      }
      const auto chosen = ui::FileDialog({ui::FileDialogKind::Save, std::string(kRecordFilter), "pcapng", ""});
      if (!chosen.empty()) StartRecording(chosen.front());
      return;
    }
    default:
      return;
  }
}

bool CQuorvelDlg::StartRecording(const std::string& path) {
  std::string error;
  if (!m_recorder.StartLiveFile(path, error)) {
    // A file made but not written to is not kept open.
    std::string ignored;
    m_recorder.StopLiveFile(ignored);
    ShowAndSetStatus(error, ui::MessageIcon::Error);
    return false;
  }
  m_liveFileStopped = false;
  SetStatusText("Recording every frame to " + path + ".");
  return true;
}

void CQuorvelDlg::StopRecording() {
  const std::string path = m_recorder.LiveFilePath();
  if (path.empty()) return;
  const std::string frames = std::to_string(m_recorder.LiveFrames());
  std::string error;
  if (!m_recorder.StopLiveFile(error)) {
    ShowAndSetStatus(error + "\n" + frames + " frames were written to " + path + ".", ui::MessageIcon::Error);
    return;
  }
  SetStatusText("The recording to " + path + " ended: " + frames + " frames.");
}

}  // namespace app
