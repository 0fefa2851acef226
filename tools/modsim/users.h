#pragma once

// The module's user database as the simulator keeps it, and the text form used on the
// command line.

#include <string>
#include <vector>

namespace modsim {

inline constexpr std::size_t kPasswordField = 16;  // bytes of a password field; 15 characters at most
inline constexpr std::size_t kMaxFingersPerUser = 10;
inline constexpr int kMaxFingerNumber = 999999;
inline constexpr int kMaxListedUsers = 100000;

struct User {
  std::string id;        // 1 to idLength - 1 characters
  std::string password;  // empty: none
  bool master = false;
  std::vector<int> fingers;  // enrolled virtual fingers, in enrolment order
};

// Parses a user list: a count N (users with IDs "firstNumber".."firstNumber+N-1", each
// enrolled with the finger of its number, no password), or comma-separated entries
// ID:FINGERS[:PASSWORD] with FINGERS finger numbers joined by '+'. Appends to `out`.
// Checks the form of each entry, not the ID length or repeats (see CheckUsers).
bool ParseUserList(const std::string& text, bool master, int firstNumber, std::vector<User>& out,
                   std::string& error);

// Checks a whole database for a module with `idLength`-byte ID fields: IDs of 1 to
// idLength - 1 printable characters without separators, no ID twice, passwords of at
// most 15 characters, 1 to 10 fingers each.
bool CheckUsers(const std::vector<User>& users, int idLength, std::string& error);

// Users 1..n as a plain --users N gives them.
std::vector<User> NumberedUsers(int n);

}  // namespace modsim
