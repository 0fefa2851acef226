#include "serial/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#if !defined(_WIN32)
#include "serial/posix_serial_backend.h"
#endif

namespace serial {
namespace {

std::unique_ptr<SerialBackend> MakePlatformBackend() {
#if !defined(_WIN32)
  return std::make_unique<PosixSerialBackend>();
#else
  return nullptr;
#endif
}

// The time one character (start, 8 data bits, stop) takes on the line.
std::int64_t CharacterNs(std::uint32_t baud) { return baud == 0 ? 0 : 10'000'000'000LL / baud; }

}  // namespace

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::function<std::unique_ptr<SerialBackend>()> DefaultBackendFactory() { return MakePlatformBackend; }

CSerialPort::CSerialPort() : CSerialPort(MakePlatformBackend) {}

CSerialPort::CSerialPort(std::function<std::unique_ptr<SerialBackend>()> backendFactory)
    : m_backendFactory(std::move(backendFactory)) {}

CSerialPort::~CSerialPort() {
  Close(CloseReason::Shutdown);
  // A Close made on the reader thread itself could not join it.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CSerialPort::SetNotifyWindow(platform::MessageLoop* loop, platform::Hwnd hwnd) {
  m_notifyLoop = loop;
  m_notifyWindow = hwnd;
}

void CSerialPort::Tell(std::string text) {
  if (m_eventSink) m_eventSink(LineEvent{SteadyNowNs(), std::move(text)});
}

int CSerialPort::Open(const std::string& portName, const std::string& device, std::uint32_t baud,
                      std::uint16_t notifyValue) {
  Close(CloseReason::Reopen);
  if (m_thread.joinable()) m_thread.join();  // left over from a Close made on the reader
  m_backend.reset();
  m_writeBusy.store(0);
  m_open.store(0);
  m_notifyValue = notifyValue;
  m_portName = portName;
  m_device = device;
  m_speed = baud;
  m_openError = 0;

  std::unique_ptr<SerialBackend> backend = m_backendFactory ? m_backendFactory() : nullptr;
  if (!backend) return 0;
  if (!backend->Open(device) || !backend->RaiseRts() || !backend->Configure(baud)) {
    m_openError = backend->LastError();
    backend->Close();
    return 0;
  }
  // Whatever the line held before we took it is not ours to interpret.
  backend->Purge();
  m_backend = std::move(backend);

  // Everything the reader reads (backend, notify target and value) is set before the
  // thread starts, which orders it for the reader.
  ++m_session;
  m_queueFullPending.store(false);
  m_lastReadNs = 0;
  {
    std::lock_guard lock(m_drainMutex);
    m_pendingWrites.clear();
    m_drained.clear();
    m_drainStop = false;
  }
  m_open.store(1);
  try {
    m_thread = std::thread(&CSerialPort::ThreadWatchComm, this);
    m_drainThread = std::thread(&CSerialPort::DrainWatcher, this);
  } catch (const std::system_error& e) {
    m_openError = e.code().value();
    Close(CloseReason::Reopen);
    return 0;
  }
  std::string text = "opened " + device + " at " + std::to_string(baud) + " bit/s";
  if (m_closedDevice == device && m_closedSpeed != 0 && m_closedSpeed != baud)
    text += " (speed changed from " + std::to_string(m_closedSpeed) + " bit/s)";
  m_closedDevice.clear();
  Tell(std::move(text));
  return 1;
}

void CSerialPort::Close(CloseReason reason) {
  if (m_open.exchange(0) != 1) return;
  // The reader may be blocked in the backend (woken by Wake) or parked after a hangup
  // (woken by the notify).
  m_open.notify_all();
  m_backend->Wake();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  StopDrainWatcher();
  m_backend->Purge();
  m_backend->Close();
  m_writeBusy.store(0);
  m_closedDevice = reason == CloseReason::Reopen ? m_device : std::string();
  m_closedSpeed = m_speed;
  switch (reason) {
    case CloseReason::User: Tell("closed by the user"); break;
    case CloseReason::Reopen: Tell("closed to reopen at another speed"); break;
    case CloseReason::LineLost: Tell("closed after the line was lost"); break;
    case CloseReason::Shutdown: Tell("closed as the program ends"); break;
  }
}

std::size_t CSerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return 0;
  m_writeBusy.store(1, std::memory_order_release);
  const std::size_t written = m_backend->Write(bytes);
  m_writeBusy.store(0, std::memory_order_release);
  ++m_writeSeq;
  // A port that has sent it all already (a pseudo-terminal, a fast line) gives the time
  // now; else the drain watcher finds it.
  const bool sent = m_backend->OutputQueued() == 0 && m_backend->TransmitterEmpty() != 0;
  m_lastDrainedNs = sent ? SteadyNowNs() : 0;
  {
    std::lock_guard lock(m_drainMutex);
    m_bytesWritten += written;
    if (!sent) m_pendingWrites.push_back({m_writeSeq, m_bytesWritten});
  }
  if (!sent) m_drainWake.notify_one();
  return written;
}

std::vector<CSerialPort::Drained> CSerialPort::TakeDrained() {
  std::lock_guard lock(m_drainMutex);
  std::vector<Drained> out;
  out.swap(m_drained);
  return out;
}

void CSerialPort::StopDrainWatcher() {
  {
    std::lock_guard lock(m_drainMutex);
    m_drainStop = true;
  }
  m_drainWake.notify_all();
  if (m_drainThread.joinable()) m_drainThread.join();
}

void CSerialPort::DrainWatcher() {
  SerialBackend& backend = *m_backend;
  const std::int64_t charNs = CharacterNs(m_speed);
  std::unique_lock lock(m_drainMutex);
  while (!m_drainStop) {
    m_drainWake.wait(lock, [this] { return m_drainStop || !m_pendingWrites.empty(); });
    if (m_drainStop) break;
    lock.unlock();
    const std::size_t queued = backend.OutputQueued();
    const int empty = queued == 0 ? backend.TransmitterEmpty() : 0;
    const std::int64_t now = SteadyNowNs();
    lock.lock();
    // Bytes that have left the driver's queue; the last write is out when its queue is
    // empty and the transmitter (when it can tell) has sent the last bit.
    const std::uint64_t left = m_bytesWritten - std::min<std::uint64_t>(queued, m_bytesWritten);
    bool told = false;
    while (!m_pendingWrites.empty() && m_pendingWrites.front().end <= left &&
           (m_pendingWrites.front().end < m_bytesWritten || empty != 0)) {
      m_drained.push_back({m_pendingWrites.front().seq, now});
      m_pendingWrites.pop_front();
      told = true;
    }
    if (told && m_notifyLoop != nullptr)
      m_notifyLoop->PostMessage(m_notifyWindow, kMsgSerialDrained, 0, static_cast<platform::LParam>(m_session));
    if (m_pendingWrites.empty()) continue;
    // Look again about when the queue should have gone, but at least every 2 ms and at
    // most every 0.1 ms.
    const std::int64_t waitNs =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max<std::size_t>(queued, 1)) * charNs, 100'000, 2'000'000);
    m_drainWake.wait_for(lock, std::chrono::nanoseconds(waitNs), [this] { return m_drainStop; });
  }
}

