// quorvel-modsim: a virtual fingerprint module on a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "line_speed.h"
#include "host_clock.h"
#include "module_sim.h"
#include "options.h"
#include "quorvel_version.h"
#include "replay.h"

namespace {

using modsim::Bytes;
using modsim::Millis;

// Printed whole by --help or -h, which main looks for before any other option is parsed, so help
// is shown even beside options that would be refused. The raw string keeps every line break and
// indent exactly as written, so the column layout here is the layout the user sees.
const char* const kUsage = R"(quorvel-modsim: a virtual fingerprint module on a pseudo-terminal

Usage: quorvel-modsim [options]

Prints the terminal's path on its first line of standard output, then one line per
event. Serves until killed, until standard input closes, or until "quit"; then says on
standard error how many bytes it put on the line and took from it, over every terminal
it had ("quorvel-modsim: line sent=N received=M"). Exit status: 0; 1 without a
pseudo-terminal or link; 2 for a bad option or a recording it cannot replay; 3 when the
tool departed from a replayed recording.

Options:
  --product CODE          product code, decimal or 0x.. (default 54); it decides the
                          module family, the image size and the ID length
  --firmware 0xMMmm       firmware version (default 0x0150)
  --templates 2|4         templates per user (default 2), as GetSystemOption 0x03
                          reports: a registration makes one finger slot with 2, two
                          with 4. Slot k of a user (from 0) holds template indices 2k
                          and 2k+1; a match reports 2k
  --users LIST            the users in the database at start (default none). LIST is
                          a count N (IDs "1".."N", user k enrolled with finger k, no
                          password) or comma-separated entries: ID:FINGERS[:PASSWORD],
                          FINGERS being finger numbers joined by "+", one slot each,
                          or a range A-B of decimal IDs (user k with finger k, no
                          password), e.g. --users "1001:1+2:secret,1002:3" or
                          --users 1-5000 --masters 9001-9003. Users given at start
                          were enrolled one a minute from 2010-03-01 09:00:00 on
  --masters LIST          masters, as --users (a count N numbers them after the users),
                          e.g. --masters "9:7:boss"
                          (an ID has 1 to 9 characters on products with 10-byte ID
                          fields, 1 to 10 on the others; no space, comma or colon; a
                          password at most 15 characters; 1 to 10 fingers a user)
  --capacity N            records the database holds, masters included, at the starting
                          template count (1..100000; default 1000 with 2 templates per
                          user, 500 with 4, or the number of users and masters given
                          when larger); a registration or upload into a full database
                          answers 6
  --device-password TEXT  the module's master password (at most 15 characters)
  --baud RATE             the module's line speed: 9600, 14400, 19200, 38400, 57600 or
                          115200 (default); requests sent at another speed are not
                          answered
  --pace                  send replies and take requests at the line rate (10 bits a byte)
  --seed N                seed of the virtual fingers, of random faults and of the
                          drawn matcher errors, times and qualities (default 1)
  --finger N              virtual finger N is on the sensor from the start
  --image FILE.raw[:WxH]  the print on the sensor is this 8-bit raw image, centre-cropped
                          or padded with white to the module's size; the size comes from
                          :WxH or from "_WxH" in the file name
  --capture-timeout MS    a capture without a finger answers 7 after MS (default 5000)
  --capture-time MS       finger on the sensor to the captured image (0..60000, default
                          250); also --capture-ms
  --capture-jitter MS     each capture takes the capture time +- up to MS, drawn
                          uniformly, never below 0 (0..60000, default 0)
  --match-ms MS           the matcher's time after a capture before the verdict of
                          Verify, Identify, InstantMatch and Auto-On is sent; GetStatus
                          answers busy meanwhile (0..60000, default 0)
  --match-jitter MS       each comparison takes the match time +- up to MS, never below
                          0 (0..60000, default 0)
  --frr P                 a genuine live finger is rejected with probability P (0..1,
                          default 0; at the factory security level, see below): one
                          the claimed user enrolled (Verify 0x11 by fingerprint),
                          anyone enrolled (Identify 0x12, Auto-On 0x1B),
                          the template's finger (InstantMatch 0x15). The answer is that
                          of a non-match: 2, an identification without an ID
  --far P                 an impostor live finger (none of those it is compared with)
                          is accepted with probability P (0..1, default 0): Verify
                          answers 1 with a slot of the claimed user, an identification
                          1 with an enrolled user picked at random, InstantMatch 1.
                          Passwords, templates from the host (InstantVerify 0x18,
                          InstantIdentify 0x19), EnterMasterMode and registration scans
                          are compared exactly.
                          Both rates hold at the factory levels: verification 5
                          (option 0x30, or the user's own level set by ModifyUser),
                          identification 6 (option 0x31). Each level higher divides
                          the false accept rate by 3 and multiplies the false reject
                          rate by 1.5, each level lower the opposite, within 0..1
  --fta P                 a capture a request asks for (Verify, Identify,
                          InstantMatch, GetTemplate, EnterMasterMode, a registration
                          or ModifyUser scan, GetImage) fails to acquire with
                          probability P (0..1, default 0): the sensor does not detect
                          the finger and the request answers 7 after the capture
                          time-out, as without a finger. Auto-On placements are not
                          affected
  --fte P                 a registration (RegisterUser 0x33, RegisterFingers 0x38)
                          fails to enrol with probability P (0..1, default 0): the
                          second scan of its first finger answers 2 (poor quality,
                          logged as such), the registration ends, nobody is stored
  --quality Q             each capture's image quality (1..100; default: measured from
                          the print), as GetProgress 0x68 reports it; below 5 a print
                          counts as blank and the request answers 2
  --quality-spread S      each capture's quality is drawn uniformly within +- S of the
                          base (0..100, default 0); the result is kept within 1..100
  --quality-drift D       the base quality moves by D per capture, e.g. -0.05 for a
                          window slowly getting dirty (-100..100, default 0)
  --log-kind 0|2          the records the module's work writes to its log: 2 (default)
                          with the module clock's time, 0 without it (kind 0 has no
                          codes above 10, so such events are not logged)
  --logs N                N records (0..20000) in the log from the start, the same for
                          the same --seed: one of every kind and code, codes without a
                          name, IDs and error texts filling their field, values
                          0x0080, 0x8000 and 0xFFFF, time bytes that are not BCD,
                          kinds 3 and more; then records at random
  --log-page K            records per GetLogData packet of types 3 and 4 (1..2340,
                          default 64); more when the log needs over 256 packets
  --fault "FAULT"         a fault, as on the control channel (may be repeated)
  --link PATH             make PATH a symbolic link to the terminal
  --replay FILE.pcapng    answer with the module's side of a recorded session instead of
                          simulating (see "Replay" below)
  --replay-timing [F]     with --replay: each reply keeps its recorded delay after the
                          request divided by F: 1 the recorded pace (also without F),
                          10 ten times faster, 0.5 half as fast (0.01..10000), max
                          every reply at once (the default without --replay-timing)
  --help                  this text
  --version               print the version

