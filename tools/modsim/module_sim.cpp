/*
 * Simulates the module end to end. Bytes the tool writes go one at a time into the request reader.
 * Each complete request is checked against master mode and handed to the conversation its command
 * table row names. Replies pass through the fault effects before they are queued on the output
 * line at the module's speed. Receive, TakeOutput and Reboot first call Tick, so captures that are
 * due finish before new work starts. The constructor fills the room table and clamps the settings;
 * the shared state (settings, master mode, options, log) changes only through the private
 * interface overrides here. Control turns text lines into the same calls a test makes directly and
 * reports what happened as event lines.
 */
#include "module_sim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "commands.h"
#include "fields.h"

namespace modsim {

namespace {

// Builds one event line: the direction tag, the command and p2 through Hex, p1 in decimal, the
// data length, and an "ec=" part only when the error code is nonzero.
std::string Describe(const char* dir, const Message& m) {
  return std::string(dir) + " " + Hex(m.command) + " p1=" + std::to_string(m.param1) + " p2=" + Hex(m.param2) +
         " n=" + std::to_string(m.data.size()) + (m.errorCode != 0 ? " ec=" + std::to_string(m.errorCode) : "");
}

}  // namespace

// Empty text fails at once. A value above the 64-bit range makes from_chars report out of range,
// so it also fails.
bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  // Base 16 is chosen only when something follows the prefix, so "0x" alone is read as decimal and
  // fails at the 'x'. from_chars takes no sign for an unsigned type, so "-1" and "+1" are junk,
  // and the ptr == end test rejects trailing text such as "12a".
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
  return ec == std::errc() && ptr == end;
}

ModuleSim::ModuleSim(SimConfig config, WallClock wallClock)
    : m_config(std::move(config)),
      m_model(ModelFor(m_config.productCode)),
      m_options(m_model, m_config.baud),
      m_clock(*this, std::move(wallClock)),
      m_rng(m_config.seed) {
  // Rooms not listed here, Room::None among them, keep the null pointer the value-initialized
  // array starts with. RoomOf, Handle and the loops over m_rooms treat such a room as having no
  // conversation.
  const std::pair<Room, Conversation*> seats[] = {{Room::Connection, &m_connection},
                                                  {Room::Sensor, &m_sensor},
                                                  {Room::Matching, &m_matching},
                                                  {Room::MasterAccess, &m_masterAccess},
                                                  {Room::Registration, &m_registration},
                                                  {Room::Modification, &m_modification},
                                                  {Room::UserRecords, &m_userRecords},
                                                  {Room::Configuration, &m_configuration},
                                                  {Room::Clock, &m_clock},
                                                  {Room::Firmware, &m_firmware},
                                                  {Room::Log, &m_logRead},
                                                  {Room::CustomData, &m_customData},
                                                  {Room::Outputs, &m_outputs}};
  for (const auto& [room, conversation] : seats) m_rooms[static_cast<std::size_t>(room)] = conversation;
  // Settings made in code rather than on the command line are held to the same ranges.
  const auto within = [](double v, double low, double high) { return std::isfinite(v) ? std::clamp(v, low, high) : 0.0; };
  // Negative times become 0, and longer ones become kMaxSimTimeMs.
  const auto time = [](Millis ms) { return std::clamp<Millis>(ms, 0, kMaxSimTimeMs); };
  m_config.frr = within(m_config.frr, 0, 1);
  m_config.far = within(m_config.far, 0, 1);
  m_config.fta = within(m_config.fta, 0, 1);
  m_config.fte = within(m_config.fte, 0, 1);
  m_config.qualitySpread = within(m_config.qualitySpread, 0, 100);
  m_config.qualityDrift = within(m_config.qualityDrift, -100, 100);
  // Quality is clamped only when it was set, so 0 becomes 1 and 250 becomes 100. An unset quality
  // stays unset.
  if (m_config.quality) m_config.quality = std::clamp(*m_config.quality, 1, 100);
  m_config.captureTimeMs = time(m_config.captureTimeMs);
  m_config.captureJitterMs = time(m_config.captureJitterMs);
  m_config.matchTimeMs = time(m_config.matchTimeMs);
  m_config.matchJitterMs = time(m_config.matchJitterMs);
  // The preset records are in the log before any request can arrive, so a log read sees them from
  // the start.
  for (const LogRecord& r : PresetLogRecords(m_config.presetLogs, m_config.seed)) m_log.Append(r);
}

