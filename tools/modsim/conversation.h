#pragma once

// A conversation of the simulated module, and the parts of the module's core it may
// reach. The core (ModuleSim) owns the line, the dispatch table and the state that every
// conversation shares; it hands each conversation only the parts it uses, so a
// conversation's constructor says what it may read and change.

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_line.h"
#include "wire.h"

namespace modsim {

// The module's rooms, one a conversation; the command table (commands.h) says which room
// answers each command.
enum class Room : std::uint8_t {
  None,           // nobody: the module answers 9
  Connection,     // who the module is and what it is doing
  Sensor,         // captures, their images, Cancel, Auto-On
  Matching,       // verification, identification, templates
  MasterAccess,   // entering and leaving master mode, the device password
  Registration,   // new users, scan by scan
  Modification,   // changes to one user
  UserRecords,    // deletions, authority, the ID lists, whole records out and in
  Configuration,  // the system options and the template count
  Clock,          // the module's clock
  Firmware,       // the firmware upgrade
  Log,            // reading and deleting the event log
  CustomData,     // the custom data area
  Outputs,        // the LED and the relays
};
inline constexpr std::size_t kRoomCount = static_cast<std::size_t>(Room::Outputs) + 1;

// The line as a conversation sees it: its replies and the event lines.
class Outbox {
 public:
  // Sends `reply` from `at` on; the core adds the faults, the framing and the pacing.
  virtual void Reply(Message reply, Millis at) = 0;
  // One line for the control output.
  virtual void Event(std::string line) = 0;

  // A reply to `request` with `result` in Param1, `param2` and no data.
  void ReplyResult(const Message& request, std::uint32_t result, Millis at, std::uint32_t param2 = 0) {
    Reply(Message{request.command, result, param2, 0, {}}, at);
  }

 protected:
  ~Outbox() = default;
};

// The module's settings that change while it runs. The core keeps them in its SimConfig,
// which conversations read.
class Settings {
 public:
  // The line speed follows the speed option (0x48) from now on; what is already queued
  // goes out at the old speed.
  virtual void FollowSpeedOption() = 0;
  // Templates per user and the records the database holds change; enrolments under way,
  // laid out for the old count, end.
  virtual void SetTemplateCount(int templates, std::size_t capacity) = 0;

 protected:
  ~Settings() = default;
};

// The module's event log as work writes it: records are written only while the log option
// is on.
class Journal {
 public:
  // A command record of the configured kind (none for a code kind 0 has no name for):
  // the result code the work ended with (1 done, 2 no match, 5 unknown ID, ...) and the
  // user it was for, or the user an identification found.
  virtual void LogCommand(std::uint8_t code, const std::string& id, std::uint32_t value) = 0;
  virtual void LogError(const std::string& text) = 0;

 protected:
  ~Journal() = default;
};

// Captures: requests that wait for a finger on the sensor.
class Captures {
 public:
  // Starts a capture for `request`, in place of one that waits. Once the print is taken
  // (and is not blank) the conversation that answers the request gets OnCaptured; a
  // time-out, Cancel or a blank print answers the request with its result and
  // `replyParam2`, and ends that conversation's work.
  virtual void StartCapture(const Message& request, std::uint32_t replyParam2, Millis now) = 0;

 protected:
  ~Captures() = default;
};

// Master mode, which the core keeps.
class MasterSwitch {
 public:
  virtual bool MasterMode() const = 0;
  // Leaving master mode ends the enrolment under way: it needs master mode to go on.
  virtual void SetMasterMode(bool on) = 0;

 protected:
  ~MasterSwitch() = default;
};

// The conversations as one of them reaches the others: by command, through the command
// table, never by name.
class Dispatch {
 public:
  // Hands the print of a capture for `request` to the conversation that answers it.
  virtual void Captured(const Message& request, int finger, Millis now) = 0;
  // Whether any conversation holds work between requests.
  virtual bool WorkUnderway() const = 0;
  // Ends the work under way of every conversation, or of the one that answers `command`.
  virtual void AbandonAllWork() = 0;
  virtual void AbandonWorkFor(std::uint32_t command) = 0;

 protected:
  ~Dispatch() = default;
};

// One conversation: the commands the dispatch table gives it, and the state only it uses.
class Conversation {
 public:
  virtual ~Conversation() = default;

  // Answers `request` at `now`; master mode has been checked.
  virtual void Handle(const Message& request, Millis now) = 0;
  // A capture this conversation started took a print of virtual finger `finger` that is
  // not blank; `request` is the request it was for. Only conversations that start
  // captures have anything to do here.
  virtual void OnCaptured(const Message& /*request*/, int /*finger*/, Millis /*now*/) {}
  // Work kept between requests (a registration between its scans, a slot waiting for its
  // second template): whether there is any, and ending it unfinished, with an event line.
  virtual bool WorkUnderway() const { return false; }
  virtual void AbandonWork() {}
  // A power cycle: what the conversation holds between requests is gone, without a word.
  virtual void PowerCycle() {}
};

}  // namespace modsim
