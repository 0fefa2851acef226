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
  std::string replay;  // a recording to answer from instead of simulating; empty: none
  // Replies keep the recorded delays divided by this factor (1: the recorded pace, 10: ten
  // times faster); 0: every reply goes out at once.
  double replaySpeed = 0;
  bool replayTimingGiven = false;  // --replay-timing was given
};

// Parses quorvel-modsim's options (not --help). False with `error` set on a bad option.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);

}  // namespace modsim
