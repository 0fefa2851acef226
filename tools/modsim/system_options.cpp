/*
 * Holds the table of every system option with its range and factory value, and decides from a
 * model's family and product code which options it holds and which ones GetSystemOption and
 * SetSystemOption reach by number. SystemOptions builds its default map from that table and sets
 * the speed options from the line speed. It keeps current and saved copies of the map: Set and
 * RestoreDefaults change only the current copy, while Save and RestoreSaved copy the whole map
 * from one to the other.
 */
#include "system_options.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace modsim {

namespace {

// The rule for one option: its code, the inclusive range min..max that Accepts checks, and its
// factory value.
struct OptionRule {
  std::uint32_t code;
  std::uint32_t min, max;
  std::uint32_t defaultValue;  // the speed options take theirs from the line
};

// Every option a module may hold, with its range and factory value. The defaults differ
// from one another wherever the ranges allow, so a value that lands on the wrong option
// shows.
constexpr auto kOptionRules = std::to_array<OptionRule>({
    {kOptRelayInUse, 0, 1, 0},
    {kOptStoreLog, 0, 1, 1},
    {kOptWiegand, 0, 2, 1},
    {kOptWiegandSite, 0, 255, 17},
    {kOptIdentifyTimeout, 5, 255, 80},
    {kOptRelayTime, 0, 100, 30},
    {kOptCapturePeriod, 0, 255, 12},
    {kOptBrightness, 0, 100, 47},
    {kOptGain, 1, 8, 3},
    {kOptContrast, 0, 100, 63},
    {kOptAdaptiveCapture, 0, 1, 1},
    {kOptVerifyLevel, 1, 9, 5},
    {kOptIdentifyLevel, 1, 9, 6},
    {kOptRegisterQuality, 40, 100, 65},
    {kOptVerifyQuality, 30, 100, 50},
    {kOptLatentCheck, 0, 1, 0},
    {kOptSerial1InUse, 0, 1, 0},
    {kOptSerial0Speed, 0, 5, 0},
    {kOptSerial1Speed, 0, 5, 0},
    {kOptFullRotate, 0, 1, 1},
    {kOptIdLength, 4, 15, 10},
    {kOptAdaptiveCount, 0, 255, 24},
});

// Searches kOptionRules in order and returns null for a code that has no rule, such as 0x03 or
// 0x50, which every caller here then treats as an option no model holds.
const OptionRule* FindRule(std::uint32_t code) {
  const auto it = std::find_if(kOptionRules.begin(), kOptionRules.end(), [&](const OptionRule& s) { return s.code == code; });
  return it == kOptionRules.end() ? nullptr : &*it;
}

// The index is the speed code, so the order follows the coding rather than the speed, and 14400
// comes last as code 5.
constexpr std::array<std::uint32_t, 6> kBauds = {115200, 57600, 38400, 19200, 9600, 14400};

// What the legacy generation holds: the options its own commands reach, and the few
// that GetSystemOption and SetSystemOption reach on later firmware.
constexpr std::array<std::uint32_t, 17> kLegacyOptions = {
    kOptStoreLog,      kOptWiegand,         kOptWiegandSite,     kOptIdentifyTimeout, kOptRelayTime,
    kOptCapturePeriod, kOptBrightness,      kOptGain,            kOptContrast,        kOptAdaptiveCapture,
    kOptVerifyLevel,   kOptIdentifyLevel,   kOptRegisterQuality, kOptVerifyQuality,   kOptLatentCheck,
    kOptSerial0Speed,  kOptFullRotate,
};
// Legacy reading includes 0x03, which has no rule and is answered from the database layout.
constexpr std::array<std::uint32_t, 5> kLegacyReadable = {kOptTemplatesPerUser, kOptIdentifyTimeout,
                                                          kOptRegisterQuality, kOptVerifyQuality, kOptFullRotate};
constexpr std::array<std::uint32_t, 8> kLegacyWritable = {kOptIdentifyTimeout, kOptRegisterQuality, kOptVerifyQuality,
                                                          kOptFullRotate,      kOptRelayTime,       kOptWiegandSite,
                                                          kOptWiegand,         kOptSerial0Speed};

template <std::size_t N>
bool In(const std::array<std::uint32_t, N>& codes, std::uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Whether a model holds option `code` as a value of its own.
bool ModelHolds(const ModuleModel& model, std::uint32_t code) {
  if (FindRule(code) == nullptr) return false;
  if (model.family == 2) return In(kLegacyOptions, code);
  // The ID length and the adaptive count exist only on families 4 and 5.
  if ((code == kOptIdLength || code == kOptAdaptiveCount) && model.family != 4 && model.family != 5) return false;
  // The two smallest products match without turning the print all the way round.
  if (code == kOptFullRotate && (model.productCode == 51 || model.productCode == 52)) return false;
  return true;
}

}  // namespace

std::optional<std::uint32_t> BaudOfCode(std::uint32_t code) {
  if (code >= kBauds.size()) return std::nullopt;
  return kBauds[code];
}

std::optional<std::uint32_t> CodeOfBaud(std::uint32_t baud) {
  const auto it = std::find(kBauds.begin(), kBauds.end(), baud);
  if (it == kBauds.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - kBauds.begin());
}

std::optional<std::uint32_t> FactoryDefault(std::uint32_t code) {
  const OptionRule* s = FindRule(code);
  if (s == nullptr) return std::nullopt;
  return s->defaultValue;
}

bool ReadableByCode(const ModuleModel& model, std::uint32_t code) {
  if (model.family == 2) return In(kLegacyReadable, code);
  // Outside the legacy generation, the layout values 0x03 and 0x50 are readable in addition to
  // every option the model holds.
  return code == kOptTemplatesPerUser || code == kOptUserCapacity || ModelHolds(model, code);
}

bool WritableByCode(const ModuleModel& model, std::uint32_t code) {
  if (model.family == 2) return In(kLegacyWritable, code);
  // Every held option is writable here, but the layout values are not, because they have no rule.
  return ModelHolds(model, code);
}

SystemOptions::SystemOptions(const ModuleModel& model, std::uint32_t baud) {
  for (const OptionRule& s : kOptionRules) {
    if (ModelHolds(model, s.code)) m_defaults[s.code] = s.defaultValue;
  }
  // A baud with no code falls back to code 0 (115200); for example, 57600 gives code 1.
  const std::uint32_t channel0 = CodeOfBaud(baud).value_or(0);
  m_defaults[kOptSerial0Speed] = channel0;
  // Channel 1 at another speed than channel 0: 9600, or 115200 when channel 0 is at 9600.
  const std::uint32_t at9600 = *CodeOfBaud(9600);
  // Only a model that holds channel 1 gets it set: with channel 0 at 57600 (code 1), channel 1
  // becomes code 4 (9600); with channel 0 at 9600 (code 4), it becomes code 0 (115200).
  if (m_defaults.count(kOptSerial1Speed) != 0) m_defaults[kOptSerial1Speed] = channel0 == at9600 ? 0 : at9600;
  // Current and saved both start as the defaults, so a RestoreSaved before any Save brings back
  // the factory state with this line speed.
  m_current = m_defaults;
  m_saved = m_defaults;
}

std::optional<std::uint32_t> SystemOptions::Get(std::uint32_t code) const {
  const auto it = m_current.find(code);
  if (it == m_current.end()) return std::nullopt;
  return it->second;
}

bool SystemOptions::Accepts(std::uint32_t code, std::uint32_t value) const {
  const OptionRule* s = FindRule(code);
  // Has reads the current map, whose keys never change after construction, so an option the model
  // lacks is refused whatever the value.
  return s != nullptr && Has(code) && value >= s->min && value <= s->max;
}

void SystemOptions::Set(std::uint32_t code, std::uint32_t value) {
  // An option that is not held, or a value out of range, leaves the current value as it was and
  // reports nothing.
  if (Accepts(code, value)) m_current[code] = value;
}

void SystemOptions::RestoreDefaults() {
  // Read before the reset; the constructor always puts channel 0 in the map, so operator[] inserts
  // nothing here.
  const std::uint32_t channel0 = m_current[kOptSerial0Speed];
  m_current = m_defaults;
  m_current[kOptSerial0Speed] = channel0;
}

std::string OptionName(std::uint32_t code) {
  char buf[16];
  // Lower-case hex with at least two digits: 0x48 gives "0x48" and 3 gives "0x03"; the buffer is
  // large enough for any 32-bit code.
  std::snprintf(buf, sizeof buf, "0x%02x", code);
  return buf;
}

}  // namespace modsim
