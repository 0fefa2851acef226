#include "replay.h"

#include <algorithm>
#include <numeric>

#include "commands.h"
#include "faults.h"
#include "fields.h"
#include "users.h"

namespace modsim {

namespace {

constexpr std::uint8_t kMaskByte = 0x2A;
constexpr std::size_t kHeaderBytes = 25;  // 0x7E and six words
constexpr std::size_t kSumBytes = 4;
constexpr std::size_t kDataSizeAt = 13;  // the fourth word
// A recorded gap longer than this (a clock step in the recording) is cut to it.
constexpr std::uint64_t kMaxReplayGapMs = 3600000;

std::uint32_t SumOf(const Bytes& b, std::size_t from, std::size_t to) {
  return std::accumulate(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                         std::uint32_t{0});
}

bool InMasked(const RecordedFrame& f, std::size_t i) {
  return std::any_of(f.masked.begin(), f.masked.end(), [i](const auto& r) { return i >= r.first && i < r.second; });
}

// Whether byte 1..4 of `frame` hold a command: a full frame's start.
std::optional<std::uint32_t> CommandOf(const Bytes& frame) {
  if (frame.size() < 5 || frame[0] != 0x7E) return std::nullopt;
  return ReadBe32(frame.data() + 1);
}

// --- Telling a departure ---

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr std::uint8_t kShortFrameMark = 0x5A;
constexpr std::size_t kShownDataBytes = 48;  // of a frame's data in a departure's report
constexpr std::size_t kRowBytes = 16;
constexpr std::size_t kIdAndPasswordBytes[] = {10 + kPasswordField, 11 + kPasswordField};

struct HeaderField {
  std::size_t at;
  const char* name;
};
// The header of a full frame, byte by byte from its start code.
constexpr HeaderField kHeaderFields[] = {
    {0, "start code"}, {1, "command"},    {5, "Param1"},           {9, "Param2"},
    {13, "data size"}, {17, "ErrorCode"}, {21, "header checksum"},
};

// Which field of the recorded request the first difference at frame byte `at` lies in.
std::string WhereIn(const Bytes& sent, const Bytes& recorded, std::size_t at) {
  const std::string byte = " at frame byte " + std::to_string(at);
  if (at >= recorded.size() || at >= sent.size())
    return "length: sent " + std::to_string(sent.size()) + " bytes, recorded " + std::to_string(recorded.size());
  if (at < kHeaderBytes) {
    const auto field = std::find_if(std::rbegin(kHeaderFields), std::rend(kHeaderFields),
                                    [at](const HeaderField& f) { return f.at <= at; });
    return field->name + byte;
  }
  const std::size_t dataSize = ReadBe32(recorded.data() + kDataSizeAt);
  if (at - kHeaderBytes < dataSize) return "data byte " + std::to_string(at - kHeaderBytes) + byte;
  return "data checksum" + byte;
}

// The frame bytes [first, second) a request's data holds a secret in, by its own header:
// a password field, a whole user record. Only bytes the frame has are named.
Ranges SecretsOf(const Bytes& frame) {
  if (frame.size() <= kHeaderBytes || frame[0] != 0x7E || frame[1] == kShortFrameMark) return {};
  const std::uint32_t command = ReadBe32(frame.data() + 1);
  const std::uint32_t param1 = ReadBe32(frame.data() + 5);
  const std::size_t size = ReadBe32(frame.data() + kDataSizeAt);
  const bool idAndPassword =
      std::find(std::begin(kIdAndPasswordBytes), std::end(kIdAndPasswordBytes), size) != std::end(kIdAndPasswordBytes);
  std::size_t begin = 0, end = 0;  // in the data
  switch (command) {
    case kVerify:
    case kEnterMasterMode:
      if (param1 == 1) {
        // An ID field, then the password field; of an unexpected size, all after the ID.
        begin = idAndPassword ? size - kPasswordField : std::min<std::size_t>(size, 10);
        end = size;
      } else if (command == kEnterMasterMode && param1 == 2) {
        end = size;  // the device password
      }
      break;
    case kSetMasterPassword:
    case kUploadUser:
      end = size;  // the password, a whole user record
      break;
    case kModifyUser:
    case kRegisterUser:
    case kRegisterFingers:
      if (idAndPassword) {
        begin = size - kPasswordField;
        end = size;
      }
      break;
    default:
      break;
  }
  begin = std::min(kHeaderBytes + begin, frame.size());
  end = std::min(kHeaderBytes + end, frame.size());
  if (begin >= end) return {};
  return {{begin, end}};
}

bool InRanges(const Ranges& ranges, std::size_t i) {
  return std::any_of(ranges.begin(), ranges.end(), [i](const auto& r) { return i >= r.first && i < r.second; });
}

// Bytes [from, to) of `frame` in hex, a secret byte as "**".
std::string HexBytes(const Bytes& frame, std::size_t from, std::size_t to, const Ranges& secret) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = from; i < to && i < frame.size(); ++i) {
    if (!out.empty()) out += ' ';
    if (InRanges(secret, i)) {
      out += "**";
    } else {
      out += kDigits[frame[i] >> 4];
      out += kDigits[frame[i] & 0x0F];
    }
  }
  return out;
}

