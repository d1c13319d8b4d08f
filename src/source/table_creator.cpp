#include "source/table_creator.h"

#include <algorithm>

#include "dbf/dbf_types.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

const char* const kCrLf = "\r\n";

// Characters of names: removed without replacement; removed and refused; replaced by
// "_" and refused; replaced by "_".
const std::vector<std::string> kRemoved = {"\"", "[", "]"};
const std::vector<std::string> kRemovedRefused = {"(", ")", "'", "#", "$"};
const std::vector<std::string> kReplacedRefused = {" ", "\t", "|", "/", ".", ",", ";", ":", "-", "+", "<br/>", "<br>"};
const std::vector<std::string> kReplaced = {"\xEF\xBC\x88", "\xEF\xBC\x89"};  // full-width ( and )

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

bool Flag(const TNameValueList& list, const std::string& name) {
  for (const auto& [key, value] : list)
    if (key == name) return TrimText(value) == "-1" || EqualsIgnoreCase(TrimText(value), "true") || TrimText(value) == "1";
  return false;
}

std::string Value(const TNameValueList& list, const std::string& name) {
  for (const auto& [key, value] : list)
    if (key == name) return value;
  return {};
}

// Cuts a UTF-8 text to at most n characters.
std::string CutChars(const std::string& text, int n) {
  std::size_t i = 0;
  int count = 0;
  while (i < text.size() && count < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return text.substr(0, std::min(i, text.size()));
}

int CharCount(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::string> SplitColumns(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& part : Split(text, ',')) {
    const std::string name = Trim(part);
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

}  // namespace

TTableCreator::~TTableCreator() = default;

void TTableCreator::Initialize() {
  helper_ = CreateHelper();
  FillDataTypes();
  FillNoKeyTypes();
  fieldTypeModes_ = {ToLowerAscii(defaultType_), ToLowerAscii(helper_->ClobTypeName())};
}

std::string TTableCreator::TableNameSql() const {
  return helper_->QualifiedName(tableInfo_->Schema, tableInfo_->TableName);
}

void TTableCreator::BuildStatements() {
  createStatement_.clear();
  indexStatements_.clear();
  if (tableInfo_ == nullptr) return;
  const TTableInfo& info = *tableInfo_;
  const int maxName = MaxFieldNameLength();

  // 1. Not null: the key columns and the single column of a unique index.
  std::vector<TFieldInfo> fields;
  std::vector<std::string> keyNames;
  for (const std::string& name : info.ColumnNames) {
    TFieldInfo f;
    f.Name = name;
    f.Type = TrimText(Value(info.ColumnTypes, name));
    f.PrimaryKey = Flag(info.Reserved1, name);
    f.AutoIncrement = Flag(info.Reserved2, name);
    f.DefaultText = Value(info.DefaultValues, name);
    f.NotNull = f.PrimaryKey;
    if (f.PrimaryKey) keyNames.push_back(name);
    fields.push_back(std::move(f));
  }
  for (const auto& [index, columns] : info.IndexColumns) {
    if (Value(info.IndexKinds, index) != "UNIQUE" || columns.find(',') != std::string::npos) continue;
    for (TFieldInfo& f : fields)
      if (f.Name == Trim(columns)) f.NotNull = true;
  }

  // 2. Names cut to the maximum length and made unique.
  std::vector<std::string> used;
  auto taken = [&](const std::string& n) {
    return std::any_of(used.begin(), used.end(), [&](const std::string& u) { return EqualsIgnoreCase(u, n); });
  };
  for (TFieldInfo& f : fields) {
    std::string name = CharCount(f.Name) > maxName ? CutChars(f.Name, maxName) : f.Name;
    if (taken(name)) {
      for (int n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        // The suffix keeps the name within the maximum length.
        const int room = maxName - static_cast<int>(suffix.size());
        const std::string candidate = (CharCount(name) > room ? CutChars(name, std::max(room, 1)) : name) + suffix;
        if (!taken(candidate)) {
          name = candidate;
          break;
        }
      }
    }
    used.push_back(name);
    f.Name = name;
  }

  // 3. The create statement.
  std::string sql = "create table " + TableNameSql() + " (" + kCrLf;
  std::string keys;
  for (const TFieldInfo& f : fields) {
    sql += helper_->QuoteName(f.Name) + " " + MapType(f.Type.empty() ? defaultType_ : f.Type);
    if (!f.DefaultText.empty()) sql += DefaultClause(f);
    if (f.NotNull) sql += " not null ";
    if (f.AutoIncrement) sql += AutoIncrementClause(f);
    sql += std::string(",") + kCrLf;
    if (f.PrimaryKey) keys += helper_->QuoteName(f.Name) + ",";
  }
  // 4. The key constraint, the end of the column list.
  if (!keys.empty() && ToUpperAscii(sql).find("PRIMARY KEY") == std::string::npos) {
    keys.pop_back();
    std::string table = ReplaceAll(ReplaceAll(info.TableName, " ", ""), "-", "_");
    table = CutChars(table, maxName);
    sql += "CONSTRAINT pk_" + table + " PRIMARY KEY(" + keys + ")";
  } else {
    sql = TrimText(sql);
    if (!sql.empty() && sql.back() == ',') sql.pop_back();
  }
  sql += std::string(kCrLf) + ")" + TableSuffix();
  createStatement_ = sql;

  // 5. Index statements, except those over a key column.
  std::vector<std::string> indexNames;
  int serial = 0;
  for (const auto& [index, columnText] : info.IndexColumns) {
    const std::vector<std::string> columns = SplitColumns(columnText);
    bool overKey = false;
    for (const std::string& c : columns)
      overKey = overKey || std::find(keyNames.begin(), keyNames.end(), c) != keyNames.end();
    if (overKey) continue;
    std::string name = KeepIndexNames() ? index : CleanFieldName(index);
    name = ReplaceAll(name, " ", "");
    name = CutChars(name, maxName);
    name = ReplaceAll(name, ".", "_");
    if (CharCount(name) > 3) {
      // A repeated name gets a number in place of its last three characters.
      const std::string stem = CutChars(name, CharCount(name) - 3);
      while (std::find(indexNames.begin(), indexNames.end(), name) != indexNames.end())
        name = stem + "_" + std::to_string(++serial % 100);
    }
    indexNames.push_back(name);
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ",") + helper_->QuoteName(c);
    indexStatements_.push_back(std::string("create ") + (Value(info.IndexKinds, index) == "UNIQUE" ? "unique " : "") +
                               "index " + name + " on " + TableNameSql() + " (" + list + ")");
  }
}

std::string TTableCreator::SqlText() const {
  std::string text = createStatement_ + kCrLf;
  for (const std::string& s : indexStatements_) text += s + kCrLf;
  return text;
}

bool TTableCreator::Execute() {
  BuildStatements();
  if (tableInfo_ == nullptr || executor_ == nullptr) return false;
  // The table name reaches the statement as written: only an acceptable one is run.
  const std::string problem = TrimText(tableInfo_->TableName).empty() ? std::string("Please input Table Name")
                                                                      : CheckTableName(tableInfo_->TableName);
  if (!problem.empty()) throw EDBAccessError(problem);
  BeforeCreate();
  bool created = false;
  try {
    created = executor_->Execute(createStatement_);
    if (created)
      for (const std::string& s : indexStatements_) executor_->Execute(s);
  } catch (...) {
    AfterCreate();
    throw;
  }
  AfterCreate();
  return created;
}

std::string TTableCreator::CheckName(const std::string& kind, const std::string& name, int maxLength) const {
  if (CharCount(name) > maxLength) return kind + " length can not > " + std::to_string(maxLength) + ".";
  std::string found;
  for (const auto* list : {&kRemovedRefused, &kReplacedRefused})
    for (const std::string& c : *list)
      if (name.find(c) != std::string::npos) found += c + " ";
  if (found.empty()) return {};
  return kind + " can not contain char \" " + found + " \".";
}

std::string TTableCreator::CheckTableName(const std::string& name) const {
  return CheckName("Table Name", name, MaxTableNameLength());
}

std::string TTableCreator::CheckFieldName(const std::string& name) const {
  return CheckName("Field Name", name, MaxFieldNameLength());
}

std::string TTableCreator::CheckIndexName(const std::string& name) const {
  return CheckName("Index Name", name, MaxFieldNameLength());
}

std::string TTableCreator::CleanName(const std::string& name, int maxLength) const {
  std::string out = TrimText(name);
  for (const auto* list : {&kRemoved, &kRemovedRefused})
    for (const std::string& c : *list) out = ReplaceAll(out, c, "");
  // The longer marks first, so that "<br/>" is not taken apart by "/".
  for (const std::string& c : {std::string("<br/>"), std::string("<br>")}) out = ReplaceAll(out, c, "_");
  for (const auto* list : {&kReplacedRefused, &kReplaced})
    for (const std::string& c : *list) out = ReplaceAll(out, c, "_");
  return AdjustName(CutChars(out, maxLength));
}

std::string TTableCreator::CleanTableName(const std::string& name) const {
  return CleanName(name, MaxTableNameLength());
}

std::string TTableCreator::CleanFieldName(const std::string& name) const {
  return CleanName(name, MaxFieldNameLength());
}

// ---- DBF ------------------------------------------------------------------------------

TDBFTableCreator::TDBFTableCreator() { Initialize(); }

std::unique_ptr<TDBHelper> TDBFTableCreator::CreateHelper() const { return std::make_unique<TDBFDBHelper>(); }

void TDBFTableCreator::FillDataTypes() {
  dataTypes_ = {"Varchar(254)", "Memo",     "Blob",     "Numeric", "Integer", "Double",
                "Float",        "DateTime", "Date",     "Currency", "Logical", "General"};
  defaultType_ = "Varchar(254)";
}

void TDBFTableCreator::FillNoKeyTypes() { noKeyTypes_ = {"General", "Memo"}; }

void TDBFTableCreator::SetExecutor(TScriptSqlExecutor& executor) {
  TTableCreator::SetExecutor(executor);
  const std::string option = TrimText(executor.Connection().ProviderOption("DBFFormat"));
  const std::optional<TDBFFormat> format = option.empty() ? TDBFFormat::dfAuto : DBFFormatFromName(option);
  if (!format || *format == TDBFFormat::dfAuto || *format == TDBFFormat::dfVisualFoxPro) {
    dbfFormat_ = DBFFormatName(TDBFFormat::dfVisualFoxPro);
  } else {
    dbfFormat_ = DBFFormatName(*format);
    defaultType_ = "char(254)";
  }
}

int TDBFTableCreator::MaxFieldNameLength() const { return dbfFormat_ == "dfVisualFoxPro" ? 64 : 10; }

std::string TDBFTableCreator::TableNameSql() const { return tableInfo_->TableName; }

std::string TDBFTableCreator::MapType(const std::string& type) const {
  return EqualsIgnoreCase(type, "varchar(255)") ? "varchar(254)" : type;
}

void TDBFTableCreator::BeforeCreate() {
  switchedFormat_ = false;
  TDBConnection& connection = executor_->Connection();
  const std::string option = TrimText(connection.ProviderOption("DBFFormat"));
  const std::optional<TDBFFormat> format = option.empty() ? TDBFFormat::dfAuto : DBFFormatFromName(option);
  if (format != TDBFFormat::dfAuto) return;
  // Tables made through a connection that detects the format are Visual FoxPro tables.
  const bool wasOpen = connection.Connected();
  connection.Close();
  connection.SetProviderOption("DBFFormat", "dfVisualFoxPro");
  switchedFormat_ = true;
  if (wasOpen) connection.Open();
}

void TDBFTableCreator::AfterCreate() {
  if (!switchedFormat_) return;
  switchedFormat_ = false;
  TDBConnection& connection = executor_->Connection();
  const bool wasOpen = connection.Connected();
  connection.Close();
  connection.SetProviderOption("DBFFormat", "dfAuto");
  if (wasOpen) connection.Open();
}

std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& typeText) {
  TDBObjectFactory::RegisterClasses();
  return TRttiUtil::CreateObject<TTableCreator>(DBClassName(typeText, "TableCreator"));
}

}  // namespace velmora
