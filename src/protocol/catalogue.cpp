/*
 * Holds the protocol's fixed tables: commands by code with their name and reply message, result
 * codes with their string id, fallback text and icon, and the codes that have a short-frame
 * message. Each table is sorted by code and searched by binary search. The reply message is also
 * kept in a 256-entry array built at compile time, so the receive path needs only one index.
 * Unknown codes give a null pointer, 0 or a shared error entry, depending on the lookup.
 */
#include "protocol/catalogue.h"

#include <algorithm>
#include <array>

#include "ui/string_ids.h"

namespace protocol {

namespace {

// Base of the message numbers in the tables; its value is the same 1024 as platform::kWmUser.
constexpr unsigned kUser = 1024;

// The table must stay in ascending code order, since FindCommand searches it with
// std::lower_bound. A reply message need not be unique: 0x61 and 0x64 share one.
constexpr std::array kCommands = std::to_array<CommandInfo>({
    {0x01, "Open", kUser + 10},
    {0x02, "Close", kUser + 11},
    {0x03, "", kUser + 12},
    {0x04, "GetVersion", kUser + 13},
    {0x05, "GetProductCode", kUser + 14},
    {0x11, "Verify", kUser + 20},
    {0x12, "Identify", kUser + 21},
    {0x15, "InstantMatch", kUser + 22},
    {0x16, "GetTemplate", kUser + 23},
    {0x17, "Cancel", kUser + 24},
    {0x18, "InstantVerify", kUser + 25},
    {0x19, "InstantIdentify", kUser + 26},
    {0x1A, "SetAutoOn", kUser + 27},
    {0x1B, "AutoIdentifyResult", kUser + 28},
    {0x20, "", kUser + 30},
    {0x21, "", kUser + 31},
    {0x22, "DeleteUser", kUser + 33},
    {0x23, "DeleteAll", kUser + 34},
    {0x24, "SetAuthority", kUser + 35},
    {0x25, "", kUser + 36},
    {0x26, "LeaveMasterMode", kUser + 37},
    {0x27, "SetMasterPassword", kUser + 38},
    {0x28, "", kUser + 42},
    {0x29, "", kUser + 43},
    {0x2A, "", kUser + 44},
    {0x2B, "ReadCustomData", kUser + 45},
    {0x2C, "WriteCustomData", kUser + 46},
    {0x2D, "DeleteCustomData", kUser + 47},
    {0x2E, "DeleteMasterPassword", kUser + 48},
    {0x2F, "EnterMasterMode", kUser + 49},
    {0x30, "GetUserList", kUser + 50},
    {0x31, "GetMasterList", kUser + 51},
    {0x32, "GetLogData", kUser + 52},
    {0x33, "RegisterUser", kUser + 53},
    {0x34, "ModifyUser", kUser + 54},
    {0x35, "UploadUser", kUser + 55},
    {0x36, "DownloadUser", kUser + 56},
    {0x37, "DeleteAllLogs", kUser + 57},
    {0x38, "RegisterFingers", kUser + 58},
    {0x40, "SetSensorOption", kUser + 60},
    {0x41, "GetSensorOption", kUser + 61},
    {0x42, "SetSecurityLevel", kUser + 62},
    {0x43, "GetSecurityLevel", kUser + 63},
    {0x44, "SetLatentAdaptive", kUser + 64},
    {0x45, "GetLatentAdaptive", kUser + 65},
    {0x46, "", kUser + 66},
    {0x47, "", kUser + 67},
    {0x48, "SetLogOption", kUser + 68},
    {0x49, "GetLogOption", kUser + 69},
    {0x4A, "SetCapturePeriod", kUser + 70},
    {0x4B, "GetCapturePeriod", kUser + 71},
    {0x4C, "SetSystemOption", kUser + 72},
    {0x4D, "GetSystemOption", kUser + 73},
    {0x4E, "SaveSystemOption", kUser + 74},
    {0x4F, "SetTemplateCount", kUser + 75},
    {0x50, "SetDefaultOption", kUser + 76},
    {0x60, "", kUser + 80},
    {0x61, "FirmwareHexLine", kUser + 81},
    {0x62, "GetStatus", kUser + 82},
    {0x63, "GetImage", kUser + 83},
    {0x64, "FirmwareBlock", kUser + 81},
    {0x65, "SetTime", kUser + 85},
    {0x66, "GetTime", kUser + 86},
    {0x67, "SetOutput", kUser + 87},
    {0x68, "GetProgress", kUser + 88},
});

// Sorted ascending by result for LookupResult's binary search; results that are not listed, such
// as 8 or 11, fall to kOtherResult.
constexpr std::array kResults = std::to_array<ResultInfo>({
    {1, str::Succeeded, "Succeeded!!!", ResultIcon::Information},
    {2, str::Failed, "Failed!!!", ResultIcon::Error},
    {3, str::NotMasterMode, "Not Master Mode!!!", ResultIcon::Error},
    {4, str::UsedId, "Used ID!!!", ResultIcon::Error},
    {5, str::InvalidId, "Invalid ID!!!", ResultIcon::Error},
    {6, str::DbFull, "DB is full!!!", ResultIcon::Error},
    {7, str::CaptureTimeOut, "Capture Time Out!!!", ResultIcon::Error},
    {9, str::InvalidParameter, "Invalid Parameter!!!", ResultIcon::Error},
    {10, str::MasterRecordFull, "Master record is full!!!", ResultIcon::Error},
    {12, str::SensorInitFailed, "Sensor Initialize failed!!!", ResultIcon::Error},
    {13, str::Canceled, "Canceled!!!", ResultIcon::Information},
    {14, str::DifferentFingerprint, "Different Fingerprint!!!", ResultIcon::Error},
    {16, str::DeviceIdle, "Status of device is idle.", ResultIcon::Information},
    {17, str::TooLargeData, "Too Large Data!!!", ResultIcon::Error},
    {18, str::IdentifyTimeOut, "Identification Time Out!!!", ResultIcon::Error},
    {19, str::DbNotEmpty, "DB is not empty!!!", ResultIcon::Error},
    {20, str::WrongTemplateMode, "Wrong Template Mode!!!", ResultIcon::Error},
    {21, str::InvalidDataSize, "Invalid Data Size!!!", ResultIcon::Error},
    {22, str::InvalidData, "Invalid Data!!!", ResultIcon::Error},
});

// Returned by reference for every unlisted result, so it needs static storage; its result field is
// 0 rather than the code that was asked for.
constexpr ResultInfo kOtherResult{0, str::Error, "Error!!!", ResultIcon::Error};

// Also kept ascending by code, for ShortFrameMessageFor.
constexpr std::array kShortFrames = std::to_array<ShortFrameInfo>({
    {0x01, kUser + 100},
    {0x02, kUser + 101},
    {0x12, kUser + 102},
    {0x17, kUser + 103},
    {0x22, kUser + 104},
    {0x23, kUser + 105},
    {0x26, kUser + 107},
    {0x2F, kUser + 106},
    {0x33, kUser + 108},
    {0x62, kUser + 109},
});

// A direct index by code for the receive path: one array lookup per frame.
constexpr auto kReplyByCode = [] {
  // Unlisted codes stay 0; for example, code 0x04 maps to 1024 + 13 = 1037.
  std::array<unsigned, 256> table{};
  for (const CommandInfo& c : kCommands) table[c.code] = c.replyMessage;
  return table;
}();

template <typename Table, typename Key, typename Proj>
auto FindSorted(const Table& table, Key key, Proj proj) -> decltype(&table[0]) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [&](const auto& entry, Key k) { return proj(entry) < k; });
  return (it != table.end() && proj(*it) == key) ? &*it : nullptr;
}

}  // namespace

