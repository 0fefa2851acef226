// Reads arbitrary bytes as a recording for quorvel-modsim --replay, then replays it to the
// tool's side: every recorded request is sent back as it was recorded. What is read must
// be consistent: packet numbers rise and stay within the file's count, every request is
// counted, and the replay takes whatever the file holds without a fault.

#include <cstdint>
#include <span>
#include <string>

#include "recording.h"
#include "replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  modsim::Recording recording;
  std::string error;
  if (!modsim::ParseRecording({data, size}, recording, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  std::size_t last = 0, requests = 0;
  for (const modsim::RecordedFrame& f : recording.frames) {
    if (f.number <= last || f.number > recording.packets) __builtin_trap();
    last = f.number;
    if (f.outbound) ++requests;
    if (f.outbound && f.unframed) __builtin_trap();
  }
  if (requests != recording.requests || requests == 0) __builtin_trap();
  last = 0;
  for (const modsim::LineEvent& e : recording.events) {
    if (e.number <= last || e.number > recording.packets) __builtin_trap();
    last = e.number;
    if (e.text.size() > modsim::kMaxRecordedText || e.text.find('\n') != std::string::npos) __builtin_trap();
  }

  modsim::Replayer replayer(recording, {1, false, 115200});
  modsim::Millis now = 0;
  for (const modsim::RecordedFrame& f : recording.frames) {
    if (!f.outbound) continue;
    replayer.Receive(f.bytes, now);
    now += 10;
    replayer.TakeOutput(now);
    for (const std::string& line : replayer.TakeEvents())
      if (line.find('\n') != std::string::npos) __builtin_trap();
  }
  std::string controlError;
  replayer.Control("status", now, controlError);
  replayer.TakeOutput(now + 3600000 * 2);
  return 0;
}
