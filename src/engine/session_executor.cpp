#include "engine/session_executor.h"

#include <cstdio>
#include <algorithm>
#include <exception>
#include <optional>

#include "dbf/dbf_warnings.h"
#include "engine/convert_checkpoint.h"
#include "engine/convert_item.h"
#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "engine/outputers.h"
#include "platform/process_values.h"

namespace velmora {

namespace {

std::string CurrentMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace

bool IsFileInUseMessage(const std::string& message) {
  const std::string text = Trim(message);
  if (text == "I/O error 32") return true;
  // strerror texts of EACCES, EAGAIN/EWOULDBLOCK (a lock held elsewhere),
  // EBUSY and ETXTBSY.
  for (const char* hint : {"Permission denied", "Resource temporarily unavailable",
                           "Device or resource busy", "Text file busy"}) {
    if (text.find(hint) != std::string::npos) return true;
  }
  return false;
}

TConvertSessionExecutor::TConvertSessionExecutor()
    : converter_(std::make_unique<TGridDataConverter>()) {}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::SetSession(ExecutableSession& session) {
  TSessionExecutor::SetSession(session);
  converter_->SetItem(session.ConvertItem());
}

void TConvertSessionExecutor::Report(const std::string& text) {
  if (outputer_ != nullptr) outputer_->Output(text);
  engine_log::Debug(text);
}

void TConvertSessionExecutor::Stop() {
  stopped_ = true;
  converter_->Stop();
  Report("Stopped");
}

void TConvertSessionExecutor::BeginRun() {
  stopped_ = false;
  converter_->ResetStop();
  begun_ = true;
}

bool TConvertSessionExecutor::Execute() {
  if (!begun_) BeginRun();
  begun_ = false;
  if (WindowMode() && session_ != nullptr) {
    try {
      session_->DumpRecent();
    } catch (...) {
      engine_log::Debug("Cannot dump session file: " + CurrentMessage());
    }
  }
  bool result = true;
  try {
    if (session_ == nullptr) throw EConvertError("No session to execute");
    itemCount_ = session_->ItemCount();
    if (batchOutputer_ != nullptr) {
      batchOutputer_->BeginSession();
      batchOutputer_->SetItemCount(itemCount_);
    }
    convertOutputer_ = dynamic_cast<TConvertOutputer*>(outputer_);
    if (convertOutputer_ == nullptr) {
      throw EConvertError("Cast Error: the outputer is not a TConvertOutputer");
    }
    convertOutputer_->BindStatus(converter_->Status());
    ExecuteItems();
  } catch (...) {
    const std::string message = CurrentMessage();
    if (outputer_ != nullptr) outputer_->Output(message);
    engine_log::Error("In TConvertSessionExecutor.Execute, " + message);
    result = false;
  }
  engine_log::ReportIfErrors("Convert Has Exception.");
  // The table layer warns once per table for a session, from its preparation to
  // its end; the next session warns again.
  ResetDBFWarnings();
  return result;
}

void TConvertSessionExecutor::ItemFailure(const std::string& message, const std::string& place) {
  if (outputer_ != nullptr) {
    outputer_->Output("Convert Failed");
    outputer_->Output("ConvertSessionExecutor.Convert " + place + " Exception");
    outputer_->Output(message);
    if (IsFileInUseMessage(message)) {
      outputer_->Output("Please close data file if it is opened in other application.");
    }
  }
  BatchRow("Failed", 0);
  engine_log::Error("In " + place + ", " + message);
}

void TConvertSessionExecutor::BatchRow(const std::string& result, int records) {
  if (batchOutputer_ == nullptr) return;
  std::string table;
  std::string dest;
  try {
    table = session_->ItemTableName();
  } catch (...) {
    table.clear();
  }
  try {
    dest = session_->ItemDestName();
  } catch (...) {
    dest.clear();
  }
  batchOutputer_->BeginItem(table);
  batchOutputer_->SetItemStatus(result);
  if (result != "Failed") batchOutputer_->SetItemRecords(records);
  batchOutputer_->SetItemDest(dest);
}

void TConvertSessionExecutor::ExecuteItems() {
  const std::string noun = session_->ItemNoun();
  totalRecords_ = 0;
  int totalUnconfirmed = 0;
  int totalDataErrors = 0;
  int failedItems = 0;
  failed_.clear();
  // The checkpoint of this run; when resuming, the one of the run it continues.
  std::unique_ptr<ConvertCheckpoint> checkpoint;
  if (!checkpointPath_.empty()) {
    checkpoint = std::make_unique<ConvertCheckpoint>(checkpointPath_);
    if (resume_) {
      checkpoint->Load();
      if (checkpoint->ItemCount() != itemCount_) {
        throw EConvertError("The checkpoint " + checkpointPath_ + " was recorded for a session of " +
                            std::to_string(checkpoint->ItemCount()) + " items, not " + std::to_string(itemCount_) +
                            ": run the session again without resuming");
      }
      Report("Resuming the run recorded in " + checkpointPath_);
    } else {
      checkpoint->Remove();
      checkpoint->Begin(itemCount_);
    }
  } else if (resume_) {
    throw EConvertError("This run records no checkpoint, so there is nothing to resume");
  }
  bool allComplete = true;
  Report("Start Convert");
  TConvertItem& item = session_->ConvertItem();
  item.ResetRun();
  // The writer's state of the last item recorded, for a set of tables into one collection.
  std::optional<std::string> lastWriterState;
  int i = 0;
  for (; i < itemCount_ && !stopped_; ++i) {
    std::string name;
    try {
      session_->ConfigOne(i);
      name = session_->SourceText();
    } catch (...) {
      ItemFailure(CurrentMessage(), "ConvertSession.ConfigOne(" + std::to_string(i) + ")");
      if (name.empty()) name = "Item on index: " + std::to_string(i);
      failed_.push_back(name);
      ++failedItems;
      allComplete = false;
      continue;
    }
    std::optional<ConvertCheckpointItem> resumeFrom;
    if (resume_ && checkpoint) {
      const ConvertCheckpointItem& recorded = checkpoint->Item(i);
      if (recorded.started) lastWriterState = recorded.writerState;
      if (recorded.complete) {
        // Converted by the run that stopped: its rows are in the destination already.
        const int records = std::max(recorded.rows - recorded.errors, 0);
        Report(name + ": converted by the resumed run (" + std::to_string(records) + " rows), not run again");
        totalRecords_ += records;
        if (recorded.errors > 0 || recorded.dataErrors > 0) failed_.push_back(name);
        BatchRow(recorded.errors > 0 || recorded.dataErrors > 0 ? "Partly" : "Success", records);
        continue;
      }
      if (recorded.started) {
        resumeFrom = recorded;
      } else if (item.IsNTo1() && lastWriterState) {
        // Not begun, but its collection was: continue that.
        resumeFrom = ConvertCheckpointItem{};
        resumeFrom->writerState = *lastWriterState;
      }
    }
    converter_->SetCheckpoint(checkpoint.get(), i, resumeFrom ? &*resumeFrom : nullptr);
    bool ran = false;
    try {
      if (item.CanConvert()) {
        ran = true;
        converter_->Execute();
      }
      if (ran && !converter_->ItemComplete()) allComplete = false;
    } catch (...) {
      allComplete = false;
      const std::string message = CurrentMessage();
      const std::string reason =
          converter_->CurrentStep().empty() ? message : converter_->CurrentStep();
      char buf[64];
      std::snprintf(buf, sizeof buf, " , DataIndex: %d. ", converter_->Processed());
      engine_log::Debug("MaybeExceptReason: " + reason + buf);
      ItemFailure(message, "GridDataConverter.Execute");
      failed_.push_back(name);
      ++failedItems;
      // Rows the destination confirmed before the item failed are in it.
      const TConvertStatus& status = converter_->Status();
      totalRecords_ += status.Done;
      totalUnconfirmed += status.Unconfirmed;
      totalDataErrors += status.DataErrors;
      continue;
    }
    try {
      session_->AfterConvertOne(i);
    } catch (...) {
      engine_log::Debug("ConvertSession.AfterConvertOne(" + std::to_string(i) +
                        "): " + CurrentMessage());
    }
    // An item that did not run, or had nothing to do, converted no rows.
    const TConvertStatus& status = converter_->Status();
    const int records = ran && !converter_->Skipped() ? status.Done : 0;
    totalRecords_ += records;
    const bool counted = ran && !converter_->Skipped();
    if (counted) {
      totalUnconfirmed += status.Unconfirmed;
      totalDataErrors += status.DataErrors;
    }
    // Values that could not be read make an item partly converted, like refused rows.
    const bool partly = counted && (converter_->IsStopped() || status.Errors > 0 || status.DataErrors > 0 ||
                                    status.Unconfirmed > 0);
    if (partly) failed_.push_back(name);
    BatchRow(partly ? "Partly" : "Success", records);
  }
  const int taken = i;
  converter_->SetCheckpoint(nullptr, -1, nullptr);
  if (checkpoint) {
    if (allComplete && taken == itemCount_) {
      checkpoint->Remove();
    } else if (checkpoint->Exists()) {
      Report("The run can be resumed from its checkpoint " + checkpointPath_);
    }
  }
  // The run is over: IsStopped answers for a run going on. A Stop that comes
  // now is cleared by the next run's BeginRun.
  stopped_ = false;
  Report("Total Convert Records: " + std::to_string(totalRecords_));
  if (totalUnconfirmed > 0) {
    Report("Total Unconfirmed Records: " + std::to_string(totalUnconfirmed) +
           " (sent, but the server was lost before it confirmed them)");
  }
  if (totalDataErrors > 0) Report("Total Unreadable Values: " + std::to_string(totalDataErrors));
  Report("End Convert");
  if (itemCount_ > 1) {
    const int f = static_cast<int>(failed_.size());
    Report("Total " + std::to_string(itemCount_) + " " + noun);
    // Items that failed are not converted, not even in part.
    Report("Converted " + std::to_string(taken - failedItems) + " " + noun);
    Report("Succeeded " + std::to_string(taken - f) + " " + noun);
    Report("Failed (partly) " + std::to_string(f) + " " + noun);
    if (f > 0) {
      Report("Failed (partly) " + noun + ":");
      for (const auto& name : failed_) Report(name);
    }
  }
  if (batchOutputer_ != nullptr) batchOutputer_->EndSession(totalRecords_);
}

}  // namespace velmora
