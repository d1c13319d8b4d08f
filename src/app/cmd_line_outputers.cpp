#include "app/cmd_line_outputers.h"

#include <algorithm>
#include <cmath>

#include "app/cmd_line_log.h"
#include "engine/convert_status.h"

namespace velmora {

namespace {

std::string Rate(int done, double elapsedMs) {
  if (elapsedMs <= 0) return "0 rows/s";
  const double rate = done / (elapsedMs / 1000.0);
  return std::to_string(static_cast<long long>(std::llround(rate))) + " rows/s";
}

}  // namespace

std::string ProgressLineText(const std::string& item, int done, int total, double elapsedMs) {
  std::string text = item + ": " + std::to_string(done);
  if (total >= 0) {
    text += " of " + std::to_string(total) + " rows";
    if (total > 0) {
      const int percent = static_cast<int>(std::min<long long>(100, static_cast<long long>(done) * 100 / total));
      text += " (" + std::to_string(percent) + "%)";
    }
  } else {
    text += " rows";
  }
  text += ", " + Rate(done, elapsedMs);
  if (total > 0) text += ", " + FormatElapsed(EstimateRemaining(done, total, elapsedMs), false) + " left";
  return text;
}

std::string ProgressEndText(const std::string& item, const ProgressCounts& counts, double elapsedMs) {
  std::string text = item + ": " + std::to_string(counts.done) + " rows in " + FormatElapsed(elapsedMs, true) +
                     ", " + Rate(counts.done, elapsedMs);
  if (counts.refused > 0) text += ", " + std::to_string(counts.refused) + " rows refused";
  if (counts.unreadable > 0) text += ", " + std::to_string(counts.unreadable) + " values unreadable";
  if (counts.unconfirmed > 0) text += ", " + std::to_string(counts.unconfirmed) + " rows unconfirmed";
  return text;
}

TCmdLineConvertOutputer::TCmdLineConvertOutputer(CmdLineLogFile& log, std::FILE* progress)
    : TLogConvertOutputer(log.FileName()), log_(log), progress_(progress) {}

void TCmdLineConvertOutputer::Output(const std::string& text) { log_.Append(text); }

void TCmdLineConvertOutputer::HandleStart(TConvertStatus& status) {
  TLogConvertOutputer::HandleStart(status);
  if (progress_ == nullptr) return;
  item_.clear();
  if (namer_) {
    try {
      item_ = namer_();
    } catch (...) {
      item_.clear();
    }
  }
  if (item_.empty()) item_ = "item";
  lastDraw_ = 0;
  Draw(ProgressLineText(item_, 0, status.Total, 0), false);
}

void TCmdLineConvertOutputer::HandleProgress(TConvertStatus& status) {
  TLogConvertOutputer::HandleProgress(status);
  if (progress_ == nullptr) return;
  const double now = NowTicks();
  if (now - lastDraw_ < redrawMs_ && status.Done != status.Total) return;
  lastDraw_ = now;
  Draw(ProgressLineText(item_, status.Done, status.Total, status.Elapsed()), false);
}

void TCmdLineConvertOutputer::HandleEnd(TConvertStatus& status) {
  TLogConvertOutputer::HandleEnd(status);
  if (progress_ == nullptr) return;
  Draw(ProgressEndText(item_, {status.Done, status.Errors, status.DataErrors, status.Unconfirmed}, status.Elapsed()),
       true);
}

void TCmdLineConvertOutputer::Draw(const std::string& text, bool final) {
  // Carriage return and "erase to end of line": the line is redrawn in place.
  std::fputs("\r\x1b[K", progress_);
  std::fputs(text.c_str(), progress_);
  if (final) std::fputc('\n', progress_);
  open_ = !final;
  std::fflush(progress_);
}

void TCmdLineConvertOutputer::FinishLine() {
  if (progress_ == nullptr || !open_) return;
  std::fputc('\n', progress_);
  std::fflush(progress_);
  open_ = false;
}

void TCmdLineItemResults::BeginSession() {
  items_.clear();
  itemCount_ = 0;
  totalRecords_ = 0;
}

void TCmdLineItemResults::BeginItem(const std::string& name) { items_.push_back(Item{name, {}, 0, {}}); }

void TCmdLineItemResults::SetItemStatus(const std::string& word) {
  if (!items_.empty()) items_.back().Status = word;
}

void TCmdLineItemResults::SetItemRecords(int count) {
  if (!items_.empty()) items_.back().Records = count;
}

void TCmdLineItemResults::SetItemDest(const std::string& name) {
  if (!items_.empty()) items_.back().Dest = name;
}

int TCmdLineItemResults::Count(const std::string& status) const {
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [&](const Item& item) { return item.Status == status; }));
}

}  // namespace velmora
