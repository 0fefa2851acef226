/*
 * Plays a parsed script against the main dialog of the tool run without a screen: it drives the
 * dialog's event loop, queues answers for modal windows with the host, waits for conditions and
 * checks what the tool shows, sends and writes to files. The constructor hooks packet, route and
 * control observers, so each new status line and each packet sent or received is recorded and
 * written to the transcript; the destructor unhooks them. Play runs the commands in order through
 * Execute, and the first failure stores line, source and message in m_failure. Waits spin the loop
 * through RunUntil until their condition holds, the host reports a window problem or the limit
 * passes. Checks of boxes, sent requests and said lines move cursors, so a later check only sees
 * what an earlier one has not taken.
 */
#include "script_player.h"
#include "options.h"

#include <sstream>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>

#include "app/packet_tracer.h"
#include "demo_module.h"
#include "glob.h"
#include "options.h"
#include "packets/messages.h"
#include "sha256.h"
#include "ui/cause.h"

namespace headless {

namespace {

using app::HexWord;

// Five blank-separated hex words; the error code is shown here even though `expect sent` compares
// only the first four fields.
std::string HeaderText(const SentHeader& h) {
  return HexWord(h.command) + " " + HexWord(h.param1) + " " + HexWord(h.param2) + " " + HexWord(h.dataSize) + " " +
         HexWord(h.errorCode);
}

// A failure message names a control as the page's script name and its id, e.g. "window 12" for
// PageRef::Window and control 12.
std::string ControlName(const Command& c) { return std::string(PageName(c.page)) + " " + std::to_string(c.control); }

// A control's text as a failure message may show it: a password box's text as "***".
std::string ShownText(const ui::Control& control) {
  // Only a non-empty password is masked, so an empty password box still shows as "" and a failure
  // can reveal that it is empty.
  if (control.HasStyle(ui::kStylePassword) && !control.Text().empty()) return QuoteText("***");
  return QuoteText(control.Text());
}

// Maps an answer word to a box result; any other word gives no value.
std::optional<ui::MessageResult> BoxAnswer(const std::string& word) {
  if (word == "ok") return ui::MessageResult::Ok;
  if (word == "yes") return ui::MessageResult::Yes;
  if (word == "no") return ui::MessageResult::No;
  if (word == "cancel") return ui::MessageResult::Cancel;
  return std::nullopt;
}

}  // namespace

// A transcript line: "SND " or "RCV " followed by the five header words.
std::string PacketLine(const protocol::CPacket& p, bool received) {
  return std::string(received ? "RCV " : "SND ") + HeaderText({p.Command, p.Param1, p.Param2, p.DataSize, p.ErrorCode});
}

// m_lastStatus starts as the status already shown, so that text is not recorded as said when it is
// set again.
ScriptPlayer::ScriptPlayer(std::vector<Command> commands, app::CQuorvelDlg& main, HeadlessHost& host,
                           TranscriptSink transcript, demo::DemoModule* demo)
    : m_commands(std::move(commands)),
      m_main(main),
      m_loop(*main.Loop()),
      m_host(host),
      m_transcript(std::move(transcript)),
      m_demo(demo),
      m_lastStatus(main.StatusText()) {
  // Every packet, in either direction, passes through OnPacket for the transcript and the idle
  // tracking.
  m_main.SetPacketObserver([this](const protocol::CPacket& p, bool received) { OnPacket(p, received); });
  m_main.SetRouteObserver([this](unsigned msg, app::RouteTarget) {
    // A frame that failed its checksum still answered the request.
    if (msg == packets::kMsgChecksumFailed) m_replyOutstanding = false;
  });
  // The status watch sees control changes and forwards only status line text changes to
  // OnStatusText.
  m_main.SetObserver(&m_statusWatch);
}

// All three observers capture this player, so they are removed before it goes away; otherwise the
// dialog would call into a destroyed object.
ScriptPlayer::~ScriptPlayer() {
  m_main.SetObserver(nullptr);
  m_main.SetRouteObserver({});
  m_main.SetPacketObserver({});
}

void ScriptPlayer::StatusWatch::OnControlChanged(ui::Control& control, const ui::ChangeEvent& event) {
  // Other controls and other kinds of change are ignored.
  if (control.Id() == app::kIdStatusLine && event.what == ui::Change::Text) m_player.OnStatusText(control.Text());
}

// Text equal to the last status is dropped, so a line set twice in a row is said once; m_said
// keeps every line for the whole run and WaitForSaid reads it through m_saidCursor.
void ScriptPlayer::OnStatusText(const std::string& text) {
  if (text == m_lastStatus) return;
  m_lastStatus = text;
  m_said.push_back(text);
  if (m_transcript) m_transcript("STATUS " + QuoteText(text));
}

// A sent packet is queued for `expect sent` and marks a reply outstanding; any received packet
// clears the mark, because a single flag covers all requests, not one per request.
void ScriptPlayer::OnPacket(const protocol::CPacket& p, bool received) {
  if (m_transcript) m_transcript(PacketLine(p, received));
  if (received) {
    m_replyOutstanding = false;
  } else {
    m_uncheckedSent.push_back({p.Command, p.Param1, p.Param2, p.DataSize, p.ErrorCode});
    m_replyOutstanding = true;
  }
}

// ---------------------------------------------------------------------------------------
// Playing

bool ScriptPlayer::Play() {
  // m_current lets Fail report the line of the command that is running.
  for (std::size_t i = 0; i < m_commands.size(); ++i) {
    const Command& c = m_commands[i];
    m_current = &c;
    // Everything the command sets off runs inside a cause scope labelled with the script name and
    // line.
    const ui::CauseScope cause("script " + m_scriptName + ":" + std::to_string(c.line));
    if (!Execute(c)) return false;
    // The host's window problem is checked after each command, so it is blamed on the command that
    // led to it.
    if (CollectWindowProblem()) return Fail(*m_windowProblem);
    // Closing the main window is allowed only by the last command.
    if (m_main.ModalEnded() && i + 1 < m_commands.size())
      return Fail("the main window was closed, and the script goes on");
  }
  return true;
}

// Always returns false, so callers can write `return Fail(...)`; with no current command the line
// is 0 and the source empty. A later call overwrites an earlier failure.
bool ScriptPlayer::Fail(std::string message) {
  m_failure = {m_current != nullptr ? m_current->line : 0, m_current != nullptr ? m_current->source : "",
               std::move(message)};
  return false;
}

bool ScriptPlayer::CollectWindowProblem() {
  // The first problem taken from the host is kept; once one is held, TakeFailure is not called
  // again.
  if (!m_windowProblem) m_windowProblem = m_host.TakeFailure();
  return m_windowProblem.has_value();
}

// Pressing a pending progress cancel queues more work, so the loop runs idle again as long as one
// was pressed.
void ScriptPlayer::Settle() {
  do {
    m_loop.RunUntilIdle();
  } while (m_host.PressPendingProgressCancel());
}

// Before each test of the condition, pending progress cancels are pressed and their work run. The
// test also stops on a window problem, which is why every wait checks m_windowProblem after a true
// result.
bool ScriptPlayer::RunUntil(const std::function<bool()>& done, std::int64_t ms) {
  return m_loop.RunUntil(
      [&] {
        while (m_host.PressPendingProgressCancel()) m_loop.RunUntilIdle();
        return CollectWindowProblem() || done();
      },
      ms);
}

bool ScriptPlayer::Execute(const Command& c) {
  using enum CommandKind;
  switch (c.kind) {
    case Port:
      // Maps the port name in word to the path given as the first string.
      m_main.Options().ports.Map(c.word, c.strings[0]);
      return true;
    case Tab:
    case Click:
    case DoubleClick:
    case Type:
    case Set:
    case Select:
    case DropDown:
    case Menu:
    case CheckRow:
    case Key:
      return Act(c);
    case Sleep:
      // The condition is never true, so the loop runs for the full number of milliseconds; the
      // result is ignored and the loop is then settled.
      RunUntil([] { return false; }, c.numbers[0]);
      Settle();
      return true;
    case Demo: {
      std::string error;
      if (m_demo == nullptr) return Fail("there is no demo module here");
      std::istringstream words(c.strings[0]);
      std::vector<std::string> args;
      // The option string is split on blanks into arguments for the simulator option parser.
      for (std::string w; words >> w;) args.push_back(w);
      modsim::SimOptions options;
      if (!modsim::ParseSimOptions(args, options, error)) return Fail("bad simulator options: " + error);
      // A running module is stopped first, so a restart replaces it with the new options.
      m_demo->Stop();
      if (!m_demo->Start(options.config, error)) return Fail("the demo module cannot start: " + error);
      // Faults are sent after the start, each as "fault NAME"; the first refusal fails the
      // command.
      for (const std::string& f : options.faults)
        if (!m_demo->Control("fault " + f, error)) return Fail("the demo module refused the fault: " + error);
      // COM1 is remapped because the restarted module has a new device path.
      m_main.Options().ports.Map("COM1", m_demo->DevicePath());
      return true;
    }
    case Module: {
      std::string error;
      if (m_demo == nullptr) return Fail("there is no demo module (run with --demo)");
      if (!m_demo->Control(c.strings[0], error)) return Fail("the demo module refused it: " + error);
      // The answer is kept for `expect module`; an empty answer is not written to the transcript.
      m_moduleAnswer = m_demo->LastAnswer();
      if (m_transcript && !m_moduleAnswer.empty()) m_transcript("MODULE " + QuoteText(m_moduleAnswer));
      // Plugged in again, the module is on a new terminal: COM1 follows it.
      if (c.strings[0] == "plug") m_main.Options().ports.Map("COM1", m_demo->DevicePath());
      return true;
    }
    case AnswerBox:
    case AnswerMsg:
    case AnswerId:
    case AnswerFile:
    case AnswerRadio:
    case AnswerProgress:
      return QueueAnswer(c);
    case WaitStatus:
      return WaitForStatus(c);
    case WaitText:
      return WaitForText(c);
    case WaitBox:
      return WaitForBox(c);
    case WaitIdle:
      return WaitForIdle(c);
    case WaitSaid:
      return WaitForSaid(c);
    case WaitProgress:
      return WaitForProgress(c);
    case ExpectProgress:
      return CheckProgress(c);
    case ExpectStatus:
      // Checks the status line as it is now, with no waiting.
      if (GlobMatch(c.strings[0], m_main.StatusText())) return true;
      return Fail("expected the status line to match " + QuoteText(c.strings[0]) + ", saw " +
                  QuoteText(m_main.StatusText()));
    case ExpectBox:
      return CheckOldestBox(c);
    case ExpectNoBox: {
      const auto& boxes = m_host.Boxes();
      // Boxes from m_checkedBoxes on are unchecked; e.g. with 5 boxes and 3 checked, this fails
      // reporting 2, the first being boxes[3]. Nothing is consumed.
      if (m_checkedBoxes >= boxes.size()) return true;
      const ShownBox& b = boxes[m_checkedBoxes];
      return Fail("expected no unchecked box, saw " + std::to_string(boxes.size() - m_checkedBoxes) +
                  ", the first: " + std::string(IconName(b.icon)) + " " + QuoteText(b.text));
    }
    case ExpectText:
    case ExpectEnabled:
    case ExpectChecked:
    case ExpectBlocked:
    case ExpectSelected:
    case ExpectRows:
    case ExpectChart:
    case ExpectCell:
      return ExpectControl(c);
    case ExpectTab:
      // Compares the first number with the tab the main window shows now.
      if (m_main.CurrentTab() == c.numbers[0]) return true;
      return Fail("expected tab " + std::to_string(c.numbers[0]) + ", saw tab " + std::to_string(m_main.CurrentTab()));
    case ExpectFileSize:
    case ExpectFileSha256:
    case ExpectFileSame:
    case ExpectFileLines:
      return ExpectFile(c);
    case ExpectSent:
      return CheckOldestSent(c);
    case ExpectNoSent:
      // Like `expect no box`, this only looks and takes nothing from the queue.
      if (m_uncheckedSent.empty()) return true;
      return Fail("expected no unchecked request, saw " + std::to_string(m_uncheckedSent.size()) +
                  ", the first: " + HeaderText(m_uncheckedSent.front()));
    case ExpectModule:
      if (GlobMatch(c.strings[0], m_moduleAnswer)) return true;
      return Fail("expected the demo module's last answer to match " + QuoteText(c.strings[0]) + ", saw " +
                  (m_moduleAnswer.empty() ? std::string("none") : QuoteText(m_moduleAnswer)));
  }
  // Reached only for a kind value outside the cases above.
  return Fail("unknown command");
}

// ---------------------------------------------------------------------------------------
// Actions

ui::Dialog& ScriptPlayer::PageDialog(PageRef page) {
  // Window means the main dialog itself; every other PageRef value equals a tab index and picks
  // that page.
  if (page == PageRef::Window) return m_main;
  return m_main.Page(static_cast<int>(page));
}

ui::Control* ScriptPlayer::FindControl(const Command& c) {
  // A missing control records the failure here and returns null, so callers just return false
  // without calling Fail again.
  ui::Control* control = PageDialog(c.page).Item(c.control);
  if (control == nullptr) Fail("there is no control " + ControlName(c));
  return control;
}

bool ScriptPlayer::Act(const Command& c) {
  using enum CommandKind;
  ui::Dialog& dialog = PageDialog(c.page);
  ui::Control* control = nullptr;
  // Tab and Key act on the dialog, not on one control, so they need no lookup.
  if (c.kind != Tab && c.kind != Key) {
    control = FindControl(c);
    if (control == nullptr) return false;
  }
  // Entries and rows that do not exist cannot be picked by any user.
  if (c.kind == Select && c.numbers[0] >= static_cast<std::int64_t>(control->Items().size()))
    return Fail(ControlName(c) + " has " + std::to_string(control->Items().size()) + " entries");
  if (c.kind == CheckRow && c.numbers[0] >= control->RowCount())
    return Fail(ControlName(c) + " has " + std::to_string(control->RowCount()) + " rows");
  // The menu entry must equal the quoted text exactly (no glob); its position is what the dialog
  // receives.
  int menuEntry = -1;
  if (c.kind == Menu) {
    const auto& entries = control->Menu();
    const auto it = std::find(entries.begin(), entries.end(), c.strings[0]);
    if (it == entries.end()) return Fail(ControlName(c) + " has no menu entry " + QuoteText(c.strings[0]));
    menuEntry = static_cast<int>(it - entries.begin());
  }

  // While a modeless popup (the progress popup) has disabled the main window, neither
  // it nor its pages take input, as with a mouse.
  if (m_main.Enabled()) {
    // The first number, or 0 when there is none; for Tab it is the tab index.
    const int index = c.numbers.empty() ? 0 : static_cast<int>(c.numbers[0]);
    switch (c.kind) {
      case Tab:
        m_main.UserSelect(app::kIdTab, index);
        break;
      case Key:
        // Any key word other than "enter" presses Escape.
        dialog.UserKey(c.word == "enter" ? ui::Key::Enter : ui::Key::Escape);
        break;
      case Click:
        dialog.UserClick(c.control);
        break;
      case DoubleClick:
        dialog.UserDoubleClick(c.control);
        break;
      case Set:
        dialog.UserSetText(c.control, c.strings[0]);
        break;
      case Select:
        dialog.UserSelect(c.control, index);
        break;
      case DropDown:
        dialog.UserDropDown(c.control);
        break;
      case Menu:
        dialog.UserMenu(c.control, menuEntry);
        break;
      case CheckRow:
        // The second number, 0 or 1, says whether the row ends up checked.
        dialog.UserCheckRow(c.control, index, c.numbers[1] != 0);
        break;
      case Type:
        // One keystroke at a time; what a keystroke queued is handled before the next.
        for (char ch : c.strings[0]) {
          dialog.UserType(c.control, ch);
          Settle();
          // Typing stops at the first window problem, which Play then reports.
          if (CollectWindowProblem()) break;
        }
        break;
      default:
        break;
    }
  }
  // When the main window is disabled the action is dropped, yet the loop still settles and the
  // command succeeds.
  Settle();
  return true;
}

// Answers are queued with the host ahead of the modal window that will take them; the word
// "cancel" turns an id, file or radio answer into no value.
bool ScriptPlayer::QueueAnswer(const Command& c) {
  using enum CommandKind;
  const bool cancel = c.word == "cancel";
  switch (c.kind) {
    case AnswerBox:
      m_host.QueueBoxAnswer(*BoxAnswer(c.word));
      break;
    case AnswerMsg:
      // A message window is confirmed unless the word is "cancel".
      m_host.QueueMessageAnswer(!cancel);
      break;
    case AnswerId:
      m_host.QueueIdAnswer(cancel ? std::nullopt : std::optional<std::string>(c.strings[0]));
      break;
    case AnswerFile:
      // Every quoted string is passed on as the list of chosen files.
      m_host.QueueFileAnswer(cancel ? std::nullopt : std::optional<std::vector<std::string>>(c.strings));
      break;
    case AnswerRadio:
      // The two numbers are the radio scope and the format, in line order.
      m_host.QueueRadioAnswer(cancel ? std::nullopt
                                     : std::optional<RadioAnswer>(RadioAnswer{static_cast<int>(c.numbers[0]),
                                                                              static_cast<int>(c.numbers[1])}));
      break;
    case AnswerProgress:
      // The cancel is pressed later, by Settle or RunUntil, through PressPendingProgressCancel.
      m_host.QueueProgressCancel();
      break;
    default:
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Waiting

namespace {
// The first number is the limit; without one the default of 5000 ms applies. WaitForProgress does
// not use this, since its first number is the count.
std::int64_t Limit(const Command& c) { return c.numbers.empty() ? kDefaultWaitMs : c.numbers[0]; }
}  // namespace

bool ScriptPlayer::WaitForStatus(const Command& c) {
  const std::string& pattern = c.strings[0];
  if (RunUntil([&] { return GlobMatch(pattern, m_main.StatusText()); }, Limit(c)) && !m_windowProblem) return true;
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected the status line to match " + QuoteText(pattern) + " within " + std::to_string(Limit(c)) +
              " ms, saw " + QuoteText(m_main.StatusText()));
}

bool ScriptPlayer::WaitForSaid(const Command& c) {
  const std::string& pattern = c.strings[0];
  auto found = [&] {
    // Lines passed over are consumed too: with said lines "A", "B", "C" and the cursor at 0, a
    // match on "B" leaves the cursor at 2, so a later `wait said "A"` cannot find the earlier "A".
    for (; m_saidCursor < m_said.size(); ++m_saidCursor) {
      if (GlobMatch(pattern, m_said[m_saidCursor])) {
        ++m_saidCursor;
        return true;
      }
    }
    return false;
  };
  // A line already said before this command counts at once, without running the loop.
  if (found()) return true;
  if (RunUntil(found, Limit(c)) && !m_windowProblem) return true;
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected a status line matching " + QuoteText(pattern) + " within " + std::to_string(Limit(c)) +
              " ms, the status line is " + QuoteText(m_main.StatusText()));
}

// "none" while the bar is hidden, else e.g. "3 of 10"; CheckProgress builds its expected text in
// the same form.
std::string ScriptPlayer::ProgressShown() {
  const ui::Control& bar = m_main.Ctl(app::kIdBusyBar);
  if (!bar.Visible()) return "none";
  return std::to_string(bar.Position()) + " of " + std::to_string(bar.RangeHigh());
}

bool ScriptPlayer::WaitForProgress(const Command& c) {
  const std::int64_t count = c.numbers[0];
  const std::int64_t limit = c.numbers.size() > 1 ? c.numbers[1] : kDefaultWaitMs;
  const ui::Control& bar = m_main.Ctl(app::kIdBusyBar);
  // A visible bar at or past the count satisfies the wait, so a bar that jumped from 2 to 7 passes
  // a wait for 5.
  if (RunUntil([&] { return bar.Visible() && bar.Position() >= count; }, limit) && !m_windowProblem) return true;
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected the busy bar to count " + std::to_string(count) + " within " + std::to_string(limit) +
              " ms, saw " + ProgressShown());
}

