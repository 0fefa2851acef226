/*
 * Serves the user-database requests: deletions, master authority, ID lists, and whole user records
 * downloaded and uploaded. Handle routes each request by its command to one handler, which checks
 * the request's fields, reads or changes the shared user database, logs an event and replies.
 * Downloading every user is a walk across requests: DownloadFirst starts m_walkNext and each
 * DownloadNext takes the next index, so the walk's place is kept between requests. Uploads add the
 * decoded user at once but reply only after the store time.
 */
#include "conversations/user_records.h"

#include <algorithm>
#include <string>

#include "commands.h"
#include "event_log.h"
#include "fields.h"
#include "records.h"

namespace modsim {

namespace {

// DeleteAll scopes.
enum : std::uint32_t { kDeleteEveryone = 0, kDeletePlainUsers = 1, kDeleteMasters = 2 };

// IDs in one GetUserList or GetMasterList packet.
constexpr std::size_t kIdsPerPacket = 256;
// A list is at most 256 packets: the packet numbers and the count take 8 and 16 bits.
constexpr std::size_t kMaxListed = 65535;

// GetUserList and GetMasterList param1: ask for one packet of IDs, or only for the count and the
// number of the last packet.
enum : std::uint32_t { kListPacket = 0, kListCount = 1 };
// DownloadUser param1: the user whose ID is in the data, the first user, or the next user of the
// walk started by the first.
enum : std::uint32_t { kDownloadById = 0, kDownloadFirst = 1, kDownloadNext = 2 };

}  // namespace

void UserRecords::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kDeleteUser:
      return OnDeleteUser(request, now);
    case kDeleteAll:
      return OnDeleteAll(request, now);
    case kSetAuthority:
      return OnSetAuthority(request, now);
    case kGetUserList:
    case kGetMasterList:
      return OnGetList(request, now);
    case kDownloadUser:
      return OnDownloadUser(request, now);
    case kUploadUser:
      return OnUploadUser(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of the database
  }
}

// ---------------------------------------------------------------------------------------
// Deletions and authority

