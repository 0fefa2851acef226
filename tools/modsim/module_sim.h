#pragma once

// ModuleSim: a virtual fingerprint module. Bytes from the tool go in, reply bytes and
// event lines come out, and time is whatever the caller says it is, so the same object
// serves the pseudo-terminal program, the tool's built-in demo and the tests.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "faults.h"
#include "fingerprint.h"
#include "products.h"
#include "wire.h"

namespace modsim {

using Millis = std::int64_t;

struct SimConfig {
  std::uint32_t productCode = 54;
  std::uint32_t firmware = 0x0150;
  int templates = 2;
  int users = 0;
  std::uint32_t baud = 115200;
  std::uint64_t seed = 1;
  Millis captureTimeoutMs = 5000;
  Millis captureTimeMs = 250;   // finger on the sensor to first block
  bool pace = false;            // deliver reply bytes at the line rate
  std::optional<int> finger;    // virtual finger on the sensor at start
  std::optional<GreyImage> image;  // a given print instead of a synthetic one
};

// Calendar time of the PC, in seconds since 1970-01-01 00:00:00 of the local clock. The
// module's clock is kept as an offset from it.
using WallClock = std::function<std::int64_t()>;

class ModuleSim {
 public:
  explicit ModuleSim(SimConfig config, WallClock wallClock = {});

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
  // status). Returns false with `error` set for a line it does not understand. Lines
  // that the program itself handles (unplug, plug, quit) are not accepted here.
  bool Control(const std::string& line, Millis now, std::string& error);

  void PlaceFinger(int finger, Millis now);
  void RemoveFinger();
  void SendShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2, Millis now);
  Faults& GetFaults() { return m_faults; }

  // The image of the last capture (empty before the first).
  const GreyImage& LastImage() const { return m_image; }
  // The firmware image assembled from FirmwareBlock requests.
  const Bytes& Firmware() const { return m_firmware; }
  bool Busy() const { return m_capture.has_value(); }

 private:
  struct PendingCapture {
    Millis started = 0;
    std::optional<Millis> fingerSince;  // when a finger was (or is) on the sensor
  };
  struct OutSegment {
    Millis readyAt;
    Bytes bytes;
    std::size_t sent = 0;
  };

  void Handle(const Message& request, Millis now);
  void Reply(Message reply, Millis now);
  void ReplyResult(const Message& request, std::uint32_t result, Millis now, std::uint32_t param2 = 0);
  void QueueBytes(Bytes bytes, Millis at);
  void Event(std::string line) { m_events.push_back(std::move(line)); }

  void OnGetImage(const Message& request, Millis now);
  void OnCancel(const Message& request, Millis now);
  void OnGetProgress(const Message& request, Millis now);
  void OnSetTime(const Message& request, Millis now);
  void OnGetTime(const Message& request, Millis now);
  void OnFirmwareBlock(const Message& request, Millis now);
  void FinishCapture(Millis now);
  void SendImageBlock(int block, Millis now);
  GreyImage CaptureImage() const;
  std::int64_t WallNow() const;

  SimConfig m_config;
  ModuleModel m_model;
  WallClock m_wallClock;
  Faults m_faults;
  std::mt19937_64 m_rng;
  RequestReader m_reader;

  std::optional<int> m_finger;
  std::optional<PendingCapture> m_capture;
  GreyImage m_image;
  std::optional<int> m_lastQuality;
  bool m_autoOn = false;
  std::int64_t m_clockOffset = 0;  // module clock minus PC clock, seconds

  Bytes m_firmware;
  std::optional<std::uint32_t> m_firmwareSize;
  std::optional<std::uint32_t> m_firmwareNextBlock;

  Millis m_lineFreeAt = 0;  // pacing: when the line has sent everything queued so far
  std::deque<OutSegment> m_out;
  std::vector<std::string> m_events;
};

// Parses a number written in decimal or with 0x; false on junk.
bool ParseNumber(const std::string& text, std::uint64_t& value);

}  // namespace modsim
