/*
 * Runs a program as a child process with pipes on its standard input and output, so a test can
 * talk to it line by line. Output is read into a buffer that may hold several lines; ReadLine
 * hands them out one at a time, and WaitForLine skips lines until one starts with a given prefix.
 * CloseInputAndWait closes the child's input and waits for it to exit, and the destructor kills
 * and reaps a child still running.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  // In the child, the pipe ends are moved onto standard input and output, and the parent's ends
  // are closed so the child sees end of input once the parent closes m_in.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that a read on m_out returns end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
  // Keeps children spawned later from inheriting these ends and holding the pipes open.
  fcntl(m_in, F_SETFD, FD_CLOEXEC);
  fcntl(m_out, F_SETFD, FD_CLOEXEC);
}

ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    // Reaping after the kill leaves no zombie behind.
    waitpid(m_pid, nullptr, 0);
  }
  if (m_in >= 0) close(m_in);
  if (m_out >= 0) close(m_out);
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || m_out < 0) return std::nullopt;
    pollfd p{m_out, POLLIN, 0};
    // A timeout or interrupted poll loops back, where the deadline ends the wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(m_out, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    m_buffer.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamping to zero still lets an already buffered line be returned.
    auto line = ReadLine(static_cast<int>(std::max<long long>(left, 0)));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

void ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  if (m_in >= 0) (void)!write(m_in, text.data(), text.size());
}

int ChildProcess::CloseInputAndWait(int timeoutMs) {
  if (m_in >= 0) close(m_in);
  m_in = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Checks every 10 ms and returns the raw wait status, or -1 if the child is still running at the
  // deadline.
  while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace testsupport
