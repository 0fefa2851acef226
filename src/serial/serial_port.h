#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "serial/serial_backend.h"

namespace serial {

constexpr std::size_t kQueueSize = 8192;       // m_QueueRead holds at most kQueueSize - 1 bytes
constexpr std::size_t kReadChunkSize = 2048;   // largest chunk the reader takes at once

// Messages the reader thread posts to the notify window.
constexpr unsigned kMsgSerialData = platform::kWmUser + 1;  // 1025: bytes were queued
// The drain watcher saw requests leave the port (see TakeDrained); lParam = Session().
constexpr unsigned kMsgSerialDrained = platform::kWmUser + 201;
// A notice the UI thread shows on the reader's behalf (the reader never shows UI):
// wParam = SerialNotice, lParam = the Session() of the opening that posted it.
constexpr unsigned kMsgSerialNotice = platform::kWmUser + 200;

enum class SerialNotice : platform::WParam {
  QueueFull = 1,     // "m_QueueRead FULL!": a chunk was dropped
  ThreadFailed = 2,  // "Error while creating ThreadWatchComm, " + port name
  Hangup = 3,        // the line went away while open (cable pulled)
  ReadError = 4,     // waiting for input failed; the line is as good as gone
};

// Why the port is closed, for the line's record.
enum class CloseReason {
  User,      // the user disconnected or cancelled
  Reopen,    // to open it again at another speed
  LineLost,  // after a hang-up or a read error
  Shutdown,  // the program ends
};

// Something that happened to the line (opened, closed, hang-up, read error), with the
// steady-clock time it happened.
struct LineEvent {
  std::int64_t timeNs = 0;
  std::string text;
};

// The steady clock the port stamps bytes and events with, in nanoseconds.
std::int64_t SteadyNowNs();

// The platform's backend (POSIX termios here).
std::function<std::unique_ptr<SerialBackend>()> DefaultBackendFactory();

// One serial port: opens and configures it, writes frames, and runs the reader thread
// ThreadWatchComm, which copies every received byte into the ring m_QueueRead and posts
// kMsgSerialData to the notify window once per burst.
//
// Times: the reader stamps each chunk it reads with the steady clock; a chunk of n bytes
// read at t is taken to have arrived at the line's pace, its last byte at t and its first
// n - 1 character times before, but not before the wait that the burst ended (nor the
// previous chunk of the burst): a driver that hands bytes over at once (a
// pseudo-terminal) gives them the time they came, a UART's buffered bytes the time the
// line took to bring them. The consumer learns
// each byte's time as it pops it (LastByteTimeNs). After a write, the drain watcher (a
// thread of its own, so the window thread never waits for the wire) watches the driver's
// output queue and transmitter and tells when each written frame has left the port.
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
  // Told on the UI thread when the port opens and closes (texts such as "opened
  // /dev/ttyUSB0 at 115200 bit/s", "closed by the user").
  void SetEventSink(std::function<void(const LineEvent&)> sink) { m_eventSink = std::move(sink); }

  // Opens `device` (already resolved from the port name) at `baud`, 8N1, and starts the
  // reader thread. `portName` is kept for messages. Returns 1 on success, 0 on failure
  // (nothing stays open then). An open port is closed first.
  int Open(const std::string& portName, const std::string& device, std::uint32_t baud,
           std::uint16_t notifyValue);

  // Why the last Open failed: the system's error number (errno), 0 when not known or
  // when it succeeded. Give it to OpenErrorDetails for the user.
  int LastOpenError() const { return m_openError; }

  // Stops the reader thread (it is woken and joined: after Close returns no further
  // kMsgSerialData is posted) and the drain watcher, purges and closes the device. Does
  // nothing when not open. The ring keeps its bytes. `reason` goes into the line's record.
  void Close(CloseReason reason = CloseReason::User);

  // What ended the line when the reader posted Hangup or ReadError: its time and text
  // ("hang-up: the line went away", "read error: ..."). UI thread, after the notice.
  const LineEvent& LineGone() const { return m_lineGone; }

  bool IsOpen() const { return m_open.load(std::memory_order_acquire) == 1; }
  // Counts the successful Opens: tells a notice of this opening from one of an earlier.
  std::uint32_t Session() const { return m_session; }
  const std::string& PortName() const { return m_portName; }
  // The device and the speed of the last Open (successful or not).
  const std::string& Device() const { return m_device; }
  std::uint32_t Speed() const { return m_speed; }

