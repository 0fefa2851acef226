#include "module_sim.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace modsim {

namespace {

// Commands and result codes the module speaks.
enum : std::uint32_t {
  kOpen = 0x01,
  kClose = 0x02,
  kGetVersion = 0x04,
  kGetProductCode = 0x05,
  kCancel = 0x17,
  kFirmwareHexLine = 0x61,
  kGetStatus = 0x62,
  kGetImage = 0x63,
  kFirmwareBlock = 0x64,
  kSetTime = 0x65,
  kGetTime = 0x66,
  kGetProgress = 0x68,
};
enum : std::uint32_t {
  kOk = 1,
  kFailed = 2,
  kTimeOut = 7,
  kInvalidParameter = 9,
  kCanceled = 13,
  kIdle = 16,
  kInvalidDataSize = 21,
};
enum : std::uint32_t { kStatusIdle = 0, kStatusBusy = 1, kStatusAutoOn = 4 };

constexpr std::uint32_t kFirmwareBlockBytes = 3072;
// Below this quality a capture counts as blank.
constexpr int kBlankQuality = 5;

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

std::string Describe(const char* dir, const Message& m) {
  return std::string(dir) + " " + Hex(m.command) + " p1=" + std::to_string(m.param1) + " p2=" + Hex(m.param2) +
         " n=" + std::to_string(m.data.size()) + (m.errorCode != 0 ? " ec=" + std::to_string(m.errorCode) : "");
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool FromBcd(std::uint8_t b, unsigned& v) {
  if ((b >> 4) > 9 || (b & 15) > 9) return false;
  v = (b >> 4) * 10u + (b & 15u);
  return true;
}

std::uint8_t ToBcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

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
      m_wallClock(std::move(wallClock)),
      m_rng(m_config.seed),
      m_finger(m_config.finger) {}

std::int64_t ModuleSim::WallNow() const { return m_wallClock ? m_wallClock() : 0; }

// ---------------------------------------------------------------------------------------
// Bytes in, bytes out

void ModuleSim::Receive(std::span<const std::uint8_t> bytes, Millis now, std::uint32_t lineBaud) {
  Tick(now);
  if (lineBaud != 0 && lineBaud != m_config.baud) {
    Event("speed-mismatch line=" + std::to_string(lineBaud) + " module=" + std::to_string(m_config.baud) +
          " bytes=" + std::to_string(bytes.size()));
    return;
  }
  for (std::uint8_t b : bytes) {
    auto result = m_reader.Push(b);
    if (!result) continue;
    switch (result->outcome) {
      case RequestReader::Outcome::Request:
        Event(Describe("rx", result->message));
        Handle(result->message, now);
        break;
      case RequestReader::Outcome::BadChecksum: {
        Event(Describe("rx-bad-checksum", result->message));
        // The module reports a corrupted request with ErrorCode 2 on the same command.
        Message reply;
        reply.command = result->message.command;
        reply.errorCode = 2;
        Reply(reply, now);
        break;
      }
      case RequestReader::Outcome::Oversize:
        Event("rx-oversize " + Hex(result->message.command));
        break;
    }
  }
}

void ModuleSim::Tick(Millis now) {
  if (!m_capture) return;
  const PendingCapture& c = *m_capture;
  if (c.fingerSince && now >= *c.fingerSince + m_config.captureTimeMs) {
    FinishCapture(std::max(now, *c.fingerSince + m_config.captureTimeMs));
  } else if (!c.fingerSince && now >= c.started + m_config.captureTimeoutMs) {
    m_capture.reset();
    Event("capture timeout");
    Message reply;
    reply.command = kGetImage;
    reply.param1 = kTimeOut;
    Reply(reply, c.started + m_config.captureTimeoutMs);
  }
}

Bytes ModuleSim::TakeOutput(Millis now) {
  Tick(now);
  Bytes out;
  while (!m_out.empty()) {
    OutSegment& seg = m_out.front();
    if (seg.readyAt > now) break;
    std::size_t available = seg.bytes.size();
    if (m_config.pace) {
      // Ten bits a byte at the module's speed.
      const auto elapsedUs = static_cast<std::uint64_t>(now - seg.readyAt) * 1000;
      available = std::min<std::size_t>(seg.bytes.size(), elapsedUs * m_config.baud / 10 / 1000000 + 1);
    }
    out.insert(out.end(), seg.bytes.begin() + static_cast<std::ptrdiff_t>(seg.sent),
               seg.bytes.begin() + static_cast<std::ptrdiff_t>(available));
    seg.sent = available;
    if (seg.sent < seg.bytes.size()) break;
    m_out.pop_front();
  }
  return out;
}

void ModuleSim::DropOutput() {
  if (!m_out.empty()) Event("output lost: " + std::to_string(m_out.size()) + " replies");
  m_out.clear();
  m_lineFreeAt = 0;
}

std::optional<Millis> ModuleSim::NextDeadline() const {
  std::optional<Millis> next;
  auto consider = [&](Millis t) { next = next ? std::min(*next, t) : t; };
  if (!m_out.empty()) {
    const OutSegment& seg = m_out.front();
    // A paced segment in progress has more bytes due every millisecond.
    consider(seg.sent > 0 ? seg.readyAt + static_cast<Millis>(seg.sent * 10000 / m_config.baud) : seg.readyAt);
  }
  if (m_capture) {
    consider(m_capture->fingerSince ? *m_capture->fingerSince + m_config.captureTimeMs
                                    : m_capture->started + m_config.captureTimeoutMs);
  }
  return next;
}

std::vector<std::string> ModuleSim::TakeEvents() {
  std::vector<std::string> out;
  out.swap(m_events);
  return out;
}

void ModuleSim::QueueBytes(Bytes bytes, Millis at) {
  if (bytes.empty()) return;
  if (m_config.pace) {
    // The line carries one thing after another.
    at = std::max(at, m_lineFreeAt);
    m_lineFreeAt = at + static_cast<Millis>((bytes.size() * 10000 + m_config.baud - 1) / m_config.baud);
  }
  // Keep the queue in time order: a stalled reply holds back what follows it.
  if (!m_out.empty()) at = std::max(at, m_out.back().readyAt);
  m_out.push_back(OutSegment{at, std::move(bytes), 0});
}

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

void ModuleSim::ReplyResult(const Message& request, std::uint32_t result, Millis now, std::uint32_t param2) {
  Message reply;
  reply.command = request.command;
  reply.param1 = result;
  reply.param2 = param2;
  Reply(std::move(reply), now);
}

// ---------------------------------------------------------------------------------------
// Commands

void ModuleSim::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kOpen:
      ReplyResult(request, kOk, now, static_cast<std::uint32_t>(std::max(0, m_config.users)));
      break;
    case kClose:
      ReplyResult(request, kOk, now);
      break;
    case kGetVersion:
      ReplyResult(request, kOk, now, m_config.firmware);
      break;
    case kGetProductCode:
      ReplyResult(request, kOk, now, m_config.productCode);
      break;
    case kGetStatus:
      ReplyResult(request, kOk, now, m_capture ? kStatusBusy : (m_autoOn ? kStatusAutoOn : kStatusIdle));
      break;
    case kCancel:
      OnCancel(request, now);
      break;
    case kGetImage:
      OnGetImage(request, now);
      break;
    case kGetProgress:
      OnGetProgress(request, now);
      break;
    case kSetTime:
      OnSetTime(request, now);
      break;
    case kGetTime:
      OnGetTime(request, now);
      break;
    case kFirmwareBlock:
    case kFirmwareHexLine:
      OnFirmwareBlock(request, now);
      break;
    default:
      ReplyResult(request, kInvalidParameter, now);
      break;
  }
}

