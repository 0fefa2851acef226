#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pages/page_dlg.h"
#include "platform/calendar.h"
#include "platform/message_loop.h"

namespace pages {

constexpr int kDlgUser = 133;
constexpr int kIdModuleTime = 1031;
constexpr int kIdPcTime = 1032;
constexpr int kIdYear = 1033;  // to 1038: month, day, hour, minute, second
constexpr int kIdSetTime = 1039;
constexpr int kIdGetTime = 1040;
constexpr int kIdManualTime = 1041;
constexpr int kIdOutputOn = 1051;
constexpr int kIdOutputOff = 1052;
constexpr int kIdReadAddress = 1115;
constexpr int kIdLogAll = 1116;
constexpr int kIdReadSize = 1117;
constexpr int kIdReadData = 1118;
constexpr int kIdReadCustomData = 1119;
constexpr int kIdWriteAddress = 1120;
constexpr int kIdWriteSize = 1121;
constexpr int kIdWriteData = 1122;
constexpr int kIdWriteCustomData = 1123;
constexpr int kIdDeleteCustomData = 1124;
constexpr int kIdExtraCancel = 1125;
constexpr int kIdExtraStatus = 1126;
constexpr int kIdTracerOption = 1127;
constexpr int kIdLogN = 1128;
constexpr int kIdOutput = 1143;
constexpr int kIdLogOldestUnread = 1144;
constexpr int kIdLogLastWritten = 1145;
constexpr int kIdLogUnreadToLast = 1146;
constexpr int kIdLogNthPrevious = 1147;
constexpr int kIdLogDownload = 1148;
constexpr int kIdLogDeleteAll = 1149;

constexpr std::uintptr_t kPcClockTimer = 1;
constexpr platform::Millis kPcClockPeriodMs = 500;

// The manual clock entry checked in order (year text of 4 characters, the other texts not
// empty, then the year, month, day, hour, minute and second ranges, leap years included).
// Fills `out` with the numbers read so far and returns the failure text, empty when the
// entry is valid.
std::string ManualTimeError(const std::array<std::string, 6>& texts, platform::CalendarTime& out);

// Extra Functions page: the module's event log, custom data, clock, outputs and the packet
// tracer option.
class CUserDlg : public PageDlg {
 public:
  CUserDlg();

  // The packet tracer option: 0 standard, 1 show all, 2 disabled.
  int TracerOption() const { return m_tracerOption; }
  // Chooses the option as the user would (0..2; anything else is ignored).
  void SetTracerOption(int option);

  // The PC's local time; tests put a fixed clock here.
  std::function<platform::CalendarTime()> m_pcClock;

  // --- Display values, bound in this order ---
  std::string m_nText;
  int m_readAddress = 0, m_readSize = 0;
  std::string m_readData;
  int m_writeAddress = 0, m_writeSize = 0;
  std::string m_writeData;
  std::string m_moduleTimeText, m_pcTimeText;
  std::array<std::string, 6> m_timeTexts;  // year, month, day, hour, minute, second

  // The six time numbers: the manual entry, or the module's clock as last read.
  int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
  platform::CalendarTime m_pcTime;  // the PC clock as last read
  std::uint32_t m_logType = 3;
  int m_logN = 0;
  // The user cancelled the log read: the answer under way ends it.
  bool m_logCancelRequested = false;

  // Shows the module's clock text (control 1031).
  void ShowModuleTime();
  // Run by the main window each time the tab is selected: the PC clock into the time
  // fields, and the half-second refresh of the PC time started.
  void OnPageShown();
  void ResetPage() override;

  // Whether a log read is under way: from Download until its last packet, its failure or
  // its give-up. Download and Delete All are refused meanwhile.
  bool LogReadRunning() const;
  // A custom-data read or write waits for its answer.
  bool CustomDataRunning() const { return m_customData != CustomData::None; }
  // The answer came: ends the busy state; true when the user cancelled the read, so the
  // answer is not shown.
  bool EndCustomData();
  // The module stopped answering a log read: says so once, with the records that came.
  void OnLogReadAbandoned();

  // The log store: every record of the current read, 28 bytes each.
  void ClearLogStore() { m_logStore.clear(); }
  // Appends the whole records of `records` (up to `count` of them).
  void AppendLogRecords(std::span<const std::uint8_t> records, std::size_t count);
  std::size_t LogRecordCount() const;
  const std::vector<std::uint8_t>& LogStore() const { return m_logStore; }
  // After the last answer of a read: asks, then writes the listing to a file the user
  // chooses. A file that cannot be written is reported and another can be chosen; the
  // records stay in the store until they are saved or the next read starts.
  void SaveLogFile();

 protected:
  bool OnInitDialog() override;
  platform::LResult OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) override;

 private:
  void OnTracerOption();
  void OnLogType(int radioId, std::uint32_t type);
  void OnDigitsEdit(std::string& text);
  void OnCustomAddressChange(int id);
  void OnWriteDataChange();
  void OnLogDownload();
  void OnLogDeleteAll();
  void OnReadCustomData();
  void OnWriteCustomData();
  void OnDeleteCustomData();
  void OnManualTime();
  void OnSetTime();
  void OnOutput(bool on);
  void ReadPcClock();
  void FillTimeFieldsFromPc();
  // An address or size edit that is empty or above the area's last address gets 0.
  void ZeroIfEmptyOrAbove(int id, int maximum);

  int m_tracerOption = 1;
  std::vector<std::uint8_t> m_logStore;
  enum class CustomData { None, Read, Write };
  CustomData m_customData = CustomData::None;
  bool m_customCancelled = false;
};

}  // namespace pages
