#include "parsing/table_struct.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "parsing/date_format_parser.h"
#include "parsing/dbf_date_format_parser.h"
#include "platform/rtti_util.h"

namespace velmora {

void TDBFDateFormatParser::RegisterClass() { TRttiUtil::RegisterClass<TDBFDateFormatParser>(); }

std::string FieldTypeName(TColumnType type) {
  switch (type) {
    case TColumnType::VarText: return "ftString";
    case TColumnType::TextBlob: return "ftMemo";
    case TColumnType::Int32: return "ftInteger";
    case TColumnType::Int64: return "ftLargeint";
    case TColumnType::Numeric:
    case TColumnType::Double: return "ftFloat";
    case TColumnType::Currency: return "ftCurrency";
    case TColumnType::Date: return "ftDate";
    case TColumnType::DateTime: return "ftDateTime";
    case TColumnType::Boolean: return "ftBoolean";
    case TColumnType::VarBytes: return "ftVarBytes";
    case TColumnType::Blob: return "ftBlob";
    case TColumnType::Unknown: break;
  }
  return "ftUnknown";
}

std::string CanonicalDBTypeName(const std::string& providerName) {
  std::string lower = providerName;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("postgres") != std::string::npos) return "Postgres";
  if (lower.find("sql server") != std::string::npos) return "MsSql";
  if (lower.find("mysql") != std::string::npos) return "Mysql";
  if (lower.find("sqlite") != std::string::npos) return "Sqlite";
  if (lower.find("dbf") != std::string::npos) return "DBF";
  return providerName;
}

TTableStruct::TTableStruct() : dateParser_(std::make_unique<TDateFormatParser>()) {}

TTableStruct::~TTableStruct() = default;

void TTableStruct::Clear() {
  schemaName_.clear();
  tableName_.clear();
  loadType_ = "Replace";
  extra_.clear();
  dateFormats_.clear();
  columnSettings_.clear();
  otherSettings_.clear();
  columnNames_.clear();
  dbTypeTexts_.clear();
  fieldTypes_.clear();
  selectedColumns_.clear();
  keyColumns_.clear();
}

void TTableStruct::SetDBType(const std::string& dbType) {
  if (dbType == dbType_) return;
  if (dbType.empty()) {
    dateParser_ = std::make_unique<TDateFormatParser>();
  } else {
    TDBFDateFormatParser::RegisterClass();
    const std::string t = CanonicalDBTypeName(dbType);
    std::unique_ptr<TObject> object =
        TRttiUtil::CreateObject("U" + t + "DateFormatParser.T" + t + "DateFormatParser");
    auto* parser = dynamic_cast<TDateFormatParser*>(object.get());
    if (parser == nullptr) {
      throw TRttiUtil::CastError("TDateFormatParser", object ? object->ClassName() : "nil");
    }
    object.release();
    dateParser_.reset(parser);
  }
  dbType_ = dbType;
}

TNameValueList TTableStruct::FieldTypeList() const {
  TNameValueList list;
  for (const std::string& name : selectedColumns_) {
    const auto it = fieldTypes_.find(name);
    if (it == fieldTypes_.end()) throw std::out_of_range("Column " + name + " has no field type");
    list.emplace_back(name, FieldTypeName(it->second));
  }
  return list;
}

std::string TTableStruct::DBTypeText(const std::string& column) const {
  for (const auto& [name, text] : dbTypeTexts_) {
    if (name == column) return text;
  }
  return {};
}

void TTableStruct::AddColumn(const std::string& name, TColumnType type) {
  columnNames_.push_back(name);
  selectedColumns_.push_back(name);
  fieldTypes_[name] = type;
}

}  // namespace velmora
