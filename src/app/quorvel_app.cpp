/*
 * Runs the main window on a host and loop: runtime set first, window destroyed before the runtime
 * is cleared; 1 when creation fails.
 */
#include "app/quorvel_app.h"

#include <memory>

namespace app {

int CQuorvelApp::Run(ui::Host& host, platform::MessageLoop& loop, AppOptions options) {
  ui::SetRuntime(&host, &loop);
  auto main = std::make_unique<CQuorvelDlg>(std::move(options));
  if (!main->CreateDialog(loop)) return 1;
  const int result = host.RunMainWindow(*main);
  main->DestroyDialog();
  main.reset();
  ui::SetRuntime(nullptr, nullptr);
  return result;
}

}  // namespace app
