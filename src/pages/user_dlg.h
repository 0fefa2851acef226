#pragma once

#include "pages/page_dlg.h"

namespace pages {

constexpr int kDlgUser = 133;
constexpr int kIdTracerOption = 1127;

// Extra Functions page: logs, clock, custom data, outputs, packet tracer option.
class CUserDlg : public PageDlg {
 public:
  CUserDlg();

  // The packet tracer option: 0 standard, 1 show all, 2 disabled.
  int TracerOption() const { return m_tracerOption; }

 protected:
  bool OnInitDialog() override;

 private:
  void OnTracerOption();
  int m_tracerOption = 1;
};

}  // namespace pages
