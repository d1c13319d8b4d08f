#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/typed_value.h"

namespace velmora {

class TTableStruct;  // structure of the selected source columns (parsing layer)

using SampleRowList = std::vector<std::vector<std::string>>;

// A sink that receives one record at a time, column by column, as text or, for the
// columns where the writer asks for them, as typed values.
// Typing of values happens inside the concrete writer.
//
// What the engine relies on from a concrete writer:
//  - Fields is filled before the record loop starts;
//  - BeginRecord discards anything left from a failed record;
//  - SetValue reports a refused value by raising an exception whose message explains it;
//  - Write and FlushBatch return what became of the rows they answered for (a
//    WriteOutcome) and raise only when they could not do their work at all.
// A batch writer (IsBatch) only buffers in Write and stores in FlushBatch; a call may
// answer for rows of earlier calls (refused, or unconfirmed when the destination was
// lost before it answered).
struct WriteOutcome {
  int refused = 0;
  // The writer's report of the rows it answered for as refused or unconfirmed (lines
  // joined by CR LF); empty when every row it answered for was stored.
  std::string errorText;
  // Lines for the bad-record file (CSV, joined by CR LF).
  std::string badRowsText;
  // Rows whose fate is unknown (the destination was lost before it answered): counted
  // apart from the refused ones, their lines for the unconfirmed-record file.
  int unconfirmed = 0;
  std::string unconfirmedRowsText;
  // The destination can take no more rows (as IsBroken).
  bool destinationLost = false;

  bool Failed() const { return !errorText.empty(); }
};

class TDataWriter {
 public:
  TDataWriter() = default;
  virtual ~TDataWriter() = default;
  TDataWriter(const TDataWriter&) = delete;
  TDataWriter& operator=(const TDataWriter&) = delete;

  virtual const std::vector<std::string>& Fields() const = 0;
  virtual void BeforeWork() {}
  virtual void AfterWork() {}
  virtual void BeginRecord() {}
  virtual void SetValue(int /*i*/, std::string_view /*value*/) {}
  // A value that is bytes, as upper-case hex digits. Writers that keep only
  // text take the hex digits.
  virtual void SetBinaryValue(int i, std::string_view hex) { SetValue(i, hex); }
  // Typed values. Column i is handed on typed (SetTypedValue instead of SetValue) when
  // its reader types it and TakesTypedValue(i) is true; asked once the writer knows the
  // source structure, before the item's first record. The writer makes the text of a
  // typed value it kept (for the bad-record line of a row refused later) with the
  // reader's ValueText, which the record loop gives it before each item's first record.
  using ValueTextFunction = std::function<void(int column, const TypedValue& value, std::string& out)>;
  virtual bool TakesTypedValue(int /*i*/) const { return false; }
  virtual void SetTypedValue(int /*i*/, const TypedValue& /*value*/) {}
  virtual void SetValueText(ValueTextFunction /*text*/) {}
  // The current record is a row the source holds as deleted: it carries field = true.
  // Writers without such a field ignore the mark.
  virtual void MarkDeleted(const std::string& /*field*/) {}
  virtual WriteOutcome Write() { return {}; }
  virtual bool IsBatch() const { return false; }
  virtual WriteOutcome FlushBatch() { return {}; }
  // Rows taken by Write that the destination has not answered for yet (a batch not yet
  // sent or not yet acknowledged). A checkpoint of the run is only recorded when there
  // are none: FlushBatch settles them (sends what is buffered and waits for every
  // answer), reporting refused rows as Write does.
  virtual int UnsettledRows() const { return 0; }
  // The writer's own part of a checkpoint, and taking it back to continue the run it
  // was recorded in (called before BeforeWork): the destination is then neither
  // replaced nor cleared, and rows it already holds from that run (sent before the run
  // stopped, never acknowledged) are taken as stored, not stored twice.
  virtual std::string ResumeState() const { return {}; }
  virtual void PrepareResume(const std::string& /*state*/) {}
  // True once the destination can take no more rows (its connection is gone):
  // the record loop then ends the item as failed after counting the refused rows.
  virtual bool IsBroken() const { return false; }
  // A dry run: rows are taken as a run would take them and nothing is stored.
  virtual bool WritesNothing() const { return false; }
  virtual std::string Description() const { return {}; }
  virtual bool NeedInitBySourceTableStruct() const { return true; }
  virtual void InitBySourceTableStruct(const TTableStruct& /*tableStruct*/) {}
  virtual bool NeedReadSourceSample() const { return false; }
  virtual void ReadSourceSample(const SampleRowList& /*sample*/) {}

  // Name used in the writer info line; concrete writers return their class name.
  virtual std::string ClassName() const { return "TDataWriter"; }

  // "DataWriter class <class>\r\n Desc: <Description>"
  std::string WriterInfo() const;
  int WriteColumnCount() const { return static_cast<int>(Fields().size()); }
};

}  // namespace velmora
