#include "module_sim.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "commands.h"
#include "draws.h"
#include "fields.h"
#include "matcher.h"

namespace modsim {

namespace {

enum : std::uint32_t { kStatusIdle = 0, kStatusBusy = 1, kStatusUploading = 3, kStatusAutoOn = 4 };

// EnterMasterMode credentials.
enum : std::uint32_t {
  kMasterByFinger = 0,
  kMasterByPassword = 1,
  kMasterByDevicePassword = 2,
  kMasterQuery = 3,
  kMasterByTemplate = 4,
};

// DeleteAll scopes.
enum : std::uint32_t { kDeleteEveryone = 0, kDeletePlainUsers = 1, kDeleteMasters = 2 };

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

// Bytes of the ID field in an InstantVerify request, whatever the model.
constexpr std::size_t kInstantVerifyIdField = 11;
// Bytes of the ID text in identification results.
constexpr std::size_t kResultIdBytes = 10;

constexpr std::uint32_t kFirmwareBlockBytes = 3072;
// Below this quality a capture counts as blank.
constexpr int kBlankQuality = 5;

std::string Describe(const char* dir, const Message& m) {
  return std::string(dir) + " " + Hex(m.command) + " p1=" + std::to_string(m.param1) + " p2=" + Hex(m.param2) +
         " n=" + std::to_string(m.data.size()) + (m.errorCode != 0 ? " ec=" + std::to_string(m.errorCode) : "");
}

}  // namespace

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
  return ec == std::errc() && ptr == end;
}

ModuleSim::ModuleSim(SimConfig config, WallClock wallClock)
    : m_config(std::move(config)),
      m_model(ModelFor(m_config.productCode)),
      m_rng(m_config.seed),
      m_captureTimeRng(StreamSeed(m_config.seed, kCaptureTimeStream)),
      m_qualityRng(StreamSeed(m_config.seed, kQualityStream)),
      m_finger(m_config.finger),
      m_devicePassword(m_config.devicePassword),
      m_options(m_model, m_config.baud),
      m_clock(*this, std::move(wallClock)) {
  m_rooms[static_cast<std::size_t>(Room::Registration)] = &m_registration;
  m_rooms[static_cast<std::size_t>(Room::Modification)] = &m_modification;
  m_rooms[static_cast<std::size_t>(Room::Configuration)] = &m_configuration;
  m_rooms[static_cast<std::size_t>(Room::Clock)] = &m_clock;
  m_rooms[static_cast<std::size_t>(Room::Firmware)] = &m_firmware;
  m_rooms[static_cast<std::size_t>(Room::Log)] = &m_logRead;
  m_rooms[static_cast<std::size_t>(Room::CustomData)] = &m_customData;
  m_rooms[static_cast<std::size_t>(Room::Outputs)] = &m_outputs;
  // Settings made in code rather than on the command line are held to the same ranges.
  const auto within = [](double v, double low, double high) { return std::isfinite(v) ? std::clamp(v, low, high) : 0.0; };
  const auto time = [](Millis ms) { return std::clamp<Millis>(ms, 0, kMaxSimTimeMs); };
  m_config.frr = within(m_config.frr, 0, 1);
  m_config.far = within(m_config.far, 0, 1);
  m_config.qualitySpread = within(m_config.qualitySpread, 0, 100);
  m_config.qualityDrift = within(m_config.qualityDrift, -100, 100);
  if (m_config.quality) m_config.quality = std::clamp(*m_config.quality, 1, 100);
  m_config.captureTimeMs = time(m_config.captureTimeMs);
  m_config.captureJitterMs = time(m_config.captureJitterMs);
  m_config.matchTimeMs = time(m_config.matchTimeMs);
  m_config.matchJitterMs = time(m_config.matchJitterMs);
  for (const LogRecord& r : PresetLogRecords(m_config.presetLogs, m_config.seed)) m_log.Append(r);
}

// ---------------------------------------------------------------------------------------
// Bytes in, bytes out

void ModuleSim::Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t lineBaud) {
  Tick(now);
  if (lineBaud != 0 && lineBaud != m_config.baud) {
    Event("speed-mismatch line=" + std::to_string(lineBaud) + " module=" + std::to_string(m_config.baud) +
          " bytes=" + std::to_string(bytes.size()));
    return;
  }
  const std::uint32_t speed = m_config.baud;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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
      m_inLineFreeUs = std::max<std::int64_t>(m_inLineFreeUs, now * 1000) + 10000000 / static_cast<std::int64_t>(speed);
      at = (m_inLineFreeUs + 999) / 1000;
    }
    auto result = m_reader.Push(bytes[i]);
    if (!result) continue;
    switch (result->outcome) {
      case RequestReader::Outcome::Request:
        Event(Describe("rx", result->message));
        Handle(result->message, at);
        break;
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
      case RequestReader::Outcome::Oversize:
        Event("rx-oversize " + Hex(result->message.command));
        LogError("Request Too Large");
        break;
    }
  }
}

void ModuleSim::Tick(Millis now) {
  if (m_autoIdentifyAt && now >= *m_autoIdentifyAt) FinishAutoIdentify(now);
  if (!m_capture) return;
  const PendingCapture& c = *m_capture;
  if (c.fingerSince && now >= *c.fingerSince + c.duration) {
    FinishCapture(now);
  } else if (!c.fingerSince && now >= c.started + m_config.captureTimeoutMs) {
    EndCapture(kTimeOut, c.started + m_config.captureTimeoutMs);
  }
}

