#include "conversations/registration.h"

#include "commands.h"
#include "event_log.h"
#include "fields.h"

namespace modsim {

namespace {

// RegisterUser steps, in the order they come.
enum : std::uint32_t {
  kRegFirst = 0,            // first scan of the first finger; the request names the user
  kRegSecondSame = 1,       // second scan of the first finger: the same finger or 14
  kRegSecondAny = 2,        // second scan of the first finger, not checked
  kRegOtherFirst = 3,       // 4 templates a user: first scan of the second finger
  kRegOtherSecondSame = 4,  // its second scan: the same finger or 14
  kRegOtherSecondAny = 5,   // its second scan, not checked
  kRegFirstAutoId = 16,     // as kRegFirst, with an ID the module picks
};

// RegisterFingers steps: the low four bits of Param2, the finger index above them.
enum : std::uint32_t { kFingersFirst = 0, kFingersFirstAutoId = 1, kFingersSecond = 2, kFingersEnd = 4 };
constexpr std::uint32_t kFingersIdField = 11;

// The start of a registration event line: the ID when known, the finger index of a
// RegisterFingers request, the step.
std::string RegisterText(const Message& request, const std::string& id) {
  std::string text = "register";
  if (!id.empty()) text += " " + Shown(id);
  if (request.command == kRegisterFingers) {
    text += " index " + std::to_string(request.param2 >> 4) + " step " + std::to_string(request.param2 & 15);
  } else {
    text += " step " + std::to_string(request.param2);
  }
  return text;
}

}  // namespace

void Registration::Handle(const Message& request, Millis now) {
  if (request.command == kRegisterFingers) return OnRegisterFingers(request, now);
  OnRegisterUser(request, now);
}

void Registration::AbandonWork() {
  if (!m_underway) return;
  m_out.Event("register " + Shown(m_underway->id) + " abandoned");
  m_underway.reset();
}

void Registration::OnRegisterUser(const Message& request, Millis now) {
  const std::uint32_t step = request.param2;
  const auto refuse = [&](std::uint32_t result, const std::string& id = {}) {
    m_out.Event(RegisterText(request, id) + " -> " + std::to_string(result));
    m_out.ReplyResult(request, result, now);
  };
  if (request.param1 > 1) return refuse(kInvalidParameter);
  if (step == kRegFirst || step == kRegFirstAutoId) {
    // A first scan starts over.
    AbandonWork();
    UnderWay r;
    r.command = kRegisterUser;
    r.master = request.param1 == 1;
    if (step == kRegFirst) {
      // An ID field of 10 or 11 bytes, then the password field.
      const Bytes& data = request.data;
      if (data.size() != 10 + kPasswordField && data.size() != 11 + kPasswordField) return refuse(kInvalidDataSize);
      const std::size_t idField = data.size() - kPasswordField;
      r.id = FieldText(data, 0, idField);
      r.password = FieldText(data, idField, kPasswordField);
    } else {
      r.id = m_users.FreeNumberId();
      r.autoId = true;
    }
    if (const std::uint32_t refused = m_users.CheckNewId(r.id)) return refuse(refused, r.id);
    if (r.password.size() >= kPasswordField) return refuse(kInvalidParameter, r.id);
    r.failsToEnrol = DrawFailureToEnrol();
    m_underway = std::move(r);
    m_captures.StartCapture(request, 0, now);
    return;
  }
  // Later scans follow the one before, in the order the template count gives.
  const bool fourTemplates = m_config.templates == 4;
  const auto follows = [&](std::uint32_t last) {
    switch (step) {
      case kRegSecondSame:
      case kRegSecondAny:
        return last == kRegFirst || last == kRegFirstAutoId;
      case kRegOtherFirst:
        return fourTemplates && (last == kRegSecondSame || last == kRegSecondAny);
      case kRegOtherSecondSame:
      case kRegOtherSecondAny:
        return fourTemplates && last == kRegOtherFirst;
      default:
        return false;
    }
  };
  const UnderWay* r = m_underway && m_underway->command == kRegisterUser ? &*m_underway : nullptr;
  if (r == nullptr || !r->lastStep || !follows(*r->lastStep)) return refuse(kInvalidParameter, r ? r->id : "");
  m_captures.StartCapture(request, 0, now);
}

void Registration::OnRegisterFingers(const Message& request, Millis now) {
  const std::uint32_t step = request.param2 & 15;
  const std::uint32_t index = request.param2 >> 4;
  const UnderWay* r = m_underway && m_underway->command == kRegisterFingers ? &*m_underway : nullptr;
  const auto refuse = [&](std::uint32_t result, const std::string& id = {}) {
    m_out.Event(RegisterText(request, id) + " -> " + std::to_string(result));
    m_out.ReplyResult(request, result, now);
  };
  // Only the later families register several fingers in one go.
  if (m_model.family != 4 && m_model.family != 5) return refuse(kInvalidParameter);
  if (request.param1 > 1) return refuse(kInvalidParameter);
  const std::string id = r ? r->id : "";
  if ((step == kFingersFirst && index == 0) || step == kFingersFirstAutoId) {
    if (index != 0) return refuse(kInvalidParameter);
    AbandonWork();
    UnderWay fresh;
    fresh.command = kRegisterFingers;
    fresh.master = request.param1 == 1;
    if (step == kFingersFirst) {
      if (request.data.size() != kFingersIdField + kPasswordField) return refuse(kInvalidDataSize);
      fresh.id = FieldText(request.data, 0, kFingersIdField);
      fresh.password = FieldText(request.data, kFingersIdField, kPasswordField);
    } else {
      fresh.id = m_users.FreeNumberId();
      fresh.autoId = true;
    }
    if (const std::uint32_t refused = m_users.CheckNewId(fresh.id)) return refuse(refused, fresh.id);
    if (fresh.password.size() >= kPasswordField) return refuse(kInvalidParameter, fresh.id);
    fresh.failsToEnrol = DrawFailureToEnrol();
    m_underway = std::move(fresh);
  } else if (step == kFingersFirst) {
    // The next finger, once every finger before it has both scans.
    if (r == nullptr || r->firstScan || index >= kMaxFingersPerUser || r->done.size() != index)
      return refuse(kInvalidParameter, id);
  } else if (step == kFingersSecond) {
    if (r == nullptr || !r->firstScan || index != r->fingerIndex) return refuse(kInvalidParameter, id);
  } else if (step == kFingersEnd) {
    if (r == nullptr || index != 0 || r->done.empty()) return refuse(kInvalidParameter, id);
    m_out.Event(RegisterText(request, id) + " end");
    Store(request, now);
    return;
  } else {
    return refuse(kInvalidParameter, id);
  }
  m_captures.StartCapture(request, 0, now);
}

void Registration::OnCaptured(const Message& request, int finger, Millis now) {
  const bool fingers = request.command == kRegisterFingers;
  const std::uint32_t step = fingers ? request.param2 & 15 : request.param2;
  const std::string fingerText = " finger " + std::to_string(finger) + " -> ";
  if (!m_underway || m_underway->command != request.command) {
    // The registration ended while the module waited for the finger.
    m_out.Event(RegisterText(request, {}) + fingerText + "9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  UnderWay& r = *m_underway;
  const std::string said = RegisterText(request, r.id) + fingerText;
  const bool startsSlot = fingers ? step == kFingersFirst || step == kFingersFirstAutoId
                                  : step == kRegFirst || step == kRegFirstAutoId || step == kRegOtherFirst;
  if (startsSlot) {
    r.firstScan = finger;
    r.lastStep = step;
    if (fingers) r.fingerIndex = request.param2 >> 4;
    m_out.Event(said + "1");
    m_out.ReplyResult(request, kOk, now);
    return;
  }
  if (!r.firstScan) {
    // Started over while the module waited for the finger: no first scan to go with.
    m_out.Event(said + "9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const bool sameFinger = fingers || step == kRegSecondSame || step == kRegOtherSecondSame;
  if (sameFinger && finger != *r.firstScan) {
    m_out.Event(said + std::to_string(kDifferentFinger));
    m_journal.LogCommand(kLogEnrol, r.id, kDifferentFinger);
    AbandonWork();
    m_out.ReplyResult(request, kDifferentFinger, now);
    return;
  }
  if (r.failsToEnrol) {
    // The first slot's two scans are in, and too poor to make a template of: the
    // registration ends and nobody is stored.
    m_out.Event(said + std::to_string(kFailed) + " (failure to enrol)");
    m_journal.LogError("Poor Image Quality");
    m_journal.LogCommand(kLogEnrol, r.id, kFailed);
    AbandonWork();
    m_out.ReplyResult(request, kFailed, now);
    return;
  }
  r.done.emplace_back(Print(*r.firstScan), Print(finger));
  r.firstScan.reset();
  r.lastStep = step;
  m_out.Event(said + "1");
  const bool complete = !fingers && (m_config.templates == 4 ? step >= kRegOtherSecondSame : true);
  if (complete) {
    Store(request, now);
  } else {
    m_out.ReplyResult(request, kOk, now);
  }
}

bool Registration::DrawFailureToEnrol() { return m_config.fte > 0 && Unit(m_enrolRng) < m_config.fte; }

void Registration::Store(const Message& request, Millis now) {
  UnderWay r = std::move(*m_underway);
  m_underway.reset();
  // The database may have changed between the scans.
  if (r.autoId && m_users.Find(r.id)) r.id = m_users.FreeNumberId();
  std::uint32_t refused = 0;
  if (m_users.Find(r.id)) {
    refused = kUsedId;
  } else if (m_users.Full()) {
    refused = kDatabaseFull;
  }
  if (refused != 0) {
    m_out.Event("register " + Shown(r.id) + " not stored -> " + std::to_string(refused));
    m_journal.LogCommand(kLogEnrol, r.id, refused);
    m_out.ReplyResult(request, refused, now);
    return;
  }
  User u{r.id, r.password, r.master, std::move(r.done)};
  u.enrolled = m_clock.Now();
  m_out.Event("register stored " + Shown(u.id) + (u.master ? " master" : " user") + " fingers " + SlotsText(u.fingers) +
              " users " + std::to_string(m_users.Users().size() + 1));
  m_journal.LogCommand(kLogEnrol, u.id, kOk);
  m_users.Users().push_back(std::move(u));
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

}  // namespace modsim
