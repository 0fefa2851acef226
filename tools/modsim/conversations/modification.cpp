#include "conversations/modification.h"

#include <span>

#include "commands.h"
#include "event_log.h"
#include "fields.h"
#include "templates.h"

namespace modsim {

namespace {

// ModifyUser codes. The slot codes come in threes per slot (first template, second of the
// same finger, second of any finger), slot 0 then slot 1: from 16 sent by the host, from
// 32 scanned by the module.
enum : std::uint32_t {
  kModifyAuthority = 1,
  kModifyPassword = 2,
  kModifySecurityLevel = 3,
  kModifyByTemplate = 16,
  kModifyByScan = 32,
};

// A ModifyUser code that replaces a finger slot, taken apart.
enum : std::uint32_t { kSlotFirst = 0, kSlotSecondSame = 1, kSlotSecondAny = 2 };
struct SlotCode {
  bool byScan;
  std::size_t slot;
  std::uint32_t part;  // kSlotFirst, kSlotSecondSame or kSlotSecondAny
};
std::optional<SlotCode> DecodeSlotCode(std::uint32_t code) {
  for (const std::uint32_t base : {kModifyByTemplate, kModifyByScan}) {
    if (code >= base && code < base + 6) return SlotCode{base == kModifyByScan, (code - base) / 3, (code - base) % 3};
  }
  return std::nullopt;
}

// Puts `replacement` in slot `slot` of `user`; a slot the user does not have yet is added.
void ReplaceSlot(User& user, std::size_t slot, FingerSlot replacement) {
  if (slot < user.fingers.size()) {
    user.fingers[slot] = std::move(replacement);
  } else {
    user.fingers.push_back(std::move(replacement));
  }
}

}  // namespace

void Modification::AbandonWork() {
  if (!m_pendingSlot) return;
  m_out.Event("modify " + Shown(m_pendingSlot->id) + " code " + std::to_string(m_pendingSlot->code) + " dropped");
  m_pendingSlot.reset();
}

bool Modification::FirstWaits(const std::string& id, std::uint32_t code) const {
  const SlotCode slotCode = *DecodeSlotCode(code);
  return m_pendingSlot && m_pendingSlot->id == id && m_pendingSlot->code == code - slotCode.part;
}

void Modification::Handle(const Message& request, Millis now) {
  const std::uint32_t code = request.param1;
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  const std::optional<SlotCode> slotCode = DecodeSlotCode(code);
  std::string id;
  const auto answer = [&](std::uint32_t result, const std::string& detail = {}) {
    m_out.Event("modify " + (id.empty() ? std::string() : Shown(id) + " ") + "code " + std::to_string(code) + detail +
                " -> " + std::to_string(result));
    m_out.ReplyResult(request, result, now);
  };
  if (!slotCode && (code < kModifyAuthority || code > kModifySecurityLevel)) return answer(kInvalidParameter);
  if (slotCode && slotCode->slot == 1 && m_config.templates == 2) return answer(kWrongTemplateMode);
  if (request.data.size() < idField) return answer(kInvalidDataSize);
  id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) return answer(kInvalidId);
  User& u = m_users.Users()[*user];
  switch (code) {
    case kModifyAuthority:
      if (request.param2 > 1) return answer(kInvalidParameter);
      u.master = request.param2 == 1;
      m_journal.LogCommand(u.master ? kLogSetMaster : kLogResetMaster, id, kOk);
      return answer(kOk, u.master ? " master" : " user");
    case kModifyPassword: {
      if (request.data.size() != idField + kPasswordField) return answer(kInvalidDataSize);
      const std::string password = FieldText(request.data, idField, kPasswordField);
      if (password.size() >= kPasswordField) return answer(kInvalidParameter);
      u.password = password;
      m_journal.LogCommand(kLogChangePassword, id, kOk);
      return answer(kOk);
    }
    case kModifySecurityLevel: {
      const std::uint32_t level = request.param2;
      if (level < kMinSecurityLevel || level > kMaxSecurityLevel) return answer(kInvalidParameter);
      u.securityLevel = static_cast<int>(level);
      return answer(kOk, " level " + std::to_string(level));
    }
    default:
      break;
  }
  // A second template needs the first of the same slot, given the same way.
  if (slotCode->part != kSlotFirst && !FirstWaits(id, code)) return answer(kInvalidParameter);
  if (slotCode->byScan) {
    m_captures.StartCapture(request, 0, now);
    return;
  }
  const auto data = std::span(request.data).subspan(idField);
  if (data.empty()) return answer(kInvalidDataSize);
  std::string why;
  auto t = ParseAnyTemplate(data, m_model, why);
  if (!t) return answer(kInvalidData, " (" + why + ")");
  const std::string format = std::string(" ") + FormatName(t->format);
  answer(ApplySlotPrint(*user, code, Print(std::move(*t))), format);
}

void Modification::OnCaptured(const Message& request, int finger, Millis now) {
  const std::uint32_t code = request.param1;
  const SlotCode slotCode = *DecodeSlotCode(code);
  // The request's ID field was checked when the capture started.
  const std::string id = FieldText(request.data, 0, static_cast<std::size_t>(m_model.idLength));
  const auto user = m_users.Find(id);
  std::uint32_t result = kOk;
  if (!user) {
    // Deleted while the module waited for the finger.
    result = kInvalidId;
  } else if (slotCode.part != kSlotFirst && !FirstWaits(id, code)) {
    result = kInvalidParameter;
  } else {
    result = ApplySlotPrint(*user, code, Print(finger));
  }
  m_out.Event("modify " + Shown(id) + " code " + std::to_string(code) + " finger " + std::to_string(finger) + " -> " +
              std::to_string(result));
  m_out.ReplyResult(request, result, now);
}

std::uint32_t Modification::ApplySlotPrint(std::size_t user, std::uint32_t code, Print print) {
  const SlotCode slotCode = *DecodeSlotCode(code);
  User& u = m_users.Users()[user];
  if (slotCode.part == kSlotFirst) {
    m_pendingSlot = PendingSlot{u.id, code, std::move(print)};
    return kOk;
  }
  // The caller has checked that the first template is waiting.
  PendingSlot first = std::move(*m_pendingSlot);
  m_pendingSlot.reset();
  // A slot the user does not have yet is a finger added, else one changed.
  const std::uint8_t logCode = slotCode.slot < u.fingers.size() ? kLogChangeFinger : kLogAddFinger;
  if (slotCode.part == kSlotSecondSame && !m_matcher.SamePrint(first.print, print)) {
    m_journal.LogCommand(logCode, u.id, kDifferentFinger);
    return kDifferentFinger;
  }
  ReplaceSlot(u, slotCode.slot, FingerSlot(std::move(first.print), std::move(print)));
  m_journal.LogCommand(logCode, u.id, kOk);
  return kOk;
}

}  // namespace modsim
