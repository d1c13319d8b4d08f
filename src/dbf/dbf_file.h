#pragma once

// A read-only file handle with positioned reads and 64-bit offsets.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class DBFFile {
 public:
  DBFFile() = default;
  ~DBFFile();
  DBFFile(const DBFFile&) = delete;
  DBFFile& operator=(const DBFFile&) = delete;

  // Opens `path` for reading; raises EDBFError "Cannot open file \"%s\": %s"
  // (path, system reason) when that fails. Anything but a regular file (a
  // folder, a named pipe, a device) is refused before it is opened.
  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to `size` bytes at `offset`; returns the count read (short only at
  // the end of the file).
  size_t ReadAt(int64_t offset, void* buffer, size_t size) const;
  // Current size of the file in bytes.
  int64_t Size() const;
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A regular file exists at `path`.
bool FileExists(const std::string& path);
// Something (of any kind) exists at `path`.
bool PathExists(const std::string& path);
// The regular file in the folder of `path` whose name equals the last part of `path`
// in ASCII letters of any case (`path` itself when it exists so); empty when none.
std::string FindFileIgnoringCase(const std::string& path);

}  // namespace velmora
