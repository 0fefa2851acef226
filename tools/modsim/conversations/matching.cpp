/*
 * Answers the matching commands in two phases. Handle checks a request's parameters and data, then
 * either answers at once or asks Captures for a finger; OnCaptured later sends the same request,
 * with the finger the sensor read, to the matching *Captured method. Verify and InstantVerify
 * resolve the claimed ID through ClaimedUser, and identifications are answered through
 * ReplyIdentified; each outcome goes to the Outbox event line, the Journal and the reply. m_probe
 * carries an InstantMatch's parsed template from OnInstantMatch to InstantMatchCaptured, and
 * PowerCycle clears it. Replies that follow a fingerprint comparison go out at the time
 * Matcher::MatchDone returns.
 */
#include "conversations/matching.h"

#include <span>
#include <string>

#include "commands.h"
#include "event_log.h"
#include "fields.h"
#include "users.h"

namespace modsim {

namespace {

// Bytes of the ID field in an InstantVerify request, whatever the model.
constexpr std::size_t kInstantVerifyIdField = 11;
// Bytes of identification data in the replies to Identify and InstantIdentify.
constexpr std::size_t kIdentifyDataBytes = 12;

// The layout GetTemplate asks for: 0 and 1 the module's, 2 ISO, 3 ANSI.
TemplateFormat FormatAsked(std::uint32_t param1) {
  // Only GetTemplate calls this, after OnGetTemplate refused values above 3: 0 or 1 gives Module,
  // 2 gives Iso, and anything else, in practice 3, gives Ansi.
  return param1 <= 1 ? TemplateFormat::Module : (param1 == 2 ? TemplateFormat::Iso : TemplateFormat::Ansi);
}

}  // namespace

void Matching::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kVerify:
      return OnVerify(request, now);
    case kIdentify:
      return OnIdentify(request, now);
    case kInstantMatch:
      return OnInstantMatch(request, now);
    case kGetTemplate:
      return OnGetTemplate(request, now);
    case kInstantVerify:
      return OnInstantVerify(request, now);
    case kInstantIdentify:
      return OnInstantIdentify(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a matching command
  }
}

// Only the four commands that start a capture come back here. InstantVerify and InstantIdentify
// answer within Handle, and any other command is dropped without a reply.
void Matching::OnCaptured(const Message& request, int finger, Millis now) {
  switch (request.command) {
    case kVerify:
      return VerifyCaptured(request, finger, now);
    case kIdentify:
      return IdentifyCaptured(request, finger, now);
    case kInstantMatch:
      return InstantMatchCaptured(request, finger, now);
    case kGetTemplate:
      return TemplateCaptured(request, finger, now);
    default:
      return;
  }
}

void Matching::ReplyIdentified(const Message& request, const std::optional<Match>& match, const std::string& said,
                               const std::string& note, std::uint8_t logCode, Millis at) {
  // With no match the ID is empty, so the journal records an empty ID with kFailed.
  const std::string id = match ? m_users.Users()[match->user].id : "";
  m_out.Event(said + " -> " + (match ? Shown(id) : "none") + note);
  m_journal.LogCommand(logCode, id, match ? kOk : kFailed);
  // Only a successful identification carries data: kIdentifyDataBytes of identification for the
  // matched template.
  Message reply{request.command, match ? kOk : kFailed, 0, 0, {}};
  if (match) reply.data = m_matcher.IdentifyData(*match, kIdentifyDataBytes);
  m_out.Reply(std::move(reply), at);
}

std::optional<std::size_t> Matching::ClaimedUser(const Message& request, const std::string& id, const char* what,
                                                 std::uint8_t logCode, Millis now) {
  const auto user = m_users.Find(id);
  // An unknown ID is answered here, so callers must simply return on nullopt and must not reply a
  // second time.
  if (!user) {
    m_out.Event(std::string(what) + " " + Shown(id) + " -> 5");
    m_journal.LogCommand(logCode, id, kInvalidId);
    m_out.ReplyResult(request, kInvalidId, now);
  }
  return user;
}