void ModuleSim::OnCancel(const Message& request, Millis now) {
  if (!m_capture) {
    ReplyResult(request, kIdle, now);
    return;
  }
  m_capture.reset();
  Event("capture canceled");
  Message aborted;
  aborted.command = kGetImage;
  aborted.param1 = kCanceled;
  Reply(aborted, now);
  ReplyResult(request, kOk, now);
}

void ModuleSim::OnGetImage(const Message& request, Millis now) {
  const int block = static_cast<int>(request.param2);
  if (block == 0) {
    // A new capture: the finger may already be there or come later.
    PendingCapture c;
    c.started = now;
    if (m_finger) c.fingerSince = now;
    m_capture = c;
    Event("capture started" + std::string(m_finger ? " finger " + std::to_string(*m_finger) : " no finger"));
    Tick(now);
    return;
  }
  if (m_image.pixels.empty()) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  SendImageBlock(block, now);
}

GreyImage ModuleSim::CaptureImage() const {
  if (m_config.image) return FitToSize(*m_config.image, m_model.imageWidth, m_model.imageHeight);
  // Each virtual finger is its own print; the seed makes a different set of fingers.
  const std::uint64_t seed = m_config.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(*m_finger);
  return GenerateFingerprint(seed, m_model.imageWidth, m_model.imageHeight);
}

