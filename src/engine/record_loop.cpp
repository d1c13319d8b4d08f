#include "engine/record_loop.h"

#include <algorithm>
#include <cstdint>

#include "engine/bad_file_creator.h"
#include "engine/convert_item.h"
#include "engine/data_reader.h"
#include "engine/data_writer.h"
#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "platform/app_config.h"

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

std::string_view Trim(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

// Length in characters of UTF-8 text.
size_t CharLength(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// The loop: stop conditions, progress and the order of the steps.

bool TRecordLoop::Execute() {
  currentStep_.clear();
  processed_ = 0;
  skipped_ = false;
  // An item that fails before it starts converted nothing: the counters of the
  // previous item must not be counted for it.
  status_.Reset();
  try {
    Init();
    if (NothingToDo()) {
      // An item with nothing to do converts zero rows; the totals of the
      // previous item must not be counted again.
      skipped_ = true;
      status_.Total = 0;
      SkipConvert();
    } else {
      StartConvert();
      Loop();
      EndConvert();
    }
  } catch (...) {
    try {
      Finish();
    } catch (...) {
      engine_log::Error("Finish after a failed step: " + CurrentMessage());
    }
    throw;
  }
  Finish();
  return true;
}

void TRecordLoop::BeginStatus() {
  // The stop flag is not cleared here: a Stop that came while the item was
  // being prepared must still end it.
  doneFrozen_ = false;
  loggedErrors_ = 0;
  CalcTotalRows();
  status_.Start();
}

void TRecordLoop::EndStatus() {
  if (!stopped_) status_.FixTotal();
  status_.End();
}

bool TRecordLoop::ShouldStop() {
  if (stopped_) return true;
  if (errorLimit_ > 0 && status_.Errors > errorLimit_) {
    status_.Message = "Maxinum error count (" + std::to_string(errorLimit_) + ") exceeded. ";
    engine_log::Info(status_.Message);
    status_.FireMessage();
    return true;
  }
  if (!IsTotalUnknown() && status_.Total < CurrentIndex()) return true;
  return endLoop_;
}

void TRecordLoop::Loop() {
  processed_ = 0;
  endLoop_ = false;
  currentStep_ = "HasNext";
  while (HasNext() && !ShouldStop()) {
    currentStep_ = "ConvertOneRecord";
    ConvertOneRecord();
    AfterRecord();
    currentStep_ = "DoAfterConvertSome";
    DoAfterConvertSome(false);
    currentStep_ = "Next";
    Next();
    ++processed_;
    currentStep_ = "HasNext";
  }
  AfterLoop();
}

void TRecordLoop::DoAfterConvertSome(bool afterLast) {
  if (!doneFrozen_) {
    // Rows handed on are converted unless refused or left unconfirmed by a lost destination.
    const int done = CurrentIndex() - status_.Errors - status_.Unconfirmed - (afterLast ? 1 : 0);
    status_.Done = std::max(done, 0);
  }
  status_.FireProgress();
  if (pump_) pump_();
}

void TRecordLoop::ReportRecordError(const std::string& report, const std::string& message) {
  status_.ErrorText = report + "\r\n" + message;
  status_.FireError();
  if (loggedErrors_ < 5) {
    engine_log::Error(message);
    ++loggedErrors_;
  }
}

void TRecordLoop::ReportException(const std::string& message) {
  status_.ErrorText = "On record index " + std::to_string(CurrentIndex()) + ", " + message;
  status_.FireError();
  engine_log::Error(message);
}

// ---------------------------------------------------------------------------
// The steps of one item: its reader, writer, bad-record file and checkpoint.

void TRecordLoop::SetCheckpoint(ConvertCheckpoint* checkpoint, int index, const ConvertCheckpointItem* resumeFrom) {
  checkpoint_ = checkpoint;
  checkpointIndex_ = index;
  if (resumeFrom != nullptr) {
    resumeFrom_ = *resumeFrom;
  } else {
    resumeFrom_.reset();
  }
}

void TRecordLoop::SaveCheckpoint(int rows, bool complete) {
  if (checkpoint_ == nullptr || checkpointIndex_ < 0) return;
  ConvertCheckpointItem entry;
  entry.source = status_.SourceDescription;
  entry.destination = status_.DestDescription;
  entry.rows = std::max(rows, 0);
  entry.errors = status_.Errors;
  entry.dataErrors = status_.DataErrors;
  entry.badFileSize = badFile_->BadFileSize();
  entry.unconfirmedFileSize = badFile_->UnconfirmedFileSize();
  entry.writerState = writer_->ResumeState();
  entry.complete = complete;
  try {
    checkpoint_->Save(checkpointIndex_, entry);
  } catch (const std::exception& e) {
    // The conversion goes on; only the chance to resume it is lost.
    engine_log::Warning(std::string(e.what()) + "; the run goes on without checkpoints");
    checkpoint_ = nullptr;
  }
}

bool TRecordLoop::ReachedEnd() {
  if (stopped_ || (errorLimit_ > 0 && status_.Errors > errorLimit_)) return false;
  return !HasNext() || (!IsTotalUnknown() && status_.Total < CurrentIndex());
}

void TRecordLoop::AfterRecord() {
  // Only where nothing is in flight: every row so far is then in the destination or
  // in the bad-record file. A writer that always has rows in flight is made to settle
  // them now and then.
  if (checkpoint_ == nullptr || writer_->IsBroken()) return;
  if (writer_->UnsettledRows() > 0) {
    if (!writer_->IsBatch() || !checkpoint_->SettleDue()) return;
    WriteOutcome outcome;
    std::string message;
    if (!CallWriter(&TDataWriter::FlushBatch, outcome, message)) WriteFailed(outcome, message);
    if (writer_->IsBroken() || writer_->UnsettledRows() > 0) return;
  } else if (!checkpoint_->Due()) {
    return;
  }
  SaveCheckpoint(CurrentIndex(), false);
}

void TRecordLoop::Init() {
  itemComplete_ = false;
  reader_ = nullptr;
  writer_ = nullptr;
  badFile_ = nullptr;
  columnCount_ = 0;
  if (item_ == nullptr) throw EConvertError("TGridDataConverter has no convert item");
  engine_log::Debug("TGridDataConverter.Init ConvertItem.Prepare");
  item_->Prepare();
  engine_log::Debug("TGridDataConverter.Init DataReader");
  reader_ = item_->DataReader();
  engine_log::Debug("TGridDataConverter.Init DataWriter");
  writer_ = item_->DataWriter();
  engine_log::Debug("TGridDataConverter.Init BadFileCreator");
  badFile_ = &item_->BadFileCreator();
  errorLimit_ = item_->ErrorsToAllow();
  if (reader_ == nullptr || writer_ == nullptr) {
    throw EConvertError("Convert item is not prepared");
  }
  status_.SourceDescription = reader_->Description();
  status_.DestDescription = writer_->Description();
  engine_log::Debug("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1");
  engine_log::Debug("TGridDataConverter.Init DataReader.Open");
  reader_->Open();
  engine_log::Debug("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen");
  item_->DoAfterDataReaderOpen();
  engine_log::Debug("TGridDataConverter.Init BadFileCreator.StartCreate");
  badFile_->StartCreate();
  columnCount_ = reader_->ColumnCount();
  typedColumns_.clear();
  typedColumnsKnown_ = false;
  writer_->SetValueText([reader = reader_](int i, const TypedValue& value, std::string& out) {
    reader->AppendValueText(i, value, out);
  });
  dataErrors_.clear();
  dataErrorsReported_ = false;
}

bool TRecordLoop::WriterStartsAndEnds(bool end) const {
  if (!item_->IsNTo1()) return true;
  return end ? item_->IsLastItem() : item_->StartsDestination();
}

bool TRecordLoop::NothingToDo() {
  const bool setting = notCreateEmptyExportFileSet_ ? notCreateEmptyExportFile_
                                                    : GetAppConfig().NotCreateEmptyExportFile;
  return setting && !reader_->IsRecordCountUnknown() &&
         reader_->RecordCount() == 0;
}

void TRecordLoop::SkipConvert() {
  itemComplete_ = true;
  // The last table of a many-to-one set still finishes the destination that
  // the earlier tables wrote into.
  if (item_->IsNTo1() && item_->IsLastItem() && item_->DestinationStarted()) {
    engine_log::Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
    writer_->AfterWork();
  }
}

void TRecordLoop::StartConvert() {
  BeginStatus();
  try {
    if (resumeFrom_ && resumeFrom_->started &&
        (resumeFrom_->source != status_.SourceDescription || resumeFrom_->destination != status_.DestDescription)) {
      throw EConvertError("The checkpoint was recorded for another item here (" + resumeFrom_->source + ", " +
                          resumeFrom_->destination + "): run the session again without resuming");
    }
    if (resumeFrom_) {
      // The counts of the stopped run go on; its files lose the lines written after
      // its checkpoint (their rows are read again).
      status_.Errors = resumeFrom_->errors;
      status_.DataErrors = resumeFrom_->dataErrors;
      if (resumeFrom_->started) badFile_->Resume(resumeFrom_->badFileSize, resumeFrom_->unconfirmedFileSize);
    }
    // A resumed set of tables into one collection continues it from the first table
    // this run converts.
    const bool starts = WriterStartsAndEnds(false) || (resumeFrom_ && item_->IsNTo1() && !item_->DestinationStarted());
    if (starts) {
      if (resumeFrom_ && !resumeFrom_->writerState.empty()) writer_->PrepareResume(resumeFrom_->writerState);
      engine_log::Debug("TGridDataConverter.StartConvert DataWriter.BeforeWork");
      writer_->BeforeWork();
      if (item_->IsNTo1()) item_->MarkDestinationStarted();
    }
    engine_log::Debug("TGridDataConverter.StartConvert DataReader.GotoIndex");
    // A row window whose first row lies ahead (its RowIndex is below 1) is
    // moved there even when it counts no rows, so skipped rows stay skipped.
    if (!reader_->IsRecordCountUnknown() &&
        (reader_->RecordCount() > 0 || reader_->RowIndex() < 1)) {
      reader_->GotoIndex(1);
    }
    if (resumeFrom_ && resumeFrom_->rows > 0) {
      engine_log::Notice(status_.SourceDescription + ": resumed after row " + std::to_string(resumeFrom_->rows) +
                       ", which the stopped run had settled");
      reader_->GotoIndex(resumeFrom_->rows + 1);
    }
    engine_log::Debug("TGridDataConverter.StartConvert Done");
  } catch (...) {
    const std::string message = CurrentMessage();
    ReportException(message);
    throw EConvertError(message);
  }
}

void TRecordLoop::AfterLoop() {
  if (!writer_->IsBatch()) {
    itemComplete_ = ReachedEnd();
    SaveCheckpoint(CurrentIndex() - 1, itemComplete_);
    return;
  }
  WriteOutcome outcome;
  std::string message;
  if (!CallWriter(&TDataWriter::FlushBatch, outcome, message)) {
    WriteError(outcome, message);
    if (outcome.destinationLost) {
      DoAfterConvertSome(true);
      ReportLostDestination(false);
      // A stop request that ended the wait for the server ends the item as stopped.
      if (!stopped_) throw EConvertError(message);
      return;
    }
  }
  DoAfterConvertSome(true);
  if (!writer_->IsBroken()) {
    itemComplete_ = ReachedEnd();
    SaveCheckpoint(CurrentIndex() - 1, itemComplete_);
  }
}

void TRecordLoop::EndConvert() {
  try {
    if (WriterStartsAndEnds(true)) {
      engine_log::Debug("TGridDataConverter.EndConvert DataWriter.AfterWork");
      writer_->AfterWork();
    }
    engine_log::Debug("TGridDataConverter.EndConvert Done");
  } catch (...) {
    ReportException(CurrentMessage());
    return;
  }
  if (badFile_->HasRows()) ReportException("Please see the Bad File: " + badFile_->Path() + ".");
  ReportDataErrors();
  EndStatus();
}

void TRecordLoop::Finish() {
  // An item that failed still names the values it could not read.
  ReportDataErrors();
  if (badFile_ != nullptr) badFile_->Finish();
  if (reader_ != nullptr) reader_->Close();
}

void TRecordLoop::ReportLine(const std::string& text) {
  status_.ErrorText = text;
  status_.FireError();
  engine_log::Error(text);
}

void TRecordLoop::CountDataError(const TDataErrorNote& error, const std::string& position) {
  constexpr size_t kRowsNamed = 5;
  auto field = std::find_if(dataErrors_.begin(), dataErrors_.end(),
                            [&](const FieldDataErrors& f) { return f.name == error.field; });
  if (field == dataErrors_.end()) {
    field = dataErrors_.insert(dataErrors_.end(), FieldDataErrors{error.field, 0, {}, 0, error.reason});
  }
  field->count += error.count;
  if (field->firstRows.size() < kRowsNamed) {
    field->firstRows.push_back(position);
    field->namedCount += error.count;
  }
  status_.DataErrors += static_cast<int>(error.count);
}

bool TRecordLoop::CheckDataErrors() {
  if (!reader_->RowHasDataErrors()) return false;
  const std::vector<TDataErrorNote> errors = reader_->RowDataErrors();
  const std::string position = reader_->PositionText();
  for (const TDataErrorNote& error : errors) CountDataError(error, position);
  if (errors.empty() || !reader_->RefusesRowsWithDataErrors()) return false;
  status_.Errors += 1;
  badFile_->WriteCurrentRow();
  const TDataErrorNote& first = errors.front();
  ReportRecordError("Data Error, at" + reader_->PositionText() +
                        (first.column >= 0 ? ", Col: " + std::to_string(first.column) : std::string()) + " [" +
                        first.field + "]",
                    first.reason);
  return true;
}

void TRecordLoop::ReportDataErrors() {
  if (dataErrorsReported_) return;
  dataErrorsReported_ = true;
  if (reader_ != nullptr) {
    std::vector<TDataErrorNote> trailing;
    try {
      trailing = reader_->TrailingDataErrors();
    } catch (...) {
    }
    for (const TDataErrorNote& error : trailing) CountDataError(error, " after the last row");
  }
  const bool refused = reader_ != nullptr && reader_->RefusesRowsWithDataErrors();
  for (const FieldDataErrors& field : dataErrors_) {
    if (field.count == 0) continue;
    std::string rows;
    for (const std::string& row : field.firstRows) {
      std::string_view text(row);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      rows += (rows.empty() ? "" : ", ") + std::string(text);
    }
    if (field.count > field.namedCount) rows += ", ...";
    engine_log::Warning("Field " + field.name + ": " + std::to_string(field.count) +
                        " value(s) could not be read and " +
                        (refused ? "their rows were refused" : "were stored as null") + " (" + rows +
                        "); first reason: " + field.firstReason);
  }
}

void TRecordLoop::ReportLostDestination(bool currentSent) {
  std::string text = "The destination was lost: " + std::to_string(status_.Done) +
                     " rows of this item are confirmed by it";
  if (status_.Unconfirmed > 0) {
    text += ", " + std::to_string(status_.Unconfirmed) +
            " rows were sent without a confirmation (it may hold them or not; see " + badFile_->UnconfirmedPath() +
            ")";
  }
  if (status_.Errors > 0) text += ", " + std::to_string(status_.Errors) + " rows were refused";
  ReportLine(text + ".");
  FreezeDone();
  // The first row that never reached the writer.
  bool more = false;
  try {
    if (currentSent && reader_->NotEof()) reader_->Next();
    more = reader_->NotEof() && (IsTotalUnknown() || CurrentIndex() <= status_.Total);
  } catch (...) {
    more = true;  // the row after the last one sent could not be read: it was not sent
  }
  ReportLine(more ? "First row not sent:" + reader_->PositionText() + "." : std::string("Every row was sent."));
}

bool TRecordLoop::HasNext() { return reader_->NotEof(); }

void TRecordLoop::Next() {
  const int before = reader_->RowIndex();
  try {
    reader_->Next();
  } catch (...) {
    const std::string message = CurrentMessage();
    status_.Errors += 1;
    engine_log::Error("Row not read, after" + reader_->PositionText() + ": " + message);
    ReportRecordError("Read Data Error, at: " + reader_->PositionText(), message);
    // A reader that cannot move past a row would repeat it for ever.
    if (reader_->RowIndex() == before) EndLoop();
  }
}

bool TRecordLoop::IsTotalUnknown() {
  // A reader that cannot count (-1) is read to its end.
  return reader_->IsRecordCountUnknown() || status_.Total < 0;
}

void TRecordLoop::CalcTotalRows() {
  status_.Total = reader_->RecordCount();
  engine_log::Debug("CalcTotalRows: " + std::to_string(status_.Total));
}

int TRecordLoop::CurrentIndex() { return reader_ != nullptr ? reader_->RowIndex() : 0; }

void TRecordLoop::DecideTypedColumns() {
  typedColumnsKnown_ = true;
  typedColumns_.assign(static_cast<size_t>(std::max(columnCount_, 0)), false);
  for (int i = 0; i < columnCount_; ++i) {
    typedColumns_[static_cast<size_t>(i)] = reader_->HasTypedValue(i) && writer_->TakesTypedValue(i);
  }
}

void TRecordLoop::ConvertOneRecord() {
  if (CheckDataErrors()) return;
  if (!typedColumnsKnown_) DecideTypedColumns();
  writer_->BeginRecord();
  for (int i = 0; i < columnCount_; ++i) {
    if (typedColumns_[static_cast<size_t>(i)]) {
      // The value goes on with its type: no text is made of it (unless its row is
      // refused).
      TypedValue typed;
      try {
        typed = reader_->GetTypedValue(i);
      } catch (...) {
        ReadError(CurrentMessage());
        return;
      }
      try {
        writer_->SetTypedValue(i, typed);
      } catch (...) {
        const std::string message = CurrentMessage();
        std::string_view text;
        try {
          text = reader_->Value(i);
        } catch (...) {
          text = {};
        }
        SetValueError(i, text, message);
        return;
      }
      continue;
    }
    std::string_view value;
    bool binary = false;
    try {
      value = reader_->FilteredValue(i);
      binary = reader_->IsBinaryValue(i);
    } catch (...) {
      const std::string message = CurrentMessage();
      engine_log::Debug("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(" +
                        std::to_string(i) + ")");
      ReadError(message);
      return;
    }
    try {
      if (binary) writer_->SetBinaryValue(i, value);
      else writer_->SetValue(i, value);
    } catch (...) {
      const std::string message = CurrentMessage();
      engine_log::Debug("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(" +
                        std::to_string(i) + ")");
      SetValueError(i, value, message);
      return;
    }
  }
  // A row the source holds as deleted (read on request) carries its mark.
  if (reader_->RowDeleted()) writer_->MarkDeleted(reader_->DeletedField());
  WriteOutcome outcome;
  std::string message;
  if (CallWriter(&TDataWriter::Write, outcome, message)) return;
  if (status_.Errors < 20) {
    engine_log::Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write " +
                      reader_->PositionText() + ": " + message);
  } else if (status_.Errors == 20) {
    engine_log::Debug("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20");
  }
  WriteFailed(outcome, message);
}

bool TRecordLoop::CallWriter(WriteOutcome (TDataWriter::*call)(), WriteOutcome& outcome,
                                    std::string& message) {
  try {
    outcome = (writer_->*call)();
  } catch (...) {
    // The writer could not do its work: no row is answered for.
    outcome = WriteOutcome{};
    outcome.destinationLost = writer_->IsBroken();
    message = CurrentMessage();
    return false;
  }
  if (!outcome.Failed()) return true;
  message = outcome.errorText;
  return false;
}

void TRecordLoop::WriteFailed(const WriteOutcome& outcome, const std::string& message) {
  WriteError(outcome, message);
  if (outcome.destinationLost) {
    DoAfterConvertSome(false);
    ReportLostDestination(true);
    // A stop request that ended the wait for the server ends the item as stopped.
    if (!stopped_) throw EConvertError(message);
    EndLoop();
  }
}

void TRecordLoop::ReadError(const std::string& message) {
  status_.Errors += 1;
  const std::string report = "Read Data Error, at: " + reader_->PositionText();
  // The row is refused: keep what can be read of it.
  badFile_->WriteCurrentRow();
  ReportRecordError(report, message);
}

void TRecordLoop::SetValueError(int column, std::string_view value,
                                       const std::string& message) {
  status_.Errors += 1;
  std::string name;
  try {
    name = reader_->ColumnName(column);
  } catch (...) {
    name.clear();
  }
  std::string report = "Set Value Error, at " + reader_->PositionText() +
                       ", Col: " + std::to_string(column) + " [" + name + "]" + ", Value: ";
  report += value;
  badFile_->WriteCurrentRow();
  ReportRecordError(report, message);
}

void TRecordLoop::WriteError(const WriteOutcome& outcome, const std::string& message) {
  std::string report;
  if (writer_->IsBatch()) {
    status_.Errors += outcome.refused;
    status_.Unconfirmed += outcome.unconfirmed;
    report = outcome.errorText;
    badFile_->AppendText(outcome.badRowsText);
    badFile_->AppendUnconfirmedText(outcome.unconfirmedRowsText);
  } else {
    status_.Errors += 1;
    report = "Write Data Error, at: " + reader_->PositionText() + "\r\n";
    for (int i = 0; i < columnCount_; ++i) {
      std::string_view t;
      try {
        t = Trim(reader_->Value(i));
      } catch (...) {
        t = {};
      }
      report += "Col: " + std::to_string(i) + "  Value: ";
      report += t;
      report += "  Length: " + std::to_string(CharLength(t)) + "\r\n";
    }
    badFile_->WriteCurrentRow();
  }
  ReportRecordError(report, message);
}

}  // namespace velmora
