#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/record_limits.h"
#include "app/session_spool.h"
#include "files/session_file.h"

namespace app {

// Every frame that crosses the serial line, kept for saving: the bytes as they were on
// the line (bad checksums, short frames and frames cut short included), the time, the
// direction and the line (port, device, speed). Secret bytes (password fields, the
// module's own part of user records) are replaced with '*' before a frame is kept, and a
// whole frame's data checksum is made right again, so no saved session shows them.
//
// The frames go to a spool file in the user's cache folder (see SessionSpool), so memory
// holds only where each one lies. Bounded: the newest `maxFrames` frames and
// `maxBytes` bytes of spool are kept; older ones are dropped and counted. A spool that
// fails keeps what it had; later frames are counted as not kept. Optionally every frame
// also goes to a file as it is recorded (a pcapng file flushed frame by frame, for runs
// that end in a crash or a pulled cable), bounded as LiveFileLimits says, and stopped
// before it fills the disk.
//
// Everything runs on the UI thread.
class SessionRecorder {
 public:
  static constexpr std::size_t kMaxFrames = 200000;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  explicit SessionRecorder(std::uint64_t maxBytes = kMaxBytes, std::size_t maxFrames = kMaxFrames);
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Records one frame now, stamped with the clock. `masked` (frame byte offsets, sorted)
  // are secret bytes to hide.
  void Record(const files::SessionLine& line, bool received, bool complete, std::span<const std::uint8_t> bytes,
              std::span<const files::ByteRange> masked = {});

  // Records `frame` (its times, direction, kind, cause and bytes set; its line is set
  // here) on `line`, hiding `masked`. With `waitingFor` (a write's number) its last byte's
  // time is not known yet: it and every later packet are held until Drained tells it (or
  // the line's next close gives up on it).
  void RecordFrame(const files::SessionLine& line, files::SessionFrame frame, std::span<const files::ByteRange> masked,
                   std::uint64_t waitingFor = 0);
  // A line event of `portName` at `timeUs` (wall clock), on the port's events line.
  void RecordEvent(const std::string& portName, std::int64_t timeUs, std::string text);
  // Write `writeSeq` left the port at `timeUs`: its request is complete.
  void Drained(std::uint64_t writeSeq, std::int64_t timeUs);
  // Stops waiting for drain times (the line closed): the held packets go without them.
  void GiveUpWaiting();
  // Writes out the held packets that may go: those before the first still waiting and
  // before `horizonUs` (the first byte of bytes still coming in; 0 for none). Called after
  // each Record*, Drained and GiveUpWaiting.
  void Flush(std::int64_t horizonUs);
  // Packets held back (waiting for a drain time or for bytes still coming in).
  std::size_t HeldCount() const { return m_held.size(); }

  // Wall-clock microseconds for a steady-clock time in nanoseconds (serial::SteadyNowNs):
  // the two clocks are tied once, when the recorder is made, so a clock set back during a
  // session cannot reorder its packets.
  std::int64_t WallUs(std::int64_t steadyNs) const;
  // Forgets every frame kept, the counts and a failure of the spool (the live file goes
  // on; packets held back are kept later).
  void Clear();

  // Calls `visit` with each frame kept, oldest first (valid during the call only). False
  // with `error` set when the spool cannot be read back.
  bool ForEachFrame(const std::function<void(const files::SessionFrame&)>& visit, std::string& error) const {
    return m_spool.ForEach(visit, error);
  }
  std::size_t FrameCount() const { return m_spool.Count(); }
  const std::vector<files::SessionLine>& Lines() const { return m_lines; }
  std::uint64_t Dropped() const { return m_spool.Dropped(); }
  // Frames not kept since the spool failed, and why it failed.
  std::uint64_t NotKept() const { return m_spool.NotKept(); }
  const std::string& SpoolError() const { return m_spool.Error(); }
  const SessionSpool& Spool() const { return m_spool; }

