#pragma once

// Replayer: answers the tool with the module's side of a recorded session instead of
// simulating a module. Each request is matched with the next recorded request of the same
// command, and the frames the module sent after that one (up to the next recorded
// request) go out again byte for byte, damaged ones included; so do the bytes the module
// sent outside any frame, in their recorded place. Line events are not replayed. Where
// the tool departs from the recording is said in event lines. Like ModuleSim, time is
// whatever the caller says.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output_line.h"
#include "recording.h"
#include "wire.h"

namespace modsim {

struct ReplayConfig {
  // Replies keep their recorded delay after the request divided by this factor (1: the
  // recorded pace, 10: ten times faster); 0: they go out at once.
  double speed = 0;
  bool pace = false;            // replies go out, and requests come in, at 10 bits a byte
  std::uint32_t baud = 115200;  // the line rate for pacing
};

// The first byte at which the request `sent` differs from the recorded request, none when
// they are the same. Bytes in the recorded request's masked ranges do not count: `sent`
// is masked as the recorder did (0x2A, and a right data checksum made right again for the
// masked data) before the two are compared. A length difference counts at the end of the
// shorter frame.
std::optional<std::size_t> FirstDifference(const Bytes& sent, const RecordedFrame& recorded);

class Replayer {
 public:
  Replayer(Recording recording, ReplayConfig config);

  // Bytes the tool wrote, at `now`. The line speed is not checked (`lineBaud` is taken
  // only to match ModuleSim): a recording answers at whatever speed it is asked.
  void Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t lineBaud = 0);
  // Reply bytes on the line by `now`.
  Bytes TakeOutput(Millis now);
  // The line is gone: replies not yet delivered are lost.
  void DropOutput();
  // When more reply bytes become due, or none.
  std::optional<Millis> NextDeadline() const;
  // Event lines, oldest first:
  //   replay request N NAME matches recorded K
  //   replay departs: request N NAME differs from recorded K at byte B
  //   replay departs: request N NAME has no recorded match after K   (0: the start)
  //   replay skipped recorded A..B       (the recorded requests passed over, by number)
  //   replay end of recording            (once, when the last recorded request is matched)
  // N counts the tool's requests from 1; K, A and B are packet numbers in the file.
  // The first departure is also told in full, once, right after its line:
  //   replay first departure: request N NAME, recorded K: WHERE
  //   replay   sent     FRAME
  //   replay   recorded FRAME
  // WHERE names the field of the first difference ("Param1 at frame byte 5", "data byte 3
  // at frame byte 28", ...) or says there was no recorded request of that command; the recorded frame
  // is then the next recorded request, or "nothing: the recording has ended". FRAME is
  // the command's name, Param1, Param2, the data size, the ErrorCode, a checksum that does
  // not hold and the data in hex (at most 48 bytes about the difference), secret bytes
  // shown as "**": the recorded frame's masked ranges, and in either frame a password
  // field or a whole user record.
  std::vector<std::string> TakeEvents();
  // The control line "status": "status replay position=K/LAST requests=N departures=D"
  // (LAST: the number of the file's last packet),
  // with " ended" at the end of the recording. Other lines are refused with `error` set.
  bool Control(const std::string& line, Millis now, std::string& error);

  // Requests that departed from the recording so far.
  std::size_t Departures() const { return m_departures; }
  // "request N NAME, recorded K" of the first departure; empty before one.
  const std::string& FirstDeparture() const { return m_firstDeparture; }

 private:
  void Handle(const Bytes& frame, std::uint32_t command, Millis at);
  // The index of the next recorded request of `command` from the search position on.
  std::optional<std::size_t> FindRequest(std::uint32_t command) const;
  void QueueReplies(std::size_t request, Millis at);
  void Event(std::string line) { m_events.push_back(std::move(line)); }
  // Counts a departure of `request` ("request N NAME", its frame `sent`); the first one is
  // told in full. `recorded`: the recorded request it is compared with, null at the end of
  // the recording; `where`: what differs.
  void Depart(const Bytes& sent, const std::string& request, const RecordedFrame* recorded, const std::string& where);
  // Tells the last line event recorded after the last request matched and before packet
  // `before` (0: up to the end), if there is one.
  void TellLineEvent(std::size_t before);

  Recording m_recording;
  ReplayConfig m_config;
  OutputLine m_line;
  RequestReader m_reader;
  Bytes m_frame;                    // the request being read, byte for byte as it came
  std::int64_t m_inLineFreeUs = 0;  // pacing: when the last byte received has fully arrived (µs)
  std::size_t m_next = 0;           // the frame index the search for the next request starts at
  std::size_t m_lastMatched = 0;    // packet number of the last matched request; 0 before any
  std::size_t m_requests = 0;
  std::size_t m_departures = 0;
  std::string m_firstDeparture;
  bool m_leadingSent = false;  // the frames recorded before the first request
  bool m_ended = false;
  std::vector<std::string> m_events;
};

}  // namespace modsim
