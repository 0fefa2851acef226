/*
 * Handles SetTime and GetTime for the module clock. SetTime parses a BCD date from the request,
 * and stores the module time minus the PC time as m_offset. GetTime answers with Now(), which adds
 * that offset to the PC clock, so the module's clock keeps running with the PC's after it is set.
 */
#include "conversations/module_clock.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "records.h"

namespace modsim {

void ModuleClock::Handle(const Message& request, Millis now) {
  switch (request.command) {
    case kSetTime:
      return OnSetTime(request, now);
    case kGetTime:
      return OnGetTime(request, now);
    default:
      return m_out.ReplyResult(request, kInvalidParameter, now);  // not a command of the clock
  }
}

void ModuleClock::OnSetTime(const Message& request, Millis now) {
  if (request.data.size() < 8) {
    m_out.ReplyResult(request, kInvalidDataSize, now);
    return;
  }
  // The clock chip counts years 00 to 99 of the 21st century: 2000 to 2099.
  std::int64_t moduleTime = 0;
  // A BCD field that fails to parse, or a first byte other than 0x20, is refused with
  // kInvalidParameter, and the first seven bytes are shown in hex.
  if (!ParseBcdTime(request.data.data(), moduleTime) || request.data[0] != 0x20) {
    const std::uint8_t* t = request.data.data();
    char text[48];
    std::snprintf(text, sizeof text, "clock refused %02x%02x-%02x-%02x %02x:%02x:%02x", t[0], t[1], t[2], t[3], t[4],
                  t[5], t[6]);
    m_out.Event(text);
    m_out.ReplyResult(request, kInvalidParameter, now);
    return;
  }
  // For example, a time set 100 s ahead of the PC gives an offset of 100, and Now() then returns
  // the PC time plus 100.
  m_offset = moduleTime - WallNow();
  m_out.Event("clock set offset=" + std::to_string(m_offset));
  m_out.ReplyResult(request, kOk, now);
}

void ModuleClock::OnGetTime(const Message& request, Millis now) {
  (void)request;  // GetTime carries nothing
  Message reply;
  reply.command = kGetTime;
  reply.param1 = kOk;
  reply.data = BcdTime(Now());
  // The reply data is the BCD time followed by one zero byte.
  reply.data.push_back(0);
  m_out.Reply(std::move(reply), now);
}

}  // namespace modsim
