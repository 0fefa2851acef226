/*
 * Turns the --users and --masters lists into User records, checks a whole user list against a
 * module's ID length, and writes finger slots as text for event and listing lines. ParseUserList
 * checks only the form of each entry, so CheckUsers has to run over the finished list to catch ID
 * lengths, repeated IDs, passwords and slot counts. The text helpers compare uploaded templates by
 * their minutiae and virtual fingers by number.
 */
#include "users.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace modsim {

namespace {

// The whole text must be digits: from_chars stops early at any other character, as in "12a", and a
// leading '-' parses but fails the value >= 0 test.
bool Decimal(const std::string& text, long long max, long long& value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && ptr == text.data() + text.size() && value >= 0 && value <= max;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Characters an ID or password may have: printable, and none of the list's separators.
bool Printable(const std::string& s) {
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == ',' || c == ':') return false;
  }
  return true;
}

}  // namespace

bool ParseUserList(const std::string& text, bool master, int firstNumber, std::vector<User>& out,
                   std::string& error) {
  const char* what = master ? "--masters" : "--users";
  long long count = 0;
  // A plain count is tried first; "0" adds no users and succeeds.
  if (Decimal(text, kMaxListedUsers, count)) {
    for (long long k = 0; k < count; ++k) {
      const int number = firstNumber + static_cast<int>(k);
      out.push_back(User{std::to_string(number), {}, master, {number}});
    }
    return true;
  }
  if (text.empty()) {
    error = std::string(what) + " needs a count or ID:FINGERS[:PASSWORD] entries";
    return false;
  }
  // All digits but not accepted as a count, so the number is above the limit.
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    error = std::string(what) + " " + text + ": at most " + std::to_string(kMaxListedUsers) + " users";
    return false;
  }
  for (const std::string& entry : Split(text, ',')) {
    const std::size_t dash = entry.find('-');
    // With a colon the hyphen belongs to an ID or password; without one, "5-7" adds users 5, 6 and
    // 7 with fingers 5, 6 and 7.
    if (dash != std::string::npos && entry.find(':') == std::string::npos) {
      long long first = 0, last = 0;
      if (!Decimal(entry.substr(0, dash), kMaxFingerNumber, first) ||
          !Decimal(entry.substr(dash + 1), kMaxFingerNumber, last) || first > last ||
          last - first >= kMaxListedUsers) {
        error = std::string(what) + " range \"" + entry + "\" is not A-B with 0 <= A <= B <= " +
                std::to_string(kMaxFingerNumber) + " and at most " + std::to_string(kMaxListedUsers) + " users";
        return false;
      }
      for (long long k = first; k <= last; ++k) {
        const int number = static_cast<int>(k);
        out.push_back(User{std::to_string(number), {}, master, {number}});
      }
      continue;
    }
    const std::vector<std::string> fields = Split(entry, ':');
    // An empty entry, such as the one ",," leaves, splits into one field and is refused here.
    if (fields.size() < 2 || fields.size() > 3) {
      error = std::string(what) + " entry \"" + entry + "\" is not ID:FINGERS[:PASSWORD]";
      return false;
    }
    User user;
    user.id = fields[0];
    user.master = master;
    // "a:1:" gives an empty password, which means none.
    if (fields.size() == 3) user.password = fields[2];
    for (const std::string& f : Split(fields[1], '+')) {
      long long finger = 0;
      if (!Decimal(f, kMaxFingerNumber, finger)) {
        error = std::string(what) + " entry \"" + user.id + "\": bad finger list \"" + fields[1] +
                "\" (finger numbers 0.." + std::to_string(kMaxFingerNumber) + " joined by +)";
        return false;
      }
      // Each finger number makes a slot whose two prints are both that finger; "1+2" gives two
      // slots.
      user.fingers.emplace_back(static_cast<int>(finger));
    }
    out.push_back(std::move(user));
  }
  return true;
}

// Stops at the first fault, whose message names the user.
bool CheckUsers(const std::vector<User>& users, int idLength, std::string& error) {
  std::set<std::string> seen;
  const std::size_t maxId = idLength > 1 ? static_cast<std::size_t>(idLength - 1) : 0;
  for (const User& u : users) {
    if (u.id.empty() || u.id.size() > maxId || !Printable(u.id)) {
      error = "user ID \"" + u.id + "\" must have 1 to " + std::to_string(maxId) +
              " printable characters (no space, comma or colon) for this product";
      return false;
    }
    if (!seen.insert(u.id).second) {
      error = "user ID \"" + u.id + "\" given twice";
      return false;
    }
    // An empty password passes: Printable accepts the empty string.
    if (u.password.size() >= kPasswordField || !Printable(u.password)) {
      error = "the password of user \"" + u.id + "\" must have at most " + std::to_string(kPasswordField - 1) +
              " printable characters";
      return false;
    }
    if (u.fingers.empty() || u.fingers.size() > kMaxFingersPerUser) {
      error = "user \"" + u.id + "\" needs 1 to " + std::to_string(kMaxFingersPerUser) + " fingers";
      return false;
    }
    std::set<int> fingers;
    // Repeats are found by the finger number of each slot's first print only.
    for (const FingerSlot& slot : u.fingers) fingers.insert(slot.first.finger);
    if (fingers.size() != u.fingers.size()) {
      error = "user \"" + u.id + "\" lists a finger twice";
      return false;
    }
  }
  return true;
}

std::string SlotText(const FingerSlot& slot) {
  const auto print = [](const Print& p) { return p.upload ? std::string("tpl") : std::to_string(p.finger); };
  // When either print is an upload, the slot is one finger only if both are uploads with the same
  // minutiae; otherwise the numbers decide, so fingers 3 and 5 show as "3/5" and an upload beside
  // finger 5 as "tpl/5".
  const bool same = slot.first.upload || slot.second.upload
                        ? slot.first.upload && slot.second.upload && SameMinutiae(*slot.first.upload, *slot.second.upload)
                        : slot.first.finger == slot.second.finger;
  return same ? print(slot.first) : print(slot.first) + "/" + print(slot.second);
}

std::string SlotsText(const std::vector<FingerSlot>& slots) {
  std::string text;
  // Slots of fingers 1, then 3 and 5, then two equal uploads give "1+3/5+tpl".
  for (const FingerSlot& slot : slots) text += (text.empty() ? "" : "+") + SlotText(slot);
  return text;
}

std::vector<User> NumberedUsers(int n) {
  std::vector<User> users;
  // A count of zero or below gives no users; the max keeps reserve from getting a negative number
  // turned into a huge size.
  users.reserve(static_cast<std::size_t>(std::max(0, n)));
  for (int k = 1; k <= n; ++k) users.push_back(User{std::to_string(k), {}, false, {k}});
  return users;
}

}  // namespace modsim
