#include "engine/outputers.h"

#include <cmath>
#include <cstdio>

#include "engine/engine_log.h"
#include "platform/process_values.h"
#include "platform/string_util.h"

namespace velmora {

std::string FormatElapsed(double milliseconds, bool withMilliseconds) {
  double m = milliseconds < 0 ? 0 : milliseconds;
  long long hours = 0;
  if (m >= 3600000.0) {
    hours = static_cast<long long>(std::floor(m / 3600000.0));
    m -= static_cast<double>(hours) * 3600000.0;
  }
  long long minutes = 0;
  if (m >= 60000.0) {
    minutes = static_cast<long long>(std::floor(m / 60000.0));
    m -= static_cast<double>(minutes) * 60000.0;
  }
  char buf[64];
  if (withMilliseconds) {
    const long long seconds = static_cast<long long>(std::floor(m / 1000.0));
    const long long ms = static_cast<long long>(std::floor(m - static_cast<double>(seconds) * 1000.0));
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld.%.3lld", hours, minutes, seconds, ms);
  } else {
    const long long seconds = std::llround(m / 1000.0);
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", hours, minutes, seconds);
  }
  return buf;
}

double EstimateRemaining(double done, double total, double elapsed) {
  if (done <= 0 || total <= 0) return 0;
  const double remaining = elapsed / (done / total) - elapsed;
  return remaining > 0 ? remaining : 0;
}

int ProgressStep(int total, int cap) {
  int step = 1;
  if (total < 100) {
    step = 1;
  } else if (total < 1000) {
    step = 10;
  } else if (total < 10000) {
    step = 100;
  } else {
    step = static_cast<int>((static_cast<long long>(total) + 99) / 100);
  }
  if (step > cap) step = cap;
  if (step < 1) step = 1;
  return step;
}

// ---------------------------------------------------------------------------

void TOutputer::Output(const std::string& text) {
  if (!logFile_.empty()) engine_log::AppendLine(logFile_, text);
}

void TConvertOutputer::BindStatus(TConvertStatus& status) {
  status_ = &status;
  status.OnError = [this](TConvertStatus& s) { HandleError(s); };
  status.OnMessage = [this](TConvertStatus& s) { HandleMessage(s); };
  status.OnStart = [this](TConvertStatus& s) { HandleStart(s); };
  status.OnEnd = [this](TConvertStatus& s) { HandleEnd(s); };
  status.OnProgress = [this](TConvertStatus& s) { HandleProgress(s); };
}

// ---------------------------------------------------------------------------

void TLogConvertOutputer::HandleError(TConvertStatus& status) { Output(status.ErrorText); }

void TLogConvertOutputer::HandleMessage(TConvertStatus& status) { Output(status.Message); }

void TLogConvertOutputer::HandleEnd(TConvertStatus& status) {
  if (!status.SourceDescription.empty() && !status.DestDescription.empty()) {
    Output(status.SourceDescription);
    Output(status.DestDescription);
  }
  std::string text = std::to_string(status.Done) + " records" + "    Elapsed: " +
                     FormatElapsed(status.Elapsed(), true);
  if (status.Errors > 0) text += ".  " + std::to_string(status.Errors) + " rows can not convert.";
  text += status.ProblemsText();
  Output(text);
}

// ---------------------------------------------------------------------------

void TGUIProgressMonitor::SetTotal(int n) {
  if (n == -1) {
    OpenTotal = true;
    BarMax = 0;
  } else {
    OpenTotal = false;
    BarMax = n;
  }
  Total = n;
  Changed();
}

void TGUIProgressMonitor::SetBarPosition(int d) {
  if (OpenTotal) BarMax = d + 1;
  int position = d;
  if (position < 0) position = 0;
  if (position > BarMax) position = BarMax;
  BarPosition = position;
}

void TGUIProgressMonitor::SetPercent(int done) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f %%", static_cast<double>(done) * 100.0 / Total);
  PercentText = buf;
}

void TGUIProgressMonitor::Progress(int done) {
  if (Step <= 0 || done % Step != 0) return;
  SetBarPosition(done);
  std::string totalText;
  if (Total <= 0) {
    totalText = "> " + std::to_string(done);
  } else {
    SetPercent(done);
    totalText = std::to_string(Total);
  }
  const double elapsed = NowTicks() - StartTick;
  const double remaining = EstimateRemaining(done, Total, elapsed);
  StatusText = std::to_string(done) + " " + UnitName + " / " + totalText + " " + UnitName +
               "    Elapsed: " + FormatElapsed(elapsed, false) +
               "    Remaining: " + FormatElapsed(remaining, false);
  Changed();
}

void TGUIProgressMonitor::FinishProgress(int done) {
  SetBarPosition(done);
  if (OpenTotal) BarMax = done;
  if (Total > 0) SetPercent(done);
  Changed();
}

void TGUIProgressMonitor::Reset() {
  BarPosition = 0;
  StatusText.clear();
  PercentText.clear();
  ErrorText.clear();
  Changed();
}

void TGUIProgressMonitor::SetErrorText(const std::string& text) {
  ErrorText = text;
  Changed();
}

void TGUIProgressMonitor::SetStatusText(const std::string& text) {
  StatusText = text;
  Changed();
}

void TGUIProgressMonitor::AppendStatusText(const std::string& text) {
  StatusText += "    " + text;
  Changed();
}

// ---------------------------------------------------------------------------

TProgressConvertOutputer::TProgressConvertOutputer(OutputMemo* memo, std::string logFile)
    : TConvertOutputer(std::move(logFile)),
      memo_(memo),
      monitor_(std::make_unique<TGUIProgressMonitor>()) {}

