#include "serial/serial_port.h"

#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "serial/port_entries.h"
#include "serial/posix_serial_backend.h"
#include "serial/serial_speed.h"
#include "support/pty_pair.h"

namespace {

using serial::CSerialPort;
using serial::SerialNotice;
using serial::WaitResult;

constexpr std::uint16_t kNotify = 0x5A17;
constexpr platform::Millis kPatience = 5000;  // only to end a hung test, never a measure

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return v;
}

void Drain(CSerialPort& port, std::vector<std::uint8_t>& out) {
  while (port.QueuedCount() > 0) out.push_back(port.PopByte());
}

// The notify window: records what the reader thread posts.
class Recorder final : public platform::Window {
 public:
  struct Msg {
    unsigned msg;
    platform::WParam wParam;
    platform::LParam lParam;
  };

  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override {
    got.push_back({msg, wParam, lParam});
    return 0;
  }

  std::size_t DataCount() const {
    std::size_t n = 0;
    for (const Msg& m : got) n += m.msg == serial::kMsgSerialData;
    return n;
  }
  std::size_t DrainedCount() const {
    std::size_t n = 0;
    for (const Msg& m : got) n += m.msg == serial::kMsgSerialDrained;
    return n;
  }
  std::size_t NoticeCount(SerialNotice notice) const {
    std::size_t n = 0;
    for (const Msg& m : got) {
      n += m.msg == serial::kMsgSerialNotice && m.wParam == static_cast<platform::WParam>(notice);
    }
    return n;
  }

  std::vector<Msg> got;
};

// A loop on a real clock with the notify window attached, shared by the threaded tests.
class ThreadedTest : public ::testing::Test {
 protected:
  ThreadedTest() { window.Create(loop); }

  void Attach(CSerialPort& port) { port.SetNotifyWindow(&loop, window.Handle()); }

  // Runs the loop, draining the ring as the notifications come, until `n` bytes are in.
  std::vector<std::uint8_t> Receive(CSerialPort& port, std::size_t n) {
    std::vector<std::uint8_t> out;
    loop.RunUntil(
        [&] {
          Drain(port, out);
          return out.size() >= n;
        },
        kPatience);
    return out;
  }

  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  Recorder window;
};

// ---------------------------------------------------------------------------------------
// The ring, without a reader thread.

TEST(SerialRing, AppendKeepsOneSlotFreeAndDropsWholeChunks) {
  enum Op { kAppend, kPop };
  struct Step {
    Op op;
    std::size_t n;
    bool accepted;  // for kAppend
  };
  const Step steps[] = {
      {kAppend, 3000, true},
      {kAppend, 5192, false},  // exactly the free space (8192 - 3000): rejected
      {kAppend, 5191, true},   // one less fits: 8191 queued, the most there can be
      {kAppend, 1, false},
      {kPop, 4000, false},
      {kAppend, 4000, true},  // wraps past the end of the buffer
      {kAppend, 2, false},
      {kPop, 8191, false},
      {kAppend, 8192, false},  // never fits, even when empty
      {kAppend, 8191, true},
      {kPop, 8191, false},
  };

  CSerialPort port;
  std::deque<std::uint8_t> model;
  unsigned seed = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    if (s.op == kAppend) {
      const std::vector<std::uint8_t> chunk = Pattern(s.n, ++seed);
      ASSERT_EQ(port.AppendChunk(chunk), s.accepted);
      if (s.accepted) model.insert(model.end(), chunk.begin(), chunk.end());
    } else {
      for (std::size_t k = 0; k < s.n; ++k) {
        ASSERT_EQ(port.PopByte(), model.front()) << "byte " << k;
        model.pop_front();
      }
    }
    ASSERT_EQ(port.QueuedCount(), model.size());
  }
}

// ---------------------------------------------------------------------------------------
// The POSIX backend on a pseudo-terminal.

class PosixBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(backend.Open(pty.SlavePath()));
  }

  testsupport::PtyPair pty;
  serial::PosixSerialBackend backend;
};

TEST_F(PosixBackendTest, ConfigureSetsEverySupportedSpeed) {
  for (const std::uint32_t baud : {9600u, 14400u, 19200u, 38400u, 57600u, 115200u}) {
    ASSERT_TRUE(backend.Configure(baud)) << baud;
    EXPECT_EQ(serial::GetLineSpeed(backend.Fd()), baud);
  }
}

