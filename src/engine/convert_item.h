#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/bad_file_creator.h"
#include "engine/data_reader.h"
#include "engine/data_writer.h"

namespace velmora {

// What a convert item needs from the source options of its item. The session's
// source options implement it.
class ConvertItemSource {
 public:
  virtual ~ConvertItemSource() = default;
  // Reads the source structure and sample, checks the selected columns and
  // configures the reader.
  virtual void PrepareConvert() = 0;
  // The reader to convert from: the source's own reader, or a column wrapper
  // over it when the selection is not all columns in their natural order.
  virtual TDataReader& DataReader() = 0;
  // Selects all source columns in their natural order.
  virtual void SelectAllColumns() = 0;
  // Sets the reader up for the current column selection.
  virtual void ConfigureReader() = 0;
  virtual const std::vector<std::string>& AllColumnNames() const = 0;
  // The structure of the selected columns; null when the source has none.
  virtual const TTableStruct* TableStruct() const = 0;
  virtual const SampleRowList& SampleRows() const = 0;
  virtual int SelectedColumnCount() const = 0;
  virtual int OriginColumnCount() const = 0;
  virtual std::string Describe() const = 0;
};

// What a convert item needs from the destination options of its item. The
// session's destination options implement it.
class ConvertItemDest {
 public:
  virtual ~ConvertItemDest() = default;
  // Reads the destination's structure and hands names and settings to the writer.
  virtual void PrepareConvert() = 0;
  virtual TDataWriter& DataWriter() = 0;
  // Set by the item map of a many-to-one session before each item.
  virtual bool IsNTo1() const = 0;
  virtual bool IsFirstItem() const = 0;
  virtual bool IsLastItem() const = 0;
  virtual bool NeedRefreshAfterNTo1First() const = 0;
  virtual void RefreshAfterNTo1First(const std::vector<std::string>& fieldNames) = 0;
  virtual bool CanConvert() = 0;
  virtual std::string Description() const = 0;
  virtual std::string DestName() const = 0;
};

// The option values of one item, bound by the session before the item runs.
struct ConvertItemBinding {
  ConvertItemSource* Source = nullptr;
  ConvertItemDest* Dest = nullptr;
  std::string DestType;      // the convert type's destination type
  std::string LoadRowsType;  // "Part" (any case) selects the row window
  int LoadRows = 0;
  int SkipRows = 0;
  int ErrorsToAllow = 50;
  bool MultiItem = false;    // the session has more than one item
};

// The engine's view of the item about to run: its option groups, and after
// Prepare a ready reader and writer. One object serves every item of a session.
class TConvertItem {
 public:
  TConvertItem();
  ~TConvertItem();
  TConvertItem(const TConvertItem&) = delete;
  TConvertItem& operator=(const TConvertItem&) = delete;

  void Bind(const ConvertItemBinding& binding);
  const ConvertItemBinding& Binding() const { return binding_; }

  // Prepares source and destination and sets the reader and writer. Each
  // step writes its debug line first, so a failed item's last line names the
  // step that failed. Errors propagate.
  void Prepare();
  // Hands the opened reader to the bad-file creator, then checks that the
  // writer has at least as many fields as the reader has columns.
  void DoAfterDataReaderOpen();
  // The row-window step of Prepare.
  void ConfigDataReaderWithConvertRowsSelectOptions();

  int ErrorsToAllow() const { return binding_.ErrorsToAllow; }
  bool CanConvert();
  bool IsNTo1() const;
  bool IsFirstItem() const;
  bool IsLastItem() const;

  // Whether this item starts the destination (prepares it and runs the
  // writer's BeforeWork): always outside a many-to-one set; in a set, the
  // first table, or a later one when no earlier table got the destination
  // started (the first failed before it could).
  bool StartsDestination() const { return startsDestination_; }
  // Forgets that a set's destination was started (a new run begins).
  void ResetRun() { destinationStarted_ = false; }
  // Called once the writer's BeforeWork has run for the set.
  void MarkDestinationStarted() { destinationStarted_ = true; }
  bool DestinationStarted() const { return destinationStarted_; }

  TDataReader* DataReader() { return reader_; }
  TDataWriter* DataWriter() { return writer_; }
  TBadFileCreator& BadFileCreator() { return badFile_; }
  ConvertItemSource& Source();
  ConvertItemDest& Dest();

 private:
  ConvertItemBinding binding_;
  TDataReader* reader_ = nullptr;
  TDataWriter* writer_ = nullptr;
  std::unique_ptr<TPartRowDataReader> rowReader_;
  TBadFileCreator badFile_;
  bool startsDestination_ = true;
  bool destinationStarted_ = false;
};

}  // namespace velmora
