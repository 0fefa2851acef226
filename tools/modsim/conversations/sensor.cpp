#include "conversations/sensor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "commands.h"
#include "draws.h"
#include "event_log.h"
#include "fields.h"

namespace modsim {

namespace {

// Below this quality a capture counts as blank.
constexpr int kBlankQuality = 5;

// What a capture is for, in event lines.
const char* CaptureName(std::uint32_t command) {
  switch (command) {
    case kVerify:
      return "verify";
    case kIdentify:
      return "identify";
    case kInstantMatch:
      return "instant-match";
    case kGetTemplate:
      return "get-template";
    case kEnterMasterMode:
      return "enter-master-mode";
    case kRegisterUser:
    case kRegisterFingers:
      return "register";
    case kModifyUser:
      return "modify";
    default:
      return "get-image";
  }
}

}  // namespace

Sensor::Sensor(Outbox& out, const SimConfig& config, const ModuleModel& model, Dispatch& dispatch, Matcher& matcher,
               const UserDatabase& users, Journal& journal)
    : m_out(out),
      m_config(config),
      m_model(model),
      m_dispatch(dispatch),
      m_matcher(matcher),
      m_users(users),
      m_journal(journal),
      m_captureTimeRng(StreamSeed(config.seed, kCaptureTimeStream)),
      m_qualityRng(StreamSeed(config.seed, kQualityStream)),
      m_acquireRng(StreamSeed(config.seed, kAcquireStream)),
      m_finger(config.finger) {}

void Sensor::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kGetImage:
      return OnGetImage(request, now);
    case kGetProgress:
      return OnGetProgress(request, now);
    case kCancel:
      return OnCancel(request, now);
    case kSetAutoOn:
      return OnSetAutoOn(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of the sensor
  }
}

void Sensor::PowerCycle() {
  m_autoOn = false;
  m_autoIdentifyAt.reset();
  m_capture.reset();
}

// ---------------------------------------------------------------------------------------
// Time

void Sensor::Tick(Millis now) {
  if (m_autoIdentifyAt && now >= *m_autoIdentifyAt) FinishAutoIdentify(now);
  if (!m_capture) return;
  const PendingCapture& c = *m_capture;
  if (c.fingerSince && now >= *c.fingerSince + c.duration) {
    FinishCapture(now);
  } else if (!c.fingerSince && now >= c.started + m_config.captureTimeoutMs) {
    EndCapture(kTimeOut, c.started + m_config.captureTimeoutMs);
  }
}

std::optional<Millis> Sensor::NextDeadline() const {
  std::optional<Millis> next = m_autoIdentifyAt;
  if (m_capture) {
    const Millis due = m_capture->fingerSince ? *m_capture->fingerSince + m_capture->duration
                                              : m_capture->started + m_config.captureTimeoutMs;
    next = next ? std::min(*next, due) : due;
  }
  return next;
}

Millis Sensor::DrawCaptureTime() {
  return Jittered(m_captureTimeRng, m_config.captureTimeMs, m_config.captureJitterMs);
}

// ---------------------------------------------------------------------------------------
// The finger

void Sensor::PlaceFinger(int finger, Millis now) {
  Tick(now);
  m_finger = finger;
  m_out.Event("finger " + std::to_string(finger));
  if (m_capture) {
    if (!m_capture->fingerSince && !m_capture->undetected) m_capture->fingerSince = now;
  } else if (m_autoOn) {
    // Each placement is identified once, after the time a capture takes.
    m_autoIdentifyAt = now + DrawCaptureTime();
  }
  Tick(now);
}

void Sensor::RemoveFinger(Millis now) {
  Tick(now);
  m_finger.reset();
  // A finger lifted before its capture is done was not captured: the request waits on.
  if (m_capture) m_capture->fingerSince.reset();
  m_autoIdentifyAt.reset();
  m_out.Event("finger none");
  Tick(now);
}

// ---------------------------------------------------------------------------------------
// Captures: requests that wait for a finger