bool ScriptPlayer::CheckProgress(const Command& c) {
  // The comparison is of texts: `expect progress 3 10` passes only when the bar shows "3 of 10".
  const std::string expected =
      c.word == "none" ? std::string("none") : std::to_string(c.numbers[0]) + " of " + std::to_string(c.numbers[1]);
  const std::string seen = ProgressShown();
  if (seen == expected) return true;
  return Fail("expected the busy bar to show " + expected + ", saw " + seen);
}

bool ScriptPlayer::WaitForText(const Command& c) {
  // The control is looked up once, before waiting; its text is then read on each test.
  const ui::Control* control = FindControl(c);
  if (control == nullptr) return false;
  const std::string& pattern = c.strings[0];
  if (RunUntil([&] { return GlobMatch(pattern, control->Text()); }, Limit(c)) && !m_windowProblem) return true;
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected the text of " + ControlName(c) + " to match " + QuoteText(pattern) + " within " +
              std::to_string(Limit(c)) + " ms, saw " + ShownText(*control));
}

bool ScriptPlayer::WaitForBox(const Command& c) {
  const std::string& pattern = c.strings[0];
  // boxes refers to the host's list, so the search sees boxes shown while the loop runs.
  const auto& boxes = m_host.Boxes();
  // Boxes already checked by `expect box`, or found by an earlier wait, do not count.
  std::size_t next = std::max(m_waitBoxCursor, m_checkedBoxes);
  auto found = [&] {
    for (; next < boxes.size(); ++next)
      if (GlobMatch(pattern, boxes[next].text)) return true;
    return false;
  };
  if (RunUntil(found, Limit(c)) && !m_windowProblem) {
    m_waitBoxCursor = next + 1;
    return true;
  }
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected a box matching " + QuoteText(pattern) + " within " + std::to_string(Limit(c)) + " ms, saw " +
              (boxes.empty() ? std::string("no box at all") : "last " + QuoteText(boxes.back().text)));
}

