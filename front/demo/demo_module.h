#pragma once

#include <memory>
#include <string>

#include "module_sim.h"

namespace demo {

// The simulated module inside the tool: a ModuleSim served on a pseudo-terminal by a
// thread of its own, for `quorvel --demo`. The tool opens DevicePath() like a serial port.
class DemoModule {
 public:
  DemoModule();
  ~DemoModule();  // stops the thread and closes the terminal
  DemoModule(const DemoModule&) = delete;
  DemoModule& operator=(const DemoModule&) = delete;

  // Opens the terminal and starts serving. False with `error` set on failure.
  bool Start(modsim::SimConfig config, std::string& error);
  void Stop();
  const std::string& DevicePath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace demo