Control lines on standard input:
  finger N                place virtual finger N on the sensor
  finger none             lift the finger
  short CODE V1 V2        send a short frame (bytes, decimal or 0x..)
  autoon on|off           switch Auto-On, as SetAutoOn does: each finger placed is
                          identified and reported by itself (frame 0x1B)
  reboot                  power-cycle the module: Auto-On, master mode and a pending
                          capture end without replies; users and passwords stay; the
                          system options (line speed included) are the saved ones again
  users                   list the database: "users N", then per user
                          "user ID master|user fingers S1+S2 password|no-password",
                          and " level L" once ModifyUser has set a security level;
                          a slot S is its finger, "A/B" when its two templates are of
                          fingers A and B, "tpl" for a template from the host
  options                 print the system options: "options 0x01=0 0x02=1 ..."
  status                  print the module's state, the outputs (led=on|off relay0=...
                          relay1=...) and the number of log records
  logs                    print "logs N unread U from NUMBER|none next NUMBER": the
                          records held, how many are unread, the number of the oldest
                          unread one and the number the next record gets
  loglisting PATH         write the log, oldest first, as a text listing to PATH (one
                          line per record, LF line ends): 0x<number, %-8X>, a tab, then
                          kind 0 "COMMAND\t" NAME "%11s \t" ID "\t" VALUE; kind 1
                          "ERROR \t" TEXT; kind 2 "COMMAND\t" NAME "\t" VALUE
                          "\tYYYY-MM-DD hh:mm:ss" "%11s \t" ID; other kinds "KIND K".
                          NAME is 19 characters and a tab, none for a code without a
                          name
  fault drop CMD [once|always]            never send the reply to CMD
  fault corrupt-header CMD [once|always]  reply to CMD with a wrong header checksum
  fault corrupt-data CMD [once|always]    reply to CMD with a wrong data checksum
  fault errorcode2 CMD [once|always]      reply to CMD with ErrorCode 2
  fault fw-result2 [once|always]          answer a firmware block with result 2
  fault stall MS [CMD] [once|always]      hold the reply (to CMD, or any) for MS
  fault noise N           put N random bytes (never 0x7E) in front of every reply
  fault split MAX         cut every reply into random bursts of at most MAX bytes
  fault clear             no more faults
                          (CMD: a code such as 0x63, a name such as GetImage, or any;
                          a fault without once or always applies once; "after N" at
                          the end lets the first N replies it matches pass untouched)
  stats                   print "stats line sent=N received=M": the bytes put on the
                          line and taken from it so far, over every terminal
  unplug                  close the terminal, as a pulled cable does
  plug                    open a new terminal (its path is printed, the link follows)
  quit                    stop

