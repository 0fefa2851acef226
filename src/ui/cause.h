#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Why the program is doing what it does now: the control the user pressed ("Authentication&User
// / Verification"), the script line being played, the timer that expired, the reply being
// handled. Scopes nest on the UI thread; the requests sent inside them carry the text.
namespace ui {

class CauseScope {
 public:
  explicit CauseScope(std::string text) : CauseScope(std::move(text), false) {}
  ~CauseScope();
  CauseScope(const CauseScope&) = delete;
  CauseScope& operator=(const CauseScope&) = delete;

 protected:
  // `replaces`: the scopes outside it do not count while it lives.
  CauseScope(std::string text, bool replaces);

 private:
  std::size_t m_depth;
};

// The scopes' texts, outermost first, joined by ": "; empty outside every scope.
std::string CurrentCause();

// Adds an answer to the innermost scope's text (", answered Yes to \"...\""):
// what is sent after a box or a popup was answered says so. Nothing outside every scope.
void NoteCauseAnswer(std::string_view answer);

// Replaces every scope for as long as it lives (a reply's handler carries on what its
// request's cause began, not what happens to be open around it).
class CauseOverride : public CauseScope {
 public:
  explicit CauseOverride(std::string text) : CauseScope(std::move(text), true) {}
};

}  // namespace ui