Bytes ModuleSim::TakeOutput(Millis now) {
  Tick(now);
  return m_line.Take(now);
}

void ModuleSim::DropOutput() {
  if (const std::size_t lost = m_line.Drop(); lost > 0) Event("output lost: " + std::to_string(lost) + " replies");
}

std::optional<Millis> ModuleSim::NextDeadline() const {
  std::optional<Millis> next = m_line.NextDue();
  auto consider = [&](Millis t) { next = next ? std::min(*next, t) : t; };
  if (m_autoIdentifyAt) consider(*m_autoIdentifyAt);
  if (m_capture) {
    consider(m_capture->fingerSince ? *m_capture->fingerSince + m_capture->duration
                                    : m_capture->started + m_config.captureTimeoutMs);
  }
  return next;
}

std::vector<std::string> ModuleSim::TakeEvents() {
  std::vector<std::string> out;
  out.swap(m_events);
  return out;
}

void ModuleSim::QueueBytes(Bytes bytes, Millis at) { m_line.Queue(std::move(bytes), at, m_config.baud); }

void ModuleSim::Reply(Message reply, Millis now) {
  const Faults::Effects fx = m_faults.ForReply(reply.command, !reply.data.empty());
  if (fx.firmwareResult2 && reply.command == kFirmwareBlock) reply.param1 = kFailed;
  if (fx.errorCode2) reply.errorCode = 2;
  if (fx.drop) {
    Event(Describe("tx-dropped", reply));
    return;
  }
  Event(Describe("tx", reply) + (fx.damage.headerSum ? " bad-header-sum" : "") +
        (fx.damage.dataSum ? " bad-data-sum" : ""));
  Millis at = now + fx.stallMs;
  if (m_faults.NoiseBytes() > 0) {
    Bytes noise(static_cast<std::size_t>(m_faults.NoiseBytes()));
    for (auto& b : noise) {
      do b = static_cast<std::uint8_t>(m_rng()); while (b == 0x7E);
    }
    QueueBytes(std::move(noise), at);
  }
  Bytes frame = EncodeMessage(reply, fx.damage);
  const int split = m_faults.SplitMax();
  if (split <= 0) {
    QueueBytes(std::move(frame), at);
    return;
  }
  // Random small bursts, a few milliseconds apart, so they reach the tool as separate reads.
  std::size_t pos = 0;
  while (pos < frame.size()) {
    const std::size_t n = std::min<std::size_t>(frame.size() - pos, 1 + m_rng() % static_cast<unsigned>(split));
    QueueBytes(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(pos), frame.begin() + static_cast<std::ptrdiff_t>(pos + n)), at);
    at += 2;
    pos += n;
  }
}

// ---------------------------------------------------------------------------------------
// Commands

Conversation* ModuleSim::RoomOf(std::uint32_t command) const {
  const CommandRow* row = FindCommand(command);
  return row != nullptr ? m_rooms[static_cast<std::size_t>(row->room)] : nullptr;
}

bool ModuleSim::WorkUnderway() const {
  return std::any_of(m_rooms.begin(), m_rooms.end(), [](const Conversation* c) { return c && c->WorkUnderway(); });
}

void ModuleSim::Handle(const Message& request, Millis now) {
  const CommandRow* row = FindCommand(request.command);
  if (row != nullptr && row->masterOnly && !m_masterMode) {
    ReplyResult(request, kNotMasterMode, now);
    return;
  }
  if (Conversation* c = row != nullptr ? m_rooms[static_cast<std::size_t>(row->room)] : nullptr) {
    c->Handle(request, now);
    return;
  }
  switch (request.command) {
    case kOpen:
      OnOpen(request, now);
      break;
    case kClose:
      SetMasterMode(false);
      ReplyResult(request, kOk, now);
      break;
    case kGetVersion:
      ReplyResult(request, kOk, now, m_config.firmware);
      break;
    case kGetProductCode:
      ReplyResult(request, kOk, now, m_config.productCode);
      break;
    case kGetStatus:
      ReplyResult(request, kOk, now,
                  m_capture || m_matcher.Busy(now)
                      ? kStatusBusy
                      : (m_users.Storing(now) ? kStatusUploading : (m_autoOn ? kStatusAutoOn : kStatusIdle)));
      break;
    case kVerify:
      OnVerify(request, now);
      break;
    case kIdentify:
      OnIdentify(request, now);
      break;
    case kInstantMatch:
      OnInstantMatch(request, now);
      break;
    case kGetTemplate:
      OnGetTemplate(request, now);
      break;
    case kCancel:
      OnCancel(request, now);
      break;
    case kInstantVerify:
      OnInstantVerify(request, now);
      break;
    case kInstantIdentify:
      OnInstantIdentify(request, now);
      break;
    case kSetAutoOn:
      OnSetAutoOn(request, now);
      break;
    case kEnterMasterMode:
      OnEnterMasterMode(request, now);
      break;
    case kLeaveMasterMode:
      SetMasterMode(false);
      ReplyResult(request, kOk, now);
      break;
    case kSetMasterPassword:
      OnSetMasterPassword(request, now);
      break;
    case kDeleteMasterPassword:
      OnDeleteMasterPassword(request, now);
      break;
    case kDeleteUser:
      OnDeleteUser(request, now);
      break;
    case kDeleteAll:
      OnDeleteAll(request, now);
      break;
    case kGetUserList:
    case kGetMasterList:
      OnGetList(request, now);
      break;
    case kDownloadUser:
      OnDownloadUser(request, now);
      break;
    case kUploadUser:
      OnUploadUser(request, now);
      break;
    case kSetAuthority:
      OnSetAuthority(request, now);
      break;
    case kGetImage:
      OnGetImage(request, now);
      break;
    case kGetProgress:
      OnGetProgress(request, now);
      break;
    default:
      ReplyResult(request, kInvalidParameter, now);
      break;
  }
}

