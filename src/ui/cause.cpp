#include "ui/cause.h"

#include <vector>

namespace ui {

namespace {

struct Scope {
  std::string text;
  bool replaces = false;  // the scopes outside it do not count
};

// UI thread only; a stack of the scopes open now.
std::vector<Scope>& Scopes() {
  static std::vector<Scope> scopes;
  return scopes;
}

}  // namespace

CauseScope::CauseScope(std::string text, bool replaces) : m_depth(Scopes().size()) {
  Scopes().push_back({std::move(text), replaces});
}

CauseScope::~CauseScope() { Scopes().resize(m_depth); }

std::string CurrentCause() {
  const std::vector<Scope>& scopes = Scopes();
  std::size_t from = 0;
  for (std::size_t i = 0; i < scopes.size(); ++i)
    if (scopes[i].replaces) from = i;
  std::string text;
  for (std::size_t i = from; i < scopes.size(); ++i) {
    if (scopes[i].text.empty()) continue;
    if (!text.empty()) text += ": ";
    text += scopes[i].text;
  }
  return text;
}

void NoteCauseAnswer(std::string_view answer) {
  if (Scopes().empty()) return;
  Scopes().back().text += ", ";
  Scopes().back().text += answer;
}

}  // namespace ui