bool ScriptPlayer::IsIdle() {
  packets::CPacketManagerWnd& pm = m_main.PacketManager();
  // Once the port is closed no reply can arrive, so an outstanding mark would otherwise keep the
  // tool busy for ever.
  if (!pm.SerialPort().IsOpen()) m_replyOutstanding = false;  // no reply can come any more
  // Idle needs all four: no queued loop messages, no received bytes waiting, the frame assembler
  // hunting for a new frame and no reply outstanding.
  return m_loop.PendingCount() == 0 && pm.SerialPort().QueuedCount() == 0 && pm.AssemblerState() == packets::kHunting &&
         !m_replyOutstanding;
}

// Reasons are tried in a fixed order; the last one is left when only the assembler is inside a
// frame.
std::string ScriptPlayer::BusyReason() {
  packets::CPacketManagerWnd& pm = m_main.PacketManager();
  if (m_replyOutstanding) return "a reply is outstanding";
  if (m_loop.PendingCount() > 0) return std::to_string(m_loop.PendingCount()) + " messages are queued";
  if (pm.SerialPort().QueuedCount() > 0)
    return std::to_string(pm.SerialPort().QueuedCount()) + " received bytes are waiting";
  return "a frame is half received";
}

bool ScriptPlayer::WaitForIdle(const Command& c) {
  if (RunUntil([&] { return IsIdle(); }, Limit(c)) && !m_windowProblem) return true;
  if (m_windowProblem) return Fail(*m_windowProblem);
  return Fail("expected the tool to be idle within " + std::to_string(Limit(c)) + " ms, saw that " + BusyReason());
}