// A view over the static table, valid for the whole run of the program.
std::span<const CommandInfo> CommandTable() { return kCommands; }

const CommandInfo* FindCommand(std::uint32_t code) {
  return FindSorted(kCommands, code, [](const CommandInfo& c) { return c.code; });
}

// Codes of 256 and above are rejected before indexing; any code outside kCommands gives 0, just as
// FindCommand gives null.
unsigned ReplyMessageFor(std::uint32_t code) { return code < kReplyByCode.size() ? kReplyByCode[code] : 0; }

std::span<const ResultInfo> ResultTable() { return kResults; }

const ResultInfo& LookupResult(std::uint32_t result) {
  // Result 8 is absent, so lower_bound stops at 9, the keys differ, and the generic error entry
  // comes back.
  const ResultInfo* found = FindSorted(kResults, result, [](const ResultInfo& r) { return r.result; });
  return found != nullptr ? *found : kOtherResult;
}

std::span<const ShortFrameInfo> ShortFrameTable() { return kShortFrames; }

unsigned ShortFrameMessageFor(std::uint8_t code) {
  const ShortFrameInfo* found = FindSorted(kShortFrames, code, [](const ShortFrameInfo& s) { return s.code; });
  // Gives 0 when the code has no short-frame message, for example 0x04.
  return found != nullptr ? found->message : 0;
}

}  // namespace protocol