// ---------------------------------------------------------------------------------------
// On a live finger

void Matching::OnVerify(const Message& request, Millis now) {
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  // Param1 0 verifies by finger, 1 by password; anything above is refused before the data is
  // looked at.
  if (request.param1 > 1) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const bool byPassword = request.param1 == 1;
  // With idLength 10, for example, a finger request needs at least 10 bytes and a password request
  // 10 plus kPasswordField.
  if (request.data.size() < idField + (byPassword ? kPasswordField : 0)) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = ClaimedUser(request, id, "verify", kLogVerify, now);
  if (!user) return;
  if (byPassword) {
    const std::string& password = m_users.Users()[*user].password;
    // A user whose stored password is empty is refused whatever the field holds.
    const bool ok = !password.empty() && password == FieldText(request.data, idField, kPasswordField);
    m_out.Event("verify " + Shown(id) + " password -> " + (ok ? "1" : "2"));
    m_journal.LogCommand(kLogVerify, id, ok ? kOk : kFailed);
    m_out.ReplyResult(request, ok ? kOk : kFailed, now);
    return;
  }
  // The answer to a finger verification comes later, from VerifyCaptured.
  m_captures.StartCapture(request, 0, now);
}

void Matching::VerifyCaptured(const Message& request, int finger, Millis now) {
  // The request's ID field was checked when the capture started. The user may have been
  // deleted while the module waited for the finger: then there is nothing to compare with.
  const std::string id = FieldText(request.data, 0, static_cast<std::size_t>(m_model.idLength));
  const auto user = m_users.Find(id);
  auto match = user ? m_matcher.MatchFinger(finger, *user) : std::nullopt;
  const std::string note = user ? m_matcher.JudgeMatch(match, *user) : "";
  // Three outcomes: kInvalidId when the user is gone, kOk on a match, otherwise kFailed.
  const std::uint32_t result = !user ? kInvalidId : (match ? kOk : kFailed);
  m_out.Event("verify " + Shown(id) + " finger " + std::to_string(finger) + " -> " + std::to_string(result) + note);
  m_journal.LogCommand(kLogVerify, id, result);
  // MatchDone sets the reply time only when a comparison actually ran. The last argument is the
  // matched template's index, or 0 when there is no match.
  m_out.ReplyResult(request, result, user ? m_matcher.MatchDone(now) : now, match ? Matcher::TemplateIndex(*match) : 0);
}

void Matching::OnIdentify(const Message& request, Millis now) {
  // Identify accepts only Param1 1; every other value is refused before any capture.
  if (request.param1 != 1) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  m_captures.StartCapture(request, 0, now);
}

void Matching::IdentifyCaptured(const Message& request, int finger, Millis now) {
  auto match = m_matcher.MatchFinger(finger);
  const std::string note = m_matcher.JudgeMatch(match);
  // Reply time comes from MatchDone, as for every reply after a finger comparison.
  ReplyIdentified(request, match, "identify finger " + std::to_string(finger), note, kLogIdentify,
                  m_matcher.MatchDone(now));
}

void Matching::OnInstantMatch(const Message& request, Millis now) {
  // 0: any layout (not on family 2), 1: the module's, 2: ISO, 3: ANSI.
  if (request.param1 > 3 || (request.param1 == 0 && m_model.family == 2)) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.empty()) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  std::string why;
  // For Param1 1 to 3 the value minus one is cast to TemplateFormat, giving the enum's values 0, 1
  // and 2.
  std::optional<Template> probe =
      request.param1 == 0 ? ParseAnyTemplate(request.data, m_model, why)
                          : ParseTemplate(request.data, static_cast<TemplateFormat>(request.param1 - 1), m_model, why);
  if (!probe) {
    m_out.Event("instant-match refused: " + why);
    m_out.ReplyResult(request, kInvalidData, now);
    return;
  }
  // Stored until the capture ends. A later InstantMatch replaces it, in line with the sensor
  // serving only the latest capture.
  m_probe = std::move(probe);
  m_captures.StartCapture(request, 0, now);
}