std::size_t CSerialPort::QueuedCount() const {
  const std::uint32_t head = m_head.load(std::memory_order_acquire);
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);  // ours
  return (head - tail + kQueueSize) % kQueueSize;
}

std::uint8_t CSerialPort::PopByte() {
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);  // ours
  // Acquire pairs with the reader's release of head: the byte at tail (and its chunk's
  // stamp, published before head) is visible.
  if (m_head.load(std::memory_order_acquire) == tail) return 0;  // empty: nothing to take
  const std::uint8_t byte = m_QueueRead[tail];
  // The chunk this byte came in, and the byte's place in it.
  std::uint32_t stamp = m_stampTail.load(std::memory_order_relaxed);  // ours
  const std::uint32_t stampHead = m_stampHead.load(std::memory_order_acquire);
  while (stamp != stampHead && m_stamps[stamp].end <= m_popped) stamp = static_cast<std::uint32_t>((stamp + 1) % kStampSlots);
  if (stamp != stampHead) {
    const ChunkStamp& c = m_stamps[stamp];
    const std::uint64_t index = m_popped - (c.end - c.count);
    m_lastPopNs = c.count > 1 ? c.firstNs + (c.lastNs - c.firstNs) * static_cast<std::int64_t>(index) /
                                                static_cast<std::int64_t>(c.count - 1)
                              : c.lastNs;
  }
  m_stampTail.store(stamp, std::memory_order_release);
  ++m_popped;
  m_tail.store(static_cast<std::uint32_t>((tail + 1) % kQueueSize), std::memory_order_release);
  return byte;
}

