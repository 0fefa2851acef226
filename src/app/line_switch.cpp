#include "app/line_switch.h"

#include "app/quorvel_dlg.h"

#include <algorithm>
#include "protocol/catalogue.h"
#include "ui/host.h"
#include "ui/string_table.h"

namespace app {

namespace {

constexpr std::uint32_t kChannel0SpeedOption = 0x48;
// The module's baud-rate code of 115200 bit/s.
constexpr int kFastestSpeedCode = 0;
// How long the answer to the speed option may take beyond the frames' own time on the line.
constexpr platform::Millis kAnswerLimitMs = 3000;

std::string Speed(std::uint32_t bitsPerSecond) { return std::to_string(bitsPerSecond) + " bit/s"; }

}  // namespace

bool LineSwitch::Offered() const {
  const CQuorvelDlg& main = m_main;
  return m_step == Step::Idle && main.m_connected != 0 && m_identified && main.m_baudRate < kFastest &&
         main.m_moduleFamily != 2 && main.RunningTransfer() == CQuorvelDlg::Transfer::None &&
         main.BusyTransfer() == CQuorvelDlg::Transfer::None && main.m_autoOn == 0;
}

void LineSwitch::UpdateOffer() {
  ui::Control* control = m_main.Item(kIdSwitchLine);
  if (control == nullptr) return;
  const bool offered = Offered();
  control->SetVisible(offered);
  control->SetEnabled(offered);
  if (offered)
    control->SetToolTip("The line runs at " + Speed(m_main.m_baudRate) + ". Sets the module's channel-0 speed to " +
                        Speed(kFastest) + " and connects again at it.");
}

void LineSwitch::Start() {
  if (!Offered()) return;
  CQuorvelDlg& main = m_main;
  m_oldSpeed = main.m_baudRate;
  main.SetStatusText("Switching the line on " + main.m_portName + " from " + Speed(m_oldSpeed) + " to " +
                     Speed(kFastest) + "...");
  if (main.m_master != 0) {
    SendSpeedOption();
    UpdateOffer();
    return;
  }
  // The module takes option changes in master mode only: the Enter Master button's own
  // conversation asks for the credentials the module wants.
  m_step = Step::EnteringMaster;
  UpdateOffer();
  main.m_imageDlg.UserClick(pages::kIdMaster);
}

void LineSwitch::OnMasterEntered() {
  if (m_step == Step::EnteringMaster) SendSpeedOption();
}

void LineSwitch::OnMasterNotEntered(bool boxShown) {
  if (m_step == Step::EnteringMaster) Fail("master mode was not entered", !boxShown);
}

void LineSwitch::SendSpeedOption() {
  m_step = Step::SettingSpeed;
  // The configuration service follows an accepted channel-0 speed by this request.
  m_main.m_systemDlg.m_channel0Requested = kFastestSpeedCode;
  m_main.PacketManager().SendRequest(protocol::Cmd::SetSystemOption, kChannel0SpeedOption, kFastestSpeedCode);
  // A request and its answer: 26 bytes of 10 bits each at the old speed.
  const platform::Millis lineMs = 260 * 1000 / std::max<std::uint32_t>(m_main.m_baudRate, 1);
  if (platform::MessageLoop* loop = m_main.Loop()) loop->SetTimer(m_main.Handle(), kLineSwitchTimer, kAnswerLimitMs + lineMs);
}

void LineSwitch::StopAnswerTimer() {
  if (platform::MessageLoop* loop = m_main.Loop()) loop->KillTimer(m_main.Handle(), kLineSwitchTimer);
}

void LineSwitch::OnAnswerTimeout() {
  StopAnswerTimer();
  if (m_step != Step::SettingSpeed) return;
  m_failure = "the module did not answer the speed option";
  ReconnectFast();
}

bool LineSwitch::OnSetOptionAnswer(const protocol::CPacket& reply) {
  if (m_step != Step::SettingSpeed) return false;
  StopAnswerTimer();
  if (reply.Param1 != protocol::result::kSucceeded) {
    const std::string& reason = ui::LoadString(protocol::LookupResult(reply.Param1).stringId);
    Fail("the module refused the speed option (" + reason + ")", true);
    return true;
  }
  // The module answered at the old speed and listens at the new one only from now on.
  m_failure.clear();
  ReconnectFast();
  return true;
}

void LineSwitch::ReconnectFast() {
  m_step = Step::Reconnecting;
  m_main.EndConnectionAtNewSpeed(kFastest);
  if (!ConnectAt(kFastest)) {
    m_step = Step::Idle;
    m_main.SetStatusText("Switching the line to " + Speed(kFastest) + " failed: " + m_main.m_portName +
                         " could not be opened again. The module now listens at " + Speed(kFastest) + ".");
  }
}

bool LineSwitch::ConnectAt(std::uint32_t bitsPerSecond) {
  m_main.m_imageDlg.SelectSpeed(bitsPerSecond);
  m_main.m_imageDlg.UserClick(pages::kIdConnect);
  return m_main.m_portOpen != 0;
}

bool LineSwitch::OnConnectTimeout() {
  if (m_step == Step::Reconnecting) {
    // Without an answer to the option the module may still be at the old speed.
    m_failure = (m_failure.empty() ? std::string() : m_failure + ", then ") + "the module did not answer at " +
                Speed(kFastest) + " on " + m_main.m_portName;
    m_step = Step::FallingBack;
    if (!ConnectAt(m_oldSpeed)) Fail(m_failure + ", and the port could not be opened again", false);
    return true;
  }
  if (m_step == Step::FallingBack) {
    // Neither speed answers: the ordinary speed scan looks for the module.
    const std::string failure = m_failure + " nor at " + Speed(m_oldSpeed) + "; the speed scan goes on";
    m_step = Step::Idle;
    const std::string text = "Switching the line to " + Speed(kFastest) + " failed: " + failure + ".";
    m_main.SetStatusText(text);
    // The scan's attempts keep it in front of their own text.
    m_main.m_imageDlg.m_scanNote = text;
    return false;
  }
  return false;
}

void LineSwitch::OnConnectionAnnounced() {
  m_identified = true;
  if (m_step == Step::Reconnecting) {
    m_step = Step::Idle;
    m_main.SetStatusText("The line on " + m_main.m_portName + " now runs at " + Speed(kFastest) +
                         ", the speed the next Connect uses.");
  } else if (m_step == Step::FallingBack) {
    Fail(m_failure, true);
  }
  UpdateOffer();
}

void LineSwitch::OnConnectCancelled() {
  if (m_step != Step::Reconnecting && m_step != Step::FallingBack) return;
  // The user stopped the attempts: the module may now listen at either speed.
  m_step = Step::Idle;
  UpdateOffer();
}

void LineSwitch::OnConnectionEnded() {
  m_identified = false;
  if (m_step == Step::SettingSpeed) StopAnswerTimer();
  if (m_step != Step::Reconnecting && m_step != Step::FallingBack) m_step = Step::Idle;
  UpdateOffer();
}

void LineSwitch::Fail(std::string_view what, bool box) {
  m_step = Step::Idle;
  StopAnswerTimer();
  const std::string text = "Switching the line to " + Speed(kFastest) + " failed: " + std::string(what) +
                           ". The line stays at " + Speed(m_oldSpeed) + ".";
  if (box)
    m_main.ShowAndSetStatus(text, ui::MessageIcon::Error);
  else
    m_main.SetStatusText(text);
  UpdateOffer();
}

}  // namespace app
