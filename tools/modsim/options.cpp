/*
 * Turns command-line words into SimOptions. Each flag is matched in turn and its value parsed and
 * range-checked at once; the first bad one stops parsing with `error` set. Values that depend on
 * other flags are settled after the loop. The user and master lists wait for the product code,
 * which decides the ID length. The capacity defaults from the template count and grows to fit the
 * users, the device password is length-checked, and a given image implies a finger. The helper
 * lambdas take `i` by reference, so a flag that takes a value moves the loop past it.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace modsim {

namespace {
// --capacity accepts at most this many users.
constexpr std::uint64_t kMaxCapacity = 100000;
constexpr std::size_t kDefaultCapacity = 1000;  // with 2 templates per user
// These are the bounds of the --replay-timing speed factor.
constexpr double kMinReplaySpeed = 0.01;
constexpr double kMaxReplaySpeed = 10000;

// A decimal number such as 0.05, -3 or 1e-3; false on junk, infinities and NaN.
bool ParseReal(const std::string& text, double& value) {
  // from_chars also parses "inf" and "nan", which is why the isfinite test is there. Trailing text
  // such as "0.5x" fails the ptr == end test.
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}
}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& o, std::string& error) {
  // argc and argv imitate main's numbering, so index 1 is args[0].
  const int argc = static_cast<int>(args.size()) + 1;
  auto argv = [&](int i) -> const char* { return args[static_cast<std::size_t>(i - 1)].c_str(); };
  // At the last word this sets "X needs a value" and returns null. Otherwise it advances `i` and
  // returns the next word, even one that begins with '-'.
  auto need = [&](int& i) -> const char* {
    if (i + 1 >= argc) {
      error = std::string(argv(i)) + " needs a value";
      return nullptr;
    }
    return argv(++i);
  };
  // A null text means `need` has already set the error, so it is not overwritten.
  auto number = [&](const char* text, std::uint64_t max, std::uint64_t& v) {
    if (text != nullptr && ParseNumber(text, v) && v <= max) return true;
    if (text != nullptr) error = std::string("bad number: ") + text;
    return false;
  };
  // A time in milliseconds, 0 to kMaxSimTimeMs.
  auto millis = [&](int& i, Millis& out) {
    const std::string name = argv(i);
    const char* text = need(i);
    if (text == nullptr) return false;
    std::uint64_t v = 0;
    // ParseNumber rejects signs, so a negative time fails here with the flag's own message.
    if (!ParseNumber(text, v) || v > static_cast<std::uint64_t>(kMaxSimTimeMs)) {
      error = name + " takes 0 to " + std::to_string(kMaxSimTimeMs) + " (ms), not " + text;
      return false;
    }
    out = static_cast<Millis>(v);
    return true;
  };
  // A real number from `min` to `max`; `range` says so in the error.
  auto real = [&](int& i, double min, double max, const char* range, double& out) {
    const std::string name = argv(i);
    const char* text = need(i);
    if (text == nullptr) return false;
    double v = 0;
    if (!ParseReal(text, v) || v < min || v > max) {
      error = name + " takes " + range + ", not " + text;
      return false;
    }
    out = v;
    return true;
  };
  // The user lists are read after the product, which decides the ID length.
  std::optional<std::string> usersList, mastersList, devicePassword;
  bool capacityGiven = false;
  // Later flags overwrite earlier ones, so "--baud 9600 --baud 19200" ends with 19200.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv(i);
    std::uint64_t v = 0;
    if (a == "--product") {
      // Any 32-bit product code is accepted; only its model is used later, for the ID length.
      if (!number(need(i), 0xFFFFFFFF, v)) return false;
      o.config.productCode = static_cast<std::uint32_t>(v);
    } else if (a == "--firmware") {
      if (!number(need(i), 0xFFFF, v)) return false;
      o.config.firmware = static_cast<std::uint32_t>(v);
    } else if (a == "--templates") {
      // The bound of 4 only screens the parse. 3 passes it and is then rejected, and the specific
      // message replaces any bad-number text.
      if (!number(need(i), 4, v) || (v != 2 && v != 4)) {
        error = "--templates takes 2 or 4";
        return false;
      }
      o.config.templates = static_cast<int>(v);
    } else if (a == "--capacity") {
      const char* value = need(i);
      if (value == nullptr) return false;
      // Giving a capacity also turns off the default and the growth after the loop.
      if (!ParseNumber(value, v) || v == 0 || v > kMaxCapacity) {
        error = "--capacity takes 1 to " + std::to_string(kMaxCapacity);
        return false;
      }
      o.config.capacity = static_cast<std::size_t>(v);
      capacityGiven = true;
    } else if (a == "--users" || a == "--masters") {
      const char* value = need(i);
      if (value == nullptr) return false;
      (a == "--users" ? usersList : mastersList) = value;
    } else if (a == "--device-password") {
      const char* value = need(i);
      if (value == nullptr) return false;
      devicePassword = value;
    } else if (a == "--baud") {
      // The module speaks only the speeds its speed options can name.
      if (!number(need(i), 4000000, v)) return false;
      // The 4,000,000 bound keeps the cast to 32 bits exact. CodeOfBaud then decides whether the
      // module can name the speed.
      if (!CodeOfBaud(static_cast<std::uint32_t>(v))) {
        error = "--baud takes 9600, 14400, 19200, 38400, 57600 or 115200";
        return false;
      }
      o.config.baud = static_cast<std::uint32_t>(v);
    } else if (a == "--pace") {
      o.config.pace = true;
    } else if (a == "--seed") {
      // The seed may be any 64-bit value.
      if (!number(need(i), UINT64_MAX, v)) return false;
      o.config.seed = v;
    } else if (a == "--finger") {
      // This is the same ceiling the control line "finger N" uses.
      if (!number(need(i), 999999, v)) return false;
      o.config.finger = static_cast<int>(v);
    } else if (a == "--capture-timeout") {
      // The capture time-out may be up to 3,600,000 ms, that is one hour.
      if (!number(need(i), 3600000, v)) return false;
      o.config.captureTimeoutMs = static_cast<Millis>(v);
    } else if (a == "--capture-time" || a == "--capture-ms") {
      if (!millis(i, o.config.captureTimeMs)) return false;
    } else if (a == "--capture-jitter") {
      if (!millis(i, o.config.captureJitterMs)) return false;
    } else if (a == "--match-ms") {
      if (!millis(i, o.config.matchTimeMs)) return false;
    } else if (a == "--match-jitter") {
      if (!millis(i, o.config.matchJitterMs)) return false;
    } else if (a == "--frr" || a == "--far") {
      // The flag's spelling picks the field that receives the parsed value.
      if (!real(i, 0, 1, "a probability from 0 to 1", a == "--frr" ? o.config.frr : o.config.far)) return false;
    } else if (a == "--fta" || a == "--fte") {
      if (!real(i, 0, 1, "a probability from 0 to 1", a == "--fta" ? o.config.fta : o.config.fte)) return false;
    } else if (a == "--quality") {
      const char* value = need(i);
      if (value == nullptr) return false;
      if (!ParseNumber(value, v) || v < 1 || v > 100) {
        error = std::string("--quality takes 1 to 100, not ") + value;
        return false;
      }
      o.config.quality = static_cast<int>(v);
    } else if (a == "--quality-spread") {
      if (!real(i, 0, 100, "0 to 100", o.config.qualitySpread)) return false;
    } else if (a == "--quality-drift") {
      if (!real(i, -100, 100, "-100 to 100 (per capture)", o.config.qualityDrift)) return false;
    } else if (a == "--image") {
      const char* value = need(i);
      if (value == nullptr) return false;
      std::string path = value;
      int w = 0, h = 0;
      // "print.raw:256x288" becomes the path print.raw with w = 256 and h = 288. If the part after
      // the last colon does not scan as two integers, the whole value stays the path and the size
      // stays 0 by 0.
      if (auto colon = path.rfind(':'); colon != std::string::npos &&
                                        std::sscanf(path.c_str() + colon + 1, "%dx%d", &w, &h) == 2) {
        path.resize(colon);
      }
      std::string why;
      auto image = ReadRawImage(path, w, h, why);
      if (!image) {
        error = "--image " + path + ": " + why;
        return false;
      }
      o.config.image = std::move(*image);
    } else if (a == "--log-kind") {
      const char* value = need(i);
      if (value == nullptr) return false;
      // Only the two log kind constants are accepted.
      if (!ParseNumber(value, v) || (v != kLogCommand && v != kLogTimedCommand)) {
        error = "--log-kind takes 0 (records without the time) or 2 (with the time)";
        return false;
      }
      o.config.logKind = static_cast<int>(v);
    } else if (a == "--logs") {
      const char* value = need(i);
      if (value == nullptr) return false;
      if (!ParseNumber(value, v) || v > kLogCapacity) {
        error = "--logs takes 0 to " + std::to_string(kLogCapacity);
        return false;
      }
      o.config.presetLogs = static_cast<std::size_t>(v);
    } else if (a == "--log-page") {
      const char* value = need(i);
      if (value == nullptr) return false;
      if (!ParseNumber(value, v) || v == 0 || v > kMaxLogPage) {
        error = "--log-page takes 1 to " + std::to_string(kMaxLogPage);
        return false;
      }
      o.config.logPage = static_cast<std::size_t>(v);
    } else if (a == "--fault") {
      const char* value = need(i);
      if (value == nullptr) return false;
      // Fault specs are kept as text for the caller to apply.
      o.faults.emplace_back(value);
    } else if (a == "--link") {
      const char* path = need(i);
      if (path == nullptr) return false;
      o.link = path;
    } else if (a == "--replay") {
      const char* path = need(i);
      if (path == nullptr) return false;
      o.replay = path;
    } else if (a == "--replay-timing") {
      o.replayTimingGiven = true;
      // Alone (the next word an option or none), the recorded pace, as it always meant.
      if (i + 1 >= argc || argv(i + 1)[0] == '-') {
        o.replaySpeed = 1;
        continue;
      }
      const std::string text = argv(++i);
      double v = 0;
      if (text == "max") {
        // "max" is stored as 0 because it lies outside the accepted factor range.
        o.replaySpeed = 0;
      } else if (ParseReal(text, v) && v >= kMinReplaySpeed && v <= kMaxReplaySpeed) {
        o.replaySpeed = v;
      } else {
        error = "--replay-timing takes a speed factor from 0.01 to 10000 (1: the recorded pace) or max, not " + text;
        return false;
      }
    } else {
      error = "unknown option " + a + " (see --help)";
      return false;
    }
  }
  // The check waits until after the loop so the flags may come in either order.
  if (o.replayTimingGiven && o.replay.empty()) {
    error = "--replay-timing needs --replay FILE";
    return false;
  }
  // The same memory holds half as many users with 4 templates each.
  if (!capacityGiven) o.config.capacity = o.config.templates == 4 ? kDefaultCapacity / 2 : kDefaultCapacity;
  if (usersList || mastersList) {
    std::vector<User> users;
    // Users are numbered from 1 and masters from one past the user count: with 3 users, the
    // masters start at 4.
    if (usersList && !ParseUserList(*usersList, false, 1, users, error)) return false;
    // Counted masters are numbered after the users.
    if (mastersList && !ParseUserList(*mastersList, true, static_cast<int>(users.size()) + 1, users, error))
      return false;
    // The IDs are checked against the ID length of the model for the final product code.
    if (!CheckUsers(users, ModelFor(o.config.productCode).idLength, error)) return false;
    o.config.users = std::move(users);
  }
  // Without --capacity the database is made large enough for the users given.
  if (!capacityGiven) o.config.capacity = std::max(o.config.capacity, o.config.users.size());
  // After the growth above, this can fail only when --capacity was given explicitly and is too
  // small.
  if (o.config.users.size() > o.config.capacity) {
    error = std::to_string(o.config.users.size()) + " users and masters do not fit a database of " +
            std::to_string(o.config.capacity) + " (--capacity)";
    return false;
  }
  if (devicePassword) {
    // A password as long as the field or longer is rejected.
    if (devicePassword->size() >= kPasswordField) {
      error = "--device-password takes at most " + std::to_string(kPasswordField - 1) + " characters";
      return false;
    }
    o.config.devicePassword = *devicePassword;
  }
  // A given print lies on the sensor from the start.
  if (o.config.image && !o.config.finger) o.config.finger = 0;
  return true;
}


}  // namespace modsim
