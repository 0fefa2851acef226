#pragma once

// A recorded session on the serial line, read from a pcapng file: the frames the tool
// sent (requests), the frames and the stray bytes the module sent, and the line events
// (port opened, closed, hang-up, ...), in the order they were captured.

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
// The link type of the line events of a port (LINKTYPE_USER1): each packet a short text.
inline constexpr std::uint32_t kLineEventLinkType = 148;
// Longest text kept of a line event or a request's cause.
inline constexpr std::size_t kMaxRecordedText = 200;

struct RecordedFrame {
  std::size_t number = 0;    // the packet's number in the file, from 1, as capture viewers count
  bool outbound = false;     // tool -> module (a request); else module -> tool
  std::uint64_t timeUs = 0;  // since 1970-01-01, microseconds
  Bytes bytes;               // as captured: possibly cut short or with bad checksums
  // Byte ranges [first, second) of a frame that held a secret (a password, a user record)
  // and were replaced by 0x2A before recording ("masked A..B, C..D" comments).
  std::vector<std::pair<std::size_t, std::size_t>> masked;
  // Bytes the module sent that belong to no frame (noise, boot text): "unframed".
  bool unframed = false;
  // What made the tool send a request ("cause: TEXT"), one line; empty when not said.
  std::string cause;
};

// A line event: "opened /dev/pts/3 at 115200 bit/s", "hang-up: the line went away", ...
struct LineEvent {
  std::size_t number = 0;  // the packet's number in the file, as for frames
  std::uint64_t timeUs = 0;
  std::string text;  // one line: control characters shown as '?', at most kMaxRecordedText bytes
};

struct Recording {
  std::vector<RecordedFrame> frames;  // in file order: requests, the module's frames and unframed bytes
  std::vector<LineEvent> events;
  std::size_t requests = 0;  // outbound frames
  std::size_t packets = 0;   // every packet block in the file, events included
};

// Reads a pcapng file held in memory: Section Header Blocks in either byte order,
// Interface Description Blocks of link type 147 (frames) or 148 (line events; others are
// refused), Enhanced Packet Blocks. A frame packet has its direction in epb_flags (bits
// 0-1: 1 inbound, 2 outbound) and may carry comments, several in any order: "masked
// A..B, C..D", "unframed" (bytes outside any frame; the tool's own are not requests and
// are left out), "cause: TEXT"; others ("cut short", "last byte +N us") are skipped. A
// line event packet is a text with no direction. Every other block is skipped by its
// length but counted when it is a packet, so numbers agree with capture viewers. Every
// length is checked against the block holding it. False with `error` set to one line on
// a file it cannot read, on a frame packet without a direction and on a file without
// packets or without requests.
bool ParseRecording(std::span<const std::uint8_t> file, Recording& out, std::string& error);

// Reads the file at `path` as ParseRecording does; the error names no path.
bool LoadRecording(const std::string& path, Recording& out, std::string& error);

}  // namespace modsim
