#pragma once

// The module's matcher, which every conversation that compares fingers shares: which
// finger slot a virtual finger or a template matches, the verdict with the configured
// false rejects and false accepts at the security level in force, and how long a
// comparison keeps the module busy.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "output_line.h"
#include "products.h"
#include "sim_config.h"
#include "system_options.h"
#include "templates.h"
#include "user_database.h"

namespace modsim {

// A finger slot that matched: the user's index in the database, the slot's index.
struct Match {
  std::size_t user;
  std::size_t finger;
};

class Matcher {
 public:
  // `config` gives the seed, the error rates and the match times; `users` and `options`
  // (the security levels) are read as they stand at each comparison.
  Matcher(const SimConfig& config, const ModuleModel& model, const UserDatabase& users, const SystemOptions& options);

  // The error rates of one comparison at a security level (1..9).
  struct Rates {
    double fnmr;  // a genuine finger rejected
    double fmr;   // an impostor finger accepted
  };
  // A matcher trades one error for the other through its threshold: each level above
  // `reference` divides the false match rate by kFmrStep and multiplies the false
  // non-match rate by kFnmrStep, each level below does the opposite, both kept within
  // [0, 1]. At `reference` the rates are `frr` and `far` as configured; zero stays zero.
  static constexpr double kFmrStep = 3.0;
  static constexpr double kFnmrStep = 1.5;
  static Rates RatesAt(double frr, double far, int level, int reference);
  // The level a comparison runs at: a verification of `user` at that user's own level
  // when one is set, otherwise at the verification level option (also for InstantMatch,
  // which claims no user); an identification at the identification level option.
  int VerificationLevel(std::optional<std::size_t> user = {}) const;
  int IdentificationLevel() const;

  // The minutiae of a virtual finger: its print's, for the same seed.
  Minutiae FingerMinutiae(int finger) const;
  // The first finger slot (of `onlyUser`, or of anyone) with a template of `finger`, or
  // of the template's finger.
  std::optional<Match> MatchFinger(int finger, std::optional<std::size_t> onlyUser = {}) const;
  std::optional<Match> MatchTemplate(const Template& t, std::optional<std::size_t> onlyUser = {}) const;
  // Whether two prints are of the same finger.
  bool SamePrint(const Print& a, const Print& b) const;
  // The template index a match names: the first of its slot's two.
  static std::uint32_t TemplateIndex(const Match& m);
  // The data of an identification result: the ID text padded with zeros to 10 bytes, the
  // finger's 1-based position, and with 12 bytes the template index.
  Bytes IdentifyData(const Match& m, std::size_t bytes) const;

  // The verdict on one comparison: `genuine` is whether the finger is one that was
  // enrolled (for the user claimed, or for anyone when identifying). Mostly the truth; a
  // false reject or false accept with the rates at the level the comparison runs at
  // (`user` being the claimed user of a verification), the factory value of that
  // level's option being where the configured rates hold.
  enum class Verdict { Accept, Reject, FalseAccept, FalseReject };
  enum class Kind { Verification, Identification };
  Verdict Judge(bool genuine, Kind kind, std::optional<std::size_t> user = {});
  // " (false reject)", " (false accept)", or nothing for the truth.
  static const char* VerdictNote(Verdict v);
  // Judges `match`, the slot that truly matches (or none): a false reject drops it, a
  // false accept takes a slot of `user` (or of anyone) at random. A verification of
  // `user` runs at its verification level, an identification (no user) at the
  // identification level. Returns the note for the event line: empty when the verdict
  // is the truth.
  std::string JudgeMatch(std::optional<Match>& match, std::optional<std::size_t> user = {});

  // When the verdict of a comparison that starts at `now` is ready; the module is busy
  // until then.
  Millis MatchDone(Millis now);
  bool Busy(Millis now) const { return now < m_matchingUntil; }

 private:
  // A finger slot of `user` (or of any user with one) picked at random; none when there
  // is no slot to pick.
  std::optional<Match> AnySlot(std::optional<std::size_t> user);

  const SimConfig& m_config;
  const ModuleModel& m_model;
  const UserDatabase& m_users;
  const SystemOptions& m_options;
  // Streams of their own, so that the verdicts and the times are each the same for a
  // seed whatever else draws.
  std::mt19937_64 m_verdictRng;
  std::mt19937_64 m_matchTimeRng;
  Millis m_matchingUntil = 0;
};

}  // namespace modsim