TEST_F(PosixBackendTest, ConfigureMakesTheLineRaw8N1AndKeepsHardwareFlowControl) {
  for (const bool rtscts : {false, true}) {
    SCOPED_TRACE(rtscts ? "CRTSCTS on" : "CRTSCTS off");
    termios before{};
    ASSERT_EQ(tcgetattr(backend.Fd(), &before), 0);
    // Start from a cooked, 7E2, XON/XOFF line so every setting has to change.
    before.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
    before.c_oflag |= OPOST;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_cflag = (before.c_cflag & ~(CSIZE | CRTSCTS)) | CS7 | PARENB | CSTOPB | (rtscts ? CRTSCTS : 0);
    before.c_cc[VMIN] = 1;
    ASSERT_EQ(tcsetattr(backend.Fd(), TCSANOW, &before), 0);

    ASSERT_TRUE(backend.Configure(14400));

    termios after{};
    ASSERT_EQ(tcgetattr(backend.Fd(), &after), 0);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], 0);
    EXPECT_EQ((after.c_cflag & CRTSCTS) != 0, rtscts);
    EXPECT_EQ(serial::GetLineSpeed(backend.Fd()), 14400u);
  }
}

TEST_F(PosixBackendTest, RaisingRtsOnAPseudoTerminalSucceeds) { EXPECT_TRUE(backend.RaiseRts()); }

TEST_F(PosixBackendTest, WaitReportsWakeInputAndHangup) {
  // Reads everything the driver holds until `n` bytes are in.
  const auto readAll = [&](std::size_t n) {
    std::vector<std::uint8_t> got;
    while (got.size() < n) {
      std::uint8_t buf[16];
      const std::size_t k = backend.Read(buf);
      if (k == 0 && backend.WaitForInput() != WaitResult::Input) break;
      got.insert(got.end(), buf, buf + k);
    }
    return got;
  };

  const std::vector<std::uint8_t> sent = {0xF5, 0x01, 0x02};
  pty.Write(sent);
  // A Wake that comes before the wake-up descriptor exists is not lost, and waiting
  // input does not hold a wake-up back (Close must not queue behind a stream of bytes).
  backend.Wake();
  ASSERT_TRUE(backend.PrepareWait());
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Woken);
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Input);
  EXPECT_EQ(readAll(sent.size()), sent);

  // Wakes coalesce: after one Woken the descriptor is quiet and input shows again.
  backend.Wake();
  backend.Wake();
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Woken);
  const std::vector<std::uint8_t> more = {0x7E};
  pty.Write(more);
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Input);
  EXPECT_EQ(readAll(more.size()), more);

  // A hung-up terminal also flags POLLIN; it must read as a hangup, every time.
  pty.CloseMaster();
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Hangup);
  EXPECT_EQ(backend.WaitForInput(), WaitResult::Hangup);
}

// ---------------------------------------------------------------------------------------
// CSerialPort over a pseudo-terminal, with its reader thread.

class SerialPortPtyTest : public ThreadedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    Attach(port);
  }

  int OpenOn(CSerialPort& p) { return p.Open("COM3", pty.SlavePath(), 115200, kNotify); }

  testsupport::PtyPair pty;
  CSerialPort port;  // after the window and loop: closed (joined) before they go
};

TEST_F(SerialPortPtyTest, BytesReachTheRingInOrderAndTheWindowIsNotified) {
  ASSERT_EQ(OpenOn(port), 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortName(), "COM3");

  const std::vector<std::uint8_t> first = Pattern(40, 1);
  pty.Write(first);
  EXPECT_EQ(Receive(port, first.size()), first);

  // Larger than one read chunk: arrives complete, in order, across several reads.
  const std::vector<std::uint8_t> big = Pattern(5000, 2);
  pty.Write(big);
  EXPECT_EQ(Receive(port, big.size()), big);

  ASSERT_TRUE(loop.RunUntil([&] { return window.DataCount() >= 1u; }, kPatience)) << "the notices follow the bytes";
  for (const Recorder::Msg& m : window.got) {
    EXPECT_EQ(m.msg, serial::kMsgSerialData);
    EXPECT_EQ(m.wParam, kNotify);
    EXPECT_EQ(m.lParam, 0);
  }
}