The user database (in master mode):
  RegisterUser 0x33, RegisterFingers 0x38 (families 4 and 5), ModifyUser 0x34,
  DeleteUser 0x22, DeleteAll 0x23, SetAuthority 0x24.
  Each scan waits for a finger like any capture; a time-out (7), a blank print (2), a
  different finger where the same one is asked for (14), Cancel, Open, Close and
  leaving master mode end a registration under way. Steps out of order answer 9 and
  leave it as it was. An automatic ID is the lowest free number "1", "2", ...
  Event lines: "register ID step S finger F -> R" ("index I step S" for 0x38),
  "register stored ID master|user fingers SLOTS users N", "register ID abandoned",
  "modify ID code C finger F|FORMAT -> R", "delete ID -> 1 users N",
  "delete-all SCOPE -> users N", "authority ID master|user -> R". Passwords never
  appear.

Lists and whole records (in master mode):
  GetUserList 0x30 (every user, masters included) and GetMasterList 0x31, in database
  (enrolment) order: P1 0 asks for packet P2 (from 0; beyond the last 9), P1 1 for the
  count only. A packet: P2 = packet << 8 | last packet; data = n (2 bytes, big-endian),
  2 zero bytes, then n IDs of at most 256, each zero-padded to the ID field (10 or 11
  bytes). The count: n = the total, no IDs. An empty list is one packet with n = 0.
  DownloadUser 0x36: P1 0 by the ID in the data (short field 21, unknown 5), 1 the
  first user, 2 the next one (past the end 5, before a 1: 9); P2 the type: families
  1-3 with 2 templates per user 1, 17, 19, 21; with 4: 2, 18, 20, 22; families 4 and 5
  32, 33, 34 (others 9). 1 and 2 are the short form (827, 844 or 1652 bytes), 17 and 18
  the long form in the module's template layout (860, 1672 bytes), 19/20 in ISO and
  21/22 in ANSI (at most 1499/2999), 32/33/34 every finger in the module's layout, ISO
  or ANSI (at most 7999). Short form: authority, ID field, the module templates (two a
  slot, a missing slot zeros), the 16-byte password field, then (not on family 2) the
  7-byte packed-BCD enrolment time and the security level. Long form: tag 0xC1, 0xC2 or
  0xC3, length (2 bytes), layout (1 module, 2 ISO, 3 ANSI), authority, ID at 5,
  password at 16, slots at 32, security level at 33, enrolment time at 40, from 47 each
  template as a 2-byte length and its bytes, zeros up to the fixed size, and a last byte
  that makes all bytes add up to 0. At most 48 minutiae of a template go into an ISO or
  ANSI record and into a 0xC3 record.
  UploadUser 0x35: P1 the type: 1 (2 templates per user) or 2 (4) for the short form,
  17 (0xC1) or 18 (0xC2) for the long form in any template layout, 32 (0xC3) on
  families 4 and 5; another 9. A size the type cannot have 21, a wrong tag or contents
  that do not read 22, an ID in use 4, a full database 6, else 1 with P2 the users now.
  The answer comes 30 ms later, once the record is written; GetStatus answers 3 until
  then. Uploaded templates are of whatever finger their minutiae are.
  Event lines: "list users|masters packet P/COUNT n=N", "list users count N packets C",
  "download ID type T -> 1 bytes=N", "upload ID type T -> 1 users N", and refusals with
  the reason in brackets, e.g. upload type 17 -> 22 (check byte). Passwords never
  appear.

