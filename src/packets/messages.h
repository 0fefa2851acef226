#pragma once

#include "platform/message_loop.h"

namespace packets {

// Messages between the packet manager, the reader thread and the main window.
constexpr unsigned kMsgSerialData = platform::kWmUser + 1;      // 1025, reader -> packet manager
constexpr unsigned kMsgPacketTraced = platform::kWmUser + 2;    // 1026, sent to the main window:
                                                                // wParam = const CPacket*, lParam 1 received, 0 sent
constexpr unsigned kMsgChecksumFailed = platform::kWmUser + 6;  // 1030, wParam 0 header/short sum, 1 data
constexpr unsigned kMsgImageReply = platform::kWmUser + 83;     // 1107, wParam = the image packet
constexpr unsigned kMsgFirstShortFrame = platform::kWmUser + 100;  // 1124..1133, wParam = 6-byte record
constexpr unsigned kMsgLastShortFrame = platform::kWmUser + 109;

constexpr platform::LParam kTracedSent = 0;
constexpr platform::LParam kTracedReceived = 1;

constexpr platform::WParam kChecksumHeader = 0;
constexpr platform::WParam kChecksumData = 1;

// Timer of the packet manager window that guards a saved request.
constexpr std::uintptr_t kRetransmitTimer = 0;
// Ends a burst of received bytes that belong to no frame once the line is quiet.
constexpr std::uintptr_t kUnframedTimer = 0x5155;
constexpr platform::Millis kUnframedQuietMs = 20;
constexpr platform::Millis kRetransmitPeriodMs = 80000;
constexpr std::uint32_t kRetransmitLimit = 10;

// Time-outs of the guarded block transfers, sized for the slowest line (9600 bit/s, ten
// bits a byte, about 1 ms a byte). An image block reply of 3749 bytes takes about 3.9 s;
// a firmware block request of 3105 bytes about 3.2 s, then the module writes its flash
// and answers. Too short a time-out costs a duplicate block (the reply handlers drop the
// late one); too long only delays the give-up, after kRetransmitLimit expiries.
constexpr platform::Millis kImageBlockTimeoutMs = 6000;
constexpr platform::Millis kFirmwareBlockTimeoutMs = 10000;
// A log packet is awaited the same way: 10 s from its request, and a read is given up
// after kLogRetransmitLimit time-outs in a row. A packet of 200 records takes about 6 s
// at 9600 bit/s; a bigger one (up to 2340 records, over a minute) is not cut short: its
// time-out starts again while its bytes come in.
constexpr platform::Millis kLogPacketTimeoutMs = 10000;
constexpr std::uint32_t kLogRetransmitLimit = 3;

}  // namespace packets