void ModuleSim::OnOpen(const Message& request, Millis now) {
  if (m_autoOn) {
    // In Auto-On the module takes no connection until it is rebooted, and says so.
    Event("open refused: auto-on");
    Reply(Message{kSetAutoOn, kFailed, 1, 0, {}}, now);
    return;
  }
  SetMasterMode(false);
  ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

void ModuleSim::SetMasterMode(bool on) {
  if (m_masterMode == on) return;
  m_masterMode = on;
  Event(on ? "master mode on" : "master mode off");
  // What was being enrolled needs master mode to go on.
  if (!on) AbandonEnrolment();
}

// ---------------------------------------------------------------------------------------
// Captures: requests that wait for a finger

void ModuleSim::StartCapture(PendingCapture c, Millis now) {
  c.started = now;
  c.duration = DrawCaptureTime();
  if (m_finger) c.fingerSince = now;
  // The sensor serves the request; a placement Auto-On was about to identify is its.
  m_autoIdentifyAt.reset();
  const bool image = c.request.command == kGetImage;
  m_capture = std::move(c);
  Event(std::string("capture started") + (image ? "" : std::string(" for ") + CaptureName(m_capture->request.command)) +
        (m_finger ? " finger " + std::to_string(*m_finger) : " no finger"));
  Tick(now);
}

void ModuleSim::StartCapture(const Message& request, std::uint32_t replyParam2, Millis now) {
  PendingCapture c;
  c.request = request;
  c.replyParam2 = replyParam2;
  StartCapture(std::move(c), now);
}

void ModuleSim::EndCapture(std::uint32_t result, Millis at) {
  const PendingCapture c = std::move(*m_capture);
  m_capture.reset();
  Event(std::string(result == kCanceled ? "capture canceled" : "capture timeout") +
        (c.request.command == kGetImage ? "" : std::string(" for ") + CaptureName(c.request.command)));
  if (result == kTimeOut) LogError("Capture Time Out");
  AbandonEnrolment(c.request.command);
  ReplyResult(c.request, result, at, c.replyParam2);
}

void ModuleSim::OnCancel(const Message& request, Millis now) {
  // A pending capture, a registration between its scans or a slot waiting for its second
  // template: each ends.
  if (!m_capture && !WorkUnderway()) {
    ReplyResult(request, kIdle, now);
    return;
  }
  if (m_capture) EndCapture(kCanceled, now);
  AbandonEnrolment();
  ReplyResult(request, kOk, now);
}

void ModuleSim::OnGetImage(const Message& request, Millis now) {
  const int block = static_cast<int>(request.param2);
  if (block == 0) {
    // A new capture: the finger may already be there or come later.
    PendingCapture c;
    c.request = request;
    StartCapture(std::move(c), now);
    return;
  }
  if (m_image.pixels.empty()) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  SendImageBlock(block, now);
}

GreyImage ModuleSim::CaptureImage(int finger) const {
  if (m_config.image) return FitToSize(*m_config.image, m_model.imageWidth, m_model.imageHeight);
  // Each virtual finger is its own print; the seed makes a different set of fingers.
  return GenerateFingerprint(FingerSeed(m_config.seed, finger), m_model.imageWidth, m_model.imageHeight);
}

void ModuleSim::TakeImage(int finger) {
  // The same finger always gives the same print, so one made before serves again.
  auto made = std::find_if(m_prints.begin(), m_prints.end(), [&](const MadePrint& p) { return p.finger == finger; });
  if (made == m_prints.end()) {
    GreyImage image = CaptureImage(finger);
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

Millis ModuleSim::DrawCaptureTime() {
  return Jittered(m_captureTimeRng, m_config.captureTimeMs, m_config.captureJitterMs);
}

void ModuleSim::FinishCapture(Millis now) {
  const PendingCapture c = std::move(*m_capture);
  m_capture.reset();
  const int finger = *m_finger;  // a capture only finishes with a finger on the sensor
  TakeImage(finger);
  Event("capture done quality=" + std::to_string(*m_lastQuality));
  if (c.request.command == kGetImage) {
    SendImageBlock(0, now);
    return;
  }
  if (*m_lastQuality < kBlankQuality) {
    // Nothing to extract minutiae from.
    Event(std::string(CaptureName(c.request.command)) + " finger " + std::to_string(finger) + " blank print -> 2");
    LogError("Poor Image Quality");
    AbandonEnrolment(c.request.command);
    ReplyResult(c.request, kFailed, now, c.replyParam2);
    return;
  }
  ReplyCaptured(c, finger, now);
}

void ModuleSim::ReplyCaptured(const PendingCapture& c, int finger, Millis now) {
  const std::string fingerText = " finger " + std::to_string(finger);
  switch (c.request.command) {
    case kVerify: {
      // The user may have been deleted while the module waited for the finger: then
      // there is nothing to compare with.
      const auto user = m_users.Find(c.userId);
      auto match = user ? m_matcher.MatchFinger(finger, *user) : std::nullopt;
      const std::string note = user ? m_matcher.JudgeMatch(match, *user) : "";
      const std::uint32_t result = !user ? kInvalidId : (match ? kOk : kFailed);
      Event("verify " + Shown(c.userId) + fingerText + " -> " + std::to_string(result) + note);
      LogCommand(kLogVerify, c.userId, result);
      ReplyResult(c.request, result, user ? m_matcher.MatchDone(now) : now,
                  match ? m_matcher.TemplateIndex(*match) : 0);
      break;
    }
    case kIdentify: {
      auto match = m_matcher.MatchFinger(finger);
      const std::string note = m_matcher.JudgeMatch(match);
      Event("identify" + fingerText + " -> " + (match ? Shown(m_users.Users()[match->user].id) : "none") + note);
      LogCommand(kLogIdentify, match ? m_users.Users()[match->user].id : "", match ? kOk : kFailed);
      Message reply{c.request.command, match ? kOk : kFailed, 0, 0, {}};
      if (match) reply.data = m_matcher.IdentifyData(*match, 12);
      Reply(std::move(reply), m_matcher.MatchDone(now));
      break;
    }
    case kInstantMatch: {
      const Matcher::Verdict verdict = m_matcher.Judge(TemplateIsOf(*c.probe, m_matcher.FingerMinutiae(finger)));
      const bool same = verdict == Matcher::Verdict::Accept || verdict == Matcher::Verdict::FalseAccept;
      Event("instant-match " + std::string(FormatName(c.probe->format)) + fingerText + " -> " + (same ? "1" : "2") +
            m_matcher.VerdictNote(verdict));
      LogCommand(kLogInstantMatch, "", same ? kOk : kFailed);
      ReplyResult(c.request, same ? kOk : kFailed, m_matcher.MatchDone(now));
      break;
    }
    case kGetTemplate: {
      Event("get-template " + std::string(FormatName(c.format)) + fingerText);
      Reply(Message{c.request.command, kOk, 0, 0, EncodeTemplate(c.format, m_matcher.FingerMinutiae(finger), m_model)},
            now);
      break;
    }
    case kEnterMasterMode: {
      const auto user = m_users.Find(c.userId);
      const bool ok = user && m_users.Users()[*user].master && m_matcher.MatchFinger(finger, *user).has_value();
      const std::uint32_t result = !user ? kInvalidId : (ok ? kOk : kFailed);
      Event("enter-master-mode fingerprint " + Shown(c.userId) + fingerText + " -> " + std::to_string(result));
      LogCommand(kLogEnterMaster, c.userId, result);
      if (ok) SetMasterMode(true);
      ReplyResult(c.request, result, now, c.replyParam2);
      break;
    }
    default:
      if (Conversation* owner = RoomOf(c.request.command)) owner->OnCaptured(c.request, finger, now);
      break;
  }
}

// ---------------------------------------------------------------------------------------
// The user database

// ---------------------------------------------------------------------------------------
// Matching commands

void ModuleSim::OnVerify(const Message& request, Millis now) {
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  if (request.param1 > 1) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const bool byPassword = request.param1 == 1;
  if (request.data.size() < idField + (byPassword ? kPasswordField : 0)) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) {
    Event("verify " + Shown(id) + " -> 5");
    LogCommand(kLogVerify, id, kInvalidId);
    ReplyResult(request, kInvalidId, now);
    return;
  }
  if (byPassword) {
    const std::string& password = m_users.Users()[*user].password;
    const bool ok = !password.empty() && password == FieldText(request.data, idField, kPasswordField);
    Event("verify " + Shown(id) + " password -> " + (ok ? "1" : "2"));
    LogCommand(kLogVerify, id, ok ? kOk : kFailed);
    ReplyResult(request, ok ? kOk : kFailed, now);
    return;
  }
  PendingCapture c;
  c.request = request;
  c.userId = id;
  StartCapture(std::move(c), now);
}

void ModuleSim::OnIdentify(const Message& request, Millis now) {
  if (request.param1 != 1) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  PendingCapture c;
  c.request = request;
  StartCapture(std::move(c), now);
}

void ModuleSim::OnInstantMatch(const Message& request, Millis now) {
  // 0: any layout (not on family 2), 1: the module's, 2: ISO, 3: ANSI.
  if (request.param1 > 3 || (request.param1 == 0 && m_model.family == 2)) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.empty()) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  std::string why;
  const std::optional<Template> probe =
      request.param1 == 0 ? ParseAnyTemplate(request.data, m_model, why)
                          : ParseTemplate(request.data, static_cast<TemplateFormat>(request.param1 - 1), m_model, why);
  if (!probe) {
    Event("instant-match refused: " + why);
    ReplyResult(request, kInvalidData, now);
    return;
  }
  PendingCapture c;
  c.request = request;
  c.probe = probe;
  StartCapture(std::move(c), now);
}

void ModuleSim::OnGetTemplate(const Message& request, Millis now) {
  // 0 and 1: the module's layout, 2: ISO, 3: ANSI. The first family-1 firmware knew only
  // its own layout.
  const bool ownOnly = (m_config.productCode == 51 || m_config.productCode == 52) && m_config.firmware < 0x185;
  if (request.param1 > 3 || (request.param1 >= 2 && ownOnly)) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  PendingCapture c;
  c.request = request;
  c.format = request.param1 <= 1 ? TemplateFormat::Module
                                 : (request.param1 == 2 ? TemplateFormat::Iso : TemplateFormat::Ansi);
  StartCapture(std::move(c), now);
}

void ModuleSim::OnInstantVerify(const Message& request, Millis now) {
  if (request.data.size() < kInstantVerifyIdField + 1) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, kInstantVerifyIdField);
  const auto user = m_users.Find(id);
  if (!user) {
    Event("instant-verify " + Shown(id) + " -> 5");
    LogCommand(kLogInstantVerify, id, kInvalidId);
    ReplyResult(request, kInvalidId, now);
    return;
  }
  std::string why;
  const auto probe =
      ParseAnyTemplate(std::span(request.data).subspan(kInstantVerifyIdField), m_model, why);
  if (!probe) {
    Event("instant-verify refused: " + why);
    ReplyResult(request, kInvalidData, now);
    return;
  }
  const auto match = m_matcher.MatchTemplate(*probe, *user);
  Event("instant-verify " + Shown(id) + " " + FormatName(probe->format) + " -> " + (match ? "1" : "2"));
  LogCommand(kLogInstantVerify, id, match ? kOk : kFailed);
  ReplyResult(request, match ? kOk : kFailed, now, match ? m_matcher.TemplateIndex(*match) : 0);
}

