#pragma once

// A recorded session on the serial line, read from a pcapng file: the frames the tool
// sent (requests) and the frames the module sent, in the order they were captured.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "wire.h"

namespace modsim {

// The link type of serial-line frame captures (LINKTYPE_USER0).
inline constexpr std::uint32_t kRecordingLinkType = 147;

struct RecordedFrame {
  std::size_t number = 0;    // the packet's number in the file, from 1, as capture viewers count
  bool outbound = false;     // tool -> module (a request); else module -> tool
  std::uint64_t timeUs = 0;  // since 1970-01-01, microseconds
  Bytes bytes;               // as captured: possibly cut short or with bad checksums
  // Byte ranges [first, second) of a frame that held a secret (a password, a user record)
  // and were replaced by 0x2A before recording ("masked A..B, C..D" comments).
  std::vector<std::pair<std::size_t, std::size_t>> masked;
};

struct Recording {
  std::vector<RecordedFrame> frames;
  std::size_t requests = 0;  // outbound frames
};

// Reads a pcapng file held in memory: Section Header Blocks in either byte order,
// Interface Description Blocks of link type 147 (others are refused), Enhanced Packet
// Blocks with the direction in epb_flags (bits 0-1: 1 inbound, 2 outbound); every other
// block is skipped by its length. Every length is checked against the block holding it.
// False with `error` set to one line on a file it cannot read, on a packet without a
// direction and on a file without packets or without requests.
bool ParseRecording(std::span<const std::uint8_t> file, Recording& out, std::string& error);

// Reads the file at `path` as ParseRecording does; the error names no path.
bool LoadRecording(const std::string& path, Recording& out, std::string& error);

}  // namespace modsim
