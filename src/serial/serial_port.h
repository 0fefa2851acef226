#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/message_loop.h"
#include "serial/serial_backend.h"

namespace serial {

constexpr std::size_t kQueueSize = 8192;       // m_QueueRead holds at most kQueueSize - 1 bytes
constexpr std::size_t kReadChunkSize = 2048;   // largest chunk the reader takes at once

// Messages the reader thread posts to the notify window.
constexpr unsigned kMsgSerialData = platform::kWmUser + 1;  // 1025: bytes were queued
// A notice the UI thread shows on the reader's behalf (the reader never shows UI):
// wParam = SerialNotice, lParam = the Session() of the opening that posted it.
constexpr unsigned kMsgSerialNotice = platform::kWmUser + 200;

enum class SerialNotice : platform::WParam {
  QueueFull = 1,     // "m_QueueRead FULL!": a chunk was dropped
  ThreadFailed = 2,  // "Error while creating ThreadWatchComm, " + port name
  Hangup = 3,        // the line went away while open (cable pulled)
};

// The platform's backend (POSIX termios here).
std::function<std::unique_ptr<SerialBackend>()> DefaultBackendFactory();

// One serial port: opens and configures it, writes frames, and runs the reader thread
// ThreadWatchComm, which copies every received byte into the ring m_QueueRead and posts
// kMsgSerialData to the notify window once per burst.
//
// Threads: every member function except the ring accessors marked otherwise is for the
// UI thread. The reader thread moves only the ring's head; the consumer (the packet
// manager, UI thread) moves only the tail.
class CSerialPort {
 public:
  // Uses the platform's backend.
  CSerialPort();
  // Uses `backendFactory()` for each Open; tests pass failing or discarding backends.
  explicit CSerialPort(std::function<std::unique_ptr<SerialBackend>()> backendFactory);
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;
  ~CSerialPort();

  // Where the reader posts kMsgSerialData and kMsgSerialNotice. Set before Open.
  void SetNotifyWindow(platform::MessageLoop* loop, platform::Hwnd hwnd);

  // Opens `device` (already resolved from the port name) at `baud`, 8N1, and starts the
  // reader thread. `portName` is kept for messages. Returns 1 on success, 0 on failure
  // (nothing stays open then). An open port is closed first.
  int Open(const std::string& portName, const std::string& device, std::uint32_t baud,
           std::uint16_t notifyValue);

  // Why the last Open failed: the system's error number (errno), 0 when not known or
  // when it succeeded. Give it to OpenErrorDetails for the user.
  int LastOpenError() const { return m_openError; }

  // Stops the reader thread (it is woken and joined: after Close returns no further
  // kMsgSerialData is posted), purges and closes the device. Does nothing when not open.
  // The ring keeps its bytes.
  void Close();

  bool IsOpen() const { return m_open.load(std::memory_order_acquire) == 1; }
  // Counts the successful Opens: tells a notice of this opening from one of an earlier.
  std::uint32_t Session() const { return m_session; }
  const std::string& PortName() const { return m_portName; }
  // The device and the speed of the last Open (successful or not).
  const std::string& Device() const { return m_device; }
  std::uint32_t Speed() const { return m_speed; }

  // Writes one frame, blocking until done. Returns the bytes written (0 when not open).
  std::size_t Write(std::span<const std::uint8_t> bytes);

  // 1 while a Write is in progress.
  bool IsWriteBusy() const { return m_writeBusy.load(std::memory_order_acquire) != 0; }

  // --- The receive ring (consumer side, UI thread) ---
  // Bytes queued now: (head - tail) mod kQueueSize.
  std::size_t QueuedCount() const;
  // Takes the byte at tail and advances tail. Precondition: QueuedCount() > 0.
  std::uint8_t PopByte();

  // Appends a chunk as the reader thread does (stored only when it is shorter than the
  // free space; otherwise dropped whole). Returns false when dropped. Reader thread, or
  // a test standing in for it while the reader is not running.
  bool AppendChunk(std::span<const std::uint8_t> chunk);

  // The UI thread has shown the QueueFull notice. Until then further dropped chunks post
  // no more notices, so an overflow shows one box, not one per chunk.
  void AcknowledgeQueueFull() { m_queueFullPending.store(false, std::memory_order_release); }

 private:
  void ThreadWatchComm();
  void PostNotice(SerialNotice notice);

  std::function<std::unique_ptr<SerialBackend>()> m_backendFactory;
  std::unique_ptr<SerialBackend> m_backend;
  std::string m_portName;
  std::string m_device;
  std::uint32_t m_speed = 0;
  std::atomic<int> m_open{0};
  std::thread m_thread;
  std::uint16_t m_notifyValue = 0;
  std::uint32_t m_session = 0;  // set before the reader starts, read by it
  int m_openError = 0;
  platform::MessageLoop* m_notifyLoop = nullptr;
  platform::Hwnd m_notifyWindow = platform::kNullHwnd;
  std::array<std::uint8_t, kQueueSize> m_QueueRead{};
  std::atomic<std::uint32_t> m_head{0};  // written by the reader thread only
  std::atomic<std::uint32_t> m_tail{0};  // written by the consumer only
  std::atomic<int> m_writeBusy{0};
  std::atomic<bool> m_queueFullPending{false};
};

}  // namespace serial
