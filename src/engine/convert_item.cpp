#include "engine/convert_item.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/engine_error.h"
#include "engine/engine_log.h"
#include "platform/string_util.h"

namespace velmora {

namespace {


}  // namespace

TConvertItem::TConvertItem() = default;
TConvertItem::~TConvertItem() = default;

void TConvertItem::Bind(const ConvertItemBinding& binding) { binding_ = binding; }

ConvertItemSource& TConvertItem::Source() {
  if (binding_.Source == nullptr) throw EConvertError("Convert item has no source options");
  return *binding_.Source;
}

ConvertItemDest& TConvertItem::Dest() {
  if (binding_.Dest == nullptr) throw EConvertError("Convert item has no destination options");
  return *binding_.Dest;
}

bool TConvertItem::CanConvert() { return Dest().CanConvert(); }
bool TConvertItem::IsNTo1() const { return binding_.Dest != nullptr && binding_.Dest->IsNTo1(); }
bool TConvertItem::IsFirstItem() const {
  return binding_.Dest != nullptr && binding_.Dest->IsFirstItem();
}
bool TConvertItem::IsLastItem() const {
  return binding_.Dest != nullptr && binding_.Dest->IsLastItem();
}

void TConvertItem::Prepare() {
  ConvertItemSource& source = Source();
  ConvertItemDest& dest = Dest();
  reader_ = nullptr;
  rowReader_.reset();
  if (!dest.IsNTo1() || dest.IsFirstItem()) destinationStarted_ = false;
  startsDestination_ = !dest.IsNTo1() || dest.IsFirstItem() || !destinationStarted_;

  engine_log::Debug("SourceOptions.PrepareConvert");
  engine_log::CmdlineDebug("SourceOptions.PrepareConvert");
  source.PrepareConvert();

  engine_log::Debug("SourceOptions.DataReader");
  reader_ = &source.DataReader();

  if (startsDestination_) {
    engine_log::Debug("DestOptions.PrepareConvert");
    dest.PrepareConvert();
    engine_log::Debug("DestOptions.DataWriter");
    writer_ = &dest.DataWriter();
  } else if (dest.NeedRefreshAfterNTo1First()) {
    // Later tables of a many-to-one set are read whole; the reader is set up
    // again for that selection so that values and field names line up.
    engine_log::Debug("SourceOptions.SelectAllColumns");
    source.SelectAllColumns();
    source.ConfigureReader();
    reader_ = &source.DataReader();
    engine_log::Debug("DestOptions.RefreshAfterNTo1First");
    dest.RefreshAfterNTo1First(source.AllColumnNames());
    engine_log::Debug("DestOptions.DataWriter");
    writer_ = &dest.DataWriter();
  } else if (writer_ == nullptr) {
    writer_ = &dest.DataWriter();
  }

  engine_log::Debug("ConfigDataReaderWithConvertRowsSelectOptions");
  ConfigDataReaderWithConvertRowsSelectOptions();

  if (writer_->NeedInitBySourceTableStruct()) {
    engine_log::Debug("FDataWriter.InitBySourceTableStruct");
    if (const TTableStruct* tableStruct = source.TableStruct()) {
      writer_->InitBySourceTableStruct(*tableStruct);
    }
  }
  if ((binding_.MultiItem || binding_.DestType == "Table") && writer_->NeedReadSourceSample()) {
    engine_log::Debug("FDataWriter.ReadSourceSample");
    writer_->ReadSourceSample(source.SampleRows());
  }

  engine_log::Debug(source.Describe());
  engine_log::Debug(dest.Description());
  engine_log::Debug(reader_->Info());
  engine_log::Debug(writer_->WriterInfo());
}

void TConvertItem::ConfigDataReaderWithConvertRowsSelectOptions() {
  if (ToLowerAscii(binding_.LoadRowsType) != "part") return;
  const int skip = std::max(binding_.SkipRows, 0);
  const int limit = std::max(binding_.LoadRows, 0);
  const int n = reader_->RecordCount();
  if (n > 0 && n <= skip) {
    throw EConvertError("Error: Skip rows (" + std::to_string(binding_.SkipRows) +
                        ") >= Total rows (" + std::to_string(n) + ")");
  }
  auto window = std::make_unique<TPartRowDataReader>(*reader_, skip + 1, limit);
  reader_ = window.get();
  rowReader_ = std::move(window);
}

void TConvertItem::DoAfterDataReaderOpen() {
  // A query has no table to name its bad-record file after: its destination names it.
  badFile_.Setup(*reader_, Dest().DestName(), writer_ != nullptr && writer_->WritesNothing());
  const int r = reader_->ColumnCount();
  const int w = writer_->WriteColumnCount();
  if (w == 0 && r > 0) {
    throw EConvertError("The session maps no fields: the key \"DestFields\" is empty.");
  }
  if (w < r) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "ReadColumnCount: %d > WriteColumnCount: %d, SourceOptions.SelectedColumnCount: "
                  "%d, SourceOptions.OriginColumnCount: %d. ",
                  r, w, Source().SelectedColumnCount(), Source().OriginColumnCount());
    throw EConvertError(buf);
  }
}

}  // namespace velmora
