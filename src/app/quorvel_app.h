#pragma once

#include "app/quorvel_dlg.h"
#include "platform/message_loop.h"
#include "ui/host.h"

namespace app {

// The application: creates the main window on the given host and loop and runs it
// until it closes. Returns the process exit status.
class CQuorvelApp {
 public:
  int Run(ui::Host& host, platform::MessageLoop& loop, AppOptions options);
};

}  // namespace app
