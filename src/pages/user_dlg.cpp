/*
 * The user page: log download and saving, reading, writing and deleting the module's custom data,
 * getting and setting the module clock from the PC time or a manual entry, switching an output,
 * and the tracer option. The constructor binds each edit to a member with its length or range;
 * UpdateData(true) moves the controls' text into those members with their checks, and
 * UpdateData(false) writes the members back. Requests go out through the main dialog's packet
 * manager, and the log read and the custom-data transfers open a busy state with BeginBusy that
 * EndCustomData or OnLogReadAbandoned ends. A timer started in OnPageShown refreshes only the PC
 * time field, and ResetPage returns the fields to their first state.
 */
#include "pages/user_dlg.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/quorvel_dlg.h"
#include "files/image_file.h"
#include "files/log_file.h"
#include "ui/host.h"
#include "ui/string_ids.h"
#include "ui/string_table.h"

namespace pages {

namespace {

using protocol::Cmd;

// The tracer options in list order, read as str::TracerStandard + i.
constexpr int kTracerOptions = 3;
// OnInitDialog fills the list with str::TracerStandard + i for i from 0 to 2, so reordering these
// string ids fails the build instead of mislabelling the list.
static_assert(str::TracerAll == str::TracerStandard + 1 && str::TracerDisabled == str::TracerStandard + 2 &&
                  kTracerOptions == 3,
              "tracer option texts are contiguous, in list order");

// The outputs of the I/O list in order (LED, RELAY 0, RELAY 1) and their codes.
constexpr std::uint32_t kOutputCodes[] = {0x01, 0x40, 0x41};
// OnInitDialog adds str::OutputLed + i and OnOutput sends kOutputCodes[selection], so list entry i
// must name the output whose code is kOutputCodes[i].
static_assert(str::OutputRelay0 == str::OutputLed + 1 && str::OutputRelay1 == str::OutputLed + 2,
              "output texts are contiguous, in list order");

// The custom data area: addresses 0 to 8191.
constexpr int kCustomLastAddress = 8191;
// Upper bound of the read and write size fields: the whole area, 8192 bytes.
constexpr int kCustomAreaBytes = 8192;
// Length limit of the write text field, and the cut WriteSize makes.
constexpr int kWriteDataBytes = 256;

// The six manual clock edits in the order of m_timeTexts and of ManualTimeError's texts: year (4
// digits), then month, day, hour, minute and second (2 digits each).
constexpr int kTimeEdits[] = {1033, 1034, 1035, 1036, 1037, 1038};

// Log radio buttons and the log types they send.
struct LogRadio {
  int id;
  std::uint32_t type;
};
// Type 0 is the only one that also sends a record number (see OnLogDownload); ResetPage picks
// kIdLogAll with type 3.
constexpr LogRadio kLogRadios[] = {
    {kIdLogNthPrevious, 0}, {kIdLogOldestUnread, 1}, {kIdLogLastWritten, 2}, {kIdLogAll, 3}, {kIdLogUnreadToLast, 4},
};

// What a page reset enables again (a family-2 connection disables them).
constexpr int kResetEnabled[] = {kIdManualTime, kIdGetTime, kIdSetTime, kIdOutput, kIdOutputOn, kIdOutputOff};

// Manual clock entry texts.
constexpr std::string_view kInputMonth = "Input Month!!! (Range: 1 ~ 12)";
constexpr std::string_view kInputDay = "Input Day!!! (Range: 1 ~ 31)";
constexpr std::string_view kInputHour = "Input Hour!!! (Range: 0 ~ 23)";
constexpr std::string_view kInputMinute = "Input Minute!!! (Range: 0 ~ 59)";
constexpr std::string_view kInputSecond = "Input Second!!! (Range: 0 ~ 59)";
constexpr std::string_view kWrongMonth = "Wrong Month!!! (Range: 1 ~ 12)";
// The %d is the day count ManualTimeError gets for the entered year and month.
constexpr std::string_view kWrongDay = "Wrong Day!!! (Range: 1 ~ %d)";
constexpr std::string_view kWrongHour = "Wrong Hour!!! (Range: 0 ~ 23)";
constexpr std::string_view kWrongMinute = "Wrong Minute!!! (Range: 0 ~ 59)";
constexpr std::string_view kWrongSecond = "Wrong Second!!! (Range: 0 ~ 59)";
constexpr std::string_view kChooseAnotherFile = "Choose another file?";
// Filled with the retransmit limit, then the number of whole records already stored.
constexpr std::string_view kLogReadGivenUp =
    "Get log data failed!! The module did not answer after %d tries; %d records were received.";
constexpr std::string_view kWriteDataNotAscii =
    "The module takes only ASCII characters as custom data: letters without accents, digits, blanks and signs.";

// The decimal value of the leading digits of `text`, at most `digits` of them; 0 when it
// starts with none.
int LeadingNumber(const std::string& text, std::size_t digits) {
  // Examples: ("2024", 4) gives 2024, ("12ab", 4) gives 12, ("123", 2) gives 12, ("ab", 4) gives
  // 0.
  int value = 0;
  for (std::size_t i = 0; i < text.size() && i < digits && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// Custom data is stored and read back byte for byte as ASCII text.
bool IsAscii(std::string_view text) {
  // Every byte must be below 0x80; an empty text passes.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes of custom data sent for `text`: a blank at the end is not sent, nor anything past
// the area's 256 bytes a write takes.
std::size_t WriteSize(std::string_view text) {
  // Only one trailing blank is dropped: "HELLO " gives 5 and "AB  " gives 3; an empty text, or a
  // single blank, gives 0.
  std::size_t size = std::min(text.size(), static_cast<std::size_t>(kWriteDataBytes));
  if (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Clock rules

std::string ManualTimeError(const std::array<std::string, 6>& texts, platform::CalendarTime& out) {
  // Returns the first failure's message, or an empty string when the entry is valid. The checks
  // run in order: the year must be exactly 4 characters, then month through second must each be
  // non-empty, then the ranges. Fields after the first empty one are left unset in `out`. A field
  // starting with a non-digit reads as 0 and so fails its range check unless 0 is allowed there.
  if (texts[0].size() != 4) return ui::LoadString(str::InputYear);
  out.year = LeadingNumber(texts[0], 4);
  const std::string_view empty[] = {kInputMonth, kInputDay, kInputHour, kInputMinute, kInputSecond};
  int* fields[] = {&out.month, &out.day, &out.hour, &out.minute, &out.second};
  for (std::size_t i = 0; i < 5; ++i) {
    if (texts[i + 1].empty()) return std::string(empty[i]);
    *fields[i] = LeadingNumber(texts[i + 1], 2);
  }
  if (out.year < 2000 || out.year > 2100) return ui::LoadString(str::WrongYear);
  const int days = platform::DaysInMonth(out.year, out.month);
  // No separate month check exists: a month DaysInMonth rejects comes back as 0 days.
  if (days == 0) return std::string(kWrongMonth);
  // For "2024", "02", "30", DaysInMonth(2024, 2) gives the limit, and a day above it returns the
  // message with that limit filled in.
  if (out.day < 1 || out.day > days) return ui::Format(kWrongDay, {ui::Num(days)});
  if (out.hour < 0 || out.hour > 23) return std::string(kWrongHour);
  if (out.minute < 0 || out.minute > 59) return std::string(kWrongMinute);
  if (out.second < 0 || out.second > 59) return std::string(kWrongSecond);
  return {};
}

// ---------------------------------------------------------------------------------------
// The page

CUserDlg::CUserDlg() : PageDlg(kDlgUser), m_pcClock(platform::LocalTimeNow) {
  BindText(kIdLogN, m_nText, 4);
  BindIntRange(kIdReadAddress, m_readAddress, 0, kCustomLastAddress);
  BindIntRange(kIdReadSize, m_readSize, 0, kCustomAreaBytes);
  BindText(kIdReadData, m_readData);
  BindIntRange(kIdWriteAddress, m_writeAddress, 0, kCustomLastAddress);
  BindIntRange(kIdWriteSize, m_writeSize, 0, kCustomAreaBytes);
  BindText(kIdWriteData, m_writeData, kWriteDataBytes);
  BindText(kIdModuleTime, m_moduleTimeText);
  BindText(kIdPcTime, m_pcTimeText);
  for (std::size_t i = 0; i < 6; ++i) BindText(kTimeEdits[i], m_timeTexts[i], i == 0 ? 4 : 2);

  On(kIdTracerOption, ui::Notify::SelChange, &CUserDlg::OnTracerOption);
  // Each lambda captures its own radio by value, so every button sends its own id and type.
  for (const LogRadio& r : kLogRadios) On(r.id, ui::Notify::Clicked, [this, r] { OnLogType(r.id, r.type); });
  On(kIdLogN, ui::Notify::Changed, [this] { OnDigitsEdit(m_nText); });
  for (std::size_t i = 0; i < 6; ++i)
    On(kTimeEdits[i], ui::Notify::Changed, [this, i] { OnDigitsEdit(m_timeTexts[i]); });
  // The write size is left out: OnWriteDataChange derives it from the text, and its edit is
  // disabled.
  for (int id : {kIdReadAddress, kIdReadSize, kIdWriteAddress})
    On(id, ui::Notify::Changed, [this, id] { OnCustomAddressChange(id); });
  On(kIdWriteData, ui::Notify::Changed, &CUserDlg::OnWriteDataChange);
  OnCommand(kIdLogDownload, &CUserDlg::OnLogDownload);
  OnCommand(kIdLogDeleteAll, &CUserDlg::OnLogDeleteAll);
  OnCommand(kIdReadCustomData, &CUserDlg::OnReadCustomData);
  OnCommand(kIdWriteCustomData, &CUserDlg::OnWriteCustomData);
  OnCommand(kIdDeleteCustomData, &CUserDlg::OnDeleteCustomData);
  On(kIdManualTime, ui::Notify::Clicked, &CUserDlg::OnManualTime);
  OnCommand(kIdGetTime, [this] {
    Main().SetStatusText("Reading the module clock...");
    Main().PacketManager().SendRequest(Cmd::GetTime);
  });
  OnCommand(kIdSetTime, &CUserDlg::OnSetTime);
  OnCommand(kIdOutputOn, [this] { OnOutput(true); });
  OnCommand(kIdOutputOff, [this] { OnOutput(false); });
  // Status and cancel act through the basic page, so both pages share one status query and one
  // cancel.
  OnCommand(kIdExtraStatus, [this] { Main().m_basicDlg.OnStatus(); });
  On(kIdExtraCancel, ui::Notify::Clicked, [this] { Main().m_basicDlg.OnCancelWork(); });
}

bool CUserDlg::OnInitDialog() {
  PageDlg::OnInitDialog();
  Ctl(kIdManualTime).SetChecked(false);
  // Starting state: the whole-log radio is checked, N is off, the clock edits stay disabled until
  // Manual is checked, and the write size stays disabled.
  Ctl(kIdLogAll).SetChecked(true);
  Ctl(kIdLogN).SetEnabled(false);
  for (int id : kTimeEdits) Ctl(id).SetEnabled(false);
  // The data read is shown read-only, in the normal colours, so it can be read and copied.
  Ctl(kIdReadData).SetStyle(ui::kStyleReadOnly, true);
  Ctl(kIdReadData).SetEnabled(true);
  Ctl(kIdWriteSize).SetEnabled(false);
  ui::Control& outputs = Ctl(kIdOutput);
  outputs.ResetItems();
  for (int i = 0; i < 3; ++i) outputs.AddItem(ui::LoadString(str::OutputLed + i));
  outputs.SetSelection(0);
  ui::Control& options = Ctl(kIdTracerOption);
  options.ResetItems();
  for (int i = 0; i < kTracerOptions; ++i) options.AddItem(ui::LoadString(str::TracerStandard + i));
  // m_tracerOption may have been set by SetTracerOption before the window existed; it is applied
  // here.
  options.SetSelection(m_tracerOption);
  return true;
}

platform::LResult CUserDlg::OnMessage(unsigned msg, platform::WParam wParam, platform::LParam lParam) {
  if (msg == platform::kWmTimer && wParam == kPcClockTimer) {
    // Only the PC time is refreshed: moving every value into the controls twice a second
    // would overwrite what the user is typing in a field not yet moved into its value.
    ReadPcClock();
    // The timer can fire before the controls exist, so the text is written only once they do.
    if (IsCreated()) Ctl(kIdPcTime).SetText(m_pcTimeText);
    return 0;
  }
  return PageDlg::OnMessage(msg, wParam, lParam);
}

void CUserDlg::ReadPcClock() {
  m_pcTime = m_pcClock();
  m_pcTimeText = platform::CalendarText(m_pcTime);
}

void CUserDlg::FillTimeFieldsFromPc() {
  ReadPcClock();
  m_year = m_pcTime.year;
  m_month = m_pcTime.month;
  m_day = m_pcTime.day;
  m_hour = m_pcTime.hour;
  m_minute = m_pcTime.minute;
  m_second = m_pcTime.second;
  // Zero padded: year 5 gives "0005", and month 3 gives "03".
  m_timeTexts[0] = ui::Format("%04d", {ui::Num(m_year)});
  const int numbers[] = {m_month, m_day, m_hour, m_minute, m_second};
  for (std::size_t i = 0; i < 5; ++i) m_timeTexts[i + 1] = ui::Format("%02d", {ui::Num(numbers[i])});
}

void CUserDlg::OnPageShown() {
  FillTimeFieldsFromPc();
  UpdateData(false);
  // The PC time field starts ticking only once the page is shown.
  Loop()->SetTimer(Handle(), kPcClockTimer, kPcClockPeriodMs);
}

void CUserDlg::ShowModuleTime() {
  if (IsCreated()) Ctl(kIdModuleTime).SetText(m_moduleTimeText);
}

void CUserDlg::OnTracerOption() { m_tracerOption = Ctl(kIdTracerOption).Selection(); }

void CUserDlg::SetTracerOption(int option) {
  // An option outside 0 to 2 is ignored. Otherwise it is stored even before creation, and
  // OnInitDialog applies it later.
  if (option < 0 || option >= kTracerOptions) return;
  m_tracerOption = option;
  if (IsCreated()) Ctl(kIdTracerOption).SetSelection(option);
}

// ---------------------------------------------------------------------------------------
// Log

void CUserDlg::OnLogType(int radioId, std::uint32_t type) {
  // The radios are managed by hand: only the clicked one stays checked.
  for (const LogRadio& r : kLogRadios) Ctl(r.id).SetChecked(r.id == radioId);
  m_logType = type;
  // N is only used with type 0 (Nth previous).
  Ctl(kIdLogN).SetEnabled(radioId == kIdLogNthPrevious);
}

void CUserDlg::OnDigitsEdit(std::string& text) {
  // A field that fails validation keeps what the user typed: writing the values back
  // would replace it with the old value.
  if (!UpdateData(true)) return;
  // A field ending in a non-digit, for example "12a", is emptied after the message.
  if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.back()))) {
    ui::MessageBox(ui::LoadString(str::DigitsOnly), ui::MessageIcon::None, ui::MessageButtons::Ok);
    text.clear();
  }
  UpdateData(false);
}

// A log read runs for as long as the packet manager waits for a GetLogData answer.
bool CUserDlg::LogReadRunning() const { return Main().PacketManager().Awaits(Cmd::GetLogData); }

void CUserDlg::OnLogReadAbandoned() {
  // Called when the retransmits run out: the busy state ends and the message reports how many
  // records arrived.
  Main().EndBusy(app::CQuorvelDlg::Transfer::LogRead);
  Main().ShowAndSetStatus(ui::Format(kLogReadGivenUp, {ui::Num(static_cast<int>(packets::kLogRetransmitLimit)),
                                                       ui::Num(static_cast<int>(LogRecordCount()))}),
                          ui::MessageIcon::Error);
}

void CUserDlg::OnLogDownload() {
  // An empty or non-numeric N gives 0.
  if (m_logType == 0) m_logN = LeadingNumber(m_nText, m_nText.size());
  // The store holds this read's records only, so what came can be told if it stops.
  ClearLogStore();
  m_logCancelRequested = false;
  app::CQuorvelDlg& main = Main();
  main.PacketManager().GetLogData(m_logType, 0, m_logType == 0 ? static_cast<std::uint32_t>(m_logN) : 0);
  // The busy state opens only if the request is actually pending. Its cancel action only raises
  // m_logCancelRequested; it does not stop the read here.
  if (LogReadRunning())
    main.BeginBusy(app::CQuorvelDlg::Transfer::LogRead, "Reading the log, packet", 0,
                   [this] { m_logCancelRequested = true; });
}

void CUserDlg::OnLogDeleteAll() {
  if (ui::MessageBox(ui::LoadString(str::ConfirmDeleteAllLogs), ui::MessageIcon::Warning,
                     ui::MessageButtons::YesNo) != ui::MessageResult::Yes)
    return;
  Main().PacketManager().SendRequest(Cmd::DeleteAllLogs);
}

void CUserDlg::AppendLogRecords(std::span<const std::uint8_t> records, std::size_t count) {
  // The count is cut to the whole records the span holds: asking for 3 records from 2.5 records'
  // bytes appends 2, and a partial trailing record is dropped.
  count = std::min(count, records.size() / files::kLogRecordBytes);
  m_logStore.insert(m_logStore.end(), records.begin(),
                    records.begin() + static_cast<std::ptrdiff_t>(count * files::kLogRecordBytes));
}

std::size_t CUserDlg::LogRecordCount() const { return m_logStore.size() / files::kLogRecordBytes; }

void CUserDlg::SaveLogFile() {
  if (ui::MessageBox(ui::LoadString(str::ConfirmSaveLog), ui::MessageIcon::Question, ui::MessageButtons::YesNo) !=
      ui::MessageResult::Yes)
    return;
  // The listing is built once, so retrying with another file writes the same text.
  const std::string listing = files::LogListing(m_logStore);
  // The loop runs until the save succeeds, the file dialog is cancelled, or the user declines
  // another file; the store is emptied only on success, so a failed save keeps the records.
  for (;;) {
    const auto chosen = ui::FileDialog(
        {ui::FileDialogKind::Save, std::string(files::kLogFilter), std::string(files::kLogDefaultExtension), ""});
    if (chosen.empty()) return;
    const std::string& path = chosen.front();
    int errorNumber = 0;
    const auto status = files::WriteFileReplacing(
        path, {reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()}, &errorNumber);
    if (status == files::SaveStatus::Ok) {
      m_logStore.clear();
      // Where it went, as the other saves say it.
      Main().ShowAndSetStatus(ui::LoadString(str::LogSaved) + " (" + path + ")", ui::MessageIcon::Information);
      return;
    }
    ui::MessageBox("Cannot save the log " + path + ": " + std::strerror(errorNumber), ui::MessageIcon::Error);
    if (ui::MessageBox(kChooseAnotherFile, ui::MessageIcon::Question, ui::MessageButtons::YesNo) !=
        ui::MessageResult::Yes)
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Custom data

void CUserDlg::OnCustomAddressChange(int id) {
  // The other two get their 0 first, whatever the check below finds in any field: a field
  // that fails must not keep an emptied one empty.
  for (int other : {kIdReadAddress, kIdReadSize, kIdWriteAddress})
    if (other != id && Ctl(other).Text().empty()) Ctl(other).SetText("0");
  // The result is not used: a failing field only leaves its member unchanged.
  UpdateData(true);
}

void CUserDlg::OnWriteDataChange() {
  // Only this field and its size are concerned: another field that fails its check does
  // not keep the size from following the text.
  ui::Control& edit = Ctl(kIdWriteData);
  // Non-ASCII text brings back the last accepted text, so m_writeData and the size are left
  // untouched.
  if (!IsAscii(edit.Text())) {
    ui::MessageBox(kWriteDataNotAscii, ui::MessageIcon::Warning);
    edit.SetText(m_writeData);
    return;
  }
  m_writeData = edit.Text();
  // Typing "HELLO " shows a size of 5.
  m_writeSize = static_cast<int>(WriteSize(m_writeData));
  Ctl(kIdWriteSize).SetText(std::to_string(m_writeSize));
}

// A non-numeric text such as "abc" parses as 0 and is kept; "9000" with a maximum of 8191 becomes
// "0". This is used on the other operation's fields, so their range checks do not make this
// operation's UpdateData(true) fail.
void CUserDlg::ZeroIfEmptyOrAbove(int id, int maximum) {
  ui::Control& edit = Ctl(id);
  const std::string text = edit.Text();
  bool above = false;
  if (!text.empty()) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    above = value > maximum;
  }
  if (text.empty() || above) edit.SetText("0");
}

void CUserDlg::OnReadCustomData() {
  ZeroIfEmptyOrAbove(kIdWriteAddress, kCustomLastAddress);
  if (!UpdateData(true)) return;
  // The value is zeroed and shown again, and nothing is sent.
  if (m_readAddress > kCustomLastAddress) {
    m_readAddress = 0;
    UpdateData(false);
    return;
  }
  // The size is compared with 8191, so the largest read sent is 8191 bytes, although the field's
  // own range accepts 8192.
  if (m_readSize > kCustomLastAddress) {
    m_readSize = 0;
    UpdateData(false);
    return;
  }
  app::CQuorvelDlg& main = Main();
  main.PacketManager().SendRequest(Cmd::ReadCustomData, static_cast<std::uint32_t>(m_readAddress),
                                   static_cast<std::uint32_t>(m_readSize));
  // One request and one answer: the module cannot be stopped, but a cancelled read is not
  // shown and the next request waits for the answer.
  m_customData = CustomData::Read;
  m_customCancelled = false;
  main.BeginBusy(app::CQuorvelDlg::Transfer::CustomData,
                 "Reading " + std::to_string(m_readSize) + " bytes of custom data at " + std::to_string(m_readAddress),
                 0, [this] { m_customCancelled = true; });
}

// Returns true only for a cancelled read, telling the caller to drop the answer. It returns false
// when nothing is pending and for a write, which cannot be cancelled. Either way it clears the
// pending state and ends the busy state.
bool CUserDlg::EndCustomData() {
  if (m_customData == CustomData::None) return false;
  const bool cancelled = m_customData == CustomData::Read && m_customCancelled;
  m_customData = CustomData::None;
  m_customCancelled = false;
  Main().EndBusy(app::CQuorvelDlg::Transfer::CustomData,
                 cancelled ? "Custom-data read cancelled: the answer was not shown." : "");
  return cancelled;
}

void CUserDlg::OnWriteCustomData() {
  // The read size is capped at 8191 here, as in OnReadCustomData.
  ZeroIfEmptyOrAbove(kIdReadAddress, kCustomLastAddress);
  ZeroIfEmptyOrAbove(kIdReadSize, kCustomLastAddress);
  if (!UpdateData(true)) return;
  if (m_writeAddress > kCustomLastAddress) {
    m_writeAddress = 0;
    UpdateData(false);
    return;
  }
  if (!IsAscii(m_writeData)) {
    ui::MessageBox(kWriteDataNotAscii, ui::MessageIcon::Warning);
    return;
  }
  // The size shown follows the text; the text decides what is sent.
  const std::size_t size = WriteSize(m_writeData);
  // An empty text, or a single blank, sends nothing and shows no message.
  if (size == 0) return;
  // The text and a terminating zero byte.
  app::CQuorvelDlg& main = Main();
  // "HELLO" sends 5 text bytes with a count of 6, and the busy text says 6 bytes.
  main.PacketManager().WriteCustomData(static_cast<std::uint32_t>(m_writeAddress),
                                       std::string_view(m_writeData).substr(0, size),
                                       static_cast<std::uint32_t>(size + 1));
  // Once on the line the module writes what it receives: there is nothing to cancel.
  m_customData = CustomData::Write;
  main.BeginBusy(app::CQuorvelDlg::Transfer::CustomData,
                 "Writing " + std::to_string(size + 1) + " bytes of custom data at " + std::to_string(m_writeAddress),
                 0, nullptr);
}

void CUserDlg::OnDeleteCustomData() {
  // The fields are cleared at once, and the request is sent without a confirmation.
  m_readAddress = m_readSize = m_writeAddress = m_writeSize = 0;
  m_readData.clear();
  m_writeData.clear();
  UpdateData(false);
  Main().PacketManager().SendRequest(Cmd::DeleteCustomData);
}

// ---------------------------------------------------------------------------------------
// Clock and outputs

void CUserDlg::OnManualTime() {
  const bool manual = Ctl(kIdManualTime).Checked();
  // Checking Manual fills the edits with the current PC time as a starting point; unchecking only
  // disables them and keeps their text.
  if (manual) FillTimeFieldsFromPc();
  for (int id : kTimeEdits) Ctl(id).SetEnabled(manual);
  if (manual) UpdateData(false);
}

void CUserDlg::OnSetTime() {
  // Without a manual entry, the time sent is the one the timer or the last fill read, not a fresh
  // reading.
  platform::CalendarTime t = m_pcTime;
  if (Ctl(kIdManualTime).Checked()) {
    if (!UpdateData(true)) return;
    platform::CalendarTime entered;
    const std::string error = ManualTimeError(m_timeTexts, entered);
    // The members take the entered values even when the entry fails.
    m_year = entered.year;
    m_month = entered.month;
    m_day = entered.day;
    m_hour = entered.hour;
    m_minute = entered.minute;
    m_second = entered.second;
    if (!error.empty()) {
      ui::MessageBox(error, ui::MessageIcon::Error);
      return;
    }
    t = entered;
  }
  Main().SetStatusText("Setting the module clock...");
  // The packet manager takes the time converted by platform::ToBcdTime.
  Main().PacketManager().SetTime(platform::ToBcdTime(t));
}

void CUserDlg::OnOutput(bool on) {
  const int index = Ctl(kIdOutput).Selection();
  // No selection (-1) sends nothing.
  if (index < 0 || index >= 3) return;
  Main().PacketManager().SendRequest(Cmd::SetOutput, kOutputCodes[index], on ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Reset

void CUserDlg::ResetPage() {
  m_customData = CustomData::None;
  m_customCancelled = false;
  // The custom-data state is cleared even before the window exists; the fields are reset only once
  // it does.
  if (!IsCreated()) return;
  // This checks the whole-log radio, sets type 3 and disables N.
  OnLogType(kIdLogAll, 3);
  m_nText.clear();
  m_logN = 0;
  m_readAddress = m_readSize = m_writeAddress = m_writeSize = 0;
  m_readData.clear();
  m_writeData.clear();
  Ctl(kIdManualTime).SetChecked(false);
  for (std::string& text : m_timeTexts) text.clear();
  for (int id : kTimeEdits) Ctl(id).SetEnabled(false);
  // These controls are enabled again, since a family-2 connection disables them.
  for (int id : kResetEnabled) Ctl(id).SetEnabled(true);
  UpdateData(false);
}

}  // namespace pages
