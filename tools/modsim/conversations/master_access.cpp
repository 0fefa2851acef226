/*
 * Answers the master-mode commands. EnterMasterMode checks the way named in Param1, then that the
 * data holds the bytes that way needs, then tries the credential. Every tried attempt ends in
 * Answer, which logs it, journals it, turns master mode on only on success and replies with Param1
 * echoed. Entry by finger hands the request to the capture machinery, and OnCaptured finishes it
 * once a finger is known. The device password lives here and changes only through
 * SetMasterPassword and DeleteMasterPassword.
 */
#include "conversations/master_access.h"

#include <algorithm>
#include <span>

#include "commands.h"
#include "event_log.h"
#include "fields.h"
#include "users.h"

namespace modsim {

namespace {

// EnterMasterMode credentials, in Param1 (and again in Param2 of every answer).
enum : std::uint32_t {
  kMasterByFinger = 0,
  kMasterByPassword = 1,
  kMasterByDevicePassword = 2,
  kMasterQuery = 3,
  kMasterByTemplate = 4,
};

}  // namespace

void MasterAccess::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kEnterMasterMode:
      return OnEnterMasterMode(request, now);
    case kLeaveMasterMode:
      m_master.SetMasterMode(false);
      return m_out.ReplyResult(request, kOk, now);
    case kSetMasterPassword:
      return OnSetMasterPassword(request, now);
    case kDeleteMasterPassword:
      return OnDeleteMasterPassword(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of master mode
  }
}

void MasterAccess::Answer(const Message& request, std::uint32_t result, const std::string& id,
                          const std::string& detail, Millis now) {
  m_out.Event("enter-master-mode " + detail + " -> " + std::to_string(result));
  // The query and the device-password ways journal an empty ID.
  m_journal.LogCommand(kLogEnterMaster, id, result);
  // A failed attempt leaves master mode as it was; it does not switch it off.
  if (result == kOk) m_master.SetMasterMode(true);
  m_out.ReplyResult(request, result, now, request.param1);
}

void MasterAccess::OnEnterMasterMode(const Message& request, Millis now) {
  const std::uint32_t type = request.param1;
  // The data begins with the user ID in a field of the model's ID length, followed by the password
  // or the template.
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  const Bytes& data = request.data;
  // The bytes each way of proving oneself needs.
  std::size_t need = 0;
  switch (type) {
    case kMasterQuery:
      break;
    case kMasterByFinger:
      need = idField;
      break;
    case kMasterByPassword:
      need = idField + kPasswordField;
      break;
    case kMasterByDevicePassword:
      need = kPasswordField;
      break;
    case kMasterByTemplate:
      need = idField + 1;
      break;
    // An unknown way answers 9 with the type in Param2 and is neither logged nor journaled.
    default:
      m_out.ReplyResult(request, kInvalidParameter, now, type);
      return;
  }
  // Data longer than needed is accepted, and only the fields read are used.
  if (data.size() < need) {
    m_out.ReplyResult(request, kInvalidDataSize, now, type);
    return;
  }
  if (type == kMasterQuery) {
    // Free to enter only while nobody could prove being the master.
    const auto& users = m_users.Users();
    const bool anyMaster = std::any_of(users.begin(), users.end(), [](const User& u) { return u.master; });
    // Succeeds only while no user carries the master flag and no device password is set.
    Answer(request, !anyMaster && m_devicePassword.empty() ? kOk : kFailed, "", "query", now);
    return;
  }
  if (type == kMasterByDevicePassword) {
    // An empty device password never matches, so this way fails while none is set.
    const bool ok = !m_devicePassword.empty() && m_devicePassword == FieldText(data, 0, kPasswordField);
    Answer(request, ok ? kOk : kFailed, "", "device password", now);
    return;
  }
  const std::string id = FieldText(data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) {
    // An unknown ID answers kInvalidId and is still journaled under the ID given.
    Answer(request, kInvalidId, id, "user " + Shown(id), now);
    return;
  }
  const User& u = m_users.Users()[*user];
  if (type == kMasterByPassword) {
    // The correct password of a user who is not a master still fails, and so does an empty stored
    // password.
    const bool ok = u.master && !u.password.empty() && u.password == FieldText(data, idField, kPasswordField);
    Answer(request, ok ? kOk : kFailed, id, "password " + Shown(id), now);
    return;
  }
  if (type == kMasterByTemplate) {
    std::string why;
    // The template is everything after the ID field; the size check ensured at least one byte of
    // it.
    const auto probe = ParseAnyTemplate(std::span(data).subspan(idField), m_model, why);
    if (!probe) {
      m_out.Event("enter-master-mode refused: " + why);
      // An unparseable template bypasses Answer, so it leaves no journal entry and no change to
      // master mode.
      m_out.ReplyResult(request, kInvalidData, now, type);
      return;
    }
    const bool ok = u.master && m_matcher.MatchTemplate(*probe, *user).has_value();
    Answer(request, ok ? kOk : kFailed, id, "template " + Shown(id), now);
    return;
  }
  // By finger: the answer waits for the capture.
  m_captures.StartCapture(request, type, now);
}

void MasterAccess::OnCaptured(const Message& request, int finger, Millis now) {
  // The request's ID field was checked when the capture started; the user may have been
  // deleted since.
  const std::string id = FieldText(request.data, 0, static_cast<std::size_t>(m_model.idLength));
  const auto user = m_users.Find(id);
  // The user is looked up again, since it may have been deleted while the capture was pending.
  const bool ok = user && m_users.Users()[*user].master && m_matcher.MatchFinger(finger, *user).has_value();
  const std::uint32_t result = !user ? kInvalidId : (ok ? kOk : kFailed);
  Answer(request, result, id, "fingerprint " + Shown(id) + " finger " + std::to_string(finger), now);
}

void MasterAccess::OnSetMasterPassword(const Message& request, Millis now) {
  if (request.data.size() < kPasswordField) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string password = FieldText(request.data, 0, kPasswordField);
  // The text must be non-empty and shorter than the whole field, so a password that fills every
  // byte is refused.
  if (password.empty() || password.size() >= kPasswordField) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  m_devicePassword = password;
  m_out.Event("master password set");
  m_out.ReplyResult(request, kOk, now);
}

void MasterAccess::OnDeleteMasterPassword(const Message& request, Millis now) {
  // Deleting when no password is set answers kFailed and changes nothing.
  if (m_devicePassword.empty()) {
    m_out.ReplyResult(request, kFailed, now);
    return;
  }
  m_devicePassword.clear();
  m_out.Event("master password deleted");
  m_out.ReplyResult(request, kOk, now);
}

}  // namespace modsim