void Sensor::StartCapture(const Message& request, std::uint32_t replyParam2, Millis now) {
  PendingCapture c;
  c.request = request;
  c.replyParam2 = replyParam2;
  c.started = now;
  c.duration = DrawCaptureTime();
  // A failure to acquire: the sensor does not see the finger, placed or not, and the
  // request ends as a capture without a finger does, with a time-out. No draw when
  // failures to acquire are off, so runs without them stay as they were.
  c.undetected = m_config.fta > 0 && Unit(m_acquireRng) < m_config.fta;
  if (m_finger && !c.undetected) c.fingerSince = now;
  // The sensor serves the request; a placement Auto-On was about to identify is its.
  m_autoIdentifyAt.reset();
  const bool image = c.request.command == kGetImage;
  m_capture = std::move(c);
  m_out.Event(std::string("capture started") +
              (image ? "" : std::string(" for ") + CaptureName(m_capture->request.command)) +
              (m_finger ? " finger " + std::to_string(*m_finger) : " no finger"));
  Tick(now);
}

void Sensor::EndCapture(std::uint32_t result, Millis at) {
  const PendingCapture c = std::move(*m_capture);
  m_capture.reset();
  m_out.Event(std::string(result == kCanceled ? "capture canceled" : "capture timeout") +
              (c.request.command == kGetImage ? "" : std::string(" for ") + CaptureName(c.request.command)) +
              (c.undetected && result == kTimeOut ? " (failure to acquire)" : ""));
  if (result == kTimeOut) m_journal.LogError("Capture Time Out");
  m_dispatch.AbandonWorkFor(c.request.command);
  m_out.ReplyResult(c.request, result, at, c.replyParam2);
}

void Sensor::FinishCapture(Millis now) {
  const PendingCapture c = std::move(*m_capture);
  m_capture.reset();
  const int finger = *m_finger;  // a capture only finishes with a finger on the sensor
  TakeImage(finger);
  m_out.Event("capture done quality=" + std::to_string(*m_lastQuality));
  if (c.request.command == kGetImage) {
    SendImageBlock(0, now);
    return;
  }
  if (*m_lastQuality < kBlankQuality) {
    // Nothing to extract minutiae from.
    m_out.Event(std::string(CaptureName(c.request.command)) + " finger " + std::to_string(finger) +
                " blank print -> 2");
    m_journal.LogError("Poor Image Quality");
    m_dispatch.AbandonWorkFor(c.request.command);
    m_out.ReplyResult(c.request, kFailed, now, c.replyParam2);
    return;
  }
  m_dispatch.Captured(c.request, finger, now);
}

void Sensor::OnCancel(const Message& request, Millis now) {
  // A pending capture, a registration between its scans or a slot waiting for its second
  // template: each ends.
  if (!m_capture && !m_dispatch.WorkUnderway()) {
    m_out.ReplyResult(request, kIdle, now);
    return;
  }
  if (m_capture) EndCapture(kCanceled, now);
  m_dispatch.AbandonAllWork();
  m_out.ReplyResult(request, kOk, now);
}

// ---------------------------------------------------------------------------------------
// The image and its quality

void Sensor::OnGetImage(const Message& request, Millis now) {
  const int block = static_cast<int>(request.param2);
  if (block == 0) {
    // A new capture: the finger may already be there or come later.
    StartCapture(request, 0, now);
    return;
  }
  if (m_image.pixels.empty()) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  SendImageBlock(block, now);
}

void Sensor::SendImageBlock(int block, Millis now) {
  const std::size_t blockSize = static_cast<std::size_t>(ImageBlockSize(m_model.family));
  const std::size_t total = m_image.pixels.size();
  const int last = static_cast<int>((total + blockSize - 1) / blockSize) - 1;
  if (block < 0 || block > last || last > 255) {
    m_out.ReplyResult(Message{kGetImage, 0, static_cast<std::uint32_t>(block), 0, {}}, kInvalidParameter, now);
    return;
  }
  const std::size_t begin = static_cast<std::size_t>(block) * blockSize;
  const std::size_t end = std::min(total, begin + blockSize);
  Message reply;
  reply.command = kGetImage;
  reply.param1 = kOk;
  reply.param2 = static_cast<std::uint32_t>(block) << 8 | static_cast<std::uint32_t>(last);
  reply.data.assign(m_image.pixels.begin() + static_cast<std::ptrdiff_t>(begin),
                    m_image.pixels.begin() + static_cast<std::ptrdiff_t>(end));
  m_out.Reply(std::move(reply), now);
}

