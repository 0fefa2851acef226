/*
 * Answers the Configuration room: the numbered system options, saving them and restoring defaults,
 * the templates-per-user count, and the older per-option commands of model family 2. Handle sends
 * five commands to their own handlers and every other code routed here to OnLegacyOption. Option
 * changes go through SetOptions, which checks every value before storing any, into m_options.
 * Templates per user and user capacity are read from m_config instead, which m_settings updates.
 * Each handler writes an event line through m_out as well as its reply.
 */
#include "conversations/configuration.h"

#include <string>

#include "commands.h"

namespace modsim {

namespace {

// The legacy generation answers GetSystemOption and SetSystemOption from this firmware on.
constexpr std::uint32_t kLegacyOptionFirmware = 0x0140;
// GetLatentAdaptive and SetLatentAdaptive: which of the two.
enum : std::uint32_t { kLatent = 1, kAdaptive = 2 };

}  // namespace

// The default branch also receives 0x46 and 0x47, which the command table routes here without a
// name.
void Configuration::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kGetSystemOption:
      return OnGetSystemOption(request, now);
    case kSetSystemOption:
      return OnSetSystemOption(request, now);
    case kSaveSystemOption:
      return OnSaveSystemOption(request, now);
    case kSetDefaultOption:
      return OnSetDefaultOption(request, now);
    case kSetTemplateCount:
      return OnSetTemplateCount(request, now);
    default:
      // Besides the legacy option codes, this branch takes any code the table sends here that is
      // not one of the five cases above.
      return OnLegacyOption(request, now);  // 0x40 to 0x4B
  }
}

// These two codes come from the running config and not the options store, so they follow
// SetTemplateCount. Any other code gives whatever m_options.Get holds, which may be empty.
std::optional<std::uint32_t> Configuration::Option(std::uint32_t code) const {
  if (code == kOptTemplatesPerUser) return static_cast<std::uint32_t>(m_config.templates);
  if (code == kOptUserCapacity) return static_cast<std::uint32_t>(m_config.capacity);
  return m_options.Get(code);
}

void Configuration::OnGetSystemOption(const Message& request, Millis now) {
  const std::uint32_t code = request.param1;
  const auto refuse = [&](std::uint32_t result) {
    m_out.Event("get-option " + OptionName(code) + " -> " + std::to_string(result));
    m_out.ReplyResult(request, result, now);
  };
  // The legacy generation has the command only on later firmware.
  if (m_model.family == 2 && m_config.firmware < kLegacyOptionFirmware) return refuse(kNotSupported);
  if (code > 0xFF) return refuse(kInvalidParameter);  // not an option code at all
  // An option that is not readable for this model and one with no value both answer 24. On success
  // the reply data holds the code followed by the value.
  const auto value = ReadableByCode(m_model, code) ? Option(code) : std::nullopt;
  if (!value) return refuse(kNotSupported);
  m_out.Event("get-option " + OptionName(code) + " -> 1 value " + std::to_string(*value));
  Message reply{request.command, kOk, 0, 0, {}};
  AppendBe32(reply.data, code);
  AppendBe32(reply.data, *value);
  m_out.Reply(std::move(reply), now);
}

void Configuration::OnSetSystemOption(const Message& request, Millis now) {
  const std::uint32_t code = request.param1;
  const std::uint32_t value = request.param2;
  const auto refuse = [&](std::uint32_t result) {
    m_out.Event("set-option " + OptionName(code) + "=" + std::to_string(value) + " -> " + std::to_string(result));
    m_out.ReplyResult(request, result, now);
  };
  // The order of checks decides the result: old legacy firmware gives 24, a code above 0xFF gives
  // 9, then the template rule below applies, and only then writability.
  if (m_model.family == 2 && m_config.firmware < kLegacyOptionFirmware) return refuse(kNotSupported);
  if (code > 0xFF) return refuse(kInvalidParameter);
  // Templates per user has a command of its own; the capacity follows from it.
  if (m_model.family != 2 && (code == kOptTemplatesPerUser || code == kOptUserCapacity))
    return refuse(kInvalidParameter);
  if (!WritableByCode(m_model, code)) return refuse(kNotSupported);
  // SetOptions has already written the event line, so a failure is just answered with its result
  // and no data. A success echoes the code.
  const std::uint32_t result = SetOptions({{code, value}});
  if (result != kOk) {
    m_out.ReplyResult(request, result, now);
    return;
  }
  Message reply{request.command, kOk, 0, 0, {}};
  AppendBe32(reply.data, code);
  m_out.Reply(std::move(reply), now);
  // The answer goes out at the old speed; whatever follows is at the new one.
  if (code == kOptSerial0Speed) m_settings.FollowSpeedOption();
}

// All or nothing: every pair is checked with Accepts before any is set, so one bad value answers 9
// and leaves all the options unchanged. One event line lists every pair with the single result.
std::uint32_t Configuration::SetOptions(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values) {
  std::string text = "set-option";
  bool accepted = true;
  for (const auto& [code, value] : values) {
    text += " " + OptionName(code) + "=" + std::to_string(value);
    accepted = accepted && m_options.Accepts(code, value);
  }
  const std::uint32_t result = accepted ? kOk : kInvalidParameter;
  if (accepted) {
    for (const auto& [code, value] : values) m_options.Set(code, value);
  }
  m_out.Event(text + " -> " + std::to_string(result));
  return result;
}