// A request decoded for a departure's report. `secret`: frame ranges shown as "**";
// `dataFrom`: the data byte the shown data starts at.
std::string Describe(const Bytes& frame, const Ranges& secret, std::size_t dataFrom) {
  if (frame.empty()) return "nothing";
  if (frame[0] != 0x7E) return "no frame start: " + HexBytes(frame, 0, kShownDataBytes, secret);
  if (frame.size() >= 2 && frame[1] == kShortFrameMark) return "short frame " + HexBytes(frame, 0, frame.size(), {});
  if (frame.size() < kHeaderBytes) {
    const std::string name = frame.size() >= 5 ? CommandName(ReadBe32(frame.data() + 1)) : "frame";
    return name + " cut short after " + std::to_string(frame.size()) +
           " bytes: " + HexBytes(frame, 0, frame.size(), secret);
  }
  const std::uint8_t* p = frame.data();
  const std::size_t dataSize = ReadBe32(p + kDataSizeAt);
  std::string out = CommandName(ReadBe32(p + 1)) + " Param1=" + Hex(ReadBe32(p + 5)) +
                    " Param2=" + Hex(ReadBe32(p + 9)) + " DataSize=" + std::to_string(dataSize) +
                    " ErrorCode=" + Hex(ReadBe32(p + 17));
  if (SumOf(frame, 1, 21) != ReadBe32(p + 21)) out += " (header checksum wrong)";
  const std::size_t whole = kHeaderBytes + dataSize + (dataSize > 0 ? kSumBytes : 0);
  if (frame.size() < whole) {
    out += " (cut short after " + std::to_string(frame.size()) + " bytes)";
  } else if (dataSize > 0 &&
             SumOf(frame, kHeaderBytes, kHeaderBytes + dataSize) != ReadBe32(p + kHeaderBytes + dataSize)) {
    out += " (data checksum wrong)";
  }
  if (frame.size() > whole) out += " (" + std::to_string(frame.size() - whole) + " bytes more)";
  const std::size_t have = std::min(dataSize, frame.size() - kHeaderBytes);
  if (have == 0) return out;
  const std::size_t from = std::min(dataFrom, have);
  const std::size_t to = std::min(from + kShownDataBytes, have);
  out += from == 0 && to == have ? " data" : " data[" + std::to_string(from) + ".." + std::to_string(to) + ")";
  return out + " " + HexBytes(frame, kHeaderBytes + from, kHeaderBytes + to, secret);
}

// The data byte a report's data starts at: a row before the one of the difference at
// frame byte `at`, so that bytes on both sides of it show.
std::size_t ShownDataFrom(std::size_t at) {
  if (at <= kHeaderBytes) return 0;
  const std::size_t row = (at - kHeaderBytes) / kRowBytes * kRowBytes;
  return row >= kRowBytes ? row - kRowBytes : 0;
}

}  // namespace