void TProgressConvertOutputer::Clear() {
  if (memo_ != nullptr) memo_->Clear();
  monitor_->Reset();
}

void TProgressConvertOutputer::Output(const std::string& text) {
  if (memo_ != nullptr) memo_->AddLine(text);
  TConvertOutputer::Output(text);
}

void TProgressConvertOutputer::HandleError(TConvertStatus& status) { Output(status.ErrorText); }

void TProgressConvertOutputer::HandleStart(TConvertStatus& status) {
  monitor_->StartTick = NowTicks();
  monitor_->SetTotal(status.Total);
  monitor_->Step = ProgressStep(status.Total, ProgressStepCap());
  monitor_->Progress(0);
}

void TProgressConvertOutputer::HandleProgress(TConvertStatus& status) {
  monitor_->Progress(status.Done);
}

void TProgressConvertOutputer::HandleEnd(TConvertStatus& status) {
  monitor_->SetTotal(status.Total);
  monitor_->FinishProgress(status.Done);
  std::string text = std::to_string(status.Done) + " " + monitor_->UnitName +
                     ",    Elapsed: " + FormatElapsed(status.Elapsed(), true);
  if (!status.SourceDescription.empty() && !status.DestDescription.empty()) {
    text += ".    " + status.SourceDescription + ",    " + status.DestDescription;
  }
  text += ".    ";
  if (status.Errors > 0) text += std::to_string(status.Errors) + " rows can not convert.";
  text += status.ProblemsText();
  monitor_->SetStatusText(text);
  Output(text);
  std::string warning;
  if (!status.ErrorText.empty()) warning = "Error, please see log.    ";
  if (!status.Message.empty()) warning += status.Message;
  if (!warning.empty()) monitor_->SetErrorText(warning);
}

// ---------------------------------------------------------------------------

StatusColor StatusColorOf(const std::string& word) {
  if (word == "Failed") return StatusColor::Red;
  if (word == "Partly") return StatusColor::Purple;
  if (word == "Success") return StatusColor::Green;
  return StatusColor::Olive;
}

BatchGridRow* TGridBatchOutputer::Current() {
  if (row_ < 0 || row_ >= static_cast<int>(grid_.Rows.size())) return nullptr;
  return &grid_.Rows[static_cast<size_t>(row_)];
}

void TGridBatchOutputer::Changed() {
  if (grid_.OnRowChanged && row_ >= 0) grid_.OnRowChanged(row_);
}

void TGridBatchOutputer::BeginItem(const std::string& name) {
  row_ = -1;
  for (size_t r = 0; r < grid_.Rows.size(); ++r) {
    if (grid_.Rows[r].Name == name) {
      row_ = static_cast<int>(r);
      return;
    }
  }
  const std::string upper = ToUpperAscii(name);
  for (size_t r = 0; r < grid_.Rows.size(); ++r) {
    if (ToUpperAscii(grid_.Rows[r].Name) == upper) {
      row_ = static_cast<int>(r);
      return;
    }
  }
}

void TGridBatchOutputer::SetItemStatus(const std::string& word) {
  if (BatchGridRow* row = Current()) {
    row->Status = word;
    Changed();
  }
}

void TGridBatchOutputer::SetItemRecords(int count) {
  if (BatchGridRow* row = Current()) {
    row->Records = std::to_string(count);
    Changed();
  }
}

void TGridBatchOutputer::SetItemDest(const std::string& name) {
  if (!grid_.HasDestColumn) return;
  BatchGridRow* row = Current();
  if (row == nullptr) return;
  if (grid_.DestIsList) {
    bool found = false;
    for (const auto& choice : row->DestChoices) found = found || choice == name;
    if (!found) row->DestChoices.push_back(name);
  }
  row->Dest = name;
  Changed();
}

void TGridBatchOutputer::BeginSession() {
  for (auto& row : grid_.Rows) {
    row.Status.clear();
    row.Records.clear();
  }
  row_ = -1;
}

// ---------------------------------------------------------------------------

TProgressBatchOutputer::TProgressBatchOutputer(const std::string& itemNoun) {
  monitor_.UnitName = itemNoun;
}

void TProgressBatchOutputer::BeginSession() {
  monitor_.Reset();
  monitor_.StartTick = NowTicks();
  itemName_.clear();
  destName_.clear();
  records_ = 0;
  finished_ = 0;
  itemCount_ = 0;
}

void TProgressBatchOutputer::SetItemCount(int count) {
  monitor_.SetTotal(count);
  itemCount_ = count;
  if (count > 1000) monitor_.Step = (count + 99) / 100;
}

void TProgressBatchOutputer::BeginItem(const std::string& name) {
  itemName_ = name;
  destName_.clear();
  records_ = 0;
}

void TProgressBatchOutputer::SetItemStatus(const std::string& word) {
  if (word != "Failed") ++finished_;
  Refresh();
}

void TProgressBatchOutputer::SetItemRecords(int count) {
  records_ = count;
  Refresh();
}

void TProgressBatchOutputer::SetItemDest(const std::string& name) {
  destName_ = name;
  Refresh();
}

void TProgressBatchOutputer::Refresh() {
  if (!itemName_.empty() && !destName_.empty()) monitor_.Progress(finished_);
}

void TProgressBatchOutputer::EndSession(int totalRecords) {
  monitor_.AppendStatusText("Total Records: " + std::to_string(totalRecords));
}

void TProgressBatchOutputer::ShowMessage(const std::string& text) { monitor_.SetErrorText(text); }

}  // namespace velmora