TEST_F(SerialPortPtyTest, WriteSendsTheFrame) {
  const std::vector<std::uint8_t> frame = Pattern(300, 3);
  EXPECT_EQ(port.Write(frame), 0u);  // not open

  ASSERT_EQ(OpenOn(port), 1);
  EXPECT_EQ(port.Write(frame), frame.size());
  EXPECT_FALSE(port.IsWriteBusy());
  EXPECT_EQ(pty.Read(frame.size(), kPatience), frame);
}

TEST_F(SerialPortPtyTest, FullRingDropsChunksAndPostsQueueFull) {
  ASSERT_EQ(OpenOn(port), 1);
  // More than the ring can hold, and the test takes nothing out.
  const std::vector<std::uint8_t> flood = Pattern(9000, 4);
  pty.Write(flood);
  ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(SerialNotice::QueueFull) > 0; }, kPatience));

  const std::size_t queued = port.QueuedCount();
  EXPECT_LE(queued, serial::kQueueSize - 1);
  // Chunks are kept whole and in order up to the first drop, which cannot come before
  // the ring holds kQueueSize - kReadChunkSize bytes.
  const std::size_t intact = serial::kQueueSize - serial::kReadChunkSize;
  ASSERT_GE(queued, intact);
  std::vector<std::uint8_t> got;
  Drain(port, got);
  EXPECT_TRUE(std::equal(flood.begin(), flood.begin() + intact, got.begin()));
}

TEST_F(SerialPortPtyTest, OneQueueFullNoticeUntilTheUiHasShownIt) {
  ASSERT_EQ(OpenOn(port), 1);
  pty.Write(Pattern(9000, 4));
  ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(SerialNotice::QueueFull) > 0; }, kPatience));
  // More overflow while the first notice is still unanswered adds no notice.
  pty.Write(Pattern(9000, 5));
  loop.RunUntil([&] { return false; }, 300);
  EXPECT_EQ(window.NoticeCount(SerialNotice::QueueFull), 1u);

  port.AcknowledgeQueueFull();
  pty.Write(Pattern(9000, 6));
  ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(SerialNotice::QueueFull) > 1; }, kPatience));
}

TEST_F(SerialPortPtyTest, SecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
  ASSERT_EQ(OpenOn(port), 1);
  CSerialPort other;
  Attach(other);
  EXPECT_EQ(OpenOn(other), 0);
  EXPECT_FALSE(other.IsOpen());

  port.Close();
  EXPECT_EQ(OpenOn(other), 1);
}

// A second opener learns why it was refused: the device is in use (the lock, or the
// exclusive flag for an unprivileged opener), and says so.
TEST_F(SerialPortPtyTest, ASecondOpenerIsToldTheDeviceIsInUse) {
  ASSERT_EQ(OpenOn(port), 1);
  EXPECT_EQ(port.LastOpenError(), 0);
  CSerialPort other;
  Attach(other);
  ASSERT_EQ(OpenOn(other), 0);
  EXPECT_TRUE(other.LastOpenError() == EWOULDBLOCK || other.LastOpenError() == EBUSY) << other.LastOpenError();
  EXPECT_EQ(serial::OpenErrorDetails(pty.SlavePath(), other.LastOpenError()),
            pty.SlavePath() + ": in use by another program.");
  EXPECT_TRUE(port.IsOpen()) << "the holder keeps its line";

  port.Close();  // releases the lock
  ASSERT_EQ(OpenOn(other), 1);
  EXPECT_EQ(other.LastOpenError(), 0);
}

// The system's own reasons reach the port, whichever step failed.
TEST_F(SerialPortPtyTest, AFailedOpenKeepsTheSystemsReason) {
  const std::string file = ::testing::TempDir() + "quorvel-not-a-terminal";
  { std::ofstream(file) << "x"; }
  const struct {
    std::string device;
    int error;
  } cases[] = {
      {"/dev/quorvel-no-such-port", ENOENT},
      {::testing::TempDir(), EISDIR},  // a folder
      {file, ENOTTY},                  // opens, but is no terminal to configure
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(port.Open("COM9", c.device, 115200, kNotify), 0);
    EXPECT_EQ(port.LastOpenError(), c.error);
    EXPECT_FALSE(port.IsOpen());
  }
  std::remove(file.c_str());
}