std::optional<std::size_t> FirstDifference(const Bytes& sent, const RecordedFrame& recorded) {
  Bytes masked = sent;
  if (!recorded.masked.empty()) {
    // A full frame whose data checksum was right gets one for the masked data, as the
    // recorder wrote it; a wrong one stays wrong and shows.
    const std::size_t dataSize = masked.size() >= kHeaderBytes ? ReadBe32(masked.data() + kDataSizeAt) : 0;
    const bool whole = dataSize > 0 && masked.size() == kHeaderBytes + dataSize + kSumBytes;
    const std::size_t sumAt = kHeaderBytes + dataSize;
    const bool sumRight = whole && SumOf(masked, kHeaderBytes, sumAt) == ReadBe32(masked.data() + sumAt);
    for (std::size_t i = 0; i < masked.size(); ++i)
      if (InMasked(recorded, i)) masked[i] = kMaskByte;
    if (sumRight) {
      masked.resize(sumAt);
      AppendBe32(masked, SumOf(masked, kHeaderBytes, sumAt));
    }
  }
  const Bytes& want = recorded.bytes;
  const std::size_t common = std::min(masked.size(), want.size());
  for (std::size_t i = 0; i < common; ++i)
    if (masked[i] != want[i] && !InMasked(recorded, i)) return i;
  if (masked.size() != want.size()) return common;
  return std::nullopt;
}

Replayer::Replayer(Recording recording, ReplayConfig config)
    : m_recording(std::move(recording)), m_config(config), m_line(config.pace) {}

void Replayer::Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t /*lineBaud*/) {
  for (const std::uint8_t b : bytes) {
    Millis at = now;
    if (m_config.pace) {
      m_inLineFreeUs =
          std::max<std::int64_t>(m_inLineFreeUs, now * 1000) + 10000000 / static_cast<std::int64_t>(m_config.baud);
      at = (m_inLineFreeUs + 999) / 1000;
    }
    // The frame's own bytes, from its 0x7E on: bytes between frames are no part of it.
    const bool wasIdle = m_reader.Idle();
    if (wasIdle) m_frame.clear();
    auto result = m_reader.Push(b);
    if (!wasIdle || !m_reader.Idle()) m_frame.push_back(b);
    if (!result) continue;
    if (result->outcome == RequestReader::Outcome::Oversize) {
      Event("replay rx-oversize " + CommandName(result->message.command));
      continue;
    }
    // A request with a bad checksum is compared like any other: the recorded one may
    // have had it too.
    Handle(m_frame, result->message.command, at);
  }
}

std::optional<std::size_t> Replayer::FindRequest(std::uint32_t command) const {
  const auto& frames = m_recording.frames;
  for (std::size_t i = m_next; i < frames.size(); ++i)
    if (frames[i].outbound && CommandOf(frames[i].bytes) == command) return i;
  return std::nullopt;
}

void Replayer::Handle(const Bytes& frame, std::uint32_t command, Millis at) {
  const std::string request = "request " + std::to_string(++m_requests) + " " + CommandName(command);
  const auto found = FindRequest(command);
  const auto& frames = m_recording.frames;
  if (!found) {
    Event("replay departs: " + request + " has no recorded match after " + std::to_string(m_lastMatched));
    // Compared with what the recording has the tool send next.
    const auto next = std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(m_next), frames.end(),
                                   [](const RecordedFrame& f) { return f.outbound; });
    Depart(frame, request, next == frames.end() ? nullptr : &*next,
           "no recorded " + CommandName(command) + " after " + std::to_string(m_lastMatched));
    return;
  }
  std::optional<std::size_t> firstSkipped, lastSkipped;
  for (std::size_t i = m_next; i < *found; ++i) {
    if (!frames[i].outbound) continue;
    if (!firstSkipped) firstSkipped = frames[i].number;
    lastSkipped = frames[i].number;
  }
  if (firstSkipped) {
    Event("replay skipped recorded " + std::to_string(*firstSkipped) +
          (*lastSkipped != *firstSkipped ? ".." + std::to_string(*lastSkipped) : ""));
  }
  const RecordedFrame& recorded = frames[*found];
  if (const auto at = FirstDifference(frame, recorded)) {
    Event("replay departs: " + request + " differs from recorded " + std::to_string(recorded.number) + " at byte " +
          std::to_string(*at));
    Depart(frame, request, &recorded, WhereIn(frame, recorded.bytes, *at));
  } else {
    Event("replay " + request + " matches recorded " + std::to_string(recorded.number));
  }
  m_next = *found + 1;
  m_lastMatched = recorded.number;
  QueueReplies(*found, at);
  const bool more = std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(m_next), frames.end(),
                                [](const RecordedFrame& f) { return f.outbound; });
  if (!more && !m_ended) {
    m_ended = true;
    Event("replay end of recording");
  }
}