  // Writes one frame, blocking until the driver has taken it. Returns the bytes written
  // (0 when not open). Each write is numbered (LastWriteSeq); when the port has already
  // sent it all LastWriteDrainedNs gives the time, else (0) the drain watcher posts
  // kMsgSerialDrained once it has left and TakeDrained tells when.
  std::size_t Write(std::span<const std::uint8_t> bytes);
  std::uint64_t LastWriteSeq() const { return m_writeSeq; }
  std::int64_t LastWriteDrainedNs() const { return m_lastDrainedNs; }
  struct Drained {
    std::uint64_t seq = 0;
    std::int64_t timeNs = 0;
  };
  // The writes that have left the port since the last call, oldest first. UI thread.
  std::vector<Drained> TakeDrained();

  // 1 while a Write is in progress.
  bool IsWriteBusy() const { return m_writeBusy.load(std::memory_order_acquire) != 0; }

  // --- The receive ring (consumer side, UI thread) ---
  // Bytes queued now: (head - tail) mod kQueueSize.
  std::size_t QueuedCount() const;
  // Takes the byte at tail and advances tail. Precondition: QueuedCount() > 0.
  std::uint8_t PopByte();
  // The steady-clock time the byte PopByte took last arrived (see Times above).
  std::int64_t LastByteTimeNs() const { return m_lastPopNs; }

  // Appends a chunk as the reader thread does (stored only when it is shorter than the
  // free space; otherwise dropped whole), read at `readNs`. Returns false when dropped.
  // Reader thread, or a test standing in for it while the reader is not running.
  bool AppendChunk(std::span<const std::uint8_t> chunk, std::int64_t readNs = SteadyNowNs());

  // The UI thread has shown the QueueFull notice. Until then further dropped chunks post
  // no more notices, so an overflow shows one box, not one per chunk.
  void AcknowledgeQueueFull() { m_queueFullPending.store(false, std::memory_order_release); }

 private:
  void ThreadWatchComm();
  void PostNotice(SerialNotice notice);
  void DrainWatcher();
  void StopDrainWatcher();
  void Tell(std::string text);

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

  // The chunks in the ring, for the bytes' times: each chunk's end in the count of bytes
  // appended, its size and the times of its first and last byte. A chunk holds at least
  // one byte, so the ring's bytes never need more slots than these.
  struct ChunkStamp {
    std::uint64_t end = 0;
    std::uint32_t count = 0;
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;
  };
  static constexpr std::size_t kStampSlots = kQueueSize + 1;
  std::array<ChunkStamp, kStampSlots> m_stamps{};
  std::atomic<std::uint32_t> m_stampHead{0};  // reader thread
  std::atomic<std::uint32_t> m_stampTail{0};  // consumer
  std::uint64_t m_appended = 0;               // reader thread: bytes appended
  std::int64_t m_lastReadNs = 0;              // reader thread: the last wait's end or chunk read
  std::uint64_t m_popped = 0;                 // consumer: bytes taken
  std::int64_t m_lastPopNs = 0;               // consumer: the time of the byte taken last

  // Line events.
  std::function<void(const LineEvent&)> m_eventSink;
  LineEvent m_lineGone;  // written by the reader before its notice
  std::string m_closedDevice;  // device and speed of the last Close to reopen
  std::uint32_t m_closedSpeed = 0;

  // Writes and the drain watcher. The mutex guards the pending writes, the count of bytes
  // written, the drained list and the stop flag.
  struct PendingWrite {
    std::uint64_t seq = 0;
    std::uint64_t end = 0;  // in the count of bytes written
  };
  std::uint64_t m_writeSeq = 0;       // UI thread
  std::int64_t m_lastDrainedNs = 0;   // UI thread
  std::mutex m_drainMutex;
  std::condition_variable m_drainWake;
  std::deque<PendingWrite> m_pendingWrites;
  std::vector<Drained> m_drained;
  std::uint64_t m_bytesWritten = 0;
  bool m_drainStop = false;
  std::thread m_drainThread;
};

}  // namespace serial
