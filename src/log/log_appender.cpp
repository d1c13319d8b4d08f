#include "log/log_appender.h"

#include "log/log_clock.h"
#include "log/log_line_writer.h"

namespace velmora {

void TFileLogAppender::Append(std::string_view line) {
  if (!fileName_.empty()) AppendLogLine(fileName_, line);
}

void TMemoryLogAppender::Append(std::string_view line) {
  std::string entry = LogTimeStamp();
  entry += '\t';
  entry.append(line);
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.push_back(std::move(entry));
  if (maxSize_ == 0) return;
  if (appendCount_ > 999) {
    appendCount_ = 0;
    ShrinkLocked();
  } else {
    ++appendCount_;
  }
}

std::string TMemoryLogAppender::JoinedLocked() const {
  std::size_t total = 0;
  for (const auto& l : lines_) total += l.size() + 2;
  std::string text;
  text.reserve(total);
  for (const auto& l : lines_) {
    text += l;
    text += "\r\n";
  }
  return text;
}

void TMemoryLogAppender::ShrinkLocked() {
  std::string text = JoinedLocked();
  if (text.size() <= maxSize_) return;
  const std::size_t keep = maxSize_ > 6 ? maxSize_ - 6 : 0;
  std::size_t start = text.size() - keep;
  // Never start inside a UTF-8 sequence.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) ++start;
  std::string cut = "......";
  cut.append(text, start, std::string::npos);
  // Rebuild the lines from the cut text, splitting at line ends; the final
  // line end does not start another line.
  lines_.clear();
  std::size_t pos = 0;
  while (pos < cut.size()) {
    std::size_t end = cut.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines_.push_back(cut.substr(pos));
      break;
    }
    lines_.push_back(cut.substr(pos, end - pos));
    pos = end + ((cut[end] == '\r' && end + 1 < cut.size() && cut[end + 1] == '\n') ? 2 : 1);
  }
}

std::vector<std::string> TMemoryLogAppender::Lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_;
}

std::string TMemoryLogAppender::GetText() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return JoinedLocked();
}

bool TMemoryLogAppender::IsEmpty() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lines_.empty();
}

void TMemoryLogAppender::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  lines_.clear();
  appendCount_ = 0;
}

void TMemoryLogAppender::SetMaxSize(std::size_t maxSize) {
  std::lock_guard<std::mutex> guard(mutex_);
  maxSize_ = maxSize;
}

std::size_t TMemoryLogAppender::AppendCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return appendCount_;
}

}  // namespace velmora