// ---------------------------------------------------------------------------------------
// Bytes in, bytes out

void ModuleSim::Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t lineBaud) {
  // Captures that are due by `now` finish before these bytes are looked at, so their replies are
  // queued first.
  Tick(now);
  // The whole write is discarded without feeding the reader, so a request half-read at the right
  // speed stays as it was.
  if (lineBaud != 0 && lineBaud != m_config.baud) {
    Event("speed-mismatch line=" + std::to_string(lineBaud) + " module=" + std::to_string(m_config.baud) +
          " bytes=" + std::to_string(bytes.size()));
    return;
  }
  // This is a snapshot, because handling a request can change m_config.baud through
  // FollowSpeedOption. Pacing in this call also keeps using the old speed.
  const std::uint32_t speed = m_config.baud;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For example, 10 bytes arrive, a speed-changing request completes at index 5, and the check
    // at i = 6 reports 4 bytes and drops them. With lineBaud 0 the rest is still read.
    if (lineBaud != 0 && m_config.baud != speed) {
      // The module changed its speed: what came with the request, at the old speed, is
      // garbage to it.
      Event("speed-mismatch line=" + std::to_string(lineBaud) + " module=" + std::to_string(m_config.baud) +
            " bytes=" + std::to_string(bytes.size() - i));
      return;
    }
    // Paced, a byte has arrived only once its ten bits have crossed the line: the terminal
    // hands the tool's writes over at once, the module's receiver cannot.
    Millis at = now;
    if (m_config.pace) {
      // A byte needs 10 bits, so 10,000,000 / speed µs; at 9600 that is 1041 µs after integer
      // division. Each byte starts when the line is free, or at `now` if later, so three bytes at
      // now = 0 end at 1041, 2082 and 3123 µs.
      m_inLineFreeUs = std::max<std::int64_t>(m_inLineFreeUs, now * 1000) + 10000000 / static_cast<std::int64_t>(speed);
      // The end time is rounded up to whole milliseconds: 1041 µs gives 2 ms, and 3123 µs gives 4
      // ms. The request is handled at the time its last byte arrives.
      at = (m_inLineFreeUs + 999) / 1000;
    }
    // Push yields nothing until a frame completes or is rejected, so most bytes just continue the
    // loop.
    auto result = m_reader.Push(bytes[i]);
    if (!result) continue;
    switch (result->outcome) {
      case RequestReader::Outcome::Request:
        Event(Describe("rx", result->message));
        Handle(result->message, at);
        break;
      // The reply goes through Reply like any other, so the active faults can still drop, stall or
      // damage it.
      case RequestReader::Outcome::BadChecksum: {
        Event(Describe("rx-bad-checksum", result->message));
        LogError("Request Checksum Error");
        // The module reports a corrupted request with ErrorCode 2 on the same command.
        Message reply;
        reply.command = result->message.command;
        reply.errorCode = 2;
        Reply(reply, at);
        break;
      }
      // An oversize request is logged when logging is on, but it gets no reply.
      case RequestReader::Outcome::Oversize:
        Event("rx-oversize " + Hex(result->message.command));
        LogError("Request Too Large");
        break;
    }
  }
}

// Only the sensor has timed work; due reply bytes are released by TakeOutput through the line.
void ModuleSim::Tick(Millis now) { m_sensor.Tick(now); }

Bytes ModuleSim::TakeOutput(Millis now) {
  Tick(now);
  // Only the bytes due by `now` leave the line; the rest stay queued for a later call.
  return m_line.Take(now);
}

void ModuleSim::DropOutput() {
  // The event is written only when at least one reply was lost.
  if (const std::size_t lost = m_line.Drop(); lost > 0) Event("output lost: " + std::to_string(lost) + " replies");
}

std::optional<Millis> ModuleSim::NextDeadline() const {
  std::optional<Millis> next = m_line.NextDue();
  // The earlier of the two deadlines wins. The result is none only when neither the line nor the
  // sensor has one.
  if (const std::optional<Millis> sensor = m_sensor.NextDeadline()) next = next ? std::min(*next, *sensor) : *sensor;
  return next;
}

std::vector<std::string> ModuleSim::TakeEvents() {
  std::vector<std::string> out;
  // The swap hands over every line in the order it was added and leaves m_events empty for the
  // next batch.
  out.swap(m_events);
  return out;
}

void ModuleSim::QueueBytes(Bytes bytes, Millis at) { m_line.Queue(std::move(bytes), at, m_config.baud); }

