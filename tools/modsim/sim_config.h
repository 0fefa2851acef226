#pragma once

// The settings a simulated module starts with, and the limits they are held to.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "fingerprint.h"
#include "output_line.h"
#include "users.h"

namespace modsim {

// Log records in one GetLogData packet of types 3 and 4, unless the log needs more than
// 256 packets (the packet numbers take 8 bits); at most what keeps the data within 65535
// bytes.
inline constexpr std::size_t kDefaultLogPage = 64;
inline constexpr std::size_t kMaxLogPage = (65535 - 4) / kLogRecordBytes;
// The longest capture or match time, and jitter, the module takes.
inline constexpr std::int64_t kMaxSimTimeMs = 60000;

struct SimConfig {
  std::uint32_t productCode = 54;
  std::uint32_t firmware = 0x0150;
  int templates = 2;            // per user: a registration makes templates / 2 finger slots
  std::vector<User> users;      // the database at start, masters included
  std::size_t capacity = 1000;  // records the database holds at the starting template count
  std::string devicePassword;   // the module's master password; empty: none
  std::uint32_t baud = 115200;  // one of the speeds the speed options code (see BaudOfCode)
  std::uint64_t seed = 1;
  Millis captureTimeoutMs = 5000;
  Millis captureTimeMs = 250;  // finger on the sensor to first block
  Millis captureJitterMs = 0;  // each capture takes captureTimeMs +- up to this, never below 0
  Millis matchTimeMs = 0;      // the matcher's time between a capture and its verdict
  Millis matchJitterMs = 0;    // +- up to this, never below 0
  // The matcher's errors per comparison of a live finger (Verify by fingerprint,
  // Identify, InstantMatch, Auto-On) at the factory security level of that kind of
  // comparison (verification 5, identification 6): a finger the user enrolled is
  // rejected with probability frr, a finger not enrolled is accepted with probability
  // far. Other levels trade one for the other (Matcher::RatesAt).
  double frr = 0;
  double far = 0;
  // A capture a request asks for does not acquire the finger with probability fta: the
  // sensor never detects it and the request times out. A registration fails to enrol
  // with probability fte: its scans are too poor to make a template of.
  double fta = 0;
  double fte = 0;
  // Image quality per capture: a base (none: the print's own measured quality), each
  // capture drawn uniformly within +- qualitySpread of it, the base moving by
  // qualityDrift per capture; the result is kept within 1..100.
  std::optional<int> quality;
  double qualitySpread = 0;
  double qualityDrift = 0;
  bool pace = false;               // both directions take their line time: replies are sent,
                                   // and requests taken in, at 10 bits a byte
  std::optional<int> finger;       // virtual finger on the sensor at start
  std::optional<GreyImage> image;  // a given print instead of a synthetic one
  int logKind = kLogTimedCommand;  // command records with the time (2) or without it (0)
  std::size_t presetLogs = 0;      // records in the log from the start (PresetLogRecords)
  std::size_t logPage = kDefaultLogPage;
};

}  // namespace modsim
