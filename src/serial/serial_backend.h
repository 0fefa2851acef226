#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace serial {

// What the reader thread's wait ended with.
enum class WaitResult {
  Input,   // bytes are waiting to be read
  Woken,   // Wake() was called
  Hangup,  // the line is gone (cable pulled, peer closed); reading will not succeed
  Error,   // the wait itself failed
};

// The operating-system side of one serial port. CSerialPort keeps the algorithms and
// calls these; a test can substitute a backend to inject failures or discard writes.
//
// Threads: Open, RaiseRts, Configure, Purge, Write and Close run on the UI thread.
// PrepareWait, WaitForInput, BytesWaiting and Read run on the reader thread while the
// port is open. Wake may be called from any thread. CSerialPort guarantees Close is not
// called while the reader thread is inside the backend (it wakes and joins it first).
class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Opens `device` for reading and writing, exclusively: a second open of the same device
  // (from this or another process) fails. Non-blocking; the device does not become a
  // controlling terminal. Returns false on failure and leaves nothing open.
  virtual bool Open(const std::string& device) = 0;

  // Raises RTS. A device without modem control lines (a pseudo-terminal) counts as
  // success; any other failure returns false.
  virtual bool RaiseRts() = 0;

  // Raw 8 data bits, no parity, one stop bit, no XON/XOFF, receiver on, reads return at
  // once with what has arrived; hardware flow control is left as the driver had it.
  // `baud` is one of 9600, 14400, 19200, 38400, 57600, 115200 (others are tried as an
  // arbitrary rate). Returns false when the driver refuses.
  virtual bool Configure(std::uint32_t baud) = 0;

  // Discards pending input and output.
  virtual void Purge() = 0;

  // Writes all of `bytes`, waiting while the driver's buffer is full. Returns the number
  // of bytes written, fewer on error.
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;

  // Sets up what WaitForInput needs (the wake-up descriptor). False on failure.
  virtual bool PrepareWait() = 0;

  // Blocks until input is waiting, Wake() is called, or the line hangs up.
  virtual WaitResult WaitForInput() = 0;

  // Number of bytes the driver holds for reading (0 when none or on error).
  virtual std::size_t BytesWaiting() = 0;

  // Reads up to bytes.size() bytes without blocking; 0 when nothing is waiting or on error.
  virtual std::size_t Read(std::span<std::uint8_t> bytes) = 0;

  // Makes a pending or the next WaitForInput return Woken. Any thread.
  virtual void Wake() = 0;

  // Bytes written but not yet sent by the driver; 0 when none or not known. Any thread
  // while the port is open (the drain watcher asks it).
  virtual std::size_t OutputQueued() { return 0; }
  // Whether the transmitter has sent its last bit: 1 yes, 0 not yet, -1 not known (the
  // device cannot tell, a pseudo-terminal). Any thread while the port is open.
  virtual int TransmitterEmpty() { return -1; }

  // Purges nothing; closes the device and the wake-up descriptor. Safe to call twice.
  virtual void Close() = 0;

  // Why the last Open, RaiseRts or Configure failed: the system's error number (an errno
  // value), 0 when not known. EBUSY or EWOULDBLOCK from Open: another opener holds the
  // device. UI thread.
  virtual int LastError() const { return 0; }
};

}  // namespace serial
