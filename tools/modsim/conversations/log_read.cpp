#include "conversations/log_read.h"

#include <algorithm>
#include <string>

#include "commands.h"
#include "fields.h"

namespace modsim {

namespace {

// GetLogData log types.
enum : std::uint32_t {
  kLogNthPrevious = 0,
  kLogOldestUnread = 1,
  kLogLastWritten = 2,
  kLogAll = 3,
  kLogFromUnread = 4,
};

const char* LogTypeName(std::uint32_t type) {
  switch (type) {
    case kLogNthPrevious:
      return "nth-previous";
    case kLogOldestUnread:
      return "oldest-unread";
    case kLogLastWritten:
      return "last-written";
    case kLogAll:
      return "all";
    default:
      return "from-unread";
  }
}

// Packets in the answers of a paged read: the packet index and the last index take 8 bits
// each.
constexpr std::size_t kMaxLogPackets = 256;

}  // namespace

void LogRead::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kGetLogData:
      return OnGetLogData(request, now);
    case kDeleteAllLogs:
      return OnDeleteAllLogs(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of the log
  }
}

// Types 0, 1 and 2 answer one record; types 3 and 4 answer pages of records, the
// request's Param2 naming the packet. An answer that has records carries the count (2
// bytes, big-endian), 2 zero bytes and the records, Param2 = packet << 8 | last packet; a
// selection without records answers 1 with no data. An unknown type, and a packet beyond
// the last, answer 9. Type 1 marks its record read, type 4 the records of each packet it
// sends.
void LogRead::OnGetLogData(const Message& request, Millis now) {
  const std::uint32_t type = request.param1;
  const auto& records = m_log.Records();
  const auto refuse = [&](const std::string& why) {
    m_out.Event("log type " + std::to_string(type) + " p2=" + std::to_string(request.param2) + " -> 9 (" + why + ")");
    m_out.ReplyResult(request, kInvalidParameter, now);
  };
  const auto answer = [&](const std::string& said, std::size_t begin, std::size_t end, std::uint32_t param2) {
    Message reply{request.command, kOk, param2, 0, {}};
    if (end > begin) {
      AppendBe16(reply.data, end - begin);
      AppendBe16(reply.data, 0);
      for (std::size_t i = begin; i < end; ++i) {
        reply.data.insert(reply.data.end(), records[i].begin(), records[i].end());
      }
    }
    m_out.Event("log " + std::string(LogTypeName(type)) + said + " n=" + std::to_string(end - begin));
    m_out.Reply(std::move(reply), now);
  };
  if (type > kLogFromUnread) return refuse("no such type");
  if (type != kLogAll && type != kLogFromUnread) {
    std::optional<std::size_t> index;
    if (type == kLogNthPrevious && request.param2 < records.size()) index = records.size() - 1 - request.param2;
    if (type == kLogOldestUnread && m_log.UnreadCount() > 0) index = m_log.UnreadIndex();
    if (type == kLogLastWritten && !records.empty()) index = records.size() - 1;
    const std::string said = type == kLogNthPrevious ? " " + std::to_string(request.param2) : "";
    if (!index) return answer(said, 0, 0, 0);
    if (type == kLogOldestUnread) m_log.MarkReadThrough(*index);
    return answer(said, *index, *index + 1, 0);
  }
  const std::uint32_t packet = request.param2;
  if (packet == 0 || !m_read || m_read->type != type) {
    // A new read: the whole log, or what has not been read yet.
    const std::size_t begin = type == kLogAll ? 0 : m_log.UnreadIndex();
    PagedRead read;
    read.type = type;
    read.firstNumber = begin < records.size() ? RecordNumber(records[begin]) : m_log.NextNumber();
    read.count = records.size() - begin;
    read.page = std::max(m_config.logPage, (read.count + kMaxLogPackets - 1) / kMaxLogPackets);
    m_read = read;
  }
  const PagedRead& read = *m_read;
  const std::size_t packets = std::max<std::size_t>(1, (read.count + read.page - 1) / read.page);
  const auto last = static_cast<std::uint32_t>(packets - 1);
  if (packet > last) return refuse("beyond the last packet " + std::to_string(last));
  // The packet's records by number, those still in the log (a full log drops the oldest).
  const std::uint32_t from = read.firstNumber + static_cast<std::uint32_t>(packet * read.page);
  const std::uint32_t to =
      read.firstNumber + static_cast<std::uint32_t>(std::min(read.count, (packet + 1) * read.page));
  const std::uint32_t front = records.empty() ? m_log.NextNumber() : RecordNumber(records.front());
  const std::size_t begin = std::min<std::size_t>(records.size(), from > front ? from - front : 0);
  const std::size_t end = std::min<std::size_t>(records.size(), to > front ? to - front : 0);
  if (type == kLogFromUnread && end > begin) m_log.MarkReadThrough(end - 1);
  answer(" packet " + std::to_string(packet) + "/" + std::to_string(last), begin, end, packet << 8 | last);
}

void LogRead::OnDeleteAllLogs(const Message& request, Millis now) {
  m_out.Event("log deleted " + std::to_string(m_log.Size()) + " records");
  m_log.Clear();
  m_read.reset();
  m_out.ReplyResult(request, kOk, now);
}

}  // namespace modsim