  // Starts writing every frame to `path` as well (a new pcapng file readable by the user
  // only, replacing one that exists), or with a size limit to the numbered files
  // RingFilePath names, each one starting with the section header and every line
  // described so far, so that each opens on its own. Returns false with `error` when the
  // file cannot be created or the disk has less than kMinFreeBytes free.
  bool StartLiveFile(const std::string& path, std::string& error, const LiveFileLimits& limits = {});
  // Whether the live file failed since it was started (disk full, ...); its error.
  const std::string& LiveFileError() const { return m_liveError; }
  // Ends the live file: closes it (what was written stays). Returns false with `error`
  // when closing it failed, or when writing it had stopped (LiveFileError). Nothing
  // happens without a live file.
  bool StopLiveFile(std::string& error);
  // The live file being written as it was asked for (empty when none), and the frames
  // written to it (to all of its files).
  const std::string& LiveFilePath() const { return m_livePath; }
  std::uint64_t LiveFrames() const { return m_liveFrames; }
  // The file being written now: LiveFilePath(), or with a size limit its numbered file.
  const std::string& LiveFileNow() const { return m_liveNow; }

  // The live file stops when its folder has less than this free (checked at the start and
  // after every kFreeSpaceEveryBytes written), well before the disk is full.
  static constexpr std::uint64_t kMinFreeBytes = std::uint64_t{64} << 20;
  static constexpr std::uint64_t kFreeSpaceEveryBytes = std::uint64_t{10} << 20;

  // The clock of the time stamps: microseconds since 1970 (tests fix it).
  std::function<std::int64_t()> m_clockUs;
  // The free space of a folder in bytes, false with `error` when it cannot be read
  // (statvfs; tests make it say what they need).
  std::function<bool(const std::string& folder, std::uint64_t& freeBytes, std::string& error)> m_freeSpace;

 private:
  std::uint32_t LineIndex(const files::SessionLine& line);
  void WriteLive(std::span<const std::uint8_t> bytes);
  // Writes one packet to the live file and the spool.
  void Keep(files::SessionFrame& f);
  // Before a block of `size` bytes goes to the live file: starts the next file when the
  // block would take this one past the size limit. False when the recording stopped.
  bool MakeRoomInLive(std::size_t size);
  // Goes on in the next numbered file `path`: closes the one being written, writes the
  // section header and every interface so far to the new one, and deletes the oldest
  // file when more than the limit's files would stay. False when the recording stopped.
  bool OpenLive(const std::string& path);
  // Writes one block to the live file as it is; false when the recording stopped.
  bool PutLive(std::span<const std::uint8_t> block);
  // After `size` more bytes: checks the free space when due; false when it stopped.
  bool FreeSpaceLeft(std::uint64_t size);

  SessionSpool m_spool;
  // Packets held back, in time order.
  struct HeldPacket {
    files::SessionFrame frame;
    std::uint64_t waitingFor = 0;  // a write's number while its drain time is not known
  };
  std::deque<HeldPacket> m_held;
  std::int64_t m_horizonUs = 0;  // as given to the last Flush
  std::int64_t m_wallBaseUs = 0;
  std::int64_t m_steadyBaseNs = 0;
  std::vector<files::SessionLine> m_lines;
  // Monotonic time stamps: the wall clock read once, then moved on by a steady clock,
  // so a clock set back during a session cannot reorder its frames.
  std::int64_t m_lastUs = 0;

  std::FILE* m_live = nullptr;
  std::vector<bool> m_liveLines;  // lines already described in the live file
  std::string m_livePath;
  std::string m_liveNow;
  std::string m_liveError;
  std::uint64_t m_liveFrames = 0;
  LiveFileLimits m_liveLimits;
  std::uint64_t m_liveNumber = 0;                           // the numbered file being written (size limit only)
  std::uint64_t m_liveFileBytes = 0;                        // bytes in the file being written
  std::uint64_t m_liveFilePackets = 0;                      // blocks after the headers in it
  std::uint64_t m_liveUnchecked = 0;                        // bytes written since the free space was checked
  std::vector<std::uint8_t> m_liveHeader;                   // the section header, again at the top of each file
  std::vector<std::vector<std::uint8_t>> m_liveInterfaces;  // every interface block written
};

}  // namespace app
