#pragma once

#include <string>

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgUser = 133;
constexpr int kIdTracerOption = 1127;
constexpr int kIdModuleTime = 1031;

// Extra Functions page: logs, clock, custom data, outputs, packet tracer option.
class CUserDlg : public PageDlg {
 public:
  CUserDlg();

  // The packet tracer option: 0 standard, 1 show all, 2 disabled.
  int TracerOption() const { return m_tracerOption; }

  // The module's clock as last read, and its text in control 1031.
  int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0, m_second = 0;
  std::string m_moduleTimeText;
  // Shows the clock fields (members to controls).
  void ShowModuleTime();

 protected:
  bool OnInitDialog() override;

 private:
  void OnTracerOption();
  int m_tracerOption = 1;
};

}  // namespace pages
