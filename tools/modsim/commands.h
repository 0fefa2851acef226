#pragma once

// The commands the simulated module speaks, the result codes it answers with, and the one
// table that names every command and says which conversation (Room) answers it. Routing, master
// mode, the control channel's command names and event lines are all read from that table.

#include <cstddef>
#include <cstdint>
#include <span>

#include "conversation.h"

namespace modsim {

enum : std::uint32_t {
  kOpen = 0x01,
  kClose = 0x02,
  kGetVersion = 0x04,
  kGetProductCode = 0x05,
  kVerify = 0x11,
  kIdentify = 0x12,
  kInstantMatch = 0x15,
  kGetTemplate = 0x16,
  kCancel = 0x17,
  kInstantVerify = 0x18,
  kInstantIdentify = 0x19,
  kSetAutoOn = 0x1A,
  kAutoIdentifyResult = 0x1B,
  kDeleteUser = 0x22,
  kDeleteAll = 0x23,
  kSetAuthority = 0x24,
  kLeaveMasterMode = 0x26,
  kSetMasterPassword = 0x27,
  kReadCustomData = 0x2B,
  kWriteCustomData = 0x2C,
  kDeleteCustomData = 0x2D,
  kDeleteMasterPassword = 0x2E,
  kEnterMasterMode = 0x2F,
  kGetUserList = 0x30,
  kGetMasterList = 0x31,
  kGetLogData = 0x32,
  kRegisterUser = 0x33,
  kModifyUser = 0x34,
  kUploadUser = 0x35,
  kDownloadUser = 0x36,
  kDeleteAllLogs = 0x37,
  kRegisterFingers = 0x38,
  kLegacySetSensor = 0x40,
  kLegacyGetSensor = 0x41,
  kLegacySetSecurity = 0x42,
  kLegacyGetSecurity = 0x43,
  kLegacySetLatentAdaptive = 0x44,
  kLegacyGetLatentAdaptive = 0x45,
  kLegacySetLog = 0x48,
  kLegacyGetLog = 0x49,
  kLegacySetCapturePeriod = 0x4A,
  kLegacyGetCapturePeriod = 0x4B,
  kSetSystemOption = 0x4C,
  kGetSystemOption = 0x4D,
  kSaveSystemOption = 0x4E,
  kSetTemplateCount = 0x4F,
  kSetDefaultOption = 0x50,
  kFirmwareHexLine = 0x61,
  kGetStatus = 0x62,
  kGetImage = 0x63,
  kFirmwareBlock = 0x64,
  kSetTime = 0x65,
  kGetTime = 0x66,
  kSetOutput = 0x67,
  kGetProgress = 0x68,
};

// Result codes, in Param1 of a reply.
enum : std::uint32_t {
  kOk = 1,
  kFailed = 2,
  kNotMasterMode = 3,
  kUsedId = 4,
  kInvalidId = 5,
  kDatabaseFull = 6,
  kTimeOut = 7,
  kInvalidParameter = 9,
  kCanceled = 13,
  kDifferentFinger = 14,
  kIdle = 16,
  kWrongTemplateMode = 20,
  kInvalidDataSize = 21,
  kInvalidData = 22,
  kNotSupported = 24,
};

struct CommandRow {
  std::uint32_t code;
  const char* name;  // for the control channel (any case) and event lines; null: none
  Room room;
  bool masterOnly;  // answered with 3 outside master mode
};

// Every command the module knows, sorted by code.
std::span<const CommandRow> CommandTable();
// The row of `code`; null for a command the module does not know.
const CommandRow* FindCommand(std::uint32_t code);

}  // namespace modsim
