#pragma once

// The module's event log: 28-byte records numbered in the order they are written, the
// oldest dropped once the log is full, and a read position that marks the records read
// so far. Also the records a --logs start makes, and the text listing of records, which
// is the simulator's own rendering (it shares nothing with the tool's).

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "wire.h"

namespace modsim {

inline constexpr std::size_t kLogRecordBytes = 28;
// Records the log holds; the oldest go when more are written.
inline constexpr std::size_t kLogCapacity = 20000;

using LogRecord = std::array<std::uint8_t, kLogRecordBytes>;

// The kind byte at offset 4.
enum : std::uint8_t { kLogCommand = 0, kLogError = 1, kLogTimedCommand = 2 };

// Event codes of command records.
enum : std::uint8_t {
  kLogEnrol = 0,
  kLogDelete = 1,
  kLogVerify = 2,
  kLogIdentify = 3,
  kLogMinVerify = 4,
  kLogMinIdentify = 5,
  kLogInstantMatch = 6,
  kLogEnterMaster = 7,
  kLogSetMaster = 8,
  kLogResetMaster = 9,
  kLogDeleteAll = 10,
  kLogChangeFinger = 11,
  kLogChangePassword = 12,
  kLogAddFinger = 13,
  kLogInstantVerify = 14,
  kLogInstantIdentify = 15,
};
// The last code each kind of command record has a name for.
inline constexpr std::uint8_t kLastUntimedCode = kLogDeleteAll;
inline constexpr std::uint8_t kLastTimedCode = kLogInstantIdentify;

// Field sizes of the texts.
inline constexpr std::size_t kLogUntimedIdBytes = 9;   // kind 0, at 6
inline constexpr std::size_t kLogErrorTextBytes = 22;  // kind 1, at 5
inline constexpr std::size_t kLogTimedIdBytes = 10;    // kind 2, at 16

// Records with number 0 (the log numbers them as it takes them). Texts longer than their
// field are cut to it; a text that fills its field has no terminating zero.
// Kind 0: code at 5, ID at 6, value (16 bits, big-endian) at 16.
LogRecord CommandRecord(std::uint8_t code, const std::string& id, std::uint16_t value);
// Kind 2: code at 5, value at 6, the seven packed-BCD time bytes at 8, ID at 16.
LogRecord TimedCommandRecord(std::uint8_t code, std::uint16_t value, const Bytes& bcdTime, const std::string& id);
// Kind 1: the text at 5.
LogRecord ErrorRecord(const std::string& text);

std::uint32_t RecordNumber(const LogRecord& r);

class EventLog {
 public:
  // Numbers the record with the next number and keeps it; the oldest record goes when the
  // log is full.
  void Append(LogRecord record);
  // Every record goes; numbering goes on from where it was, and nothing is unread.
  void Clear();

  const std::deque<LogRecord>& Records() const { return m_records; }
  std::size_t Size() const { return m_records.size(); }
  bool Empty() const { return m_records.empty(); }
  // The number the next record gets.
  std::uint32_t NextNumber() const { return m_next; }

  // The index in Records() of the oldest unread record; Size() when all are read.
  std::size_t UnreadIndex() const;
  std::size_t UnreadCount() const { return Size() - UnreadIndex(); }
  // The records up to and including index `index` count as read.
  void MarkReadThrough(std::size_t index);

 private:
  std::deque<LogRecord> m_records;
  std::uint32_t m_next = 1;
  std::uint32_t m_unread = 1;  // number of the oldest record not read yet
};

// `n` records (at most kLogCapacity), the same ones for the same seed: first one of every
// kind and event code, codes out of range for their kind, texts filling their whole field
// with the unused bytes after them set, values with the high bit set, time bytes that are
// not BCD, records of kinds 3 and more; then plausible records at random.
std::vector<LogRecord> PresetLogRecords(std::size_t n, std::uint64_t seed);

// The listing line of one record, without a line end:
//   0x<number, upper-case hex, left-aligned in 8>\t then by kind
//   0: COMMAND\t<name + tab><ID right-aligned in 11> \t\t<value>
//   1: ERROR \t<text>
//   2: COMMAND\t<name + tab>\t<value>\t<YYYY-MM-DD hh:mm:ss><ID right-aligned in 11> \t
//   3 and more: KIND <kind>
// Names are 19 characters padded with blanks and a tab; a code outside its kind's names
// has none. Values are unsigned. Each time byte reads as high half-byte * 10 + low.
std::string ListingLine(const LogRecord& r);

}  // namespace modsim