void Replayer::Depart(const Bytes& sent, const std::string& request, const RecordedFrame* recorded,
                      const std::string& where) {
  if (m_departures++ > 0) return;
  const std::string number = recorded ? std::to_string(recorded->number) : "none";
  m_firstDeparture = request + ", recorded " + number;
  Event("replay first departure: " + request + ", recorded " + number + ": " + where);
  // Both frames show the same stretch of data; the recorder's masks hide the same bytes
  // of what was sent, besides what each frame's own header says is secret.
  Ranges sentSecret = SecretsOf(sent);
  std::size_t dataFrom = 0;
  if (recorded) {
    sentSecret.insert(sentSecret.end(), recorded->masked.begin(), recorded->masked.end());
    if (const auto at = FirstDifference(sent, *recorded)) dataFrom = ShownDataFrom(*at);
  }
  Event("replay   sent     " + Describe(sent, sentSecret, dataFrom));
  if (!recorded) {
    Event("replay   recorded nothing: the recording has ended");
    TellLineEvent(0);
    return;
  }
  Ranges recordedSecret = SecretsOf(recorded->bytes);
  recordedSecret.insert(recordedSecret.end(), recorded->masked.begin(), recorded->masked.end());
  Event("replay   recorded " + Describe(recorded->bytes, recordedSecret, dataFrom));
  if (!recorded->cause.empty()) Event("replay   recorded request sent by: " + recorded->cause);
  TellLineEvent(recorded->number);
}

void Replayer::TellLineEvent(std::size_t before) {
  // The last one after the last request matched: a port closed, reopened at another
  // speed or hung up there often explains why the tool went another way.
  const auto& events = m_recording.events;
  const auto last = std::find_if(events.rbegin(), events.rend(), [&](const LineEvent& e) {
    return e.number > m_lastMatched && (before == 0 || e.number < before);
  });
  if (last != events.rend()) Event("replay   line event " + std::to_string(last->number) + ": " + last->text);
}

void Replayer::QueueReplies(std::size_t request, Millis at) {
  const auto& frames = m_recording.frames;
  // What the module sent by itself before the first recorded request goes out with the
  // first request matched, ahead of its replies.
  if (!m_leadingSent) {
    m_leadingSent = true;
    for (std::size_t i = 0; i < frames.size() && !frames[i].outbound; ++i)
      m_line.Queue(frames[i].bytes, at, m_config.baud);
  }
  const std::uint64_t requestUs = frames[request].timeUs;
  for (std::size_t i = request + 1; i < frames.size() && !frames[i].outbound; ++i) {
    Millis due = at;
    if (m_config.speed > 0 && frames[i].timeUs > requestUs) {
      const double gapMs = static_cast<double>(frames[i].timeUs - requestUs) / 1000 / m_config.speed;
      due += static_cast<Millis>(std::min(gapMs, static_cast<double>(kMaxReplayGapMs)));
    }
    m_line.Queue(frames[i].bytes, due, m_config.baud);
  }
}

Bytes Replayer::TakeOutput(Millis now) { return m_line.Take(now); }

void Replayer::DropOutput() {
  if (const std::size_t lost = m_line.Drop(); lost > 0) Event("output lost: " + std::to_string(lost) + " replies");
}

std::optional<Millis> Replayer::NextDeadline() const { return m_line.NextDue(); }

std::vector<std::string> Replayer::TakeEvents() {
  std::vector<std::string> out;
  out.swap(m_events);
  return out;
}

bool Replayer::Control(const std::string& line, Millis /*now*/, std::string& error) {
  if (line == "status") {
    const std::size_t last = m_recording.packets;
    Event("status replay position=" + std::to_string(m_lastMatched) + "/" + std::to_string(last) + " requests=" +
          std::to_string(m_requests) + " departures=" + std::to_string(m_departures) + (m_ended ? " ended" : ""));
    return true;
  }
  error = "replaying a recording: only status, stats, unplug, plug and quit, not: " + line;
  return false;
}

}  // namespace modsim