System options (writing them needs master mode: 3 outside it, checked first):
  families 1, 3, 4, 5: GetSystemOption 0x4D CODE -> 1 with CODE and the value (8 bytes,
  big-endian), SetSystemOption 0x4C CODE VALUE -> 1 with CODE (4 bytes); a value out of
  range, a code above 0xFF and the read-only 0x03 and 0x50 answer 9, a code the model
  lacks 24 (0x52 and 0x53 exist on families 4 and 5 only, 0x51 not on products 51 and
  52). The old commands 0x40-0x4B answer 24. Family 2: GetSensorOption 0x41 and
  SetSensorOption 0x40 (gain<<16|brightness<<8|contrast), Get/SetSecurityLevel 0x43/0x42
  (verification<<16|identification), Get/SetLatentAdaptive 0x45/0x44 (P1 1 latent,
  2 adaptive), Get/SetLogOption 0x49/0x48, Get/SetCapturePeriod 0x4B/0x4A; from firmware
  0x0140 on GetSystemOption reads 0x03 0x17 0x32 0x33 0x51 and SetSystemOption writes
  0x10 0x11 0x17 0x18 0x32 0x33 0x48 0x51 (else 24). Every family: SaveSystemOption
  0x4E keeps the current values for the next reboot, SetDefaultOption 0x50 brings back
  the defaults (but not the template count or the speed of channel 0), SetTemplateCount
  0x4F 2|4 sets the templates per user at once, the capacity following (twice as large
  with 2 as with 4; 2 when the users would not fit, 9 for another count). Setting 0x48
  answers at the old speed, then the module speaks only the new one. Values outlive
  Close, Open, unplug and plug. Event lines: "get-option CODE -> 1 value V",
  "set-option CODE=V... -> R", "speed RATE", "save-options -> 1", "default-options -> 1",
  "templates T capacity C -> 1", "templates T capacity C users N -> 2".

The event log (in master mode):
  Records of 28 bytes: number (4 bytes, big-endian), kind; kind 0: code, ID (9 bytes),
  value at 16; kind 1: error text (22 bytes); kind 2: code, value (2 bytes), time (7
  packed-BCD bytes from the module clock), ID (10 bytes) at 16. While system option 0x02
  is on, the module's work writes records, the value being the result code: RegisterUser
  and RegisterFingers 0 (stored, or refused with 4, 6, 14), DeleteUser 1, Verify 2,
  Identify and Auto-On 3, InstantMatch 6, EnterMasterMode 7, SetAuthority and ModifyUser
  authority 8 (master) or 9 (user), DeleteAll 10, ModifyUser slots 11 (a slot the user
  has) or 13 (a new one), ModifyUser password 12, InstantVerify 14, InstantIdentify 15;
  error records "Capture Time Out", "Poor Image Quality", "Request Checksum Error",
  "Request Too Large". The log keeps the last 20000 records; numbers go on increasing.
  GetLogData 0x32, P1 the type: 0 the P2-th record before the last (0: the last), 1 the
  oldest unread one (it becomes read), 2 the last one, 3 all, 4 from the oldest unread
  one to the last (they become read as they are sent). Types 3 and 4 come in packets, P2
  asking for one (from 0): P2 = packet << 8 | last packet, data = n (2 bytes,
  big-endian), 2 zero bytes, n records. Nothing to send: 1 without data. Another type or
  a packet beyond the last: 9. DeleteAllLogs 0x37 empties the log -> 1. Event lines:
  "log TYPE [N] [packet P/LAST] n=N", "log deleted N records".

Custom data and outputs (in master mode):
  An area of 8192 bytes. WriteCustomData 0x2C: P1 address, data the bytes, P2 their
  number or 0 (no data or another number 21, beyond the area 9) -> 1 with P2 the number.
  ReadCustomData 0x2B: P1 address, P2 size (0 or beyond the area 9, any byte not written
  since the last delete 2) -> 1 with P2 the size and the bytes. DeleteCustomData 0x2D
  clears it -> 1. SetOutput 0x67: P1 1 LED, 0x40 RELAY 0, 0x41 RELAY 1, P2 1 on, 0 off
  (else 9); a reboot switches them off, the area and the log stay. Event lines:
  "custom-data read|write ADDRESS+SIZE -> R", "custom-data delete -> 1",
  "output led|relay0|relay1 on|off".

