#pragma once

// ModuleSim: a virtual fingerprint module. Bytes from the tool go in, reply bytes and
// event lines come out, and time is whatever the caller says it is, so the same object
// serves the pseudo-terminal program, the tool's built-in demo and the tests.
//
// ModuleSim is the core: the line (framing, faults, pacing), the dispatch of each request
// to the conversation the command table names (commands.h), the control channel, and the
// state every conversation shares (the settings, master mode, the users, the options, the
// log, the matcher). Each conversation is a class in conversations/ that owns only its
// own state and reaches the core through the interfaces in conversation.h it is given.
// Nothing here is global, so several modules can run in one process.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversation.h"
#include "conversations/configuration.h"
#include "conversations/connection.h"
#include "conversations/custom_data.h"
#include "conversations/firmware_upgrade.h"
#include "conversations/log_read.h"
#include "conversations/master_access.h"
#include "conversations/matching.h"
#include "conversations/modification.h"
#include "conversations/module_clock.h"
#include "conversations/outputs.h"
#include "conversations/registration.h"
#include "conversations/sensor.h"
#include "conversations/user_records.h"
#include "event_log.h"
#include "faults.h"
#include "fingerprint.h"
#include "matcher.h"
#include "output_line.h"
#include "products.h"
#include "records.h"
#include "sim_config.h"
#include "system_options.h"
#include "templates.h"
#include "user_database.h"
#include "users.h"
#include "wire.h"

namespace modsim {

class ModuleSim final : private Outbox, private Settings, private Journal, private MasterSwitch, private Dispatch {
 public:
  explicit ModuleSim(SimConfig config, WallClock wallClock = {});
  ModuleSim(const ModuleSim&) = delete;
  ModuleSim& operator=(const ModuleSim&) = delete;

  const SimConfig& Config() const { return m_config; }
  const ModuleModel& Model() const { return m_model; }

  // Bytes the tool wrote, at time `now`, with the line speed the tool has set (0 when
  // unknown: then the speed is not checked). At another speed than the module's, the
  // bytes are garbage to the module and nothing is answered.
  void Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t lineBaud = 0);

  // Lets time pass: finishes captures and time-outs that are due.
  void Tick(Millis now);

  // Reply bytes that are on the line by `now` (all of them without pacing).
  Bytes TakeOutput(Millis now);
  // The line is gone (cable pulled): every reply byte not yet delivered, held back ones
  // included, is lost.
  void DropOutput();

  // The next time something happens by itself (a capture ends, paced or delayed bytes
  // become due), or none.
  std::optional<Millis> NextDeadline() const;

  // Event lines for the control output, oldest first.
  std::vector<std::string> TakeEvents();

  // --- Control channel ---
  // Executes one control line (finger N | finger none | short CODE V1 V2 | fault ... |
  // autoon on|off | reboot | users | options | status | logs | loglisting PATH). Returns
  // false with `error` set for a line it does not understand or cannot carry out. Lines
  // that the program itself handles (unplug, plug, quit) are not accepted here.
  bool Control(const std::string& line, Millis now, std::string& error);

  void PlaceFinger(int finger, Millis now);
  void RemoveFinger(Millis now);
  // Switches Auto-On as SetAutoOn does.
  void SetAutoOn(bool on, Millis now);
  // As a power cycle: Auto-On, master mode, a pending capture and a half-read request
  // are gone, without replies; the user database and the device password stay, and the
  // system options are the saved ones again (the line speed with them).
  void Reboot(Millis now);
  void SendShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2, Millis now);
  Faults& GetFaults() { return m_faults; }

  // The image of the last capture (empty before the first).
  const GreyImage& LastImage() const { return m_sensor.LastImage(); }
  // The firmware image assembled from FirmwareBlock requests.
  const Bytes& Firmware() const { return m_firmware.Image(); }
  bool Busy() const { return m_sensor.Capturing(); }
  bool AutoOn() const { return m_sensor.AutoOn(); }
  bool MasterMode() const override { return m_masterMode; }
  const std::vector<User>& Users() const { return m_users.Users(); }
  // The value of a system option as the module holds it (templates per user and the
  // user capacity included); none for an option it does not have.
  std::optional<std::uint32_t> Option(std::uint32_t code) const { return m_configuration.Option(code); }
  const EventLog& Log() const { return m_log; }
  // The listing of every record of the log, oldest first, one line each ending in LF.
  std::string LogListing() const;

 private:
  // The line
  void Handle(const Message& request, Millis now);
  void Reply(Message reply, Millis now) override;
  void Event(std::string line) override { m_events.push_back(std::move(line)); }
  void QueueBytes(Bytes bytes, Millis at);

  // The conversation that answers `command`, or none.
  Conversation* RoomOf(std::uint32_t command) const;
  // Dispatch
  void Captured(const Message& request, int finger, Millis now) override;
  bool WorkUnderway() const override;
  void AbandonAllWork() override;
  void AbandonWorkFor(std::uint32_t command) override;

  // MasterSwitch
  void SetMasterMode(bool on) override;
  // Settings
  void FollowSpeedOption() override;
  void SetTemplateCount(int templates, std::size_t capacity) override;
  // Journal: records go into the log only while its option is on.
  bool Logging() const;
  void LogCommand(std::uint8_t code, const std::string& id, std::uint32_t value) override;
  void LogError(const std::string& text) override;

  // The state every conversation shares. The settings change only through the core:
  // the line speed, templates per user and the capacity.
  SimConfig m_config;
  ModuleModel m_model;
  bool m_masterMode = false;
  SystemOptions m_options;
  EventLog m_log;
  UserDatabase m_users{m_config, m_model};
  Matcher m_matcher{m_config, m_model, m_users, m_options};
  ModuleClock m_clock;

  // The conversations, each handed what it may read and change.
  Sensor m_sensor{*this, m_config, m_model, *this, m_matcher, m_users, *this};
  Connection m_connection{*this, m_config, *this, m_users, m_sensor, m_matcher};
  Matching m_matching{*this, m_config, m_model, m_sensor, m_matcher, m_users, *this};
  MasterAccess m_masterAccess{*this, m_model, *this, m_sensor, m_matcher, m_users, *this, m_config.devicePassword};
  Registration m_registration{*this, m_config, m_model, m_sensor, m_users, *this, m_clock};
  Modification m_modification{*this, m_config, m_model, m_sensor, m_users, m_matcher, *this};
  UserRecords m_userRecords{*this, m_config, m_model, m_users, m_matcher, *this, m_clock};
  Configuration m_configuration{*this, m_config, m_model, *this, m_options, m_users};
  LogRead m_logRead{*this, m_config, m_log};
  CustomData m_customData{*this};
  Outputs m_outputs{*this};
  FirmwareUpgrade m_firmware{*this};
  // The conversation of each room, by Room; none for Room::None.
  std::array<Conversation*, kRoomCount> m_rooms{};

  // The line
  Faults m_faults;
  std::mt19937_64 m_rng;  // the faults' draws
  RequestReader m_reader;
  std::int64_t m_inLineFreeUs = 0;  // pacing: when the last byte received has fully arrived (µs)
  OutputLine m_line{m_config.pace};  // each reply at the module's speed when it was queued
  std::vector<std::string> m_events;
};

// Parses a number written in decimal or with 0x; false on junk.
bool ParseNumber(const std::string& text, std::uint64_t& value);

}  // namespace modsim
