#include "log/log_line_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/log_clock.h"
#include "log/text_encoding.h"

namespace velmora {

std::mutex& LogFileLock() {
  static std::mutex lock;
  return lock;
}

namespace {

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer.
  return strerror_r(err, buf, sizeof buf);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

void AppendLogLine(const std::filesystem::path& fileName, std::string_view text) {
  if (fileName.empty()) return;
  std::string line;
  line.reserve(text.size() + 32);
  line += '[';
  line += LogTimeStamp();
  line += "] ";
  line += ToSystemCodePage(text);
  line += "\r\n";

  std::lock_guard<std::mutex> guard(LogFileLock());
  FileDescriptor fd(::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    const int err = errno;
    throw EInOutError("Cannot open file \"" + fileName.string() + "\". " + ErrnoText(err));
  }
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw EInOutError("Cannot write file \"" + fileName.string() + "\". " + ErrnoText(err));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd.release()) != 0) {
    const int err = errno;
    throw EInOutError("Cannot write file \"" + fileName.string() + "\". " + ErrnoText(err));
  }
}

}  // namespace velmora