TEST_F(SerialPortPtyTest, CloseStopsTheReaderAndReopenWorks) {
  CSerialPort never;
  never.Close();  // never opened: nothing to do
  never.Close();

  ASSERT_EQ(OpenOn(port), 1);
  pty.Write(Pattern(10, 5));
  ASSERT_EQ(Receive(port, 10).size(), 10u);

  port.Close();
  EXPECT_FALSE(port.IsOpen());
  port.Close();  // harmless
  EXPECT_EQ(port.Write(Pattern(4)), 0u);

  // The reader is gone: bytes arriving now are neither queued nor announced.
  loop.RunUntilIdle();
  window.got.clear();
  pty.Write(Pattern(20, 6));
  loop.RunFor(100);
  EXPECT_EQ(window.DataCount(), 0u);
  EXPECT_EQ(port.QueuedCount(), 0u);

  // Reopening discards what arrived while closed, then bytes flow again.
  ASSERT_EQ(OpenOn(port), 1);
  const std::vector<std::uint8_t> fresh = Pattern(30, 7);
  pty.Write(fresh);
  EXPECT_EQ(Receive(port, fresh.size()), fresh);
  // The reader queues the bytes before it posts their notice: the notice may still be on
  // its way when the bytes are already taken.
  EXPECT_TRUE(loop.RunUntil([&] { return window.DataCount() >= 1u; }, kPatience));
}

TEST_F(SerialPortPtyTest, PulledCablePostsOneHangupAndCloseStillWorks) {
  ASSERT_EQ(OpenOn(port), 1);
  pty.CloseMaster();
  ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(SerialNotice::Hangup) > 0; }, kPatience));
  loop.RunFor(100);
  EXPECT_EQ(window.NoticeCount(SerialNotice::Hangup), 1u);
  EXPECT_EQ(window.DataCount(), 0u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortPtyTest, OpeningAMissingDeviceFails) {
  EXPECT_EQ(port.Open("COM9", "/dev/quorvel-no-such-port", 115200, kNotify), 0);
  EXPECT_FALSE(port.IsOpen());
}

// ---------------------------------------------------------------------------------------
// CSerialPort over a scripted backend: failures and exact burst accounting.

// What the test scripts and observes; shared with the backend the port owns.
struct FakeLine {
  bool failOpen = false;
  bool failRts = false;
  bool failConfigure = false;
  bool failPrepareWait = false;
  std::optional<WaitResult> lineEnd;  // when set, every wait returns it

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::vector<std::uint8_t>> bursts;  // each one is announced by one Input
  std::vector<std::uint8_t> pending;              // the burst being read
  bool woken = false;
  int waits = 0;
  bool closed = false;
  std::size_t outputQueued = 0;  // bytes written that have not left yet

  void Send(std::vector<std::uint8_t> burst) {
    {
      std::lock_guard lock(mutex);
      bursts.push_back(std::move(burst));
    }
    cv.notify_all();
  }
  int Waits() {
    std::lock_guard lock(mutex);
    return waits;
  }
};