void ModuleSim::OnInstantIdentify(const Message& request, Millis now) {
  if (request.param1 != 1) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.empty()) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  std::string why;
  const auto probe = ParseAnyTemplate(request.data, m_model, why);
  if (!probe) {
    Event("instant-identify refused: " + why);
    ReplyResult(request, kInvalidData, now);
    return;
  }
  const auto match = m_matcher.MatchTemplate(*probe);
  Event("instant-identify " + std::string(FormatName(probe->format)) + " -> " +
        (match ? Shown(m_users.Users()[match->user].id) : "none"));
  LogCommand(kLogInstantIdentify, match ? m_users.Users()[match->user].id : "", match ? kOk : kFailed);
  Message reply{request.command, match ? kOk : kFailed, 0, 0, {}};
  if (match) reply.data = m_matcher.IdentifyData(*match, 12);
  Reply(std::move(reply), now);
}

// ---------------------------------------------------------------------------------------
// Auto-On and master mode

void ModuleSim::OnSetAutoOn(const Message& request, Millis now) {
  const bool lacksAutoOn = m_config.productCode == 51 || m_config.productCode == 52 || m_model.family == 2;
  if (lacksAutoOn || request.param1 > 1) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  ReplyResult(request, kOk, now);
  SetAutoOn(request.param1 == 1, now);
}

