#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module_sim.h"

namespace demo {

// The module `quorvel --demo` serves, in the desktop program and in scripts alike: a
// product-54 module at 9600 bit/s (the speed the Main page offers first) with virtual
// finger 1 on its sensor; users 1001 (fingers 1 and 2), 1002 (finger 3, password
// "secret") and 1003 (finger 4); no master and no device password, so master mode opens
// at the first press; and a matcher that errs now and then, with capture and match times
// and qualities that vary, so the Evaluation page has something to measure. Its random
// draws come from a fixed seed: a run goes the same way each time.
modsim::SimConfig DemoModuleConfig();

// The simulated module inside the tool: a ModuleSim served on a pseudo-terminal by a
// thread of its own, for `quorvel --demo`. The tool opens DevicePath() like a serial port.
//
// Threads: Start, Stop, DevicePath, Control and LastAnswer are for one controlling thread
// (the UI thread); the simulator itself only runs on the serving thread, or under its
// lock. Counts may be read from any thread: the serving thread adds to them atomically.
class DemoModule {
 public:
  DemoModule();
  ~DemoModule();  // stops the thread and closes the terminal
  DemoModule(const DemoModule&) = delete;
  DemoModule& operator=(const DemoModule&) = delete;

  // Opens the terminal and starts serving. False with `error` set on failure (or when
  // already serving).
  bool Start(modsim::SimConfig config, std::string& error);
  // Wakes the serving thread, joins it and closes the terminal. Safe to call twice.
  void Stop();
  // The terminal's device path (the slave side); empty before Start and while unplugged.
  const std::string& DevicePath() const;

  // One control line of the simulator ("finger 2", "finger none", "fault drop 0x62
  // once", "short 0x... ..."), or "unplug" (the terminal is closed under the tool, as a
  // pulled cable; the simulated module keeps its state) and "plug" (a new terminal, with
  // a new DevicePath()). False with `error` set when not started or when the line is not
  // understood. "stats" answers with the line's byte counts, as quorvel-modsim does:
  // LastAnswer() is then "stats line sent=N received=M".
  bool Control(const std::string& line, std::string& error);
  // The answer of the last control line that has one; empty after any other line.
  const std::string& LastAnswer() const;

  // The bytes the module put on the line and took from it since Start, over every
  // terminal it had: a recording of the line can be checked against them.
  struct LineCounts {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
  };
  LineCounts Counts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace demo