// ---------------------------------------------------------------------------------------
// Checks

bool ScriptPlayer::CheckOldestBox(const Command& c) {
  const auto& boxes = m_host.Boxes();
  const std::string expected = c.word + " " + QuoteText(c.strings[0]);
  if (m_checkedBoxes >= boxes.size()) return Fail("expected a box " + expected + ", saw no unchecked box");
  const ShownBox& b = boxes[m_checkedBoxes++];
  if (IconName(b.icon) == c.word && GlobMatch(c.strings[0], b.text)) return true;
  return Fail("expected a box " + expected + ", saw " + std::string(IconName(b.icon)) + " " + QuoteText(b.text));
}

bool ScriptPlayer::ExpectControl(const Command& c) {
  using enum CommandKind;
  const ui::Control* control = FindControl(c);
  if (control == nullptr) return false;
  const std::string name = ControlName(c);
  // Compares a seen value with the first number; enabled and checked are given as 0 or 1.
  auto number = [&](std::string_view what, std::int64_t seen) {
    if (seen == c.numbers[0]) return true;
    return Fail("expected " + std::string(what) + " of " + name + " to be " + std::to_string(c.numbers[0]) + ", saw " +
                std::to_string(seen));
  };
  switch (c.kind) {
    case ExpectText:
      if (GlobMatch(c.strings[0], control->Text())) return true;
      return Fail("expected the text of " + name + " to match " + QuoteText(c.strings[0]) + ", saw " +
                  ShownText(*control));
    case ExpectEnabled:
      return number("enabled", control->Enabled() ? 1 : 0);
    case ExpectChecked:
      return number("checked", control->Checked() ? 1 : 0);
    case ExpectBlocked:
      if (GlobMatch(c.strings[0], control->BlockedReason())) return true;
      return Fail("expected the blocked reason of " + name + " to match " + QuoteText(c.strings[0]) + ", saw " +
                  (control->BlockedReason().empty() ? std::string("none") : QuoteText(control->BlockedReason())));
    case ExpectSelected:
      return number("the selection", control->Selection());
    case ExpectRows:
      return number("the row count", control->RowCount());
    case ExpectChart: {
      const std::string seen = ui::ChartText(control->Chart());
      if (GlobMatch(c.strings[0], seen)) return true;
      return Fail("expected the chart of " + name + " to match " + QuoteText(c.strings[0]) + ", saw " + QuoteText(seen));
    }
    case ExpectCell: {
      const std::int64_t row = c.numbers[0], column = c.numbers[1];
      const std::string where = name + " row " + std::to_string(row) + " column " + std::to_string(column);
      // A row at or past the row count fails before the cell is read.
      if (row >= control->RowCount())
        return Fail("expected " + where + ", saw " + std::to_string(control->RowCount()) + " rows");
      const std::string& cell = control->Cell(static_cast<int>(row), static_cast<int>(column));
      if (GlobMatch(c.strings[0], cell)) return true;
      return Fail("expected " + where + " to match " + QuoteText(c.strings[0]) + ", saw " + QuoteText(cell));
    }
    default:
      return Fail("not a control check");
  }
}

