#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/quorvel_dlg.h"
#include "headless_host.h"
#include "script.h"

namespace demo {
class DemoModule;
}

namespace headless {

// The header of a request as it was sent (host order).
struct SentHeader {
  std::uint32_t command = 0, param1 = 0, param2 = 0, dataSize = 0, errorCode = 0;
};

// "SND 0x62 0x0 0x0 0x0 0x0" / "RCV ...": direction and the five header fields.
std::string PacketLine(const protocol::CPacket& packet, bool received);

// Plays parsed commands against a created main window, the way a user would act on
// it, and checks what the user would see. Installs the main window's packet, route and
// dialog observers for its lifetime. UI thread only; the main window's loop runs only
// inside Play.
class ScriptPlayer {
 public:
  struct Failure {
    int line = 0;
    std::string source;   // the script line
    std::string message;  // what was expected and what was seen
  };

  // `demo` may be null (the `module` command then fails).
  ScriptPlayer(std::vector<Command> commands, app::CQuorvelDlg& main, HeadlessHost& host, TranscriptSink transcript,
               demo::DemoModule* demo);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // The script's file name, for the cause of each request its lines send ("script
  // a.qs:12: ...").
  void SetScriptName(std::string name) { m_scriptName = std::move(name); }
  // Runs every command in order; false at the first failed check (see LastFailure).
  bool Play();
  const Failure& LastFailure() const { return m_failure; }

 private:
  // Mirrors the status line into the transcript whenever its text changes.
  class StatusWatch : public ui::DialogObserver {
   public:
    explicit StatusWatch(ScriptPlayer& player) : m_player(player) {}
    void OnControlChanged(ui::Control& control, const ui::ChangeEvent& event) override;
    void OnDialogVisibility(ui::Dialog&, bool) override {}

   private:
    ScriptPlayer& m_player;
  };

  bool Execute(const Command& c);
  bool Fail(std::string message);

  // Handles every message already queued (and a progress Cancel waiting to be pressed).
  void Settle();
  // Runs the loop until `done` or `ms` pass, or until a window meets a problem.
  bool RunUntil(const std::function<bool()>& done, std::int64_t ms);
  // Moves a problem met by a window into m_windowProblem; true when there is one.
  bool CollectWindowProblem();

  // Actions
  ui::Dialog& PageDialog(PageRef page);
  ui::Control* FindControl(const Command& c);
  bool Act(const Command& c);
  bool QueueAnswer(const Command& c);

  // Waits and checks
  bool WaitForStatus(const Command& c);
  bool WaitForText(const Command& c);
  bool WaitForBox(const Command& c);
  bool WaitForIdle(const Command& c);
  bool WaitForSaid(const Command& c);
  bool WaitForProgress(const Command& c);
  bool CheckProgress(const Command& c);
  // The busy bar's text for messages: "D of T" or "none".
  std::string ProgressShown();
  bool IsIdle();
  std::string BusyReason();
  bool CheckOldestBox(const Command& c);
  bool ExpectControl(const Command& c);
  bool ExpectFile(const Command& c);
  bool CheckOldestSent(const Command& c);

  void OnPacket(const protocol::CPacket& packet, bool received);
  void OnStatusText(const std::string& text);

  std::vector<Command> m_commands;
  app::CQuorvelDlg& m_main;
  platform::MessageLoop& m_loop;
  HeadlessHost& m_host;
  TranscriptSink m_transcript;
  demo::DemoModule* m_demo;
  std::string m_moduleAnswer;  // of the last `module` line that has one ("stats ..."), else empty
  StatusWatch m_statusWatch{*this};
  std::string m_lastStatus;
  std::string m_scriptName = "script";
  // Every status line written, in order; `wait said` finds from m_saidCursor on.
  std::vector<std::string> m_said;
  std::size_t m_saidCursor = 0;

  std::deque<SentHeader> m_uncheckedSent;
  // A request went out after the last packet came in; cleared by a packet (or a frame
  // that failed its checksum) or by the port closing.
  bool m_replyOutstanding = false;
  std::size_t m_checkedBoxes = 0;   // boxes already matched by `expect box`
  std::size_t m_waitBoxCursor = 0;  // boxes before it were found by an earlier `wait box`

  std::optional<std::string> m_windowProblem;
  Failure m_failure;
  const Command* m_current = nullptr;
};

}  // namespace headless