void Matching::InstantMatchCaptured(const Message& request, int finger, Millis now) {
  const Matcher::Verdict verdict =
      m_matcher.Judge(TemplateIsOf(*m_probe, m_matcher.FingerMinutiae(finger)), Matcher::Kind::Verification);
  // A simulated false accept counts as a match, so the host sees kOk for both Accept and
  // FalseAccept.
  const bool same = verdict == Matcher::Verdict::Accept || verdict == Matcher::Verdict::FalseAccept;
  m_out.Event("instant-match " + std::string(FormatName(m_probe->format)) + " finger " + std::to_string(finger) +
              " -> " + (same ? "1" : "2") + Matcher::VerdictNote(verdict));
  // No user is named in an InstantMatch, so the log record has an empty ID.
  m_journal.LogCommand(kLogInstantMatch, "", same ? kOk : kFailed);
  m_out.ReplyResult(request, same ? kOk : kFailed, m_matcher.MatchDone(now));
}

void Matching::OnGetTemplate(const Message& request, Millis now) {
  // The first family-1 firmware knew only the module's own layout.
  const bool ownOnly = (m_config.productCode == 51 || m_config.productCode == 52) && m_config.firmware < 0x185;
  // Param1 above 3 is always refused; 2 (ISO) and 3 (ANSI) are also refused on products 51 and 52
  // when their firmware is below 0x185.
  if (request.param1 > 3 || (request.param1 >= 2 && ownOnly)) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  m_captures.StartCapture(request, 0, now);
}

void Matching::TemplateCaptured(const Message& request, int finger, Millis now) {
  const TemplateFormat format = FormatAsked(request.param1);
  m_out.Event("get-template " + std::string(FormatName(format)) + " finger " + std::to_string(finger));
  // No comparison is made, so the template goes out at `now` rather than at a MatchDone time.
  m_out.Reply(Message{request.command, kOk, 0, 0, EncodeTemplate(format, m_matcher.FingerMinutiae(finger), m_model)},
              now);
}

// ---------------------------------------------------------------------------------------
// On a template from the host

void Matching::OnInstantVerify(const Message& request, Millis now) {
  // The data must hold the 11-byte ID field and at least one template byte.
  if (request.data.size() < kInstantVerifyIdField + 1) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, kInstantVerifyIdField);
  const auto user = ClaimedUser(request, id, "instant-verify", kLogInstantVerify, now);
  if (!user) return;
  std::string why;
  // The template is whatever follows the ID field, from byte 11 onward.
  const auto probe = ParseAnyTemplate(std::span(request.data).subspan(kInstantVerifyIdField), m_model, why);
  if (!probe) {
    m_out.Event("instant-verify refused: " + why);
    m_out.ReplyResult(request, kInvalidData, now);
    return;
  }
  const auto match = m_matcher.MatchTemplate(*probe, *user);
  m_out.Event("instant-verify " + Shown(id) + " " + FormatName(probe->format) + " -> " + (match ? "1" : "2"));
  m_journal.LogCommand(kLogInstantVerify, id, match ? kOk : kFailed);
  // No finger comparison is timed here, so the reply goes out at `now`, with the matched
  // template's index or 0.
  m_out.ReplyResult(request, match ? kOk : kFailed, now, match ? Matcher::TemplateIndex(*match) : 0);
}

void Matching::OnInstantIdentify(const Message& request, Millis now) {
  if (request.param1 != 1) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.empty()) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  std::string why;
  const auto probe = ParseAnyTemplate(request.data, m_model, why);
  if (!probe) {
    m_out.Event("instant-identify refused: " + why);
    m_out.ReplyResult(request, kInvalidData, now);
    return;
  }
  // The note is empty and the reply goes out at `now`, since no finger comparison is timed.
  ReplyIdentified(request, m_matcher.MatchTemplate(*probe),
                  "instant-identify " + std::string(FormatName(probe->format)), "", kLogInstantIdentify, now);
}

}  // namespace modsim
