#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/packet.h"

namespace app {

class CQuorvelDlg;

constexpr int kIdSwitchLine = 1165;
// The main window's timer that gives up waiting for the answer to the speed option.
constexpr std::uintptr_t kLineSwitchTimer = 0x5157;

// Moves a connection made below 115200 bit/s to 115200 in one step: master mode where the
// module needs it (credentials asked as the Enter Master button asks them), the channel-0
// speed option, the answer, the port reopened at the new speed and the connection made
// again. When a step fails, the tool connects again at the speed it had and says which
// step failed. The new speed stays chosen in the Main page's speed box, so it is the one
// the user's choices remember.
class LineSwitch {
 public:
  static constexpr std::uint32_t kFastest = 115200;

  explicit LineSwitch(CQuorvelDlg& main) : m_main(main) {}

  // Whether the switch is offered now: connected and identified below 115200, to a module
  // whose channel-0 speed the tool may set (not family 2), with nothing else running.
  bool Offered() const;
  bool Running() const { return m_step != Step::Idle; }
  // The speed option is on the line: nothing else may be sent until it is answered.
  bool AwaitingAnswer() const { return m_step == Step::SettingSpeed; }
  // Shows or hides the status row's control as Offered says.
  void UpdateOffer();
  // The user's click: starts the switch when it is offered.
  void Start();

  // Hooks of the conversation, called by the services and pages. Each does nothing when
  // the switch is not at that step.
  void OnMasterEntered();
  // Master mode was not entered; `boxShown`: a box already said why.
  void OnMasterNotEntered(bool boxShown);
  // The answer to SetSystemOption; true when it belonged to the switch.
  bool OnSetOptionAnswer(const protocol::CPacket& reply);
  // The speed option found no answer in time: the module may or may not have taken it,
  // so the new speed is tried first, then the old one.
  void OnAnswerTimeout();
  // The Open request found no answer in time; true when the switch handles it (the
  // connection is tried again at the old speed instead of the speed scan).
  bool OnConnectTimeout();
  // The connection's announcement ("Connection Succeeded!!!") went out.
  void OnConnectionAnnounced();
  // The connection ended outside the switch's own reconnection (Disconnect, a lost line).
  void OnConnectionEnded();
  // The user cancelled the connection attempts: a switch waiting for them is over.
  void OnConnectCancelled();

 private:
  enum class Step { Idle, EnteringMaster, SettingSpeed, Reconnecting, FallingBack };
  void SendSpeedOption();
  // Reopens the port at the new speed and connects; false when that already failed.
  void ReconnectFast();
  void StopAnswerTimer();
  // Reconnects at `bitsPerSecond` through the Main page's Connect; false when the port
  // cannot be opened (Connect has said why).
  bool ConnectAt(std::uint32_t bitsPerSecond);
  // Ends the switch: `what` failed; the line stays at (or went back to) the old speed.
  void Fail(std::string_view what, bool box);

  CQuorvelDlg& m_main;
  Step m_step = Step::Idle;
  // The module of this connection has been identified and announced.
  bool m_identified = false;
  std::uint32_t m_oldSpeed = 0;
  std::string m_failure;
};

}  // namespace app