void ModuleSim::Reply(Message reply, Millis now) {
  // The effects depend on the command and on whether the reply carries data. They are applied
  // before the drop test, so a dropped reply's event still shows the changed result and error
  // code.
  const Faults::Effects fx = m_faults.ForReply(reply.command, !reply.data.empty());
  if (fx.firmwareResult2 && reply.command == kFirmwareBlock) reply.param1 = kFailed;
  if (fx.errorCode2) reply.errorCode = 2;
  if (fx.drop) {
    Event(Describe("tx-dropped", reply));
    return;
  }
  Event(Describe("tx", reply) + (fx.damage.headerSum ? " bad-header-sum" : "") +
        (fx.damage.dataSum ? " bad-data-sum" : ""));
  // The stall delays the noise and every chunk of the frame alike.
  Millis at = now + fx.stallMs;
  // Noise is queued before the frame at the same time, so on the line it comes ahead of the reply.
  if (m_faults.NoiseBytes() > 0) {
    Bytes noise(static_cast<std::size_t>(m_faults.NoiseBytes()));
    for (auto& b : noise) {
      do b = static_cast<std::uint8_t>(m_rng()); while (b == 0x7E);
    }
    QueueBytes(std::move(noise), at);
  }
  // The header and data sum damage is applied while encoding, so the event above already names it.
  Bytes frame = EncodeMessage(reply, fx.damage);
  const int split = m_faults.SplitMax();
  if (split <= 0) {
    QueueBytes(std::move(frame), at);
    return;
  }
  // Random small bursts, a few milliseconds apart, so they reach the tool as separate reads.
  std::size_t pos = 0;
  while (pos < frame.size()) {
    // Each chunk is 1 to split bytes, and each later chunk is 2 ms later. A 20-byte frame with
    // split 4 might go out as 3, 1, 4… bytes at at, at+2, at+4…. Noise and splits draw from the
    // same m_rng, so the seed fixes both.
    const std::size_t n = std::min<std::size_t>(frame.size() - pos, 1 + m_rng() % static_cast<unsigned>(split));
    QueueBytes(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(pos), frame.begin() + static_cast<std::ptrdiff_t>(pos + n)), at);
    at += 2;
    pos += n;
  }
}

// ---------------------------------------------------------------------------------------
// Dispatch

Conversation* ModuleSim::RoomOf(std::uint32_t command) const {
  // A command missing from the table, or one whose room has no conversation, yields null.
  const CommandRow* row = FindCommand(command);
  return row != nullptr ? m_rooms[static_cast<std::size_t>(row->room)] : nullptr;
}

void ModuleSim::Captured(const Message& request, int finger, Millis now) {
  // A capture result for a command no conversation answers is dropped without an event.
  if (Conversation* c = RoomOf(request.command)) c->OnCaptured(request, finger, now);
}

void ModuleSim::AbandonAllWork() {
  // Null rooms are skipped, so every conversation is asked exactly once.
  for (Conversation* c : m_rooms) {
    if (c != nullptr) c->AbandonWork();
  }
}

void ModuleSim::AbandonWorkFor(std::uint32_t command) {
  if (Conversation* c = RoomOf(command)) c->AbandonWork();
}

bool ModuleSim::WorkUnderway() const {
  // Null rooms count as idle.
  return std::any_of(m_rooms.begin(), m_rooms.end(), [](const Conversation* c) { return c && c->WorkUnderway(); });
}

