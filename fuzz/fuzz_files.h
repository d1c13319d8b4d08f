#pragma once

// Files of the fuzz targets that read tables from disk: one folder per run
// (memory-backed when possible: rewriting disk files thousands of times a
// second waits on the file system), removed with its files at exit.

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::fuzzing {

inline std::string MakeRunFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  const std::string root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (base != nullptr ? base : "/tmp");
  std::string pattern = root + "/" + prefix + "-XXXXXX";
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  static std::string removeAtExit;
  removeAtExit = made;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  return made;
}

// A fresh file: truncating one in place forces a flush on some file systems.
inline void WriteFresh(const std::string& path, const char* data, size_t size) {
  ::unlink(path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace velmora::fuzzing
