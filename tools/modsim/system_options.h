#pragma once

// The module's system options: which ones a model has, the values each accepts, the
// defaults, and the current and saved values. Templates per user (0x03) and the user
// capacity (0x50) are not kept here: the database layout decides them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "products.h"

namespace modsim {

enum : std::uint32_t {
  kOptRelayInUse = 0x01,
  kOptStoreLog = 0x02,
  kOptTemplatesPerUser = 0x03,
  kOptWiegand = 0x10,
  kOptWiegandSite = 0x11,
  kOptIdentifyTimeout = 0x17,  // unit 100 ms
  kOptRelayTime = 0x18,
  kOptCapturePeriod = 0x19,
  kOptBrightness = 0x20,
  kOptGain = 0x21,
  kOptContrast = 0x22,
  kOptAdaptiveCapture = 0x28,
  kOptVerifyLevel = 0x30,
  kOptIdentifyLevel = 0x31,
  kOptRegisterQuality = 0x32,
  kOptVerifyQuality = 0x33,
  kOptLatentCheck = 0x38,
  kOptSerial1InUse = 0x40,
  kOptSerial0Speed = 0x48,
  kOptSerial1Speed = 0x49,
  kOptUserCapacity = 0x50,
  kOptFullRotate = 0x51,
  kOptIdLength = 0x52,
  kOptAdaptiveCount = 0x53,
};

// Line speeds as the speed options code them (0 = 115200, 1 = 57600, 2 = 38400,
// 3 = 19200, 4 = 9600, 5 = 14400), and back; none for a speed or code the module lacks.
std::optional<std::uint32_t> BaudOfCode(std::uint32_t code);
std::optional<std::uint32_t> CodeOfBaud(std::uint32_t baud);

// The factory value of option `code` (the speed options excepted: theirs follow the
// line); none for a code no module holds.
std::optional<std::uint32_t> FactoryDefault(std::uint32_t code);

// Option codes GetSystemOption and SetSystemOption reach on a model (0x03 and 0x50
// included for reading). The legacy generation (family 2) reaches only a few by number.
bool ReadableByCode(const ModuleModel& model, std::uint32_t code);
bool WritableByCode(const ModuleModel& model, std::uint32_t code);

class SystemOptions {
 public:
  // The defaults of `model`, serial channel 0 at `baud` (115200 when the module has no
  // such speed).
  SystemOptions(const ModuleModel& model, std::uint32_t baud);

  // Whether the module holds option `code` as a value of its own.
  bool Has(std::uint32_t code) const { return m_current.count(code) != 0; }
  // The current value; none for an option the module does not hold.
  std::optional<std::uint32_t> Get(std::uint32_t code) const;
  // Whether `value` is in the range of an option the module holds.
  bool Accepts(std::uint32_t code, std::uint32_t value) const;
  // Sets an option the module holds to a value it accepts (the caller has checked both).
  void Set(std::uint32_t code, std::uint32_t value);

  // The current values become the saved ones, which a reboot brings back.
  void Save() { m_saved = m_current; }
  void RestoreSaved() { m_current = m_saved; }
  // The current values back to the defaults; the speed of channel 0 stays, so the line
  // the host talks on keeps working.
  void RestoreDefaults();

  const std::map<std::uint32_t, std::uint32_t>& Current() const { return m_current; }

 private:
  std::map<std::uint32_t, std::uint32_t> m_defaults;
  std::map<std::uint32_t, std::uint32_t> m_current;
  std::map<std::uint32_t, std::uint32_t> m_saved;
};

// An option code as event lines show it: "0x03".
std::string OptionName(std::uint32_t code);

}  // namespace modsim