void ModuleSim::Handle(const Message& request, Millis now) {
  const CommandRow* row = FindCommand(request.command);
  // The master-only check comes first, so such a command outside master mode gets kNotMasterMode
  // whatever its room.
  if (row != nullptr && row->masterOnly && !m_masterMode) {
    ReplyResult(request, kNotMasterMode, now);
    return;
  }
  // A table row whose room has no conversation is answered the same way as a command missing from
  // the table.
  Conversation* c = row != nullptr ? m_rooms[static_cast<std::size_t>(row->room)] : nullptr;
  if (c == nullptr) {
    // A command the module does not know, or one only it sends.
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  c->Handle(request, now);
}

// ---------------------------------------------------------------------------------------
// Master mode and the settings

void ModuleSim::SetMasterMode(bool on) {
  // An unchanged state gives no event and abandons no work.
  if (m_masterMode == on) return;
  m_masterMode = on;
  Event(on ? "master mode on" : "master mode off");
  // What was being enrolled needs master mode to go on.
  if (!on) AbandonAllWork();
}

void ModuleSim::FollowSpeedOption() {
  // A missing option looks up code 0. Whenever BaudOfCode gives none, the speed is left as it is.
  const auto baud = BaudOfCode(m_options.Get(kOptSerial0Speed).value_or(0));
  // Setting the speed the module already has produces no event.
  if (!baud || *baud == m_config.baud) return;
  m_config.baud = *baud;
  Event("speed " + std::to_string(*baud));
}

void ModuleSim::SetTemplateCount(int templates, std::size_t capacity) {
  // What is being enrolled was laid out for the old count.
  if (templates != m_config.templates) AbandonAllWork();
  // The capacity is stored even when the template count is unchanged.
  m_config.templates = templates;
  m_config.capacity = capacity;
}

// ---------------------------------------------------------------------------------------
// The log as work writes it

bool ModuleSim::Logging() const { return m_options.Get(kOptStoreLog).value_or(0) == 1; }

// The value of a command record is the result code the work ended with (1 done, 2 no
// match, 5 unknown ID, 14 different finger, ...); the ID is the user the work was for,
// or the user an identification found.
void ModuleSim::LogCommand(std::uint8_t code, const std::string& id, std::uint32_t value) {
  // While the store-log option is not exactly 1, nothing is recorded, and LogError follows the
  // same test.
  if (!Logging()) return;
  // The value saturates at 0xFFFF: 70000 is logged as 65535.
  const auto v = static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
  // The untimed kind keeps only codes up to kLastUntimedCode and drops higher ones without an
  // event. Every other kind gets a timed record stamped with the module clock in BCD.
  if (m_config.logKind == kLogCommand) {
    if (code <= kLastUntimedCode) m_log.Append(CommandRecord(code, id, v));
    return;
  }
  m_log.Append(TimedCommandRecord(code, v, BcdTime(m_clock.Now()), id));
}

void ModuleSim::LogError(const std::string& text) {
  if (Logging()) m_log.Append(ErrorRecord(text));
}

std::string ModuleSim::LogListing() const {
  std::string text;
  // Each record gives one line ending in LF; an empty log gives an empty string.
  for (const LogRecord& r : m_log.Records()) text += ListingLine(r) + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------
// Control channel

void ModuleSim::PlaceFinger(int finger, Millis now) { m_sensor.PlaceFinger(finger, now); }

void ModuleSim::RemoveFinger(Millis now) { m_sensor.RemoveFinger(now); }

void ModuleSim::SetAutoOn(bool on, Millis now) { m_sensor.SetAutoOn(on, now); }

void ModuleSim::Reboot(Millis now) {
  // Captures already due at `now` complete before the power cycle, and everything else pending is
  // then forgotten.
  Tick(now);
  // Each conversation forgets what it held between requests (the outputs fall back to
  // off); the log, the custom data and the users stay.
  for (Conversation* c : m_rooms) {
    if (c != nullptr) c->PowerCycle();
  }
  m_masterMode = false;
  // A fresh reader throws away any half-received request.
  m_reader = RequestReader{};
  Event("reboot");
  // Unsaved option changes are gone; a speed set and not saved with them.
  m_options.RestoreSaved();
  // The speed is recomputed from the restored options, with an event only when it changes.
  FollowSpeedOption();
}

void ModuleSim::SendShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2, Millis now) {
  Event("tx-short " + Hex(code) + " " + std::to_string(v1) + " " + std::to_string(v2));
  // This skips Reply, so no fault affects a short frame: it is queued whole at the current speed.
  QueueBytes(EncodeShortFrame(code, v1, v2), now);
}

bool ModuleSim::Control(const std::string& line, Millis now, std::string& error) {
  // The first word is the verb and the others are arguments. A blank line leaves the verb empty
  // and ends as an unknown control line.
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string w; in >> w;) args.push_back(w);

  if (verb == "finger") {
    std::uint64_t n = 0;
    if (args.size() == 1 && args[0] == "none") {
      RemoveFinger(now);
      return true;
    }
    // The finger number stays below 1,000,000, matching the 999999 ceiling of --finger.
    if (args.size() == 1 && ParseNumber(args[0], n) && n < 1000000) {
      PlaceFinger(static_cast<int>(n), now);
      return true;
    }
    error = "finger N | finger none";
    return false;
  }
  if (verb == "short") {
    std::uint64_t v[3] = {};
    // Each of the three values may be decimal or 0x hex, and each must fit in a byte.
    if (args.size() == 3 && ParseNumber(args[0], v[0]) && ParseNumber(args[1], v[1]) && ParseNumber(args[2], v[2]) &&
        v[0] < 256 && v[1] < 256 && v[2] < 256) {
      SendShortFrame(static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
                     now);
      return true;
    }
    error = "short CODE V1 V2 (bytes)";
    return false;
  }
  if (verb == "fault") {
    // The rest is everything after the verb, leading blank included, so the event reads "fault"
    // followed by exactly what was given.
    const std::string rest = line.substr(line.find("fault") + 5);
    if (!m_faults.Add(rest, error)) return false;
    Event("fault" + rest);
    return true;
  }
  if (verb == "autoon") {
    if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
      SetAutoOn(args[0] == "on", now);
      return true;
    }
    error = "autoon on|off";
    return false;
  }
  // "reboot", "users", "options" and "logs" given with arguments fall through to the unknown-line
  // error.
  if (verb == "reboot" && args.empty()) {
    Reboot(now);
    return true;
  }
  if (verb == "users" && args.empty()) {
    // The database as the module holds it; passwords are only said to exist.
    Event("users " + std::to_string(m_users.Users().size()));
    for (const User& u : m_users.Users()) {
      Event("user " + Shown(u.id) + (u.master ? " master" : " user") + " fingers " + SlotsText(u.fingers) +
            (u.password.empty() ? " no-password" : " password") +
            (u.securityLevel != 0 ? " level " + std::to_string(u.securityLevel) : ""));
    }
    return true;
  }
  if (verb == "options" && args.empty()) {
    // Every option the module holds, templates per user and the capacity included.
    auto values = m_options.Current();
    // Both entries come from the configuration conversation, the same source Option() reads, and
    // replace whatever Current() held for those codes.
    values[kOptTemplatesPerUser] = *m_configuration.Option(kOptTemplatesPerUser);
    values[kOptUserCapacity] = *m_configuration.Option(kOptUserCapacity);
    std::string text = "options";
    for (const auto& [code, value] : values) text += " " + OptionName(code) + "=" + std::to_string(value);
    Event(text);
    return true;
  }
  if (verb == "status") {
    Event("status product=" + Hex(m_config.productCode) + " family=" + std::to_string(m_model.family) +
          " image=" + std::to_string(m_model.imageWidth) + "x" + std::to_string(m_model.imageHeight) +
          " baud=" + std::to_string(m_config.baud) +
          " finger=" + (m_sensor.Finger() ? std::to_string(*m_sensor.Finger()) : "none") +
          " users=" + std::to_string(m_users.Users().size()) + (m_sensor.Capturing() ? " capturing" : "") +
          (m_sensor.AutoOn() ? " autoon" : "") + (m_masterMode ? " master-mode" : "") + " " + m_outputs.Text() +
          " logs=" + std::to_string(m_log.Size()));
    return true;
  }
  if (verb == "logs" && args.empty()) {
    // The oldest unread record by its number, "none" when every record has been read.
    const std::size_t unread = m_log.UnreadIndex();
    Event("logs " + std::to_string(m_log.Size()) + " unread " + std::to_string(m_log.UnreadCount()) + " from " +
          (unread < m_log.Size() ? std::to_string(RecordNumber(m_log.Records()[unread])) : std::string("none")) +
          " next " + std::to_string(m_log.NextNumber()));
    return true;
  }
  if (verb == "loglisting") {
    // The path is the rest of the line, so it may hold blanks.
    std::string path = line.substr(line.find("loglisting") + 10);
    path.erase(0, path.find_first_not_of(" \t"));
    path.erase(path.find_last_not_of(" \t") + 1);
    if (path.empty()) {
      error = "loglisting PATH";
      return false;
    }
    // An existing file is overwritten. Binary mode keeps the LF line ends exactly as LogListing
    // wrote them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = LogListing();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // The stream is tested after close, so a failed open and a failed write or flush both end
    // here.
    if (!out) {
      error = "loglisting: cannot write " + path;
      return false;
    }
    Event("loglisting " + path + " records " + std::to_string(m_log.Size()));
    return true;
  }
  // The whole line is quoted, so a known verb with a bad argument count shows what was sent.
  error = "unknown control line: " + line;
  return false;
}

}  // namespace modsim
