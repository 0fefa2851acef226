/*
 * Reads a template file whole into memory, and writes one through the replacing write. Each
 * failure becomes a one-line message. The read checks the type and size of the opened descriptor,
 * then reads exactly that many bytes and retries interrupted reads. The write passes on the errno
 * that WriteFileReplacing reports.
 */
#include "files/template_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/image_file.h"

namespace files {

namespace {

// An errno of 0 names no failure, so a fixed text is given instead.
std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string CannotRead(const std::string& path, const std::string& reason) {
  return "Cannot read the template file " + path + ": " + reason;
}

}  // namespace

bool ReadTemplateFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                      std::string& error) {
  // O_NONBLOCK: a pipe without a writer must not hang the window.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = CannotRead(path, Reason(errno));
    return false;
  }
  struct stat st {};
  bool ok = false;
  std::vector<std::uint8_t> read;
  // fstat on the open descriptor checks the very file that is then read, not whatever the path
  // names later.
  if (::fstat(fd, &st) != 0) {
    error = CannotRead(path, Reason(errno));
  } else if (!S_ISREG(st.st_mode)) {
    error = CannotRead(path, "not a regular file");
  } else if (st.st_size == 0) {
    error = CannotRead(path, "the file is empty");
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    error = CannotRead(path, "the file holds " + std::to_string(st.st_size) + " bytes, a request takes at most " +
                                 std::to_string(maxBytes));
  } else {
    read.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    ok = true;
    while (done < read.size()) {
      const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
      // An interrupted read is retried at the same offset.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = CannotRead(path, Reason(errno));
        ok = false;
        break;
      }
      // Only st_size bytes are ever read, so a file that grew after fstat is cut off unread, while
      // one that shrank ends here.
      if (n == 0) {
        error = CannotRead(path, "the file became shorter while it was read");
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // `bytes` changes only on success; a failed read drops the partial buffer.
  if (ok) bytes = std::move(read);
  return ok;
}

bool WriteTemplateFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  int errorNumber = 0;
  if (WriteFileReplacing(path, bytes, &errorNumber) == SaveStatus::Ok) return true;
  error = "Cannot save the template as " + path + ": " + Reason(errorNumber);
  return false;
}

}  // namespace files