The clock: SetTime 0x65 takes 2000-01-01 to 2099-12-31 (else 9, and the event line
  "clock refused TIME"); GetTime 0x66 reads it.

Replay (--replay FILE.pcapng):
  The recording is pcapng. Interfaces of link type 147 carry the frames: one Enhanced
  Packet Block a frame with its direction in epb_flags (1 from the module, 2 from the
  tool) and optional comments, several in any order: "masked A..B[, C..D]" giving byte
  ranges [A, B) of a frame replaced by 0x2A (a password, a user record), "unframed" for
  bytes that belong to no frame (noise, boot text), "cause: TEXT" saying what made the
  tool send a request; "cut short" and "last byte +N us" are read and not needed.
  Interfaces of link type 148 carry a port's line events (opened, closed, hang-up, read
  error), each packet a short text without a direction. Other link types are refused;
  other blocks are skipped. Packets are numbered as capture viewers number them, line
  events included.
  Each request is matched with the next recorded request of the same command after the
  last one matched, and compared with it whole: another Param1, Param2, ErrorCode, data
  size, data byte or checksum is a departure (a Verify of another ID is one). Either way
  the frames the module sent after the recorded request, up to the next recorded request,
  go out as recorded, damaged ones included, so the session goes on. Unframed bytes
  from the module go out the same way, in their recorded place and with their recorded
  delay, never taken for replies to match; unframed bytes from the tool are not
  requests; line events are not replayed. The frames and unframed bytes recorded before
  the first request go out, ahead of its replies, when the first request is matched.
  A request without a match is not answered. Masked bytes do not count in the
  comparison (the request is masked the same way, its data checksum made to fit). The
  line speed is not checked; --pace and --baud still pace. A file that cannot be read, a
  frame without a direction and a file without requests stop the program with one line
  on standard error and status 2.
  Event lines (N counts requests from 1; K, A, B are packet numbers in the file):
  "replay request N NAME matches recorded K", "replay departs: request N NAME differs
  from recorded K at byte B", "replay departs: request N NAME has no recorded match
  after K" (0: the start), "replay skipped recorded A..B" (requests passed over), and
  once "replay end of recording". The first departure is told once in full, with both
  frames decoded:
    replay first departure: request N NAME, recorded K: WHERE
    replay   sent     NAME Param1=0x.. Param2=0x.. DataSize=S ErrorCode=0x.. data ..
    replay   recorded NAME Param1=0x.. Param2=0x.. DataSize=S ErrorCode=0x.. data ..
    replay   recorded request sent by: CAUSE   (when the recording says what sent it)
    replay   line event K: TEXT   (the last one recorded since the last request matched)
  WHERE is the field of the first difference ("Param1 at frame byte 5", "data byte 3
  at frame byte 28", "length: sent A bytes, recorded B") or "no recorded NAME after
  K"; then the recorded frame is the next recorded request ("nothing: the recording has
  ended" when there is none). A checksum that does not hold or a frame cut short is said; the data
  shows in hex, at most 48 bytes from a row before the difference, and secret bytes as
  "**": the recorded frame's masked ranges, a password field and a whole user record
  (UploadUser). At the end, a replay the tool departed from says so on standard error
  ("departures from the recording: D, the first at request N NAME, recorded K") and
  exits with status 3. Control lines: status ("status replay position=K/LAST
  requests=N departures=D", " ended" at the end), stats, unplug, plug, quit.
)";

// The exit status of a replay the tool departed from.
constexpr int kDeparted = 3;

// Every timestamp and deadline in the loop comes from the steady clock, so setting the PC's
// calendar time cannot stretch or cut short a pacing delay, a stall or a capture time-out.
Millis NowMs() { return modsim::SteadyMillis(); }

// Writes one event line to standard output and flushes at once, so a program reading the pipe gets
// each line as it happens rather than when the buffer fills. The terminal path on the first line
// reaches the reader the same way.
void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One pseudo-terminal: the master descriptor is this program's end of the line, and the slave's
// path is the device the tool opens. master < 0 marks an unplugged line; Open may be called again
// after Close, which is how unplug and plug replace the terminal.
struct Terminal {
  int master = -1;
  int slave = -1;  // held so the master does not see a hang-up while no tool has it open
  std::string path;

  bool Open() {
    char name[256] = {};
    // On failure errno keeps the reason, which OpenTerminal and the plug command print with
    // strerror; master, slave and path are left for the caller to treat as unplugged.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    termios tio{};
    // Raw mode on the slave turns off line editing, echo and the translation of bytes such as CR
    // and control characters, so binary frames pass unchanged in both directions. If the settings
    // cannot be read, the terminal is used as it is.
    if (tcgetattr(slave, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
    }
    // A non-blocking master keeps the loop from stalling when the tool is not reading: a write
    // that cannot go through returns at once and the bytes stay in the loop's pending buffer.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    path = name;
    return true;
  }
  // Closing the master is what the tool sees as a pulled cable. Both descriptors are reset to -1,
  // so a second Close does nothing and the loop treats the line as unplugged.
  void Close() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    master = slave = -1;
  }
};

// An empty link name means no link was asked for and counts as success. Whatever is at the link
// path is removed first so the link can be pointed at a new terminal after plug; only the symlink
// call decides the result.
bool MakeLink(const std::string& link, const std::string& target) {
  if (link.empty()) return true;
  unlink(link.c_str());
  return symlink(target.c_str(), link.c_str()) == 0;
}

// The bytes the module put on the line and took from it, over every terminal it had.
struct LineCounts {
  // Counts only the bytes write accepted, not all the device produced; bytes dropped while
  // unplugged are not included.
  std::uint64_t sent = 0;
  // Every byte read from the master, whatever the device then makes of it.
  std::uint64_t received = 0;

  // The same text goes after "stats " for the control line and to standard error at the end, e.g.
  // "line sent=120 received=24".
  std::string Text() const { return "line sent=" + std::to_string(sent) + " received=" + std::to_string(received); }
};

// Serve's loop: returns at "quit", at the end of standard input or when poll fails.
template <typename Device>
void Loop(Device& device, Terminal& term, const std::string& link, LineCounts& counts) {
  // Filled by device.Control when it refuses a line and reused for every line; only read right
  // after a failed call.
  std::string error;
  // Control input may arrive in pieces; the text after the last newline waits here until its
  // newline comes.
  std::string stdinBuffer;
  // Kept across passes; new output is appended behind the untaken part, so bytes reach the tool in
  // order.
  Bytes pending;  // reply bytes the terminal has not taken yet
  for (;;) {
    // One reading for the whole pass, so the bytes taken and the time-out worked out below use the
    // same moment.
    const Millis now = NowMs();
    // Drains the events raised since the last pass, including those from Receive or from a
    // deadline that passed during the last poll.
    for (const std::string& e : device.TakeEvents()) Say(e);
    if (term.master >= 0) {
      // TakeOutput gives the bytes due by now; with pacing or a stall the later bytes stay in the
      // device until their time, which NextDeadline then reports.
      Bytes out = device.TakeOutput(now);
      pending.insert(pending.end(), out.begin(), out.end());
      if (!pending.empty()) {
        // The write may take only part of the buffer, or nothing when the tool is not reading (n
        // <= 0); whatever is not taken stays pending for the next pass.
        const ssize_t n = write(term.master, pending.data(), pending.size());
        if (n > 0) {
          // For example, 30 pending bytes of which write takes 12 leave 18, which go first next
          // time; only the 12 are counted as sent.
          pending.erase(pending.begin(), pending.begin() + n);
          counts.sent += static_cast<std::uint64_t>(n);
        }
      }
    } else {
      // The output is still taken, so queued replies are discarded rather than delivered on a
      // later plug.
      device.TakeOutput(now);  // an unplugged line carries nothing
      // A reply half-written to the old terminal must not continue on a new one.
      pending.clear();
    }

    // -1 makes poll wait with no limit, for standard input or the tool, when the device has
    // nothing scheduled.
    int timeout = -1;
    // The time to the device's next deadline, clamped to 0..1000 ms: a deadline at now+250 gives
    // 250, one already 40 ms past gives 0 (poll returns at once), one at now+5000 gives 1000, so
    // the loop wakes at least once a second.
    if (auto next = device.NextDeadline()) timeout = static_cast<int>(std::clamp<Millis>(*next - now, 0, 1000));
    // The master is polled only for input, not for room to write, so unsent bytes are retried at
    // most every 5 ms: with pending bytes, 250 becomes 5 and -1 becomes 5, while 0 stays 0.
    if (!pending.empty()) timeout = timeout < 0 ? 5 : std::min(timeout, 5);

    // Slot 1 is filled even when unplugged, but the count passed to poll then leaves it out and
    // its revents are read only while master >= 0.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {term.master, POLLIN, 0}};
    const int r = poll(fds, term.master >= 0 ? 2 : 1, timeout);
    // EINTR is only a signal interrupting the wait; any other failure ends the loop, after which
    // Serve closes the terminal and prints the counts.
    if (r < 0 && errno != EINTR) break;
    // A time-out (or an interrupted wait) goes back to the top, where TakeOutput and TakeEvents
    // pick up what a passed deadline released.
    if (r <= 0) continue;

    // The tool's bytes are handled before control lines in the same pass, so a request already on
    // the line reaches the device before, for example, an unplug read in this pass.
    if (term.master >= 0 && (fds[1].revents & POLLIN)) {
      std::uint8_t buf[4096];
      // At most 4096 bytes a pass; more waiting bytes raise POLLIN again on the next poll.
      const ssize_t n = read(term.master, buf, sizeof buf);
      if (n > 0) {
        counts.received += static_cast<std::uint64_t>(n);
        // Receive gets a fresh time rather than now, since poll may have waited up to a second,
        // and the speed the tool has set on the line (0 when it cannot be read) for the device to
        // compare with its own.
        device.Receive({buf, static_cast<std::size_t>(n)}, NowMs(), modsim::ReadLineSpeed(term.master));
      }
    }
    // POLLHUP is included so a closed pipe on standard input is noticed even without data: the
    // read then returns 0.
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[1024];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;  // standard input closed: stop serving
      stdinBuffer.append(buf, static_cast<std::size_t>(n));
      // Runs every complete line in the buffer: "finger 3\nsta" runs "finger 3" and keeps "sta"
      // for the next read.
      for (std::size_t nl; (nl = stdinBuffer.find('\n')) != std::string::npos;) {
        std::string line = stdinBuffer.substr(0, nl);
        stdinBuffer.erase(0, nl + 1);
        // Accepts CRLF line ends, as from a file written on Windows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines starting with # are skipped, so a commented script can be piped
        // in.
        if (line.empty() || line[0] == '#') continue;
        // Returns at once: lines still in the buffer are not run and pending bytes are not
        // written; Serve then closes the terminal.
        if (line == "quit") {
          Say("bye");
          return;
        }
        // unplug, plug, stats and quit are handled here and never reach device.Control, so both
        // device types share them.
        if (line == "unplug") {
          term.Close();
          // Replies the device still holds for the old line are thrown away; the pending buffer is
          // cleared on the next pass by the unplugged branch.
          device.DropOutput();
          Say("unplugged");
        } else if (line == "plug") {
          // A second plug is refused while a terminal is open; errno is only read when Open itself
          // failed, otherwise the message says "already plugged".
          if (term.master < 0 && term.Open()) {
            // The link is moved to the new path so a tool opening the link path reaches the new
            // terminal.
            MakeLink(link, term.path);
            Say("plugged " + term.path);
          } else {
            Say("error plug: " + std::string(term.master >= 0 ? "already plugged" : std::strerror(errno)));
          }
        } else if (line == "stats") {
          Say("stats " + counts.Text());
        } else if (!device.Control(line, NowMs(), error)) {
          Say("error " + error);
        }
        // Drains the events this line raised right away, so they appear after it and before the
        // next line of the same batch runs.
        for (const std::string& e : device.TakeEvents()) Say(e);
      }
    }
  }
}

