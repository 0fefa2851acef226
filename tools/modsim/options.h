#pragma once

#include <string>
#include <vector>

#include "module_sim.h"

namespace modsim {

// The simulator's command-line settings.
struct SimOptions {
  SimConfig config;
  std::vector<std::string> faults;  // as on the control channel, without the word "fault"
  std::string link;
  std::string replay;         // a recording to answer from instead of simulating; empty: none
  bool replayTiming = false;  // replies keep the recorded delays
};

// Parses quorvel-modsim's options (not --help). False with `error` set on a bad option.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

}  // namespace modsim
