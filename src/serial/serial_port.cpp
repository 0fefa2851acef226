#include "serial/serial_port.h"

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

}  // namespace

std::function<std::unique_ptr<SerialBackend>()> DefaultBackendFactory() { return MakePlatformBackend; }

CSerialPort::CSerialPort() : CSerialPort(MakePlatformBackend) {}

CSerialPort::CSerialPort(std::function<std::unique_ptr<SerialBackend>()> backendFactory)
    : m_backendFactory(std::move(backendFactory)) {}

CSerialPort::~CSerialPort() {
  Close();
  // A Close made on the reader thread itself could not join it.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CSerialPort::SetNotifyWindow(platform::MessageLoop* loop, platform::Hwnd hwnd) {
  m_notifyLoop = loop;
  m_notifyWindow = hwnd;
}

int CSerialPort::Open(const std::string& portName, const std::string& device, std::uint32_t baud,
                      std::uint16_t notifyValue) {
  Close();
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
  m_open.store(1);
  try {
    m_thread = std::thread(&CSerialPort::ThreadWatchComm, this);
  } catch (const std::system_error& e) {
    m_openError = e.code().value();
    Close();
    return 0;
  }
  return 1;
}

void CSerialPort::Close() {
  if (m_open.exchange(0) != 1) return;
  // The reader may be blocked in the backend (woken by Wake) or parked after a hangup
  // (woken by the notify).
  m_open.notify_all();
  m_backend->Wake();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  m_backend->Purge();
  m_backend->Close();
  m_writeBusy.store(0);
}

std::size_t CSerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return 0;
  m_writeBusy.store(1, std::memory_order_release);
  const std::size_t written = m_backend->Write(bytes);
  m_writeBusy.store(0, std::memory_order_release);
  return written;
}

std::size_t CSerialPort::QueuedCount() const {
  const std::uint32_t head = m_head.load(std::memory_order_acquire);
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);  // ours
  return (head - tail + kQueueSize) % kQueueSize;
}

std::uint8_t CSerialPort::PopByte() {
  const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);  // ours
  // Acquire pairs with the reader's release of head: the byte at tail is visible.
  if (m_head.load(std::memory_order_acquire) == tail) return 0;  // empty: nothing to take
  const std::uint8_t byte = m_QueueRead[tail];
  m_tail.store(static_cast<std::uint32_t>((tail + 1) % kQueueSize), std::memory_order_release);
  return byte;
}

bool CSerialPort::AppendChunk(std::span<const std::uint8_t> chunk) {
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
        // One burst: take everything the driver holds, then tell the window once.
        std::size_t total = 0;
        for (;;) {
          const std::size_t n = backend.Read(chunk);
          if (n == 0) break;
          total += n;
          if (!AppendChunk(std::span<const std::uint8_t>(chunk.data(), n)) && !m_queueFullPending.exchange(true))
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
      case WaitResult::Error:
        // A failing wait would fail again the same way: the line is as good as gone.
        PostNotice(SerialNotice::Hangup);
        lineGone = true;
        break;
    }
  }
}

}  // namespace serial
