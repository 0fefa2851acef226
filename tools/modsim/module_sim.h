#pragma once

// ModuleSim: a virtual fingerprint module. Bytes from the tool go in, reply bytes and
// event lines come out, and time is whatever the caller says it is, so the same object
// serves the pseudo-terminal program, the tool's built-in demo and the tests.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversation.h"
#include "conversations/configuration.h"
#include "conversations/custom_data.h"
#include "conversations/firmware_upgrade.h"
#include "conversations/log_read.h"
#include "conversations/modification.h"
#include "conversations/module_clock.h"
#include "conversations/outputs.h"
#include "conversations/registration.h"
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

class ModuleSim final : private Outbox, private Settings, private Journal, private Captures {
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
  const GreyImage& LastImage() const { return m_image; }
  // The firmware image assembled from FirmwareBlock requests.
  const Bytes& Firmware() const { return m_firmware.Image(); }
  bool Busy() const { return m_capture.has_value(); }
  bool AutoOn() const { return m_autoOn; }
  bool MasterMode() const { return m_masterMode; }
  const std::vector<User>& Users() const { return m_users.Users(); }
  // The value of a system option as the module holds it (templates per user and the
  // user capacity included); none for an option it does not have.
  std::optional<std::uint32_t> Option(std::uint32_t code) const { return m_configuration.Option(code); }
  const EventLog& Log() const { return m_log; }
  // The listing of every record of the log, oldest first, one line each ending in LF.
  std::string LogListing() const;

 private:
  // A request waiting for a finger on the sensor: GetImage, Verify by fingerprint,
  // Identify, InstantMatch, GetTemplate or EnterMasterMode by fingerprint.
  struct PendingCapture {
    Message request;                    // the request it serves, data included
    Millis started = 0;
    std::optional<Millis> fingerSince;  // when a finger was (or is) on the sensor
    std::uint32_t replyParam2 = 0;      // carried by every reply to it (EnterMasterMode: the type)
    std::string userId;                 // Verify, EnterMasterMode, ModifyUser: the user named
    std::optional<Template> probe;      // InstantMatch: the template to compare with
    TemplateFormat format = TemplateFormat::Module;  // GetTemplate: the layout asked for
    Millis duration = 0;                // finger on the sensor to the captured image
  };
  void Handle(const Message& request, Millis now);
  void Reply(Message reply, Millis now) override;
  void QueueBytes(Bytes bytes, Millis at);
  void Event(std::string line) override { m_events.push_back(std::move(line)); }

  void OnOpen(const Message& request, Millis now);
  void OnGetImage(const Message& request, Millis now);
  void OnCancel(const Message& request, Millis now);
  void OnVerify(const Message& request, Millis now);
  void OnIdentify(const Message& request, Millis now);
  void OnInstantMatch(const Message& request, Millis now);
  void OnGetTemplate(const Message& request, Millis now);
  void OnInstantVerify(const Message& request, Millis now);
  void OnInstantIdentify(const Message& request, Millis now);
  void OnSetAutoOn(const Message& request, Millis now);
  void OnEnterMasterMode(const Message& request, Millis now);
  void OnSetMasterPassword(const Message& request, Millis now);
  void OnDeleteMasterPassword(const Message& request, Millis now);
  // Settings
  void FollowSpeedOption() override;
  void SetTemplateCount(int templates, std::size_t capacity) override;
  void OnDeleteUser(const Message& request, Millis now);
  // GetUserList 0x30 and GetMasterList 0x31: the IDs in pages of at most 256.
  void OnGetList(const Message& request, Millis now);
  void OnDownloadUser(const Message& request, Millis now);
  void OnUploadUser(const Message& request, Millis now);
  // The minutiae of a user's templates, two per slot, angles in 1/256 turns.
  std::vector<Minutiae> TemplatesOf(const User& user) const;
  void OnDeleteAll(const Message& request, Millis now);
  void OnSetAuthority(const Message& request, Millis now);
  // Ends a registration or a half-replaced slot that the request's failure leaves
  // unfinished (any of them for 0: master mode ended, Cancel).
  void AbandonEnrolment(std::uint32_t command = 0);
  void StartCapture(PendingCapture capture, Millis now);
  void StartCapture(const Message& request, std::uint32_t replyParam2, Millis now) override;
  // The conversation that answers `command`, or none.
  Conversation* RoomOf(std::uint32_t command) const;
  // Whether any conversation holds work between requests.
  bool WorkUnderway() const;
  void EndCapture(std::uint32_t result, Millis now);
  void FinishAutoIdentify(Millis now);
  void OnGetProgress(const Message& request, Millis now);
  void FinishCapture(Millis now);
  void ReplyCaptured(const PendingCapture& c, int finger, Millis now);
  void SendImageBlock(int block, Millis now);
  GreyImage CaptureImage(int finger) const;
  // Takes the image of `finger` and judges its quality: m_image and m_lastQuality.
  void TakeImage(int finger);
  // How long this capture takes: the set time with its jitter.
  Millis DrawCaptureTime();
  void SetMasterMode(bool on);