class FakeBackend final : public serial::SerialBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeLine> line) : m_line(std::move(line)) {}

  bool Open(const std::string&) override { return !m_line->failOpen; }
  bool RaiseRts() override { return !m_line->failRts; }
  bool Configure(std::uint32_t) override { return !m_line->failConfigure; }
  void Purge() override {}
  std::size_t Write(std::span<const std::uint8_t> bytes) override { return bytes.size(); }
  bool PrepareWait() override { return !m_line->failPrepareWait; }

  WaitResult WaitForInput() override {
    std::unique_lock lock(m_line->mutex);
    ++m_line->waits;
    if (m_line->lineEnd) return *m_line->lineEnd;
    m_line->cv.wait(lock, [&] { return m_line->woken || !m_line->bursts.empty(); });
    if (m_line->woken) {
      m_line->woken = false;
      return WaitResult::Woken;
    }
    m_line->pending = std::move(m_line->bursts.front());
    m_line->bursts.pop_front();
    return WaitResult::Input;
  }

  std::size_t BytesWaiting() override {
    std::lock_guard lock(m_line->mutex);
    return m_line->pending.size();
  }

  std::size_t Read(std::span<std::uint8_t> bytes) override {
    std::lock_guard lock(m_line->mutex);
    const std::size_t n = std::min(bytes.size(), m_line->pending.size());
    std::copy_n(m_line->pending.begin(), n, bytes.begin());
    m_line->pending.erase(m_line->pending.begin(), m_line->pending.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  std::size_t OutputQueued() override {
    std::lock_guard lock(m_line->mutex);
    return m_line->outputQueued;
  }

  void Wake() override {
    {
      std::lock_guard lock(m_line->mutex);
      m_line->woken = true;
    }
    m_line->cv.notify_all();
  }

  void Close() override {
    std::lock_guard lock(m_line->mutex);
    m_line->closed = true;
  }

 private:
  std::shared_ptr<FakeLine> m_line;
};

class SerialPortFakeTest : public ThreadedTest {
 protected:
  // A port whose every Open gets a backend on `line`.
  std::unique_ptr<CSerialPort> PortOn(const std::shared_ptr<FakeLine>& line) {
    auto port = std::make_unique<CSerialPort>([line] { return std::make_unique<FakeBackend>(line); });
    Attach(*port);
    return port;
  }
  static int Open(CSerialPort& port) { return port.Open("COM1", "fake", 9600, kNotify); }
};

TEST_F(SerialPortFakeTest, FailedSetupStepLeavesNothingOpen) {
  struct Case {
    const char* what;
    bool FakeLine::*flag;
  };
  for (const Case& c : {Case{"open", &FakeLine::failOpen}, Case{"RTS", &FakeLine::failRts},
                        Case{"configure", &FakeLine::failConfigure}}) {
    SCOPED_TRACE(c.what);
    auto line = std::make_shared<FakeLine>();
    (*line).*c.flag = true;
    auto port = PortOn(line);
    EXPECT_EQ(Open(*port), 0);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(line->closed);
    EXPECT_EQ(line->Waits(), 0);  // no reader thread was started
  }
}

TEST_F(SerialPortFakeTest, ReaderThatCannotPrepareItsWaitReportsThreadFailed) {
  auto line = std::make_shared<FakeLine>();
  line->failPrepareWait = true;
  auto port = PortOn(line);
  ASSERT_EQ(Open(*port), 1);
  ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(SerialNotice::ThreadFailed) > 0; }, kPatience));
  port->Close();
  EXPECT_EQ(line->Waits(), 0);
}

TEST_F(SerialPortFakeTest, OneDataMessagePerBurstHoweverManyReadsItTakes) {
  auto line = std::make_shared<FakeLine>();
  auto port = PortOn(line);
  ASSERT_EQ(Open(*port), 1);
  const std::vector<std::uint8_t> burst = Pattern(5000, 8);  // three reads of at most 2048
  line->Send(burst);
  EXPECT_EQ(Receive(*port, burst.size()), burst);
  const std::vector<std::uint8_t> next = Pattern(7, 9);
  line->Send(next);
  EXPECT_EQ(Receive(*port, next.size()), next);

  port->Close();  // joined: everything the reader posted is queued now
  loop.RunUntilIdle();
  EXPECT_EQ(window.DataCount(), 2u);
}

TEST_F(SerialPortFakeTest, LineEndPostsOneHangupAndTheReaderStopsAsking) {
  for (const WaitResult end : {WaitResult::Hangup, WaitResult::Error}) {
    SCOPED_TRACE(end == WaitResult::Hangup ? "hangup" : "wait error");
    window.got.clear();
    auto line = std::make_shared<FakeLine>();
    line->lineEnd = end;
    auto port = PortOn(line);
    ASSERT_EQ(Open(*port), 1);
    // A hang-up and a failed wait are told apart, each with what the line's record says.
    const SerialNotice notice = end == WaitResult::Hangup ? SerialNotice::Hangup : SerialNotice::ReadError;
    ASSERT_TRUE(loop.RunUntil([&] { return window.NoticeCount(notice) > 0; }, kPatience));
    EXPECT_EQ(port->LineGone().text.substr(0, 7), end == WaitResult::Hangup ? "hang-up" : "read er");
    loop.RunFor(50);
    EXPECT_EQ(line->Waits(), 1);  // a spinning reader would keep asking
    port->Close();
    loop.RunUntilIdle();
    EXPECT_EQ(window.NoticeCount(notice), 1u);
  }
}

