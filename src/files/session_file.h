#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_range.h"

// Recorded sessions: the frames that crossed the serial line, as files. pcapng (the
// capture format of common network analysers: one packet per frame, link type 147, the
// direction in each packet's flags, the line in its interface description) and CSV (one
// line per frame with its decoded header).
namespace files {

// The line a frame crossed: the port as the user named it, the device and the speed. A
// line of `events` holds the port's line events (opened, closed, hang-up, ...) as texts;
// its device and speed are left empty.
struct SessionLine {
  std::string portName;
  std::string device;
  std::uint32_t speed = 0;
  bool events = false;
  bool operator==(const SessionLine&) const = default;
};

struct SessionFrame {
  std::int64_t timeUs = 0;    // wall-clock time of the first byte, microseconds since 1970 (UTC)
  // The time of the last byte (received: it arrived; sent: the port had sent it); 0 when
  // not known.
  std::int64_t lastUs = 0;
  std::uint32_t line = 0;     // index into the session's lines
  bool received = false;      // module to tool; false: a request of the tool
  bool complete = true;       // false: cut short (the line was lost or the frame abandoned)
  bool unframed = false;      // received bytes that belong to no frame (noise, boot text)
  bool event = false;         // a line event: `bytes` is its text, `line` an events line
  std::string cause;          // requests: what made the tool send it; empty when not known
  // Ranges of bytes that were secret (a password, the module's own part of a user record)
  // and hold '*' now, their frame's data checksum made right again; sorted.
  std::vector<ByteRange> masked;
  std::vector<std::uint8_t> bytes;  // as on the line, but for the masked bytes
};

inline constexpr std::uint16_t kSessionLinkType = 147;
inline constexpr std::uint16_t kSessionEventLinkType = 148;
inline constexpr std::uint32_t kFlagInbound = 1;   // epb_flags direction: module to tool
inline constexpr std::uint32_t kFlagOutbound = 2;  // tool to module

// Pieces of a pcapng file, for writing a session as it happens: the section header (with
// `application` as its user application), one interface description per line, one
// enhanced packet per frame. A frame's masked ranges go into one packet comment
// "masked A..B, C..D" (byte offsets in the frame, each range [A, B)).
std::vector<std::uint8_t> PcapngSectionHeader(std::string_view application);
std::vector<std::uint8_t> PcapngInterface(const SessionLine& line);
std::vector<std::uint8_t> PcapngPacket(const SessionFrame& frame);

// A whole session as pcapng: section header, every line, every frame.
std::vector<std::uint8_t> SessionPcapng(std::string_view application, std::span<const SessionLine> lines,
                                        std::span<const SessionFrame> frames);

// A whole session as CSV, lines ending in LF:
//   time,direction,line,command,param1,param2,datasize,errorcode,result,data,masked,last_byte,cause
// time in UTC with microseconds; direction "sent", "received" or "event" (the event's
// text in the result column); unframed bytes have the command "unframed"; last_byte the
// time of the last byte (empty when not known); cause what made the tool send a request.
// Command by name (the
// code in hexadecimal when it has none; "short" for a short frame, whose code and two
// values go into param1, param2 and datasize... see the implementation); result the
// text of Param1 for replies; data in hexadecimal; masked the frame's masked ranges as in
// the pcapng comment ("A..B, C..D", quoted), empty for none. A frame whose checksum is
// wrong or that was cut short says so in the result column.
using CommandNamer = std::function<std::string(std::uint32_t command)>;
using ResultNamer = std::function<std::string(std::uint32_t result)>;
std::string SessionCsv(std::span<const SessionLine> lines, std::span<const SessionFrame> frames,
                       const CommandNamer& commandName, const ResultNamer& resultText);
// The same in pieces, for writing frame by frame: the first line, then one line a frame.
std::string_view SessionCsvHeader();
std::string SessionCsvLine(std::span<const SessionLine> lines, const SessionFrame& frame,
                           const CommandNamer& commandName, const ResultNamer& resultText);

// Reads a pcapng file as written above (either byte order, any blocks it does not know
// skipped). Fills `lines` and `frames` and returns true, or returns false with `error`
// saying what is wrong; every length is checked against the file.
bool ReadSessionPcapng(std::span<const std::uint8_t> file, std::vector<SessionLine>& lines,
                       std::vector<SessionFrame>& frames, std::string& error);

}  // namespace files