void ModuleSim::SetAutoOn(bool on, Millis now) {
  Tick(now);
  const bool wasOn = m_autoOn;
  m_autoOn = on;
  Event(on ? "autoon on" : "autoon off");
  if (!on) {
    m_autoIdentifyAt.reset();
  } else if (!wasOn && m_finger && !m_capture) {
    // A finger already lying there counts as placed now.
    m_autoIdentifyAt = now + DrawCaptureTime();
  }
  Tick(now);
}

void ModuleSim::FinishAutoIdentify(Millis now) {
  m_autoIdentifyAt.reset();
  if (!m_autoOn || !m_finger) return;
  const int finger = *m_finger;
  TakeImage(finger);
  // A blank print is not compared: no verdict, no matcher time.
  const bool blank = *m_lastQuality < static_cast<int>(kBlankQuality);
  auto match = blank ? std::nullopt : m_matcher.MatchFinger(finger);
  const std::string note = blank ? "" : m_matcher.JudgeMatch(match);
  Event("auto-identify finger " + std::to_string(finger) + " -> " +
        (match ? Shown(m_users.Users()[match->user].id) : "none") + note);
  LogCommand(kLogIdentify, match ? m_users.Users()[match->user].id : "", match ? kOk : kFailed);
  Message report{kAutoIdentifyResult, match ? kOk : kFailed, 0, 0, {}};
  if (match) report.data = m_matcher.IdentifyData(*match, 11);
  Reply(std::move(report), blank ? now : m_matcher.MatchDone(now));
}

