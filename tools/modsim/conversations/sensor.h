#pragma once

// The sensor: requests that wait for a finger (GetImage and the captures other
// conversations start), their time-outs and Cancel, the image of the last capture in
// blocks (GetImage) and its quality (GetProgress), and Auto-On, which identifies each
// finger placed without being asked. The virtual finger on the sensor, the capture under
// way and the prints made so far are this conversation's own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "conversation.h"
#include "fingerprint.h"
#include "matcher.h"
#include "products.h"
#include "sim_config.h"
#include "user_database.h"

namespace modsim {

class Sensor : public Conversation, public Captures {
 public:
  // `config` gives the finger at start, the capture times, the print and the quality
  // settings; `dispatch` the conversations the captures are for; `matcher` and `users`
  // serve Auto-On's identifications.
  Sensor(Outbox& out, const SimConfig& config, const ModuleModel& model, Dispatch& dispatch, Matcher& matcher,
         const UserDatabase& users, Journal& journal);

  // GetImage, GetProgress, Cancel and SetAutoOn.
  void Handle(const Message& request, Millis now) override;
  // Auto-On is off and a capture under way is gone, without replies.
  void PowerCycle() override;
  void StartCapture(const Message& request, std::uint32_t replyParam2, Millis now) override;

  // The virtual finger on the sensor, from the control channel. Each lets time pass to
  // `now` first and after.
  void PlaceFinger(int finger, Millis now);
  void RemoveFinger(Millis now);
  void SetAutoOn(bool on, Millis now);

  // Finishes the captures, time-outs and Auto-On identifications due by `now`.
  void Tick(Millis now);
  // When the next of them is due, or none.
  std::optional<Millis> NextDeadline() const;

  std::optional<int> Finger() const { return m_finger; }
  bool Capturing() const { return m_capture.has_value(); }
  bool AutoOn() const { return m_autoOn; }
  // The image of the last capture (empty before the first).
  const GreyImage& LastImage() const { return m_image; }

 private:
  // A request waiting for a finger on the sensor.
  struct PendingCapture {
    Message request;  // the request it serves, data included
    Millis started = 0;
    std::optional<Millis> fingerSince;  // when a finger was (or is) on the sensor
    std::uint32_t replyParam2 = 0;      // carried by a failure's reply
    Millis duration = 0;                // finger on the sensor to the captured image
    bool undetected = false;            // a failure to acquire: the finger is never seen
  };

  void OnGetImage(const Message& request, Millis now);
  void OnGetProgress(const Message& request, Millis now);
  void OnCancel(const Message& request, Millis now);
  void OnSetAutoOn(const Message& request, Millis now);
  // Ends the capture under way with `result` (time-out or canceled) at `at`.
  void EndCapture(std::uint32_t result, Millis at);
  void FinishCapture(Millis now);
  void FinishAutoIdentify(Millis now);
  void SendImageBlock(int block, Millis now);
  // Takes the image of `finger` and judges its quality: m_image and m_lastQuality.
  void TakeImage(int finger);
  // How long this capture takes: the set time with its jitter.
  Millis DrawCaptureTime();

  Outbox& m_out;
  const SimConfig& m_config;
  const ModuleModel& m_model;
  Dispatch& m_dispatch;
  Matcher& m_matcher;
  const UserDatabase& m_users;
  Journal& m_journal;
  // Streams of their own for the capture times and the image quality, so that each is
  // the same for a seed whatever else draws.
  std::mt19937_64 m_captureTimeRng;
  std::mt19937_64 m_qualityRng;
  std::mt19937_64 m_acquireRng;  // failures to acquire, one draw per capture asked for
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

  std::optional<int> m_finger;
  std::optional<PendingCapture> m_capture;
  GreyImage m_image;
  std::optional<int> m_lastQuality;
  bool m_autoOn = false;
  std::optional<Millis> m_autoIdentifyAt;  // Auto-On: when the finger placed is identified
};

}  // namespace modsim
