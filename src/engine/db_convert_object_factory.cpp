#include "engine/db_convert_object_factory.h"

#include <stdexcept>

#include "engine/dbf_table_reader.h"
#include "engine/sql_db_reader.h"
#include "parsing/date_format_parser.h"
#include "parsing/dbf_date_format_parser.h"
#include "platform/app_config.h"
#include "platform/rtti_util.h"
#include "source/db_connection.h"
#include "source/db_dictionary.h"

namespace velmora {

namespace {

std::unique_ptr<TSqlDBReader> SetUp(std::unique_ptr<TSqlDBReader> reader, TDBConnection* connection) {
  if (connection == nullptr) throw std::runtime_error("No source connection: log on to the source first");
  reader->SetFetchRows(GetAppConfig().EffectiveReadBuffer());
  reader->SetConnection(*connection);
  return reader;
}

}  // namespace

std::unique_ptr<TSqlDBReader> TDBConvertObjectFactory::CreateReader() const {
  return SetUp(std::make_unique<TSqlDBReader>(), connection_);
}

std::unique_ptr<TSqlDBReader> TDBConvertObjectFactory::CreateTableReader() const {
  return SetUp(std::make_unique<TDBFTableReader>(), connection_);
}

std::unique_ptr<TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(
    const std::string& typeText) {
  TDBFDateFormatParser::RegisterClass();
  std::unique_ptr<TObject> object = TRttiUtil::CreateObject(DBClassName(typeText, "DateFormatParser"));
  auto* parser = dynamic_cast<TDateFormatParser*>(object.get());
  if (parser == nullptr) {
    throw TRttiUtil::CastError("TDateFormatParser", object ? object->ClassName() : "nil");
  }
  object.release();
  return std::unique_ptr<TDateFormatParser>(parser);
}

}  // namespace velmora
