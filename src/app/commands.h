#pragma once

namespace app {

// The commands of the window's menu bar. Each is the same command as a button or menu
// entry of the window (CQuorvelDlg::RunCommand does what that control does), so a menu
// entry and its button share their enabled state, their refusals and their effect.
enum class Command {
  OpenImage,      // the Main page's Open
  SaveImage,      // the Main page's Save
  SaveSession,    // the tracer menu's Save session...
  ClearSession,   // the tracer menu's Clear session
  RecordSession,  // starts recording every frame to a chosen file, or stops it
  Quit,           // the close box
  ClearTracer,    // Pkt Clear
  ConnectToggle,  // the Main page's Connect / Disconnect
  Capture,        // the Main page's Capture
  Status,         // the Main page's Status
  Cancel,         // the Main page's Cancel
  SwitchLine,     // the status row's "Switch the line to 115200 bit/s", shown when offered
  About,          // the About box
};

}  // namespace app