// Serves `device` (a ModuleSim or a Replayer) on the terminal until "quit" or the end of
// standard input. Both take the tool's bytes, give reply bytes and event lines, and carry
// out control lines; unplug, plug, stats and quit are the program's own. The line's byte
// counts go to standard error when it stops.
template <typename Device>
void Serve(Device& device, Terminal& term, const std::string& link) {
  // The counts outlive Loop so the totals can be printed after it returns, whatever ended it.
  LineCounts counts;
  Loop(device, term, link, counts);
  term.Close();
  // Removes the link so no link is left pointing at a terminal that no longer exists.
  if (!link.empty()) unlink(link.c_str());
  // Goes to standard error so standard output carries only the path and event lines.
  std::fprintf(stderr, "quorvel-modsim: %s\n", counts.Text().c_str());
}

// Opens the terminal and says where it is; false (with the message given) when it cannot.
bool OpenTerminal(Terminal& term, const std::string& link) {
  // errno still holds openpty's reason here, as nothing runs between the failure and the message.
  if (!term.Open()) {
    std::fprintf(stderr, "quorvel-modsim: no pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  // The path is printed before the link is made, so standard output's first line is the path
  // whenever a terminal opens, even if linking then fails and the program exits with 1.
  Say(term.path);
  if (!MakeLink(link, term.path)) {
    std::fprintf(stderr, "quorvel-modsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

// Exit status as the usage text gives it: 0 served, 1 no terminal or link, 2 bad option, fault or
// recording, 3 departed from a replay.
int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a closed pipe or terminal returns an error instead of ending
  // the process, so the loop can stop in its own way and print the counts.
  std::signal(SIGPIPE, SIG_IGN);
  // --help, -h and --version are looked for before parsing, so they act from any position, even
  // beside options that would be refused.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::string(argv[i]) == "--version") {
      std::puts("quorvel-modsim " QUORVEL_VERSION_TEXT);
      return 0;
    }
  }
  modsim::SimOptions options;
  std::string error;
  // The program name is left out; a refused option ends with status 2 before any terminal is
  // opened.
  if (!modsim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "quorvel-modsim: %s\n", error.c_str());
    return 2;
  }
  Terminal term;
  // A replay uses no simulator at all: faults, users and the other simulation options play no part
  // on this path.
  if (!options.replay.empty()) {
    modsim::Recording recording;
    // The recording is loaded before a terminal opens, so a file that cannot be replayed ends with
    // status 2 and no terminal path is ever printed.
    if (!modsim::LoadRecording(options.replay, recording, error)) {
      std::fprintf(stderr, "quorvel-modsim: --replay %s: %s\n", options.replay.c_str(), error.c_str());
      return 2;
    }
    // Read before the recording is moved into the replayer, as the moved-from object can no longer
    // be relied on for its contents.
    const std::size_t frames = recording.frames.size(), requests = recording.requests;
    // The replayer gets the reply timing factor, and the pace and baud settings, so --pace and
    // --baud still pace replies during a replay.
    modsim::Replayer replayer(std::move(recording), {options.replaySpeed, options.config.pace, options.config.baud});
    if (!OpenTerminal(term, options.link)) return 1;
    // The ready line follows the path line, so a reader gets the terminal path first and then the
    // size of the recording.
    Say("ready replay frames=" + std::to_string(frames) + " requests=" + std::to_string(requests) +
        " baud=" + std::to_string(options.config.baud));
    Serve(replayer, term, options.link);
    // Departures are counted over the whole session, including those before an unplug and plug;
    // with none the status is 0, otherwise a one-line summary and status 3.
    if (replayer.Departures() == 0) return 0;
    std::fprintf(stderr, "quorvel-modsim: departures from the recording: %zu, the first at %s\n", replayer.Departures(),
                 replayer.FirstDeparture().c_str());
    return kDeparted;
  }

  // The clock is passed as a function the simulator can call, rather than as a single reading
  // taken at start.
  modsim::ModuleSim sim(options.config, modsim::LocalWallSeconds);
  // Each --fault uses the syntax of a "fault" control line and is added in the order given; the
  // first refused one ends with status 2 before a terminal opens.
  for (const std::string& f : options.faults) {
    if (!sim.GetFaults().Add(f, error)) {
      std::fprintf(stderr, "quorvel-modsim: --fault \"%s\": %s\n", f.c_str(), error.c_str());
      return 2;
    }
  }
  if (!OpenTerminal(term, options.link)) return 1;
  // The model comes from the simulator built from the product code, so family and image size here
  // are the values the simulator itself uses.
  const auto& model = sim.Model();
  Say("ready product=" + std::to_string(options.config.productCode) + " family=" + std::to_string(model.family) +
      " image=" + std::to_string(model.imageWidth) + "x" + std::to_string(model.imageHeight) + " baud=" +
      std::to_string(options.config.baud));
  // The simulator path always ends with status 0 once it has served, whatever made the loop stop.
  Serve(sim, term, options.link);
  return 0;
}