void ModuleSim::OnEnterMasterMode(const Message& request, Millis now) {
  const std::uint32_t type = request.param1;
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  const Bytes& data = request.data;
  std::string id;  // the user who tries, when the way names one
  const auto answer = [&](std::uint32_t result, const std::string& detail) {
    Event("enter-master-mode " + detail + " -> " + std::to_string(result));
    LogCommand(kLogEnterMaster, id, result);
    if (result == kOk) SetMasterMode(true);
    ReplyResult(request, result, now, type);
  };
  // The bytes each way of proving oneself needs.
  std::size_t need = 0;
  switch (type) {
    case kMasterQuery:
      break;
    case kMasterByFinger:
      need = idField;
      break;
    case kMasterByPassword:
      need = idField + kPasswordField;
      break;
    case kMasterByDevicePassword:
      need = kPasswordField;
      break;
    case kMasterByTemplate:
      need = idField + 1;
      break;
    default:
      ReplyResult(request, kInvalidParameter, now, type);
      return;
  }
  if (data.size() < need) {
    ReplyResult(request, kInvalidDataSize, now, type);
    return;
  }
  if (type == kMasterQuery) {
    // Free to enter only while nobody could prove being the master.
    const bool anyMaster =
        std::any_of(m_users.Users().begin(), m_users.Users().end(), [](const User& u) { return u.master; });
    answer(!anyMaster && m_devicePassword.empty() ? kOk : kFailed, "query");
    return;
  }
  if (type == kMasterByDevicePassword) {
    const bool ok = !m_devicePassword.empty() && m_devicePassword == FieldText(data, 0, kPasswordField);
    answer(ok ? kOk : kFailed, "device password");
    return;
  }
  id = FieldText(data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) {
    answer(kInvalidId, "user " + Shown(id));
    return;
  }
  const User& u = m_users.Users()[*user];
  if (type == kMasterByPassword) {
    const bool ok = u.master && !u.password.empty() && u.password == FieldText(data, idField, kPasswordField);
    answer(ok ? kOk : kFailed, "password " + Shown(id));
    return;
  }
  if (type == kMasterByTemplate) {
    std::string why;
    const auto probe = ParseAnyTemplate(std::span(data).subspan(idField), m_model, why);
    if (!probe) {
      Event("enter-master-mode refused: " + why);
      ReplyResult(request, kInvalidData, now, type);
      return;
    }
    const bool ok = u.master && m_matcher.MatchTemplate(*probe, *user).has_value();
    answer(ok ? kOk : kFailed, "template " + Shown(id));
    return;
  }
  PendingCapture c;
  c.request = request;
  c.userId = id;
  c.replyParam2 = type;
  StartCapture(std::move(c), now);
}

void ModuleSim::OnSetMasterPassword(const Message& request, Millis now) {
  if (request.data.size() < kPasswordField) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string password = FieldText(request.data, 0, kPasswordField);
  if (password.empty() || password.size() >= kPasswordField) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  m_devicePassword = password;
  Event("master password set");
  ReplyResult(request, kOk, now);
}

void ModuleSim::OnDeleteMasterPassword(const Message& request, Millis now) {
  if (m_devicePassword.empty()) {
    ReplyResult(request, kFailed, now);
    return;
  }
  m_devicePassword.clear();
  Event("master password deleted");
  ReplyResult(request, kOk, now);
}

// ---------------------------------------------------------------------------------------
// Settings

void ModuleSim::FollowSpeedOption() {
  const auto baud = BaudOfCode(m_options.Get(kOptSerial0Speed).value_or(0));
  if (!baud || *baud == m_config.baud) return;
  m_config.baud = *baud;
  Event("speed " + std::to_string(*baud));
}

void ModuleSim::SetTemplateCount(int templates, std::size_t capacity) {
  // What is being enrolled was laid out for the old count.
  if (templates != m_config.templates) AbandonEnrolment();
  m_config.templates = templates;
  m_config.capacity = capacity;
}

// ---------------------------------------------------------------------------------------
// The user database: changes, deletion

void ModuleSim::AbandonEnrolment(std::uint32_t command) {
  if (command != 0) {
    if (Conversation* c = RoomOf(command)) c->AbandonWork();
    return;
  }
  for (Conversation* c : m_rooms) {
    if (c != nullptr) c->AbandonWork();
  }
}

