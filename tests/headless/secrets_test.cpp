// Secrets never reach what the tool keeps or shows: for every command that carries a
// password or a user record, a password planted in the demo module (or typed) must not
// be in the saved session (pcapng and CSV), the live recording, the packet tracer's rows
// or the transcript. The masked frames keep right checksums, and a record keeps its ID,
// authority and time stamp.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/quorvel_dlg.h"
#include "demo_module.h"
#include "files/record_file.h"
#include "files/session_file.h"
#include "headless_host.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "protocol/packet.h"
#include "script_player.h"
#include "support/fake_host.h"

namespace headless {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Request codes, compared with the big-endian word at byte 1 of a frame to find a user's upload or
// download.
constexpr std::uint32_t kUploadUser = 0x35;
constexpr std::uint32_t kDownloadUser = 0x36;

// Connects with entry 5 of the main page's list 1119 and waits up to 15 s for the success box.
// `kMaster` adds entering master mode and waiting for its status line.
const std::string kConnect =
    "select main 1119 5\n"
    "click main 1030\n"
    "wait box \"Connection Succeeded!!!\" 15000\n"
    "tab 1\n";
const std::string kMaster = kConnect +
                            "click auth 1021\n"
                            "wait status \"Enter master mode succeeded!!\" 15000\n";

// Downloads user 1002 as a record file of template format `format` (0 old, 1 module).
std::string Download(int format) {
  // Answers are queued before the action that opens their prompt. Here the radio answer (scope 0,
  // the given format) is set before clicking 1091, just as `answer id` lines come before the click
  // that asks for them in the cases below.
  return kMaster +
         "tab 3\n"
         "wait idle 15000\n"
         "click db 1090\n"
         "wait idle 15000\n"
         "checkrow db 1085 0 1\n"
         "answer radio 0 " +
         std::to_string(format) +
         "\n"
         "click db 1091\n"
         "wait box \"DB Downloading is completed!!*\" 15000\n";
}

// Two lower-case hex digits per byte, so the check can also catch a password shown as hex; for
// example, "60" becomes "3630".
std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

bool Holds(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, since both
// iterators are then at the end.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Big-endian 32-bit value at `at`. It does no bounds check, so the caller must make sure four
// bytes are there.
std::uint32_t Be(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// One run of the whole tool without a screen against the demo module, in a folder of its own.
struct Tool {
  // The records folder and the live recording both point into this case's own folder, so no case
  // reads another case's files.
  explicit Tool(const std::filesystem::path& where) : folder(where) {
    app::AppOptions options;
    options.recordsFolder = folder.string();
    options.recordFile = (folder / "live.pcapng").string();
    main = std::make_unique<app::CQuorvelDlg>(std::move(options));
    main->CreateDialog(loop);
  }
  // The window is destroyed before the members it was built on.
  ~Tool() { main->DestroyDialog(); }

  // Unlike a bare player, this one gets the demo module, so `demo` lines in the scripts reach it.
  ScriptPlayer::Failure Play(const std::string& text) {
    std::vector<Command> commands;
    ParseError error;
    EXPECT_TRUE(ParseScript(text, commands, error)) << error.line << ": " << error.reason;
    ScriptPlayer player(
        std::move(commands), *main, host, [this](const std::string& line) { transcript += line + "\n"; }, &module);
    if (player.Play()) return {};
    return player.LastFailure();
  }

  // Seven columns per row, one cell per line, so the text covers every cell the packet tracer
  // shows.
  std::string TracerText() const {
    const ui::Control& list = *main->Item(app::kIdTracer);
    std::string out;
    for (int row = 0; row < list.RowCount(); ++row)
      for (int column = 0; column < 7; ++column) out += list.Cell(row, column) + "\n";
    return out;
  }

  std::filesystem::path folder;
  std::string transcript;
  demo::DemoModule module;
  HeadlessHost host{[this](const std::string& line) { transcript += line + "\n"; }};
  // A real clock here, so the waits of up to 60 s in the scripts take real time.
  platform::RealClock clock;
  platform::MessageLoop loop{clock};
  testsupport::RuntimeScope runtime{host, loop};
  std::unique_ptr<app::CQuorvelDlg> main;
};

TEST(Secrets, NoPasswordInAnythingKeptOrShown) {
  struct Case {
    const char* name;
    std::string password;
    std::string script;  // "PW" stands for the password
    std::uint32_t command;
    // Whether the frame of interest is the module's reply (`true`) or the tool's request
    // (`false`).
    bool received;
  };
  const Case cases[] = {
      {"Verify with password", "604318275",
       "demo \"--users 1002:3:PW --finger 1\"\n" + kConnect +
           "click auth 1058\nanswer id \"1002\"\nanswer id \"PW\"\nclick auth 1005\n"
           "wait box \"Verification Succeeded!!!*\" 15000\n",
       0x11, false},
      {"EnterMasterMode with ID and password", "581730492",
       "demo \"--masters 9:7:PW --finger 1\"\n" + kConnect +
           "click auth 1028\nanswer id \"9\"\nanswer id \"PW\"\nclick auth 1021\n"
           "wait status \"Enter master mode succeeded!!\" 15000\n",
       0x2F, false},
      {"EnterMasterMode with the device password", "927364015",
       "demo \"--masters 9:7:boss --device-password PW --finger 1\"\n" + kConnect +
           "click auth 1030\nanswer id \"PW\"\nclick auth 1021\n"
           "wait status \"Enter master mode succeeded!!\" 15000\n",
       0x2F, false},
      {"SetMasterPassword", "318260947",
       "demo \"--users 1001:1\"\n" + kMaster +
           "tab 2\nwait idle 15000\nset config 1100 \"PW\"\nset config 1101 \"PW\"\nclick config 1102\n"
           "wait box \"Set master password succeeded!!\" 15000\n",
       0x27, false},
      {"ModifyUser password change", "742019385",
       "demo \"--users 1002:3\"\n" + kMaster +
           "select auth 1130 1\ntype auth 1132 \"1002\"\nanswer id \"PW\"\nclick auth 1131\n"
           "wait box \"Password modification succeeded!!\" 15000\n",
       0x34, false},
      {"RegisterUser with a data block", "265903178",
       "demo \"--finger 5 --capture-time 50\"\n" + kMaster +
           "type auth 1137 \"42\"\ntype auth 1138 \"PW\"\nclick auth 1136\n"
           "wait box \"Register succeeded!!\" 60000\n",
       0x33, false},
      {"RegisterFingers with a data block", "839275106",
       "demo \"--product 0x4110 --finger 5 --capture-time 50\"\n" + kMaster +
           "type auth 1137 \"77\"\ntype auth 1138 \"PW\"\nanswer box ok\nanswer box no\nclick auth 1136\n"
           "wait box \"Register succeeded!!\" 60000\n",
       0x38, false},
      {"DownloadUser reply, short form", "470196832", "demo \"--users 1002:3:PW\"\n" + Download(0), kDownloadUser,
       true},
      {"DownloadUser reply, long form", "159384027", "demo \"--users 1002:3:PW\"\n" + Download(1), kDownloadUser, true},
      {"DownloadUser reply, family 4", "396027415", "demo \"--product 0x4110 --users 1002:3:PW\"\n" + Download(1),
       kDownloadUser, true},
      {"UploadUser request", "708531964",
       "demo \"--users 1002:3:PW\"\n" + Download(0) + "tab 0\nclick main 1030\ndemo \"--finger 1\"\n" + kMaster +
           "tab 3\nwait idle 15000\nselect db 1121 1\nanswer files \"RECORD\"\nclick db 1098\nclick db 1086\n"
           "click db 1099\nwait box \"Upload completed!!\" 15000\n",
       kUploadUser, false},
  };
  // The process id keeps concurrent runs of this test out of each other's folders.
  const auto base = std::filesystem::temp_directory_path() / ("quorvel-secrets-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = base / std::to_string(&c - cases);
    std::filesystem::create_directories(folder);
    const std::filesystem::path pcapngPath = folder / "session.pcapng", csvPath = folder / "session.csv";
    std::string script = c.script;
    // Every "PW" is replaced. Each search starts again from the front, which ends because the
    // passwords are all digits and hold no "PW".
    for (std::size_t at; (at = script.find("PW")) != std::string::npos;) script.replace(at, 2, c.password);
    for (std::size_t at; (at = script.find("RECORD")) != std::string::npos;)
      script.replace(at, 6, (folder / "1002.rec").string());
    // Saves the session twice, first as pcapng and then as CSV. Each file answer is queued before
    // the menu command that asks for it.
    for (const auto& path : {pcapngPath, csvPath})
      script += "answer file \"" + path.string() + "\"\nmenu window 1002 \"Save session...\"\n" +
                "wait box \"The session was saved: *\" 5000\n";

    std::string tracer;
    std::vector<files::SessionFrame> frames;
    Bytes record;
    {
      // The tool lives only in this block; `tracer`, `frames` and `record` are read while it
      // exists and kept for the checks after it.
      Tool run(folder);
      const ScriptPlayer::Failure failure = run.Play(script);
      ASSERT_EQ(failure.line, 0) << failure.source << ": " << failure.message << "\n" << run.transcript;
      tracer = run.TracerText();
      // What the run showed, and every file it kept of the session.
      const std::string shownAndKept[] = {run.transcript, tracer, ReadText(pcapngPath), ReadText(csvPath),
                                          ReadText(folder / "live.pcapng")};
      // Each of the five texts is checked for the password both as typed and in hex.
      for (const std::string& shown : shownAndKept) {
        EXPECT_FALSE(Holds(shown, c.password));
        EXPECT_FALSE(Holds(shown, Hex(c.password)));
      }
      // Guards against a transcript that passes only because nothing was written to it.
      EXPECT_TRUE(Holds(run.transcript, "BOX")) << "the transcript was written";
      const std::string file = ReadText(pcapngPath);
      std::vector<files::SessionLine> lines;
      std::string error;
      ASSERT_TRUE(files::ReadSessionPcapng(Bytes(file.begin(), file.end()), lines, frames, error)) << error;
      const std::string kept = ReadText(folder / "1002.rec");
      record.assign(kept.begin(), kept.end());
      // A record keeps its ID, authority and time stamp: what the module sent, and what
      // the tool sent back from the file it made of it.
      if (c.command == kDownloadUser || c.command == kUploadUser) {
        // Record fields are read with the module data the main window learned from the device
        // (product code, family and template count).
        const files::RecordModule module{run.main->m_productCode, static_cast<int>(run.main->m_moduleFamily),
                                         static_cast<int>(run.main->m_templateCount)};
        ASSERT_FALSE(record.empty());
        int records = 0;
        for (const files::SessionFrame& f : frames) {
          // Only frames in this case's direction, with at least the 25 header bytes and this
          // command's code, count as records.
          if (f.received != c.received || f.bytes.size() < 25 || Be(f.bytes, 1) != c.command) continue;
          ++records;
          // The data runs from byte 25 to just before the last four bytes, which hold the
          // checksum.
          const Bytes data(f.bytes.begin() + 25, f.bytes.end() - 4);
          ASSERT_EQ(data.size(), record.size());
          const files::RecordFields seen = files::ReadRecordFields(module, data);
          const files::RecordFields real = files::ReadRecordFields(module, record);
          EXPECT_EQ(seen.id, "1002");
          EXPECT_FALSE(seen.time.empty());
          EXPECT_EQ(seen.id, real.id);
          EXPECT_EQ(seen.master, real.master);
          EXPECT_EQ(seen.time, real.time);
          // Masking only replaces bytes with '*', so every other byte must equal the record file's
          // byte at the same place.
          for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i] != '*') {
              EXPECT_EQ(data[i], record[i]) << "byte " << i;
            }
        }
        // Exactly one matching frame must carry the record.
        EXPECT_EQ(records, 1);
      }
    }
    // The command's frame is masked, and every masked frame that is whole has its right
    // data checksum.
    bool commandMasked = false;
    // Frames with no masked range are skipped. A masked frame stores its data size at byte 13, its
    // data from byte 25, and a checksum after the data, so it is 29 + size bytes long. The stored
    // checksum must equal `DataSum` of the data after masking.
    for (const files::SessionFrame& f : frames) {
      if (f.masked.empty()) continue;
      for (const files::ByteRange& r : f.masked)
        for (std::uint32_t i = r.begin; i < r.end; ++i) ASSERT_EQ(f.bytes[i], '*');
      ASSERT_GE(f.bytes.size(), 29u);
      const std::uint32_t size = Be(f.bytes, 13);
      ASSERT_EQ(f.bytes.size(), 29u + size);
      EXPECT_EQ(protocol::DataSum(std::span(f.bytes).subspan(25, size)), Be(f.bytes, 25 + size));
      if (Be(f.bytes, 1) == c.command && f.received == c.received) commandMasked = true;
    }
    // At least one masked frame must be this case's command in the expected direction.
    EXPECT_TRUE(commandMasked);
    // Each case removes its own folder, and the shared base folder is removed after the last case.
    std::filesystem::remove_all(folder);
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace headless