void UserRecords::OnDeleteUser(const Message& request, Millis now) {
  // The ID field is the model's ID length; shorter data is refused, and only its first idField
  // bytes are read as the ID.
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  if (request.data.size() < idField) {
    m_out.Event("delete -> 21");
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) {
    m_out.Event("delete " + Shown(id) + " -> 5");
    m_journal.LogCommand(kLogDelete, id, kInvalidId);
    m_out.ReplyResult(request, kInvalidId, now);
    return;
  }
  // Find gives the user's index in Users(), so erasing there removes exactly that user; the reply
  // then carries the count of users left.
  m_users.Users().erase(m_users.Users().begin() + static_cast<std::ptrdiff_t>(*user));
  m_out.Event("delete " + Shown(id) + " -> 1 users " + std::to_string(m_users.Users().size()));
  m_journal.LogCommand(kLogDelete, id, kOk);
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

void UserRecords::OnDeleteAll(const Message& request, Millis now) {
  const std::uint32_t scope = request.param1;
  if (scope != kDeleteEveryone && scope != kDeletePlainUsers && scope != kDeleteMasters) {
    m_out.Event("delete-all " + std::to_string(scope) + " -> 9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  // Scope 0 erases everyone; scope 1 erases users whose master flag is false and scope 2 those
  // whose flag is true, e.g. with masters A and plain B and C, scope 1 leaves only A.
  std::erase_if(m_users.Users(),
                [&](const User& u) { return scope == kDeleteEveryone || u.master == (scope == kDeleteMasters); });
  m_out.Event("delete-all " + std::to_string(scope) + " -> users " + std::to_string(m_users.Users().size()));
  m_journal.LogCommand(kLogDeleteAll, "", kOk);
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

void UserRecords::OnSetAuthority(const Message& request, Millis now) {
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  // param1 1 grants master authority and 0 withdraws it; anything higher is refused before the
  // data size is checked.
  if (request.param1 > 1) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.size() < idField) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const bool grant = request.param1 == 1;
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  std::uint32_t result = kOk;
  if (!user) {
    result = kInvalidId;
  } else if (m_users.Users()[*user].master == grant) {
    result = kFailed;  // nothing to grant or withdraw
  } else {
    m_users.Users()[*user].master = grant;
  }
  m_out.Event("authority " + Shown(id) + (grant ? " master" : " user") + " -> " + std::to_string(result));
  m_journal.LogCommand(grant ? kLogSetMaster : kLogResetMaster, id, result);
  m_out.ReplyResult(request, result, now);
}

// ---------------------------------------------------------------------------------------
// Lists, whole records out and in

void UserRecords::OnGetList(const Message& request, Millis now) {
  const bool masters = request.command == kGetMasterList;
  const std::string what = masters ? "list masters" : "list users";
  std::vector<const User*> listed;
  for (const User& u : m_users.Users()) {
    // The list stops at kMaxListed, so users beyond it are neither sent nor counted.
    if ((!masters || u.master) && listed.size() < kMaxListed) listed.push_back(&u);
  }
  // There is always at least one packet, so an empty list still has last packet 0; 300 IDs give
  // (300 + 255) / 256 = 2 packets, last 1.
  const std::size_t packets = std::max<std::size_t>(1, (listed.size() + kIdsPerPacket - 1) / kIdsPerPacket);
  const auto last = static_cast<std::uint32_t>(packets - 1);
  Message reply{request.command, kOk, last, 0, {}};
  // A count request needs no packet number: its data is the count followed by a zero field, and
  // param2 the last packet number.
  if (request.param1 == kListCount) {
    AppendBe16(reply.data, listed.size());
    AppendBe16(reply.data, 0);
    m_out.Event(what + " count " + std::to_string(listed.size()) + " packets " + std::to_string(packets));
    m_out.Reply(std::move(reply), now);
    return;
  }
  const std::uint32_t packet = request.param2;
  if (request.param1 != kListPacket || packet > last) {
    m_out.Event(what + " p1=" + std::to_string(request.param1) + " packet " + std::to_string(packet) + "/" +
                std::to_string(packets) + " -> 9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  // Packet 1 of 300 IDs covers indices 256 to 299, 44 IDs.
  const std::size_t begin = packet * kIdsPerPacket;
  const std::size_t end = std::min(listed.size(), begin + kIdsPerPacket);
  // param2 puts the packet number above the last packet number's 8 bits: packet 1 of last 1 gives
  // 257.
  reply.param2 = packet << 8 | last;
  AppendBe16(reply.data, end - begin);
  AppendBe16(reply.data, 0);
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& id = listed[i]->id;
    const std::size_t at = reply.data.size();
    // Each ID takes exactly idField bytes: a shorter ID is padded with zeros, a longer one cut.
    reply.data.resize(at + idField, 0);
    std::copy_n(id.begin(), std::min(id.size(), idField), reply.data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  m_out.Event(what + " packet " + std::to_string(packet) + "/" + std::to_string(packets) +
              " n=" + std::to_string(end - begin));
  m_out.Reply(std::move(reply), now);
}

std::string UserRecords::NoSuchType() const {
  return "not a type of family " + std::to_string(m_model.family) + " with " + std::to_string(m_config.templates) +
         " templates per user";
}

std::vector<Minutiae> UserRecords::TemplatesOf(const User& user) const {
  std::vector<Minutiae> out;
  // An uploaded print gives its own template, any other the matcher's minutiae for its finger;
  // each slot gives two templates, first scan then second, in the order of the user's fingers.
  const auto of = [&](const Print& p) { return p.upload ? InTurns(*p.upload) : m_matcher.FingerMinutiae(p.finger); };
  for (const FingerSlot& slot : user.fingers) {
    out.push_back(of(slot.first));
    out.push_back(of(slot.second));
  }
  return out;
}

void UserRecords::OnDownloadUser(const Message& request, Millis now) {
  const std::uint32_t how = request.param1;
  const std::uint32_t type = request.param2;
  const std::string typeText = " type " + std::to_string(type);
  const auto refuse = [&](std::uint32_t result, const std::string& who, const std::string& why = {}) {
    m_out.Event("download " + who + typeText + " -> " + std::to_string(result) + (why.empty() ? "" : " (" + why + ")"));
    m_out.ReplyResult(request, result, now);
  };
  if (how > kDownloadNext) return refuse(kInvalidParameter, "by " + std::to_string(how));
  // The record layout depends on the type, the model and the templates per user; no layout means
  // that type is refused.
  const auto layout = DownloadLayout(type, m_model, m_config.templates);
  if (!layout) return refuse(kInvalidParameter, "", NoSuchType());
  std::size_t index = 0;
  if (how == kDownloadById) {
    const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
    if (request.data.size() < idField)
      return refuse(kInvalidDataSize, "by ID", "ID field of " + std::to_string(request.data.size()) + " bytes");
    const std::string id = FieldText(request.data, 0, idField);
    const auto user = m_users.Find(id);
    if (!user) return refuse(kInvalidId, Shown(id));
    index = *user;
  } else if (how == kDownloadFirst) {
    // The walk restarts at 0 even for an empty database, so a later DownloadNext answers end of
    // the database; otherwise the first user is sent and the walk goes on at 1.
    m_walkNext = 0;
    if (m_users.Users().empty()) return refuse(kInvalidId, "first", "empty database");
    m_walkNext = 1;
  } else {
    // DownloadNext before any DownloadFirst is a parameter error; past the last user it answers
    // InvalidId and the walk stays at the end.
    if (!m_walkNext) return refuse(kInvalidParameter, "next", "no download of all under way");
    if (*m_walkNext >= m_users.Users().size()) return refuse(kInvalidId, "next", "end of the database");
    // The post-increment sends the current user and moves the walk on by one.
    index = (*m_walkNext)++;
  }
  const User& u = m_users.Users()[index];
  // The reply's param2 echoes the record type asked for.
  Message reply{request.command, kOk, type, 0, EncodeRecord(*layout, u, TemplatesOf(u), m_model)};
  m_out.Event("download " + Shown(u.id) + typeText + " -> 1 bytes=" + std::to_string(reply.data.size()));
  m_out.Reply(std::move(reply), now);
}

void UserRecords::OnUploadUser(const Message& request, Millis now) {
  const std::uint32_t type = request.param1;
  const std::string typeText = " type " + std::to_string(type);
  const auto refuse = [&](std::uint32_t result, const std::string& who, const std::string& why) {
    m_out.Event("upload" + who + typeText + " -> " + std::to_string(result) + " (" + why + ")");
    m_out.ReplyResult(request, result, now);
  };
  const auto layout = UploadLayout(type, m_model, m_config.templates);
  if (!layout) return refuse(kInvalidParameter, "", NoSuchType());
  std::uint32_t result = 0;
  std::string why;
  // On failure DecodeRecord leaves the result code and reason to refuse with; a decoded user takes
  // the module clock's time.
  auto user = DecodeRecord(*layout, request.data, m_model, m_clock.Now(), result, why);
  if (!user) return refuse(result, "", why);
  // A record that decodes is still refused when its ID is taken or the database is full, in that
  // order.
  if (m_users.Find(user->id)) return refuse(kUsedId, " " + Shown(user->id), "ID in use");
  if (m_users.Full()) return refuse(kDatabaseFull, " " + Shown(user->id), "database full");
  const std::string id = user->id;
  m_users.Users().push_back(std::move(*user));
  // The reply comes once the record is written; GetStatus says so meanwhile.
  const Millis stored = now + kUploadStoreMs;
  // The database counts as storing until the reply's time, kUploadStoreMs after the request.
  m_users.StoreUntil(stored);
  m_out.Event("upload " + Shown(id) + typeText + " -> 1 users " + std::to_string(m_users.Users().size()));
  // The reply, timed at the end of the store, carries the new count of users.
  m_out.ReplyResult(request, kOk, stored, static_cast<std::uint32_t>(m_users.Users().size()));
}

}  // namespace modsim