  // The log: a command record of the configured kind (none of a code kind 0 has no name
  // for) or an error record, while the log option is on.
  bool Logging() const;
  void LogCommand(std::uint8_t code, const std::string& id, std::uint32_t value) override;
  void LogError(const std::string& text) override;

  SimConfig m_config;
  ModuleModel m_model;
  Faults m_faults;
  std::mt19937_64 m_rng;
  // Streams of their own for the capture times and the image quality, so that each is the
  // same for a seed whatever the others do, and the faults' draws (m_rng) are untouched
  // when none of them is in use.
  std::mt19937_64 m_captureTimeRng;
  std::mt19937_64 m_qualityRng;
  std::uint64_t m_captures = 0;  // captures so far: the quality drift's count
  // Prints made so far and their measured quality, the latest first: a run of
  // verifications puts the same few fingers on the sensor again and again, and making a
  // print takes far longer than a capture does.
  struct MadePrint {
    int finger;
    GreyImage image;
    int quality;
  };
  static constexpr std::size_t kKeptPrints = 16;
  std::deque<MadePrint> m_prints;
  RequestReader m_reader;

  std::optional<int> m_finger;
  std::optional<PendingCapture> m_capture;
  GreyImage m_image;
  std::optional<int> m_lastQuality;
  bool m_autoOn = false;
  std::optional<Millis> m_autoIdentifyAt;  // Auto-On: when the finger placed is identified
  bool m_masterMode = false;
  std::string m_devicePassword;
  SystemOptions m_options;
  std::optional<std::size_t> m_walkNext;  // DownloadUser: the database index the next "next" gives

  EventLog m_log;
  UserDatabase m_users{m_config, m_model};
  Matcher m_matcher{m_config, m_model, m_users};
  ModuleClock m_clock;
  Registration m_registration{*this, m_config, m_model, *this, m_users, *this, m_clock};
  Modification m_modification{*this, m_config, m_model, *this, m_users, m_matcher, *this};
  Configuration m_configuration{*this, m_config, m_model, *this, m_options, m_users};
  LogRead m_logRead{*this, m_config, m_log};
  CustomData m_customData{*this};
  Outputs m_outputs{*this};
  FirmwareUpgrade m_firmware{*this};
  // The conversation that answers the commands of each room, by Room.
  std::array<Conversation*, kRoomCount> m_rooms{};

  std::int64_t m_inLineFreeUs = 0;  // pacing: when the last byte received has fully arrived (µs)
  OutputLine m_line{m_config.pace};  // each reply at the module's speed when it was queued
  std::vector<std::string> m_events;
};

// Parses a number written in decimal or with 0x; false on junk.
bool ParseNumber(const std::string& text, std::uint64_t& value);

}  // namespace modsim