void ModuleSim::OnDeleteUser(const Message& request, Millis now) {
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  if (request.data.size() < idField) {
    Event("delete -> 21");
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  if (!user) {
    Event("delete " + Shown(id) + " -> 5");
    LogCommand(kLogDelete, id, kInvalidId);
    ReplyResult(request, kInvalidId, now);
    return;
  }
  m_users.Users().erase(m_users.Users().begin() + static_cast<std::ptrdiff_t>(*user));
  Event("delete " + Shown(id) + " -> 1 users " + std::to_string(m_users.Users().size()));
  LogCommand(kLogDelete, id, kOk);
  ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

void ModuleSim::OnDeleteAll(const Message& request, Millis now) {
  const std::uint32_t scope = request.param1;
  if (scope != kDeleteEveryone && scope != kDeletePlainUsers && scope != kDeleteMasters) {
    Event("delete-all " + std::to_string(scope) + " -> 9");
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  std::erase_if(m_users.Users(),
                [&](const User& u) { return scope == kDeleteEveryone || u.master == (scope == kDeleteMasters); });
  Event("delete-all " + std::to_string(scope) + " -> users " + std::to_string(m_users.Users().size()));
  LogCommand(kLogDeleteAll, "", kOk);
  ReplyResult(request, kOk, now, static_cast<std::uint32_t>(m_users.Users().size()));
}

void ModuleSim::OnSetAuthority(const Message& request, Millis now) {
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  if (request.param1 > 1) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  if (request.data.size() < idField) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  const bool grant = request.param1 == 1;
  const std::string id = FieldText(request.data, 0, idField);
  const auto user = m_users.Find(id);
  std::uint32_t result = kOk;
  if (!user) {
    result = kInvalidId;
  } else if (m_users.Users()[*user].master == grant) {
    result = kFailed;  // nothing to grant or withdraw
  } else {
    m_users.Users()[*user].master = grant;
  }
  Event("authority " + Shown(id) + (grant ? " master" : " user") + " -> " + std::to_string(result));
  LogCommand(grant ? kLogSetMaster : kLogResetMaster, id, result);
  ReplyResult(request, result, now);
}

// ---------------------------------------------------------------------------------------
// The user database: lists, whole records out and in

namespace {

// IDs in one GetUserList or GetMasterList packet.
constexpr std::size_t kIdsPerPacket = 256;
// A list is at most 256 packets: the packet numbers and the count take 8 and 16 bits.
constexpr std::size_t kMaxListed = 65535;

enum : std::uint32_t { kListPacket = 0, kListCount = 1 };
enum : std::uint32_t { kDownloadById = 0, kDownloadFirst = 1, kDownloadNext = 2 };


}  // namespace

void ModuleSim::OnGetList(const Message& request, Millis now) {
  const bool masters = request.command == kGetMasterList;
  const std::string what = masters ? "list masters" : "list users";
  std::vector<const User*> listed;
  for (const User& u : m_users.Users()) {
    if ((!masters || u.master) && listed.size() < kMaxListed) listed.push_back(&u);
  }
  const std::size_t packets = std::max<std::size_t>(1, (listed.size() + kIdsPerPacket - 1) / kIdsPerPacket);
  const auto last = static_cast<std::uint32_t>(packets - 1);
  Message reply{request.command, kOk, last, 0, {}};
  if (request.param1 == kListCount) {
    AppendBe16(reply.data, listed.size());
    AppendBe16(reply.data, 0);
    Event(what + " count " + std::to_string(listed.size()) + " packets " + std::to_string(packets));
    Reply(std::move(reply), now);
    return;
  }
  const std::uint32_t packet = request.param2;
  if (request.param1 != kListPacket || packet > last) {
    Event(what + " p1=" + std::to_string(request.param1) + " packet " + std::to_string(packet) + "/" +
          std::to_string(packets) + " -> 9");
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
  const std::size_t begin = packet * kIdsPerPacket;
  const std::size_t end = std::min(listed.size(), begin + kIdsPerPacket);
  reply.param2 = packet << 8 | last;
  AppendBe16(reply.data, end - begin);
  AppendBe16(reply.data, 0);
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& id = listed[i]->id;
    const std::size_t at = reply.data.size();
    reply.data.resize(at + idField, 0);
    std::copy_n(id.begin(), std::min(id.size(), idField), reply.data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  Event(what + " packet " + std::to_string(packet) + "/" + std::to_string(packets) + " n=" +
        std::to_string(end - begin));
  Reply(std::move(reply), now);
}

std::vector<Minutiae> ModuleSim::TemplatesOf(const User& user) const {
  std::vector<Minutiae> out;
  const auto of = [&](const Print& p) { return p.upload ? InTurns(*p.upload) : m_matcher.FingerMinutiae(p.finger); };
  for (const FingerSlot& slot : user.fingers) {
    out.push_back(of(slot.first));
    out.push_back(of(slot.second));
  }
  return out;
}

void ModuleSim::OnDownloadUser(const Message& request, Millis now) {
  const std::uint32_t how = request.param1;
  const std::uint32_t type = request.param2;
  const std::string typeText = " type " + std::to_string(type);
  const auto refuse = [&](std::uint32_t result, const std::string& who, const std::string& why = {}) {
    Event("download " + who + typeText + " -> " + std::to_string(result) + (why.empty() ? "" : " (" + why + ")"));
    ReplyResult(request, result, now);
  };
  if (how > kDownloadNext) return refuse(kInvalidParameter, "by " + std::to_string(how));
  const auto layout = DownloadLayout(type, m_model, m_config.templates);
  if (!layout) {
    return refuse(kInvalidParameter, "", "not a type of family " + std::to_string(m_model.family) + " with " +
                                             std::to_string(m_config.templates) + " templates per user");
  }
  std::size_t index = 0;
  if (how == kDownloadById) {
    const std::size_t idField = static_cast<std::size_t>(m_model.idLength);
    if (request.data.size() < idField) return refuse(kInvalidDataSize, "by ID", "ID field of " + std::to_string(request.data.size()) + " bytes");
    const std::string id = FieldText(request.data, 0, idField);
    const auto user = m_users.Find(id);
    if (!user) return refuse(kInvalidId, Shown(id));
    index = *user;
  } else if (how == kDownloadFirst) {
    m_walkNext = 0;
    if (m_users.Users().empty()) return refuse(kInvalidId, "first", "empty database");
    m_walkNext = 1;
  } else {
    if (!m_walkNext) return refuse(kInvalidParameter, "next", "no download of all under way");
    if (*m_walkNext >= m_users.Users().size()) return refuse(kInvalidId, "next", "end of the database");
    index = (*m_walkNext)++;
  }
  const User& u = m_users.Users()[index];
  Message reply{request.command, kOk, type, 0, EncodeRecord(*layout, u, TemplatesOf(u), m_model)};
  Event("download " + Shown(u.id) + typeText + " -> 1 bytes=" + std::to_string(reply.data.size()));
  Reply(std::move(reply), now);
}

void ModuleSim::OnUploadUser(const Message& request, Millis now) {
  const std::uint32_t type = request.param1;
  const std::string typeText = " type " + std::to_string(type);
  const auto refuse = [&](std::uint32_t result, const std::string& who, const std::string& why) {
    Event("upload" + who + typeText + " -> " + std::to_string(result) + " (" + why + ")");
    ReplyResult(request, result, now);
  };
  const auto layout = UploadLayout(type, m_model, m_config.templates);
  if (!layout) {
    return refuse(kInvalidParameter, "", "not a type of family " + std::to_string(m_model.family) + " with " +
                                             std::to_string(m_config.templates) + " templates per user");
  }
  std::uint32_t result = 0;
  std::string why;
  auto user = DecodeRecord(*layout, request.data, m_model, m_clock.Now(), result, why);
  if (!user) return refuse(result, "", why);
  if (m_users.Find(user->id)) return refuse(kUsedId, " " + Shown(user->id), "ID in use");
  if (m_users.Full()) return refuse(kDatabaseFull, " " + Shown(user->id), "database full");
  const std::string id = user->id;
  m_users.Users().push_back(std::move(*user));
  // The reply comes once the record is written; GetStatus says so meanwhile.
  const Millis stored = now + kUploadStoreMs;
  m_users.StoreUntil(stored);
  Event("upload " + Shown(id) + typeText + " -> 1 users " + std::to_string(m_users.Users().size()));
  ReplyResult(request, kOk, stored, static_cast<std::uint32_t>(m_users.Users().size()));
}

void ModuleSim::SendImageBlock(int block, Millis now) {
  const std::size_t blockSize = static_cast<std::size_t>(ImageBlockSize(m_model.family));
  const std::size_t total = m_image.pixels.size();
  const int last = static_cast<int>((total + blockSize - 1) / blockSize) - 1;
  if (block < 0 || block > last || last > 255) {
    ReplyResult(Message{kGetImage, 0, static_cast<std::uint32_t>(block), 0, {}}, kInvalidParameter, now);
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
  Reply(std::move(reply), now);
}

void ModuleSim::OnGetProgress(const Message& request, Millis now) {
  if (!m_lastQuality || *m_lastQuality < kBlankQuality) {
    ReplyResult(request, kFailed, now);
    return;
  }
  ReplyResult(request, kOk, now, static_cast<std::uint32_t>(*m_lastQuality));
}

// ---------------------------------------------------------------------------------------
// The event log as work writes it

bool ModuleSim::Logging() const { return m_options.Get(kOptStoreLog).value_or(0) == 1; }

// The value of a command record is the result code the work ended with (1 done, 2 no
// match, 5 unknown ID, 14 different finger, ...); the ID is the user the work was for,
// or the user an identification found.
void ModuleSim::LogCommand(std::uint8_t code, const std::string& id, std::uint32_t value) {
  if (!Logging()) return;
  const auto v = static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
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
  for (const LogRecord& r : m_log.Records()) text += ListingLine(r) + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------
// Control channel

void ModuleSim::PlaceFinger(int finger, Millis now) {
  Tick(now);
  m_finger = finger;
  Event("finger " + std::to_string(finger));
  if (m_capture) {
    if (!m_capture->fingerSince) m_capture->fingerSince = now;
  } else if (m_autoOn) {
    // Each placement is identified once, after the time a capture takes.
    m_autoIdentifyAt = now + DrawCaptureTime();
  }
  Tick(now);
}

void ModuleSim::RemoveFinger(Millis now) {
  Tick(now);
  m_finger.reset();
  // A finger lifted before its capture is done was not captured: the request waits on.
  if (m_capture) m_capture->fingerSince.reset();
  m_autoIdentifyAt.reset();
  Event("finger none");
  Tick(now);
}

void ModuleSim::Reboot(Millis now) {
  Tick(now);
  // Each conversation forgets what it held between requests (the outputs fall back to
  // off); the log, the custom data and the users stay.
  for (Conversation* c : m_rooms) {
    if (c != nullptr) c->PowerCycle();
  }
  m_autoOn = false;
  m_autoIdentifyAt.reset();
  m_masterMode = false;
  m_capture.reset();
  m_reader = RequestReader{};
  Event("reboot");
  // Unsaved option changes are gone; a speed set and not saved with them.
  m_options.RestoreSaved();
  FollowSpeedOption();
}

void ModuleSim::SendShortFrame(std::uint8_t code, std::uint8_t v1, std::uint8_t v2, Millis now) {
  Event("tx-short " + Hex(code) + " " + std::to_string(v1) + " " + std::to_string(v2));
  QueueBytes(EncodeShortFrame(code, v1, v2), now);
}

bool ModuleSim::Control(const std::string& line, Millis now, std::string& error) {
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
    if (args.size() == 1 && ParseNumber(args[0], n) && n < 1000000) {
      PlaceFinger(static_cast<int>(n), now);
      return true;
    }
    error = "finger N | finger none";
    return false;
  }
  if (verb == "short") {
    std::uint64_t v[3] = {};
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
          " baud=" + std::to_string(m_config.baud) + " finger=" + (m_finger ? std::to_string(*m_finger) : "none") +
          " users=" + std::to_string(m_users.Users().size()) + (m_capture ? " capturing" : "") +
          (m_autoOn ? " autoon" : "") + (m_masterMode ? " master-mode" : "") + " " + m_outputs.Text() +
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string text = LogListing();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      error = "loglisting: cannot write " + path;
      return false;
    }
    Event("loglisting " + path + " records " + std::to_string(m_log.Size()));
    return true;
  }
  error = "unknown control line: " + line;
  return false;
}

}  // namespace modsim