void ModuleSim::FinishCapture(Millis now) {
  m_capture.reset();
  m_image = CaptureImage();
  m_lastQuality = ImageQuality(m_image);
  Event("capture done quality=" + std::to_string(*m_lastQuality));
  SendImageBlock(0, now);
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

void ModuleSim::OnSetTime(const Message& request, Millis now) {
  if (request.data.size() < 8) {
    ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  unsigned f[7];
  for (int i = 0; i < 7; ++i) {
    if (!FromBcd(request.data[static_cast<std::size_t>(i)], f[i])) {
      ReplyResult(request, kInvalidParameter, now);
      return;
    }
  }
  const std::int64_t year = f[0] * 100 + f[1];
  const unsigned month = f[2], day = f[3], hour = f[4], minute = f[5], second = f[6];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    ReplyResult(request, kInvalidParameter, now);
    return;
  }
  const std::int64_t moduleTime = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  m_clockOffset = moduleTime - WallNow();
  Event("clock set offset=" + std::to_string(m_clockOffset));
  ReplyResult(request, kOk, now);
}

void ModuleSim::OnGetTime(const Message& request, Millis now) {
  (void)request;  // GetTime carries nothing
  const std::int64_t t = WallNow() + m_clockOffset;
  const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
  const std::int64_t secs = t - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  Message reply;
  reply.command = kGetTime;
  reply.param1 = kOk;
  const unsigned y = static_cast<unsigned>(std::clamp<std::int64_t>(year, 0, 9999));
  reply.data = {ToBcd(y / 100), ToBcd(y % 100), ToBcd(month), ToBcd(day), ToBcd(static_cast<unsigned>(secs / 3600)),
                ToBcd(static_cast<unsigned>(secs / 60 % 60)), ToBcd(static_cast<unsigned>(secs % 60)), 0};
  Reply(std::move(reply), now);
}

void ModuleSim::OnFirmwareBlock(const Message& request, Millis now) {
  const std::uint32_t block = request.param2 >> 8;
  const std::uint32_t last = request.param2 & 0xFF;
  if (request.command == kFirmwareHexLine) {
    // A firmware record in the other format: acknowledged like a block.
    Event("firmware hex line " + std::to_string(block) + " bytes=" + std::to_string(request.data.size()));
    ReplyResult(request, kOk, now, request.param2);
    return;
  }
  const auto refuse = [&](const std::string& why) {
    Event("firmware refused block=" + std::to_string(block) + ": " + why);
    ReplyResult(request, kInvalidParameter, now, request.param2);
  };
  if (request.data.size() != kFirmwareBlockBytes + 4) return refuse("data size " + std::to_string(request.data.size()));
  const std::uint32_t size = ReadBe32(request.data.data());
  if (size == 0 || (size - 1) / kFirmwareBlockBytes != last) return refuse("last block does not match the size");
  if (block > last || (block >> 8) != 0) return refuse("block beyond the last");
  if (block == 0) {
    m_firmware.assign(size, 0);
    m_firmwareSize = size;
    m_firmwareNextBlock = 0;
  }
  if (!m_firmwareSize || *m_firmwareSize != size) return refuse("size changed during the upgrade");
  // The expected block, or the previous one again (a resend after result 2).
  const std::uint32_t expected = *m_firmwareNextBlock;
  if (block != expected && block + 1 != expected) return refuse("expected block " + std::to_string(expected));

  const std::size_t offset = static_cast<std::size_t>(block) * kFirmwareBlockBytes;
  const std::size_t n = std::min<std::size_t>(kFirmwareBlockBytes, size - offset);
  std::copy_n(request.data.begin() + 4, n, m_firmware.begin() + static_cast<std::ptrdiff_t>(offset));
  m_firmwareNextBlock = block + 1;
  ReplyResult(request, kOk, now, block << 8 | last);
  if (block == last) {
    char crc[16];
    const auto crc32 =
        static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), m_firmware.data(), m_firmware.size()));
    std::snprintf(crc, sizeof crc, "%08x", crc32);
    Event("firmware received size=" + std::to_string(size) + " crc32=" + crc);
  }
}

// ---------------------------------------------------------------------------------------
// Control channel

void ModuleSim::PlaceFinger(int finger, Millis now) {
  Tick(now);
  m_finger = finger;
  if (m_capture && !m_capture->fingerSince) m_capture->fingerSince = now;
  Event("finger " + std::to_string(finger));
}

void ModuleSim::RemoveFinger() {
  m_finger.reset();
  Event("finger none");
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
      RemoveFinger();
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
      m_autoOn = args[0] == "on";
      Event("autoon " + args[0]);
      return true;
    }
    error = "autoon on|off";
    return false;
  }
  if (verb == "status") {
    Event("status product=" + Hex(m_config.productCode) + " family=" + std::to_string(m_model.family) + " image=" +
          std::to_string(m_model.imageWidth) + "x" + std::to_string(m_model.imageHeight) + " baud=" +
          std::to_string(m_config.baud) + " finger=" + (m_finger ? std::to_string(*m_finger) : "none") +
          (m_capture ? " capturing" : ""));
    return true;
  }
  error = "unknown control line: " + line;
  return false;
}

}  // namespace modsim
