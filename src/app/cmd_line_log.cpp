#include "app/cmd_line_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "log/log_line_writer.h"

namespace velmora {

CmdLineLogFile::CmdLineLogFile(std::string fileName, std::FILE* errorStream)
    : fileName_(std::move(fileName)), errorStream_(errorStream != nullptr ? errorStream : stderr) {}

bool CmdLineLogFile::CheckWritable() {
  if (fileName_.empty()) return true;
  const int fd = ::open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string reason = std::strerror(errno);
    failed_ = true;
    std::fprintf(errorStream_, "velmora: cannot write the log file \"%s\": %s\n", fileName_.c_str(),
                 reason.c_str());
    std::fflush(errorStream_);
    return false;
  }
  ::close(fd);
  return true;
}

void CmdLineLogFile::Append(std::string_view text) {
  if (fileName_.empty()) return;
  if (failed_) {
    WriteFailed(text, {});
    return;
  }
  try {
    AppendLogLine(fileName_, text);
  } catch (const std::exception& e) {
    WriteFailed(text, e.what());
  }
}

void CmdLineLogFile::WriteFailed(std::string_view text, const std::string& reason) {
  if (!failed_) {
    failed_ = true;
    std::fprintf(errorStream_, "velmora: cannot write the log file \"%s\"%s%s; its lines follow here\n",
                 fileName_.c_str(), reason.empty() ? "" : ": ", reason.c_str());
  }
  std::fwrite(text.data(), 1, text.size(), errorStream_);
  std::fputc('\n', errorStream_);
  std::fflush(errorStream_);
}

CmdLineLogAppender::CmdLineLogAppender(CmdLineLogFile& file, TLogLevel level)
    : TFileLogAppender(file.FileName(), level), file_(file) {}

void CmdLineLogAppender::Append(std::string_view line) { file_.Append(line); }

void StreamErrorAppender::Append(std::string_view line) {
  // The line carries its level tag ("[error]" + TAB); the stream gets the message.
  const size_t tab = line.find('\t');
  if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
  std::fputs("velmora: ", stream_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

}  // namespace velmora
