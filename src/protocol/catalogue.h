#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace protocol {

// Command codes of the module protocol.
enum class Cmd : std::uint32_t {
  Open = 0x01,
  Close = 0x02,
  GetVersion = 0x04,
  GetProductCode = 0x05,
  Verify = 0x11,
  Identify = 0x12,
  InstantMatch = 0x15,
  GetTemplate = 0x16,
  Cancel = 0x17,
  InstantVerify = 0x18,
  InstantIdentify = 0x19,
  SetAutoOn = 0x1A,
  AutoIdentifyResult = 0x1B,
  DeleteUser = 0x22,
  DeleteAll = 0x23,
  SetAuthority = 0x24,
  LeaveMasterMode = 0x26,
  SetMasterPassword = 0x27,
  ReadCustomData = 0x2B,
  WriteCustomData = 0x2C,
  DeleteCustomData = 0x2D,
  DeleteMasterPassword = 0x2E,
  EnterMasterMode = 0x2F,
  GetUserList = 0x30,
  GetMasterList = 0x31,
  GetLogData = 0x32,
  RegisterUser = 0x33,
  ModifyUser = 0x34,
  UploadUser = 0x35,
  DownloadUser = 0x36,
  DeleteAllLogs = 0x37,
  RegisterFingers = 0x38,
  SetSensorOption = 0x40,
  GetSensorOption = 0x41,
  SetSecurityLevel = 0x42,
  GetSecurityLevel = 0x43,
  SetLatentAdaptive = 0x44,
  GetLatentAdaptive = 0x45,
  SetLogOption = 0x48,
  GetLogOption = 0x49,
  SetCapturePeriod = 0x4A,
  GetCapturePeriod = 0x4B,
  SetSystemOption = 0x4C,
  GetSystemOption = 0x4D,
  SaveSystemOption = 0x4E,
  SetTemplateCount = 0x4F,
  SetDefaultOption = 0x50,
  FirmwareHexLine = 0x61,
  GetStatus = 0x62,
  GetImage = 0x63,
  FirmwareBlock = 0x64,
  SetTime = 0x65,
  GetTime = 0x66,
  SetOutput = 0x67,
  GetProgress = 0x68,
};

constexpr std::uint32_t ToCode(Cmd c) { return static_cast<std::uint32_t>(c); }

// One entry of the command catalogue. `name` is empty for codes the tool never sends
// but still routes when a reply carries them. `replyMessage` is 0 when a reply with
// this code posts nothing.
struct CommandInfo {
  std::uint32_t code;
  std::string_view name;
  unsigned replyMessage;
};

// The whole catalogue, sorted by code, unique.
std::span<const CommandInfo> CommandTable();

// Entry for `code`, or none for a code outside the catalogue.
const CommandInfo* FindCommand(std::uint32_t code);

// The message posted for a reply with this `Command`, or 0 when it posts nothing.
unsigned ReplyMessageFor(std::uint32_t code);

// How a result is shown.
enum class ResultIcon { Information, Error };

// One result code (reply Param1) with its string-table number and text.
struct ResultInfo {
  std::uint32_t result;
  int stringId;
  std::string_view text;
  ResultIcon icon;
};

// The result codes with a text of their own, sorted, unique.
std::span<const ResultInfo> ResultTable();

// Text, string id and icon for any result; results without an entry get "Error!!!"
// (str::Error) with the error icon.
const ResultInfo& LookupResult(std::uint32_t result);

// Short frames the module may send on its own: code to message. Other codes post nothing.
struct ShortFrameInfo {
  std::uint8_t code;
  unsigned message;
};
std::span<const ShortFrameInfo> ShortFrameTable();
// The message for a short-frame code, or 0.
unsigned ShortFrameMessageFor(std::uint8_t code);

// Result codes used by name in the code.
namespace result {
constexpr std::uint32_t kSucceeded = 1;
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kCaptureTimeOut = 7;
constexpr std::uint32_t kInvalidParameter = 9;
constexpr std::uint32_t kCanceled = 13;
constexpr std::uint32_t kIdle = 16;
}  // namespace result

// ErrorCode of a reply whose request reached the module corrupted.
constexpr std::uint32_t kErrorCodeCorruptedRequest = 2;

}  // namespace protocol
