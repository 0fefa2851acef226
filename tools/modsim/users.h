#pragma once

// The module's user database as the simulator keeps it, and the text form used on the
// command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "templates.h"

namespace modsim {

inline constexpr std::size_t kPasswordField = 16;  // bytes of a password field; 15 characters at most
inline constexpr std::size_t kMaxFingersPerUser = 10;  // finger slots
inline constexpr int kMinSecurityLevel = 1;
inline constexpr int kMaxSecurityLevel = 9;
inline constexpr int kMaxFingerNumber = 999999;
inline constexpr int kMaxListedUsers = 100000;

// One of the two templates of a finger slot: a virtual finger (scanned by the module or
// listed on the command line), or a template the host sent, which is of whatever finger
// its minutiae are.
struct Print {
  Print(int virtualFinger = 0) : finger(virtualFinger) {}
  explicit Print(Template t) : finger(-1), upload(std::move(t)) {}
  int finger;                      // -1 for an upload
  std::optional<Template> upload;
};

// A finger slot: the two templates of one enrolled finger. Slot k of a user owns template
// indices 2k and 2k+1. Enrolled without the same-finger check, the two may be of
// different fingers; the slot then matches either.
struct FingerSlot {
  FingerSlot(int finger = 0) : first(finger), second(finger) {}
  FingerSlot(Print a, Print b) : first(std::move(a)), second(std::move(b)) {}
  Print first;
  Print second;
};

struct User {
  std::string id;        // 1 to idLength - 1 characters
  std::string password;  // empty: none
  bool master = false;
  std::vector<FingerSlot> fingers;  // finger slots, in enrolment order
  int securityLevel = 0;            // 1..9 once set for this user; 0: the module's own
  std::int64_t enrolled = 0;        // module-clock seconds since 1970 when stored; 0: not yet known
};

// A slot as the event and listing lines show it: the finger, "A/B" for two different
// fingers, "tpl" for a template from the host.
std::string SlotText(const FingerSlot& slot);
// The slots joined by '+'.
std::string SlotsText(const std::vector<FingerSlot>& slots);

// Parses a user list: a count N (users with IDs "firstNumber".."firstNumber+N-1", each
// enrolled with the finger of its number, no password), or comma-separated entries, each
// ID:FINGERS[:PASSWORD] with FINGERS finger numbers joined by '+', or a range A-B of
// decimal IDs (user k enrolled with finger k, no password). Appends to `out`.
// Checks the form of each entry, not the ID length or repeats (see CheckUsers).
bool ParseUserList(const std::string& text, bool master, int firstNumber, std::vector<User>& out,
                   std::string& error);

// Checks a whole database for a module with `idLength`-byte ID fields: IDs of 1 to
// idLength - 1 printable characters without separators, no ID twice, passwords of at
// most 15 characters, 1 to 10 finger slots each.
bool CheckUsers(const std::vector<User>& users, int idLength, std::string& error);

// Users 1..n as a plain --users N gives them.
std::vector<User> NumberedUsers(int n);

}  // namespace modsim
