#include "app/quorvel_dlg.h"
#include "services/service.h"

namespace services {

namespace {

constexpr unsigned kMsgGetSystemOption = 1097;
constexpr std::uint32_t kOptionTemplateCount = 0x03;
constexpr std::size_t kOptionAnswerBytes = 8;  // option code and value, big-endian

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void CConfiguration::OnReply(unsigned msg, const protocol::CPacket& reply) {
  // An answer that failed or is too short to hold its code and value is ignored.
  if (msg != kMsgGetSystemOption || reply.Param1 != 1 || reply.ValidDataSize() < kOptionAnswerBytes) return;
  if (Be32(reply.Data.data()) != kOptionTemplateCount) return;
  app::CQuorvelDlg& main = Main();
  main.m_templateCount = Be32(reply.Data.data() + 4);
  switch (m_templateCountPurpose) {
    case 1: main.m_basicDlg.StartRegisterUser(); break;
    case 2: main.m_basicDlg.StartUserModification(); break;
    default: break;
  }
}

}  // namespace services