bool ScriptPlayer::ExpectFile(const Command& c) {
  const std::string& path = c.strings[0];
  std::error_code ec;
  // The size is read first for every file check, so a missing file fails with the system's message
  // whatever the check.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Fail("expected the file " + QuoteText(path) + ", saw none (" + ec.message() + ")");
  if (c.kind == CommandKind::ExpectFileSize) {
    if (static_cast<std::int64_t>(size) == c.numbers[0]) return true;
    return Fail("expected " + QuoteText(path) + " to have " + std::to_string(c.numbers[0]) + " bytes, saw " +
                std::to_string(size));
  }
  if (c.kind == CommandKind::ExpectFileLines) {
    // Read in binary, so a \r before each \n stays part of the line the glob sees; a last line
    // without \n still counts.
    std::ifstream f(path, std::ios::binary);
    if (!f) return Fail("cannot read " + QuoteText(path));
    std::int64_t matching = 0;
    for (std::string line; std::getline(f, line);)
      if (GlobMatch(c.strings[1], line)) ++matching;
    if (matching == c.numbers[0]) return true;
    return Fail("expected " + std::to_string(c.numbers[0]) + " lines of " + QuoteText(path) + " to match " +
                QuoteText(c.strings[1]) + ", saw " + std::to_string(matching));
  }
  if (c.kind == CommandKind::ExpectFileSame) {
    auto slurp = [](const std::string& p, std::string& out) {
      std::ifstream f(p, std::ios::binary);
      if (!f) return false;
      out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      return !f.bad();
    };
    std::string seen, expected;
    if (!slurp(path, seen)) return Fail("cannot read " + QuoteText(path));
    if (!slurp(c.strings[1], expected)) return Fail("cannot read " + QuoteText(c.strings[1]));
    if (seen == expected) return true;
    std::size_t at = 0;
    while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
    const std::size_t line = static_cast<std::size_t>(std::count(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    return Fail("expected " + QuoteText(path) + " to hold the bytes of " + QuoteText(c.strings[1]) + " (" +
                std::to_string(expected.size()) + " bytes), saw " + std::to_string(seen.size()) +
                " bytes that differ from byte " + std::to_string(at) + " (line " + std::to_string(line) + ")");
  }
  std::ifstream in(path, std::ios::binary);
  Sha256 hash;
  char buf[65536];
  // Reads in 64 KiB blocks; the last, partial read fails yet leaves gcount above zero, so its
  // bytes are still hashed.
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    hash.Update({reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::size_t>(in.gcount())});
  if (in.bad()) return Fail("cannot read " + QuoteText(path));
  const auto digest = hash.Finish();
  if (!digest) return Fail("cannot compute the SHA-256 of " + QuoteText(path));
  const std::string seen = Sha256::ToHex(*digest);
  std::string expected = c.strings[1];
  // Only 'A' to 'F' are lowered by setting bit 0x20, e.g. 'C' (0x43) becomes 'c' (0x63); other
  // characters stay as written.
  for (char& ch : expected) ch = static_cast<char>(ch | (ch >= 'A' && ch <= 'F' ? 0x20 : 0));
  if (seen == expected) return true;
  return Fail("expected " + QuoteText(path) + " to have SHA-256 " + expected + ", saw " + seen);
}

bool ScriptPlayer::CheckOldestSent(const Command& c) {
  std::string expected;
  // The expected header for messages, with "*" for a field that may be anything.
  for (const auto& field : c.header) expected += (expected.empty() ? "" : " ") + (field ? HexWord(*field) : "*");
  if (m_uncheckedSent.empty()) return Fail("expected a request " + expected + ", saw no unchecked request");
  const SentHeader h = m_uncheckedSent.front();
  // The oldest request is taken even when it does not match; the error code is never compared.
  m_uncheckedSent.pop_front();
  const std::uint32_t seen[4] = {h.command, h.param1, h.param2, h.dataSize};
  for (std::size_t i = 0; i < 4; ++i)
    if (c.header[i] && *c.header[i] != seen[i])
      return Fail("expected a request " + expected + ", saw " + HeaderText(h));
  return true;
}

}  // namespace headless