// Always answers 1; the command table, not this handler, makes it master-only.
void Configuration::OnSaveSystemOption(const Message& request, Millis now) {
  m_options.Save();
  m_out.Event("save-options -> 1");
  m_out.ReplyResult(request, kOk, now);
}

// Always answers 1, like Save.
void Configuration::OnSetDefaultOption(const Message& request, Millis now) {
  m_options.RestoreDefaults();
  m_out.Event("default-options -> 1");
  m_out.ReplyResult(request, kOk, now);
}

void Configuration::OnSetTemplateCount(const Message& request, Millis now) {
  const std::uint32_t templates = request.param1;
  // Only 2 and 4 are accepted; any other count answers 9 and changes nothing.
  if (templates != 2 && templates != 4) {
    m_out.Event("templates " + std::to_string(templates) + " -> 9");
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  // The capacity comes from the user store for the new count. If more users are stored than that
  // capacity, the answer is 2 and both the count and the capacity stay as they were.
  const std::size_t capacity = m_users.CapacityFor(static_cast<int>(templates));
  std::string text = "templates " + std::to_string(templates) + " capacity " + std::to_string(capacity);
  if (m_users.Users().size() > capacity) {
    // The records in the database would not fit the new layout.
    m_out.Event(text + " users " + std::to_string(m_users.Users().size()) + " -> 2");
    m_out.ReplyResult(request, kFailed, now);
    return;
  }
  // The header says this also ends enrolments under way that were laid out for the old count.
  m_settings.SetTemplateCount(static_cast<int>(templates), capacity);
  m_out.Event(text + " -> 1");
  m_out.ReplyResult(request, kOk, now);
}

void Configuration::OnLegacyOption(const Message& request, Millis now) {
  // For the newer family every code from 0x40 to 0x4B answers 24.
  if (m_model.family != 2) {
    // The numbered options replaced these commands.
    m_out.ReplyResult(request, kNotSupported, now);
    return;
  }
  const auto value = [&](std::uint32_t code) { return *m_options.Get(code); };
  const std::uint32_t p2 = request.param2;
  switch (request.command) {
    // A get answers 1 and packs the values into Param2. For example, gain 10, brightness 31 and
    // contrast 64 give 0x0A1F40.
    case kLegacyGetSensor:
      return m_out.ReplyResult(request, kOk, now,
                               value(kOptGain) << 16 | value(kOptBrightness) << 8 | value(kOptContrast));
    // p2 = 0x0A1F40 is split into gain 10, brightness 31 and contrast 64, and the three are set
    // together or not at all.
    case kLegacySetSensor:
      // gain << 16 | brightness << 8 | contrast; bits above the gain make it out of range.
      return m_out.ReplyResult(
          request, SetOptions({{kOptGain, p2 >> 16}, {kOptBrightness, p2 >> 8 & 0xFF}, {kOptContrast, p2 & 0xFF}}),
          now);
    case kLegacyGetSecurity:
      // The verification level goes in the upper 16 bits and the identification level in the lower
      // 16: levels 3 and 5 give 0x00030005.
      return m_out.ReplyResult(request, kOk, now, value(kOptVerifyLevel) << 16 | value(kOptIdentifyLevel));
    case kLegacySetSecurity:
      // verification << 16 | identification
      return m_out.ReplyResult(request, SetOptions({{kOptVerifyLevel, p2 >> 16}, {kOptIdentifyLevel, p2 & 0xFFFF}}),
                               now);
    case kLegacyGetLatentAdaptive:
    case kLegacySetLatentAdaptive: {
      const std::uint32_t which = request.param1;
      // Param1 chooses the option, 1 for latent and 2 for adaptive; any other value answers 9 for
      // both the get and the set.
      if (which != kLatent && which != kAdaptive) return m_out.ReplyResult(request, kInvalidParameter, now);
      const std::uint32_t code = which == kLatent ? kOptLatentCheck : kOptAdaptiveCapture;
      // A get returns the value in Param2; a set takes the new value from Param2 and answers with
      // the SetOptions result.
      if (request.command == kLegacyGetLatentAdaptive) return m_out.ReplyResult(request, kOk, now, value(code));
      return m_out.ReplyResult(request, SetOptions({{code, p2}}), now);
    }
    case kLegacyGetLog:
      // Same pattern as the options above: the get carries the value in Param2, and the set
      // answers with the SetOptions result.
      return m_out.ReplyResult(request, kOk, now, value(kOptStoreLog));
    case kLegacySetLog:
      return m_out.ReplyResult(request, SetOptions({{kOptStoreLog, p2}}), now);
    case kLegacyGetCapturePeriod:
      return m_out.ReplyResult(request, kOk, now, value(kOptCapturePeriod));
    case kLegacySetCapturePeriod:
      return m_out.ReplyResult(request, SetOptions({{kOptCapturePeriod, p2}}), now);
    default:
      // 0x46 and 0x47: no option command on either generation.
      return m_out.ReplyResult(request, kNotSupported, now);
  }
}

}  // namespace modsim
