#include "event_log.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "records.h"

namespace modsim {

namespace {

constexpr std::size_t kKindAt = 4;
constexpr std::size_t kCodeAt = 5;
constexpr std::size_t kUntimedIdAt = 6;
constexpr std::size_t kUntimedValueAt = 16;
constexpr std::size_t kErrorTextAt = 5;
constexpr std::size_t kTimedValueAt = 6;
constexpr std::size_t kTimeAt = 8;
constexpr std::size_t kTimeBytes = 7;
constexpr std::size_t kTimedIdAt = 16;

// Event names as the listing writes them: 19 characters and a tab.
constexpr const char* kEventNames[] = {
    "Enrollment         \t", "Delete Record      \t", "Verification       \t", "Identification     \t",
    "Min Verification   \t", "Min Identification \t", "Instant Matching   \t", "Enter Master Mode  \t",
    "Set Master         \t", "Reset Master       \t", "Delete All         \t", "Change FP          \t",
    "Change Password    \t", "Add Fingerprint    \t", "Instant Verify     \t", "Instant Identify   \t",
};

void PutText(LogRecord& r, std::size_t at, std::size_t field, const std::string& text) {
  std::copy_n(text.begin(), std::min(text.size(), field), r.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutBe16(LogRecord& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v >> 8);
  r[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint16_t Be16(const LogRecord& r, std::size_t at) { return static_cast<std::uint16_t>(r[at] << 8 | r[at + 1]); }

// The text of a field: up to its first zero byte, never beyond the field.
std::string FieldText(const LogRecord& r, std::size_t at, std::size_t field) {
  const auto begin = r.begin() + static_cast<std::ptrdiff_t>(at);
  const auto end = begin + static_cast<std::ptrdiff_t>(field);
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

unsigned TimeField(std::uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// The fixed part of a preset log: one record of every kind and code, then the ones that
// test the edges of each field.
std::vector<LogRecord> CornerRecords() {
  constexpr std::int64_t kBase = 1274103900;  // 2010-05-17 13:45:00
  std::vector<LogRecord> out;
  for (std::uint8_t code = 0; code <= kLastTimedCode; ++code) {
    // The verification's value, 0x0090, has the high bit of its low byte set.
    const bool example = code == kLogVerify;
    out.push_back(TimedCommandRecord(code, example ? 0x0090 : 1, BcdTime(kBase + (example ? 0 : code * 61)),
                                     example ? "1234" : std::to_string(1000 + code)));
  }
  for (std::uint8_t code = 0; code <= kLastUntimedCode; ++code) {
    out.push_back(CommandRecord(code, std::to_string(2000 + code), code % 3 == 0 ? 2 : 1));
  }
  // Kind 0: a full ID with the unused byte after it set; codes without a name.
  LogRecord full = CommandRecord(kLogIdentify, "123456789", 0x0080);
  full[kUntimedIdAt + kLogUntimedIdBytes] = 'Q';
  std::fill(full.begin() + kUntimedValueAt + 2, full.end(), 'Z');
  out.push_back(full);
  out.push_back(CommandRecord(kLastUntimedCode + 1, "A", 0x8000));
  out.push_back(CommandRecord(0xFF, "", 0xFFFF));
  LogRecord junk = CommandRecord(kLogDelete, "77", 0);
  PutText(junk, kUntimedIdAt + 3, 5, "JUNK");  // after the terminator: not part of the ID
  out.push_back(junk);
  // Kind 1: a text filling its field with the unused byte after it set, a short one, an
  // empty one, one with bytes after its terminator.
  LogRecord error = ErrorRecord("Request Checksum Error");
  error[kErrorTextAt + kLogErrorTextBytes] = 'Q';
  out.push_back(error);
  out.push_back(ErrorRecord("Capture Time Out"));
  out.push_back(ErrorRecord(""));
  LogRecord errorJunk = ErrorRecord("Poor");
  PutText(errorJunk, kErrorTextAt + 5, 10, "JUNK");
  out.push_back(errorJunk);
  // Kind 2: a full ID with the unused bytes after it set, codes without a name, the
  // highest values, time bytes all zero and not BCD at all.
  LogRecord fullTimed = TimedCommandRecord(kLogInstantIdentify, 0xFFFF, BcdTime(kBase + 86399), "ABCDEFGHIJ");
  fullTimed[kTimedIdAt + kLogTimedIdBytes] = 'Q';
  fullTimed[kTimedIdAt + kLogTimedIdBytes + 1] = 'R';
  fullTimed[kTimeAt + kTimeBytes] = 'U';
  out.push_back(fullTimed);
  out.push_back(TimedCommandRecord(kLastTimedCode + 1, 0x8000, BcdTime(kBase + 3600), "X"));
  out.push_back(TimedCommandRecord(0xFF, 0x0080, Bytes(kTimeBytes, 0), ""));
  out.push_back(TimedCommandRecord(kLogChangeFinger, 0x7FFF, Bytes{0x20, 0x9A, 0xFF, 0x3F, 0x24, 0x60, 0x99}, "1"));
  LogRecord timedJunk = TimedCommandRecord(kLogEnterMaster, 1, BcdTime(kBase + 7200), "9");
  PutText(timedJunk, kTimedIdAt + 2, 8, "JUNK");
  out.push_back(timedJunk);
  // Kinds the listing has no layout for.
  for (const std::uint8_t kind : {std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
    LogRecord other{};
    other[kKindAt] = kind;
    for (std::size_t i = kKindAt + 1; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(i * kind + 1);
    out.push_back(other);
  }
  return out;
}

// A plausible record of a module at work, from `rng` (raw draws only, so the same seed
// gives the same records with any standard library).
LogRecord RandomRecord(std::mt19937_64& rng, std::int64_t at) {
  static constexpr const char* kErrors[] = {"Capture Time Out", "Request Checksum Error", "Poor Image Quality",
                                            "Request Too Large", "Sensor Error"};
  static constexpr std::uint16_t kValues[] = {1, 1, 1, 2, 2, 5, 7, 13, 14, 0x0080, 0x00FF, 0x8000, 0xFFFF};
  const auto draw = [&](std::uint64_t n) { return rng() % n; };
  const auto id = [&] {
    std::string text;
    const std::uint64_t length = 1 + draw(10);
    for (std::uint64_t i = 0; i < length; ++i) text += static_cast<char>('0' + draw(10));
    return text;
  };
  const auto value = [&] { return kValues[draw(std::size(kValues))]; };
  const std::uint64_t pick = draw(100);
  if (pick < 60) {
    const auto code = static_cast<std::uint8_t>(draw(20) == 0 ? 16 + draw(240) : draw(kLastTimedCode + 1));
    return TimedCommandRecord(code, value(), BcdTime(at), id());
  }
  if (pick < 80) {
    const auto code = static_cast<std::uint8_t>(draw(20) == 0 ? 11 + draw(245) : draw(kLastUntimedCode + 1));
    return CommandRecord(code, id(), value());
  }
  if (pick < 97) return ErrorRecord(kErrors[draw(std::size(kErrors))]);
  LogRecord other{};
  for (auto& b : other) b = static_cast<std::uint8_t>(rng());
  other[kKindAt] = static_cast<std::uint8_t>(3 + draw(253));
  return other;
}

}  // namespace

LogRecord CommandRecord(std::uint8_t code, const std::string& id, std::uint16_t value) {
  LogRecord r{};
  r[kKindAt] = kLogCommand;
  r[kCodeAt] = code;
  PutText(r, kUntimedIdAt, kLogUntimedIdBytes, id);
  PutBe16(r, kUntimedValueAt, value);
  return r;
}

LogRecord TimedCommandRecord(std::uint8_t code, std::uint16_t value, const Bytes& bcdTime, const std::string& id) {
  LogRecord r{};
  r[kKindAt] = kLogTimedCommand;
  r[kCodeAt] = code;
  PutBe16(r, kTimedValueAt, value);
  std::copy_n(bcdTime.begin(), std::min(bcdTime.size(), kTimeBytes), r.begin() + kTimeAt);
  PutText(r, kTimedIdAt, kLogTimedIdBytes, id);
  return r;
}

LogRecord ErrorRecord(const std::string& text) {
  LogRecord r{};
  r[kKindAt] = kLogError;
  PutText(r, kErrorTextAt, kLogErrorTextBytes, text);
  return r;
}

std::uint32_t RecordNumber(const LogRecord& r) { return ReadBe32(r.data()); }

void EventLog::Append(LogRecord record) {
  for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m_next >> (24 - 8 * i));
  ++m_next;
  m_records.push_back(record);
  if (m_records.size() > kLogCapacity) m_records.pop_front();
}

void EventLog::Clear() {
  m_records.clear();
  m_unread = m_next;
}

std::size_t EventLog::UnreadIndex() const {
  if (m_records.empty()) return 0;
  const std::uint32_t first = RecordNumber(m_records.front());
  if (m_unread <= first) return 0;
  return std::min<std::size_t>(m_unread - first, m_records.size());
}

void EventLog::MarkReadThrough(std::size_t index) {
  if (index >= m_records.size()) return;
  m_unread = std::max(m_unread, RecordNumber(m_records[index]) + 1);
}

std::vector<LogRecord> PresetLogRecords(std::size_t n, std::uint64_t seed) {
  n = std::min(n, kLogCapacity);
  std::vector<LogRecord> out = CornerRecords();
  if (out.size() >= n) {
    out.resize(n);
    return out;
  }
  // After the corners, a working day's records a minute or so apart.
  std::mt19937_64 rng(seed ^ 0x4C4F47u);
  std::int64_t at = 1274169600;  // 2010-05-18 08:00:00
  while (out.size() < n) {
    at += 1 + static_cast<std::int64_t>(rng() % 120);
    out.push_back(RandomRecord(rng, at));
  }
  return out;
}

std::string ListingLine(const LogRecord& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%-8X\t", static_cast<unsigned>(RecordNumber(r)));
  std::string line = buf;
  const std::uint8_t kind = r[kKindAt];
  const std::uint8_t code = r[kCodeAt];
  const auto name = [&](std::uint8_t last) { return code <= last ? std::string(kEventNames[code]) : std::string(); };
  const auto id = [&](std::size_t at, std::size_t field) {
    std::snprintf(buf, sizeof buf, "%11s \t", FieldText(r, at, field).c_str());
    return std::string(buf);
  };
  switch (kind) {
    case kLogCommand:
      line += "COMMAND\t" + name(kLastUntimedCode) + id(kUntimedIdAt, kLogUntimedIdBytes) + "\t" +
              std::to_string(Be16(r, kUntimedValueAt));
      break;
    case kLogError:
      line += "ERROR \t" + FieldText(r, kErrorTextAt, kLogErrorTextBytes);
      break;
    case kLogTimedCommand: {
      line += "COMMAND\t" + name(kLastTimedCode) + "\t" + std::to_string(Be16(r, kTimedValueAt));
      const auto t = [&](std::size_t i) { return TimeField(r[kTimeAt + i]); };
      std::snprintf(buf, sizeof buf, "\t%04u-%02u-%02u %02u:%02u:%02u", t(0) * 100 + t(1), t(2), t(3), t(4), t(5),
                    t(6));
      line += buf;
      line += id(kTimedIdAt, kLogTimedIdBytes);
      break;
    }
    default:
      line += "KIND " + std::to_string(kind);
      break;
  }
  return line;
}

}  // namespace modsim
