/*
 * Holds the program-wide host and message loop pointers and wraps the host's modal calls.
 * SetRuntime stores both; CurrentHost and CurrentLoop abort with a message when theirs is unset,
 * and HasRuntime lets callers check first. MessageBox and FileDialog keep a platform::ModalScope
 * on the loop open for the whole host call.
 */
#include "ui/host.h"

#include <cstdio>
#include <cstdlib>

#include "platform/message_loop.h"
#include "ui/cause.h"

namespace ui {

namespace {
Host* g_host = nullptr;
platform::MessageLoop* g_loop = nullptr;
}  // namespace

void SetRuntime(Host* host, platform::MessageLoop* loop) {
  g_host = host;
  g_loop = loop;
}

bool HasRuntime() { return g_host != nullptr && g_loop != nullptr; }

Host& CurrentHost() {
  if (g_host == nullptr) {
    std::fputs("quorvel: no host set\n", stderr);
    std::abort();
  }
  return *g_host;
}

platform::MessageLoop& CurrentLoop() {
  if (g_loop == nullptr) {
    std::fputs("quorvel: no message loop set\n", stderr);
    std::abort();
  }
  return *g_loop;
}

MessageResult MessageBox(std::string_view text, MessageIcon icon, MessageButtons buttons) {
  MessageResult result;
  {
    // The inner block ends the modal scope before the answer is recorded.
    platform::ModalScope modal(CurrentLoop());
    result = CurrentHost().ShowMessageBox(text, icon, buttons);
  }
  // What is sent after a question was answered says which answer to which question.
  if (buttons != MessageButtons::Ok) {
    // Only the first line is quoted; one longer than 60 characters is cut to 57 plus "...", at
    // most 60. Any result other than Yes is recorded as "answered No".
    std::string question(text.substr(0, text.find('\n')));
    if (question.size() > 60) question = question.substr(0, 57) + "...";
    NoteCauseAnswer(std::string(result == MessageResult::Yes ? "answered Yes" : "answered No") + " to \"" + question +
                    "\"");
  }
  return result;
}

std::vector<std::string> FileDialog(const FileDialogRequest& request) {
  platform::ModalScope modal(CurrentLoop());
  return CurrentHost().ShowFileDialog(request);
}

std::vector<std::pair<std::string, std::string>> ParseFilter(std::string_view filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= filter.size()) {
    const std::size_t bar = filter.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? filter.size() : bar;
    parts.emplace_back(filter.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Parts are taken in pairs. Example: "A|*.a|B|*.b||" splits into A, *.a, B, *.b, "", "" and
  // gives (A, *.a), (B, *.b); an unpaired last part is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;  // "||" ends the list
    out.emplace_back(parts[i], parts[i + 1]);
  }
  return out;
}

}  // namespace ui