bool CSerialPort::AppendChunk(std::span<const std::uint8_t> chunk, std::int64_t readNs) {
  const std::uint32_t head = m_head.load(std::memory_order_relaxed);  // ours
  // Acquire pairs with the consumer's release of tail: the slots it freed are done with.
  const std::uint32_t tail = m_tail.load(std::memory_order_acquire);
  const std::size_t count = (head - tail + kQueueSize) % kQueueSize;
  // Strictly shorter than the free space: one slot always stays empty so that a full
  // ring is not mistaken for an empty one.
  if (chunk.size() >= kQueueSize - count) return false;
  std::size_t at = head;
  for (const std::uint8_t byte : chunk) {
    m_QueueRead[at] = byte;
    at = (at + 1) % kQueueSize;
  }
  if (!chunk.empty()) {
    // The chunk's bytes came at the line's pace, the last one by now, but none before the
    // reader's wait ended (or its previous chunk was read).
    const auto n = static_cast<std::int64_t>(chunk.size());
    const std::int64_t firstNs = std::max(std::min(m_lastReadNs, readNs), readNs - (n - 1) * CharacterNs(m_speed));
    m_lastReadNs = readNs;
    m_appended += chunk.size();
    const std::uint32_t stampHead = m_stampHead.load(std::memory_order_relaxed);  // ours
    m_stamps[stampHead] = ChunkStamp{m_appended, static_cast<std::uint32_t>(chunk.size()), firstNs, readNs};
    m_stampHead.store(static_cast<std::uint32_t>((stampHead + 1) % kStampSlots), std::memory_order_release);
  }
  m_head.store(static_cast<std::uint32_t>(at), std::memory_order_release);
  return true;
}

void CSerialPort::PostNotice(SerialNotice notice) {
  if (m_notifyLoop != nullptr) {
    m_notifyLoop->PostMessage(m_notifyWindow, kMsgSerialNotice, static_cast<platform::WParam>(notice),
                              static_cast<platform::LParam>(m_session));
  }
}

void CSerialPort::ThreadWatchComm() {
  SerialBackend& backend = *m_backend;
  if (!backend.PrepareWait()) {
    PostNotice(SerialNotice::ThreadFailed);
    return;
  }
  std::array<std::uint8_t, kReadChunkSize> chunk;
  bool lineGone = false;
  while (m_open.load() == 1) {
    if (lineGone) {
      // Nothing more will come from this line; sleep until Close instead of asking the
      // backend again, which would answer Hangup at once and turn this into a busy loop.
      m_open.wait(1);
      continue;
    }
    switch (backend.WaitForInput()) {
      case WaitResult::Input: {
        // One burst: take everything the driver holds, then tell the window once. The
        // wait ended with the burst's first bytes: none of it came before.
        m_lastReadNs = std::max(m_lastReadNs, SteadyNowNs());
        std::size_t total = 0;
        for (;;) {
          const std::size_t n = backend.Read(chunk);
          if (n == 0) break;
          total += n;
          if (!AppendChunk(std::span<const std::uint8_t>(chunk.data(), n), SteadyNowNs()) &&
              !m_queueFullPending.exchange(true))
            PostNotice(SerialNotice::QueueFull);
        }
        if (total > 0 && m_open.load() == 1 && m_notifyLoop != nullptr) {
          m_notifyLoop->PostMessage(m_notifyWindow, kMsgSerialData, m_notifyValue, 0);
        }
        break;
      }
      case WaitResult::Woken:
        break;  // the loop condition tells whether Close asked us to stop
      case WaitResult::Hangup:
        m_lineGone = LineEvent{SteadyNowNs(), "hang-up: the line went away"};
        PostNotice(SerialNotice::Hangup);
        lineGone = true;
        break;
      case WaitResult::Error: {
        // A failing wait would fail again the same way: the line is as good as gone.
        const int error = errno;
        m_lineGone = LineEvent{SteadyNowNs(), std::string("read error: ") + std::strerror(error)};
        PostNotice(SerialNotice::ReadError);
        lineGone = true;
        break;
      }
    }
  }
}

}  // namespace serial
