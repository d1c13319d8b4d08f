/*
 * Wraps a POSIX file descriptor for read-only, positioned access, and adds the path checks the
 * table code uses. Open refuses anything but a regular file, both before and after opening. Close
 * and the destructor release the descriptor, and ReadAt and Size work on whatever descriptor Open
 * left in fd_. FindFileIgnoringCase finds a file by name in any letter case, preferring the exact
 * path.
 */
#include "dbf/dbf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dbf/dbf_types.h"
#include "platform/string_util.h"

namespace velmora {

DBFFile::~DBFFile() { Close(); }

namespace {

// Any file type not tested here gets the generic phrase.
const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

[[noreturn]] void NotRegular(const std::string& path, mode_t mode) {
  throw EDBFError("Cannot open file \"" + path + "\": it is " + KindOfFile(mode) + ", not a regular file");
}

}  // namespace

void DBFFile::Open(const std::string& path) {
  // Any earlier descriptor is released first, so reopening a handle does not leak one.
  Close();
  // What is not a regular file is refused before it is opened: opening a named
  // pipe for reading would wait for a writer.
  struct stat st {};
  // When stat itself fails, nothing is refused here; the open below then fails and reports the
  // system reason.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) NotRegular(path, st.st_mode);
  // The open is repeated while a signal interrupts it (EINTR).
  int fd;
  do {
    // Non-blocking, in case a pipe took the file's place since the check.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw EDBFError("Cannot open file \"" + path + "\": " + std::strerror(errno));
  }
  // The descriptor is checked again, because the path may name another file since the stat; it is
  // closed before the error is raised.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const mode_t mode = st.st_mode;
    ::close(fd);
    NotRegular(path, mode);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking mode is restored for the reads; if the flags cannot be read, the descriptor stays
  // non-blocking.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void DBFFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

size_t DBFFile::ReadAt(int64_t offset, void* buffer, size_t size) const {
  // A closed handle or a negative offset reads nothing rather than raising.
  if (fd_ < 0 || offset < 0) return 0;
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  // pread may return fewer bytes than asked, so reading goes on at the advanced offset until
  // `size` bytes are in or the file ends (n == 0).
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EDBFError("Error reading file \"" + path_ + "\": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t DBFFile::Size() const {
  struct stat st {};
  // A closed handle or a failed fstat gives 0, as for an empty file.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindFileIgnoringCase(const std::string& path) {
  if (FileExists(path)) return path;
  const size_t slash = path.find_last_of('/');
  // For "data/Table.dbf" the folder is "data/" and the name "Table.dbf"; a bare "Table.dbf" lists
  // "." and the found path stays bare, e.g. "table.DBF".
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::error_code error;
  std::string found;
  std::filesystem::directory_iterator it(folder, error);
  // A folder that cannot be listed, or an error while listing, ends the search with what was found
  // so far, empty when nothing.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string candidate = it->path().filename().string();
    if (!EqualsIgnoreCase(candidate, name)) continue;
    const std::string full = slash == std::string::npos ? candidate : folder + candidate;
    // The first in name order, so that the choice does not hang on the folder's order.
    if (FileExists(full) && (found.empty() || full < found)) found = full;
  }
  return found;
}

}  // namespace velmora
