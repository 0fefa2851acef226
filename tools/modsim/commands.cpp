/*
 * Holds the module's command table: one row per known code, giving its name, the Room whose
 * conversation answers it, and whether it needs master mode. The rows are in ascending code order,
 * and FindCommand depends on that for its binary search. CommandTable hands out the same array for
 * callers that walk every row. Two unnamed rows fill codes 0x46 and 0x47, which no generation has
 * a command for, so they still reach Configuration and get its answer.
 */
#include "commands.h"

#include <algorithm>
#include <iterator>

namespace modsim {

namespace {

using enum Room;

// The user database, its options, custom data, logs, the outputs and the device password
// are only for the master.
constexpr bool kMaster = true;
// The value stored in a row's masterOnly field; the header says master-only commands are answered
// 3 outside master mode.
constexpr bool kAnyone = false;

// Keep this array strictly ascending by code with no duplicates, because FindCommand's lower_bound
// misses rows that are out of order. EnterMasterMode is open to anyone, while every other
// MasterAccess row is master-only. AutoIdentifyResult goes to Room None, which conversation.h says
// is answered 9.
constexpr CommandRow kCommands[] = {
    {kOpen, "Open", Connection, kAnyone},
    {kClose, "Close", Connection, kAnyone},
    {kGetVersion, "GetVersion", Connection, kAnyone},
    {kGetProductCode, "GetProductCode", Connection, kAnyone},
    {kVerify, "Verify", Matching, kAnyone},
    {kIdentify, "Identify", Matching, kAnyone},
    {kInstantMatch, "InstantMatch", Matching, kAnyone},
    {kGetTemplate, "GetTemplate", Matching, kAnyone},
    {kCancel, "Cancel", Sensor, kAnyone},
    {kInstantVerify, "InstantVerify", Matching, kAnyone},
    {kInstantIdentify, "InstantIdentify", Matching, kAnyone},
    {kSetAutoOn, "SetAutoOn", Sensor, kAnyone},
    {kAutoIdentifyResult, "AutoIdentifyResult", None, kAnyone},  // the module's own report
    {kDeleteUser, "DeleteUser", UserRecords, kMaster},
    {kDeleteAll, "DeleteAll", UserRecords, kMaster},
    {kSetAuthority, "SetAuthority", UserRecords, kMaster},
    {kLeaveMasterMode, "LeaveMasterMode", MasterAccess, kMaster},
    {kSetMasterPassword, "SetMasterPassword", MasterAccess, kMaster},
    {kReadCustomData, "ReadCustomData", CustomData, kMaster},
    {kWriteCustomData, "WriteCustomData", CustomData, kMaster},
    {kDeleteCustomData, "DeleteCustomData", CustomData, kMaster},
    {kDeleteMasterPassword, "DeleteMasterPassword", MasterAccess, kMaster},
    {kEnterMasterMode, "EnterMasterMode", MasterAccess, kAnyone},
    {kGetUserList, "GetUserList", UserRecords, kMaster},
    {kGetMasterList, "GetMasterList", UserRecords, kMaster},
    {kGetLogData, "GetLogData", Log, kMaster},
    {kRegisterUser, "RegisterUser", Registration, kMaster},
    {kModifyUser, "ModifyUser", Modification, kMaster},
    {kUploadUser, "UploadUser", UserRecords, kMaster},
    {kDownloadUser, "DownloadUser", UserRecords, kMaster},
    {kDeleteAllLogs, "DeleteAllLogs", Log, kMaster},
    {kRegisterFingers, "RegisterFingers", Registration, kMaster},
    {kLegacySetSensor, "SetSensorOption", Configuration, kMaster},
    {kLegacyGetSensor, "GetSensorOption", Configuration, kAnyone},
    {kLegacySetSecurity, "SetSecurityLevel", Configuration, kMaster},
    {kLegacyGetSecurity, "GetSecurityLevel", Configuration, kAnyone},
    {kLegacySetLatentAdaptive, "SetLatentAdaptive", Configuration, kMaster},
    {kLegacyGetLatentAdaptive, "GetLatentAdaptive", Configuration, kAnyone},
    // Codes between the legacy option commands that neither generation has a command for:
    // answered 24 like the option commands a generation lacks.
    {0x46, nullptr, Configuration, kAnyone},
    {0x47, nullptr, Configuration, kAnyone},
    {kLegacySetLog, "SetLogOption", Configuration, kMaster},
    {kLegacyGetLog, "GetLogOption", Configuration, kAnyone},
    {kLegacySetCapturePeriod, "SetCapturePeriod", Configuration, kMaster},
    {kLegacyGetCapturePeriod, "GetCapturePeriod", Configuration, kAnyone},
    {kSetSystemOption, "SetSystemOption", Configuration, kMaster},
    {kGetSystemOption, "GetSystemOption", Configuration, kAnyone},
    {kSaveSystemOption, "SaveSystemOption", Configuration, kMaster},
    {kSetTemplateCount, "SetTemplateCount", Configuration, kMaster},
    {kSetDefaultOption, "SetDefaultOption", Configuration, kMaster},
    {kFirmwareHexLine, "FirmwareHexLine", Firmware, kAnyone},
    {kGetStatus, "GetStatus", Connection, kAnyone},
    {kGetImage, "GetImage", Sensor, kAnyone},
    {kFirmwareBlock, "FirmwareBlock", Firmware, kAnyone},
    {kSetTime, "SetTime", Clock, kAnyone},
    {kGetTime, "GetTime", Clock, kAnyone},
    {kSetOutput, "SetOutput", Outputs, kMaster},
    {kGetProgress, "GetProgress", Sensor, kAnyone},
};

}  // namespace

// A view of the static array, so the span stays valid for the whole run.
std::span<const CommandRow> CommandTable() { return kCommands; }

// lower_bound returns the first row whose code is >= `code`, and the row counts only on an exact
// match. For example, 0x47 finds its unnamed row, 0x03 lands on the 0x04 row and gives null, and
// 0x69 runs past the end and gives null.
const CommandRow* FindCommand(std::uint32_t code) {
  const auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), code,
                                   [](const CommandRow& row, std::uint32_t c) { return row.code < c; });
  return it != std::end(kCommands) && it->code == code ? &*it : nullptr;
}

}  // namespace modsim
