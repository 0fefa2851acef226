// Reads arbitrary bytes as a recorded session (pcapng). What is read is written again and
// read back: the lines and frames must come back the same, so the writer and the reader
// agree on every field either of them knows.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/session_file.h"

namespace {

bool Same(const files::SessionFrame& a, const files::SessionFrame& b) {
  return a.timeUs == b.timeUs && a.line == b.line && a.received == b.received && a.complete == b.complete &&
         a.masked == b.masked && a.bytes == b.bytes;
}

// The length of the comment "masked A..B, C..D" the writer makes of `ranges`.
std::size_t MaskedCommentLength(const std::vector<files::ByteRange>& ranges) {
  std::size_t n = 7;
  for (const files::ByteRange& r : ranges) n += std::to_string(r.begin).size() + std::to_string(r.end).size() + 4;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<files::SessionLine> lines;
  std::vector<files::SessionFrame> frames;
  std::string error;
  if (!files::ReadSessionPcapng({data, size}, lines, frames, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  // Only what the writer writes survives a round trip: times of other resolutions are
  // already microseconds here, and the masked ranges of several comments go into one,
  // which a comment option cannot hold beyond 65535 bytes.
  for (files::SessionFrame& f : frames)
    if (MaskedCommentLength(f.masked) > 0xFFFF) f.masked.clear();
  const std::vector<std::uint8_t> again = files::SessionPcapng("fuzz", lines, frames);
  std::vector<files::SessionLine> lines2;
  std::vector<files::SessionFrame> frames2;
  if (!files::ReadSessionPcapng(again, lines2, frames2, error)) __builtin_trap();
  if (lines2.size() != lines.size() || frames2.size() != frames.size()) __builtin_trap();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!(lines2[i] == lines[i])) __builtin_trap();
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (!Same(frames2[i], frames[i])) __builtin_trap();
  return 0;
}
