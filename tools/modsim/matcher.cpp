/*
 * Decides which enrolled finger slot a virtual finger or a template matches, then turns that truth
 * into a verdict that may be a false reject or false accept, and times each comparison.
 * MatchFinger and MatchTemplate scan users and then slots in order through FirstSlot, so a finger
 * enrolled twice always resolves to the lowest user and slot. JudgeMatch then runs on that result.
 * It draws from the verdict stream at rates that RatesAt scales by the security level in force.
 * MatchDone draws from a separate stream and sets the time until which Busy holds.
 */
#include "matcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "draws.h"

namespace modsim {

namespace {

// Bytes of the ID text in identification results.
constexpr std::size_t kResultIdBytes = 10;

// The first slot (of `onlyUser`, or of anyone) that has a print `isOf` takes.
template <typename IsOf>
std::optional<Match> FirstSlot(const std::vector<User>& users, std::optional<std::size_t> onlyUser, IsOf isOf) {
  // With `onlyUser` the range is that one index. If the index is past the last user, the bound
  // check in the loop leaves the range empty and the result is none.
  const std::size_t first = onlyUser ? *onlyUser : 0;
  const std::size_t last = onlyUser ? *onlyUser + 1 : users.size();
  for (std::size_t u = first; u < last && u < users.size(); ++u) {
    const auto& slots = users[u].fingers;
    for (std::size_t k = 0; k < slots.size(); ++k) {
      // Either print of a slot is enough for it to match.
      if (isOf(slots[k].first) || isOf(slots[k].second)) return Match{u, k};
    }
  }
  return std::nullopt;
}

}  // namespace

Matcher::Matcher(const SimConfig& config, const ModuleModel& model, const UserDatabase& users,
                 const SystemOptions& options)
    : m_config(config),
      m_model(model),
      m_users(users),
      m_options(options),
      m_verdictRng(StreamSeed(config.seed, kVerdictStream)),
      m_matchTimeRng(StreamSeed(config.seed, kMatchTimeStream)) {}

Minutiae Matcher::FingerMinutiae(int finger) const {
  return DeriveMinutiae(FingerSeed(m_config.seed, finger), m_model.imageWidth, m_model.imageHeight);
}

std::optional<Match> Matcher::MatchFinger(int finger, std::optional<std::size_t> onlyUser) const {
  // Derived at most once per scan and shared by every host template met. Prints without an upload
  // compare by finger number alone.
  std::optional<Minutiae> minutiae;  // the finger's, derived when a template from the host is met
  return FirstSlot(m_users.Users(), onlyUser, [&](const Print& p) {
    if (!p.upload) return p.finger == finger;
    if (!minutiae) minutiae = FingerMinutiae(finger);
    return TemplateIsOf(*p.upload, *minutiae);
  });
}

std::optional<Match> Matcher::MatchTemplate(const Template& t, std::optional<std::size_t> onlyUser) const {
  return FirstSlot(m_users.Users(), onlyUser, [&](const Print& p) {
    // Unlike MatchFinger, the minutiae of each virtual finger met here are derived again for every
    // print.
    return p.upload ? SameMinutiae(t, *p.upload) : TemplateIsOf(t, FingerMinutiae(p.finger));
  });
}

bool Matcher::SamePrint(const Print& a, const Print& b) const {
  // Two host templates compare by minutiae, a template and a virtual finger by the finger's
  // derived minutiae, and two virtual fingers by number.
  if (a.upload && b.upload) return SameMinutiae(*a.upload, *b.upload);
  if (a.upload) return TemplateIsOf(*a.upload, FingerMinutiae(b.finger));
  if (b.upload) return TemplateIsOf(*b.upload, FingerMinutiae(a.finger));
  return a.finger == b.finger;
}

std::uint32_t Matcher::TemplateIndex(const Match& m) {
  // Each finger slot owns two consecutive template indices.
  return static_cast<std::uint32_t>(m.finger) * 2;
}

Bytes Matcher::IdentifyData(const Match& m, std::size_t bytes) const {
  // `bytes` must be at least kResultIdBytes + 1, because that index is written whatever its size.
  // A longer ID is cut to 10 bytes and a shorter one is left zero-padded.
  Bytes data(bytes, 0);
  const std::string& id = m_users.Users()[m.user].id;
  std::copy_n(id.begin(), std::min(id.size(), kResultIdBytes), data.begin());
  // Slot 0 is reported as finger 1. With 12 bytes, slot 3 also gives template index 6.
  data[kResultIdBytes] = static_cast<std::uint8_t>(m.finger + 1);
  if (bytes > kResultIdBytes + 1) data[kResultIdBytes + 1] = static_cast<std::uint8_t>(TemplateIndex(m));
  return data;
}

Matcher::Rates Matcher::RatesAt(double frr, double far, int level, int reference) {
  // Example: frr 0.01, far 0.001, level 5, reference 3 gives steps 2. The fnmr is then 0.01 × 2.25
  // = 0.0225 and the fmr is 0.001 / 9 ≈ 0.00011.
  const double steps = static_cast<double>(level - reference);
  return Rates{std::clamp(frr * std::pow(kFnmrStep, steps), 0.0, 1.0),
               std::clamp(far * std::pow(kFmrStep, -steps), 0.0, 1.0)};
}

int Matcher::VerificationLevel(std::optional<std::size_t> user) const {
  // The user's own level is used only when it lies within the valid range. Otherwise the option
  // applies, or its factory default when the option is unset.
  if (user && *user < m_users.Users().size()) {
    const int own = m_users.Users()[*user].securityLevel;
    if (own >= kMinSecurityLevel && own <= kMaxSecurityLevel) return own;
  }
  return static_cast<int>(m_options.Get(kOptVerifyLevel).value_or(*FactoryDefault(kOptVerifyLevel)));
}

int Matcher::IdentificationLevel() const {
  return static_cast<int>(m_options.Get(kOptIdentifyLevel).value_or(*FactoryDefault(kOptIdentifyLevel)));
}

Matcher::Verdict Matcher::Judge(bool genuine, Kind kind, std::optional<std::size_t> user) {
  // With both rates zero, no draw is taken, so the verdict stream does not move.
  if (m_config.frr <= 0 && m_config.far <= 0) return genuine ? Verdict::Accept : Verdict::Reject;
  const bool verification = kind == Kind::Verification;
  const int level = verification ? VerificationLevel(user) : IdentificationLevel();
  const int reference = static_cast<int>(*FactoryDefault(verification ? kOptVerifyLevel : kOptIdentifyLevel));
  const Rates rates = RatesAt(m_config.frr, m_config.far, level, reference);
  // One draw per comparison, genuine or not, so the draws follow the comparisons alone.
  const double u = Unit(m_verdictRng);
  if (genuine) return u < rates.fnmr ? Verdict::FalseReject : Verdict::Accept;
  return u < rates.fmr ? Verdict::FalseAccept : Verdict::Reject;
}

const char* Matcher::VerdictNote(Verdict v) {
  switch (v) {
    case Verdict::FalseReject:
      return " (false reject)";
    case Verdict::FalseAccept:
      return " (false accept)";
    default:
      return "";
  }
}

std::string Matcher::JudgeMatch(std::optional<Match>& match, std::optional<std::size_t> user) {
  const Verdict verdict = Judge(match.has_value(), user ? Kind::Verification : Kind::Identification, user);
  if (verdict == Verdict::FalseReject) match.reset();
  // A false accept only arises when nothing genuinely matched. The empty match is then replaced by
  // a random slot.
  if (verdict == Verdict::FalseAccept) {
    match = AnySlot(user);
    // Nobody to take for someone else: the truth stands.
    if (!match) return "";
  }
  return VerdictNote(verdict);
}

std::optional<Match> Matcher::AnySlot(std::optional<std::size_t> user) {
  const std::vector<User>& users = m_users.Users();
  std::vector<std::size_t> candidates;
  if (user) {
    if (*user < users.size() && !users[*user].fingers.empty()) candidates.push_back(*user);
  } else {
    for (std::size_t u = 0; u < users.size(); ++u) {
      if (!users[u].fingers.empty()) candidates.push_back(u);
    }
  }
  if (candidates.empty()) return std::nullopt;
  // Candidates all hold at least one slot, so both bounds are non-zero. These two extra draws
  // shift every later verdict for the seed.
  const std::size_t u = candidates[Below(m_verdictRng, candidates.size())];
  return Match{u, Below(m_verdictRng, users[u].fingers.size())};
}

Millis Matcher::MatchDone(Millis now) {
  // Busy compares against this value, so a new comparison overwrites the previous end time.
  m_matchingUntil = now + Jittered(m_matchTimeRng, m_config.matchTimeMs, m_config.matchJitterMs);
  return m_matchingUntil;
}

}  // namespace modsim
