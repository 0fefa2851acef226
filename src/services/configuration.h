#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/catalogue.h"
#include "services/service.h"

namespace services {

// Interprets the system-option replies: the chained reads of both module generations
// (the legacy commands of family 2, the numbered options of the others), the Set answers,
// Save, Set Default and the template count. A read is strictly one request at a time: each
// answer asks for the next option, the last one refreshes the Configuration page.
// The template-count answer decides on the type chosen in the modification list.
constexpr int kTemplateCountForModificationType = 5;

class CConfiguration : public Service {
 public:
  void OnReply(unsigned msg, const protocol::CPacket& reply) override;

  // What the next template-count answer is for: 1 register, 2 modify, 4 the pages,
  // kTemplateCountForModificationType the modification list's choice.
  int m_templateCountPurpose = 4;
  // Whether the next GetLatentAdaptive answer is the latent value (0) or the adaptive
  // capture value (1).
  int m_legacyStep = 0;
  // Raised by the GetCapturePeriod answer: the option chain uses the completion table.
  // The refresh lowers it, and so does the start of a read.
  int m_legacyChain = 0;

  // A whole read begins: no step of an earlier read that stopped carries over. The status
  // row counts its options ("Reading options 5 of 19") and offers Cancel, which stops the
  // read at the answer to the request already sent.
  void BeginRead();
  // How many options (or legacy gets) a whole read of the module connected now asks.
  int ReadLength() const;
  // Set when the last read was cancelled and left options unread: the Set buttons and
  // check boxes stay blocked until a whole read.
  bool PartialRead() const { return m_partialRead; }
  // Whether a whole read runs: from BeginRead to the page's refresh or the read's early
  // end (or the connection's end).
  bool ReadRunning() const { return m_readRunning; }
  void ForgetRead() {
    m_readRunning = false;
    m_cancelRequested = false;
    m_partialRead = false;
  }

 private:
  void OnSetAnswer(const protocol::CPacket& reply);
  void OnSetSystemOption(const protocol::CPacket& reply);
  void OnLegacyGet(unsigned msg, const protocol::CPacket& reply);
  void OnSystemOption(const protocol::CPacket& reply);
  void OnSave(const protocol::CPacket& reply);
  void OnSetTemplateCount(const protocol::CPacket& reply);
  void OnSetDefault(const protocol::CPacket& reply);
  // A text in a box with `icon`, then in the status line.
  void Report(int stringId, bool error);
  void Report(std::string_view text, bool error);
  // Asks the next option of the chain (a legacy get with AskLegacy); a cancelled read ends
  // here instead, sending nothing.
  void Ask(std::uint32_t code);
  void AskLegacy(protocol::Cmd command, std::uint32_t param1 = 0);
  // The option asked after a chain row whose next is `next`; 0 when the read ends there.
  std::uint32_t NextAsked(std::uint32_t next) const;
  // One more answer of a read is in.
  void CountAnswer();
  // The busy indicator of a read goes; `complete` when every option came.
  void EndReadBusy(bool complete);
  // The user's Cancel takes effect: the page shows what came, nothing more is asked.
  void EndReadCancelled();
  // The end of a read: the page shows the received values.
  void Refresh();
  // A read that cannot go on: the window is usable again, the page shows what came, and
  // no default-read message is left waiting for a read that will not end.
  void EndReadEarly();
  // The module accepted a new channel-0 speed: it no longer hears the tool's.
  void FollowChannel0Speed();

  bool m_readRunning = false;
  bool m_cancelRequested = false;
  bool m_partialRead = false;
  int m_readDone = 0;
  int m_readTotal = 0;
};

}  // namespace services