void Sensor::OnGetProgress(const Message& request, Millis now) {
  if (!m_lastQuality || *m_lastQuality < kBlankQuality) {
    m_out.ReplyResult(request, kFailed, now);
    return;
  }
  m_out.ReplyResult(request, kOk, now, static_cast<std::uint32_t>(*m_lastQuality));
}

void Sensor::TakeImage(int finger) {
  // The same finger always gives the same print, so one made before serves again.
  auto made = std::find_if(m_prints.begin(), m_prints.end(), [&](const MadePrint& p) { return p.finger == finger; });
  if (made == m_prints.end()) {
    // Each virtual finger is its own print, unless a print was given for every finger.
    GreyImage image = m_config.image ? FitToSize(*m_config.image, m_model.imageWidth, m_model.imageHeight)
                                     : GenerateFingerprint(FingerSeed(m_config.seed, finger), m_model.imageWidth,
                                                           m_model.imageHeight);
    const int measured = ImageQuality(image);
    if (m_prints.size() >= kKeptPrints) m_prints.pop_back();
    m_prints.push_front(MadePrint{finger, std::move(image), measured});
  } else if (made != m_prints.begin()) {
    std::rotate(m_prints.begin(), made, made + 1);
  }
  m_image = m_prints.front().image;
  int quality = m_prints.front().quality;
  // A blank print stays blank whatever the settings: there is nothing on the sensor to
  // judge. Otherwise the quality is the one set (or measured), moved by the drift so far
  // and scattered by the spread.
  const bool modelled = m_config.quality || m_config.qualitySpread > 0 || m_config.qualityDrift != 0;
  if (modelled && quality >= kBlankQuality) {
    double q = static_cast<double>(m_config.quality.value_or(quality)) +
               m_config.qualityDrift * static_cast<double>(m_captures);
    if (m_config.qualitySpread > 0) q += (2 * Unit(m_qualityRng) - 1) * m_config.qualitySpread;
    quality = static_cast<int>(std::lround(std::clamp(q, 1.0, 100.0)));
  }
  ++m_captures;
  m_lastQuality = quality;
}

// ---------------------------------------------------------------------------------------
// Auto-On

void Sensor::OnSetAutoOn(const Message& request, Millis now) {
  const bool lacksAutoOn = m_config.productCode == 51 || m_config.productCode == 52 || m_model.family == 2;
  if (lacksAutoOn || request.param1 > 1) {
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  m_out.ReplyResult(request, kOk, now);
  SetAutoOn(request.param1 == 1, now);
}

void Sensor::SetAutoOn(bool on, Millis now) {
  Tick(now);
  const bool wasOn = m_autoOn;
  m_autoOn = on;
  m_out.Event(on ? "autoon on" : "autoon off");
  if (!on) {
    m_autoIdentifyAt.reset();
  } else if (!wasOn && m_finger && !m_capture) {
    // A finger already lying there counts as placed now.
    m_autoIdentifyAt = now + DrawCaptureTime();
  }
  Tick(now);
}

void Sensor::FinishAutoIdentify(Millis now) {
  m_autoIdentifyAt.reset();
  if (!m_autoOn || !m_finger) return;
  const int finger = *m_finger;
  TakeImage(finger);
  // A blank print is not compared: no verdict, no matcher time.
  const bool blank = *m_lastQuality < kBlankQuality;
  auto match = blank ? std::nullopt : m_matcher.MatchFinger(finger);
  const std::string note = blank ? "" : m_matcher.JudgeMatch(match);
  const std::string id = match ? m_users.Users()[match->user].id : "";
  m_out.Event("auto-identify finger " + std::to_string(finger) + " -> " + (match ? Shown(id) : "none") + note);
  m_journal.LogCommand(kLogIdentify, id, match ? kOk : kFailed);
  Message report{kAutoIdentifyResult, match ? kOk : kFailed, 0, 0, {}};
  if (match) report.data = m_matcher.IdentifyData(*match, 11);
  m_out.Reply(std::move(report), blank ? now : m_matcher.MatchDone(now));
}

}  // namespace modsim