// A chunk's bytes are taken to have come at the line's pace, its last one when it was
// read, none before the previous chunk.
TEST_F(SerialPortFakeTest, EachByteHasTheTimeItCameAtTheLinesPace) {
  auto line = std::make_shared<FakeLine>();
  auto port = PortOn(line);
  ASSERT_EQ(Open(*port), 1);  // 9600 bit/s: a character takes 1041666 ns
  port->Close();
  constexpr std::int64_t t0 = 5'000'000'000, c = 1'041'666;
  ASSERT_TRUE(port->AppendChunk(std::vector<std::uint8_t>(10, 1), t0));
  ASSERT_TRUE(port->AppendChunk(std::vector<std::uint8_t>(3, 2), t0 + 100'000));
  std::vector<std::int64_t> times;
  while (port->QueuedCount() > 0) {
    port->PopByte();
    times.push_back(port->LastByteTimeNs());
  }
  ASSERT_EQ(times.size(), 13u);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(times[static_cast<std::size_t>(i)], t0 - (9 - i) * c, 1) << i;
  // Three bytes in 0.1 ms: faster than the line, so they share the time since the chunk before.
  EXPECT_EQ(times[10], t0);
  EXPECT_EQ(times[11], t0 + 50'000);
  EXPECT_EQ(times[12], t0 + 100'000);
}

// A write the port has sent at once has its time; one still leaving is told by the drain
// watcher when its bytes are gone, and a port closed meanwhile leaves it untold.
TEST_F(SerialPortFakeTest, TheTimeAWriteLeftThePortIsToldOnceItHasLeft) {
  auto line = std::make_shared<FakeLine>();
  auto port = PortOn(line);
  ASSERT_EQ(Open(*port), 1);
  const std::vector<std::uint8_t> frame(25, 0x7E);
  const std::int64_t before = serial::SteadyNowNs();
  port->Write(frame);
  EXPECT_GE(port->LastWriteDrainedNs(), before);

  {
    std::lock_guard lock(line->mutex);
    line->outputQueued = 25;
  }
  port->Write(frame);
  const std::uint64_t seq = port->LastWriteSeq();
  EXPECT_EQ(port->LastWriteDrainedNs(), 0);
  loop.RunFor(20);
  EXPECT_EQ(window.DrainedCount(), 0u);
  const std::int64_t left = serial::SteadyNowNs();
  {
    std::lock_guard lock(line->mutex);
    line->outputQueued = 0;
  }
  ASSERT_TRUE(loop.RunUntil([&] { return window.DrainedCount() > 0; }, kPatience));
  const auto drained = port->TakeDrained();
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].seq, seq);
  EXPECT_GE(drained[0].timeNs, left);

  {
    std::lock_guard lock(line->mutex);
    line->outputQueued = 25;
  }
  port->Write(frame);
  port->Close();  // does not wait for the line
  loop.RunUntilIdle();
  EXPECT_TRUE(port->TakeDrained().empty());
}

// The port tells what happened to the line: opened, reopened at another speed, closed.
TEST_F(SerialPortFakeTest, OpeningsAndClosingsAreToldWithWhy) {
  auto line = std::make_shared<FakeLine>();
  auto port = PortOn(line);
  std::vector<std::string> told;
  port->SetEventSink([&](const serial::LineEvent& e) { told.push_back(e.text); });
  ASSERT_EQ(Open(*port), 1);
  port->Close(serial::CloseReason::Reopen);
  ASSERT_EQ(port->Open("COM1", "fake", 115200, kNotify), 1);
  ASSERT_EQ(port->Open("COM1", "fake", 115200, kNotify), 1);  // closes first, same speed
  port->Close(serial::CloseReason::LineLost);
  ASSERT_EQ(Open(*port), 1);
  port->Close();
  EXPECT_EQ(told, (std::vector<std::string>{"opened fake at 9600 bit/s", "closed to reopen at another speed",
                                            "opened fake at 115200 bit/s (speed changed from 9600 bit/s)",
                                            "closed to reopen at another speed", "opened fake at 115200 bit/s",
                                            "closed after the line was lost", "opened fake at 9600 bit/s",
                                            "closed by the user"}));
}

}  // namespace
