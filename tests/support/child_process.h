#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A program run by a test, with its standard input and output as pipes. The child is
// killed and reaped when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return m_pid > 0; }
  // Next line of standard output, waiting up to `timeoutMs`.
  std::optional<std::string> ReadLine(int timeoutMs);
  // Reads lines until one starts with `prefix`; returns it.
  std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs);
  void WriteLine(const std::string& line);
  // Closes standard input and waits up to `timeoutMs` for the exit; returns the status
  // or -1 when it did not end.
  int CloseInputAndWait(int timeoutMs);

 private:
  int m_pid = -1;
  int m_in = -1;   // write end of the child's standard input
  int m_out = -1;  // read end of the child's standard output
  std::string m_buffer;
};

}  // namespace testsupport
