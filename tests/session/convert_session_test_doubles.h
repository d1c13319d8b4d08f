/*
 * In-memory source and destination option classes that a TConvertSessionObjectFactory builds once
 * UseFakeSessionParts has set its hooks. Table and query options both open a TableReader over
 * MemoryTables(): a table option names its table directly, while a query option takes the last
 * word of its SQL. The collection options write through a MemoryWriter, and the set and map
 * options fill in collection names per item. Reader and writer setup takes BadFolder() and the
 * field lists at Configure/PrepareWriter time, so both globals must be set before a session runs.
 */
#pragma once

// In-memory stand-ins for the source and destination option classes that
// the session factory makes (tables and queries over in-memory tables,
// collections that keep their documents in memory).

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine_test_doubles.h"
#include "session/convert_session.h"
#include "session/session_object_factory.h"
#include "session/dest_options.h"
#include "session/item_map_options.h"
#include "session/source_options.h"

namespace velmora::testing {

// Column names plus data rows; each row holds one value per column.
struct MemoryTable {
  std::vector<std::string> columns;
  Rows rows;
};

// A single map shared by all users for the life of the program; tests must clear it themselves.
inline std::map<std::string, MemoryTable>& MemoryTables() {
  static std::map<std::string, MemoryTable> tables;
  return tables;
}

// Reads a table of MemoryTables() by name; a missing table cannot be opened.
class TableReader : public TDataReader {
 public:
  // Throws when the table is missing. rowIndex_ is one-based, so 1 points at the first data row.
  void Open() override {
    auto it = MemoryTables().find(table);
    if (it == MemoryTables().end()) throw std::runtime_error("Table not found: " + table);
    data_ = &it->second;
    rowIndex_ = 1;
  }
  void Close() override { data_ = nullptr; }
  // Moves forward to row n but stops at the end of the data, never going past it.
  void GotoIndex(int n) override {
    while (rowIndex_ < n && NotEof()) ++rowIndex_;
  }
  // False before Open and after Close. Otherwise true while rowIndex_ is in the range 1 to the row
  // count.
  bool NotEof() override { return data_ != nullptr && rowIndex_ <= static_cast<int>(data_->rows.size()); }
  void Next() override { ++rowIndex_; }
  // at() throws std::out_of_range for a position past the last column.
  std::string ColumnName(int i) override { return data_->columns.at(static_cast<size_t>(i)); }
  // Converts the one-based row index to a zero-based vector position.
  std::string_view Value(int i) override {
    return data_->rows.at(static_cast<size_t>(rowIndex_ - 1)).at(static_cast<size_t>(i));
  }
  // Gives 0 when the reader is not open rather than reading through a null pointer.
  int RecordCount() override { return data_ != nullptr ? static_cast<int>(data_->rows.size()) : 0; }
  int ColumnCount() override { return data_ != nullptr ? static_cast<int>(data_->columns.size()) : 0; }
  std::string Description() override { return "From Table: " + table; }
  std::string BadFileName() override { return badFolder + "/" + table + "_bad.csv"; }

  std::string table;
  std::string badFolder = "/tmp";

 private:
  MemoryTable* data_ = nullptr;
};

// Holds "/tmp" until a test sets its own folder. Readers take the value only when they are
// configured.
inline std::string& BadFolder() {
  static std::string folder = "/tmp";
  return folder;
}

class TFakeTableSourceOptions : public TSourceOptions {
 public:
  // The base keys come first, then SourceSchema, ShowViews and SourceTable; the exact-bytes test
  // depends on this order. ShowViews is always written as false.
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    TSourceOptions::SaveToIni(ini, section);
    ini.WriteString(section, "SourceSchema", Schema);
    ini.WriteBool(section, "ShowViews", false);
    ini.WriteString(section, "SourceTable", Table);
  }
  // Falls back to a "Table" key when SourceTable is missing or empty.
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    TSourceOptions::LoadFromIni(ini, section);
    Schema = ini.ReadString(section, "SourceSchema", "");
    Table = ini.ReadString(section, "SourceTable", "");
    if (Table.empty()) Table = ini.ReadString(section, "Table", "");
  }
  // The other object must have this exact option type as well as equal base fields, table and
  // schema.
  bool Equals(const TDataConvertModel& other) const override {
    const auto* o = dynamic_cast<const TFakeTableSourceOptions*>(&other);
    return o != nullptr && TSourceOptions::Equals(other) && Table == o->Table && Schema == o->Schema;
  }
  std::unique_ptr<TDataReader> CreateReader() override { return std::make_unique<TableReader>(); }
  void ConfigureStructureReader() override { Configure(); }
  void ConfigureReader() override { Configure(); }
  std::string SourceText() const override { return "DB: memory, Table: " + Table; }
  // Lets a set session point one option object at each chosen table in turn.
  void SetItemName(const std::string& name) override { Table = name; }
  std::string ItemName() const override { return Table; }
  void SetSchemaName(const std::string& schema) override { Schema = schema; }

  std::string Schema;
  std::string Table;

 private:
  // Assumes Reader() returns the TableReader that CreateReader made.
  void Configure() {
    auto& reader = static_cast<TableReader&>(Reader());
    reader.table = Table;
    reader.badFolder = BadFolder();
  }
};

class TFakeQuerySourceOptions : public TSourceOptions {
 public:
  // Lines in the SQL are encoded so the value stays on one INI line.
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    TSourceOptions::SaveToIni(ini, section);
    ini.WriteString(section, "Sql", EncodeSqlText(Sql));
  }
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    TSourceOptions::LoadFromIni(ini, section);
    Sql = DecodeSqlText(ini.ReadString(section, "Sql", ""));
  }
  // Compares the SQL as the reader would get it, so two texts that differ only in what
  // QueryReaderSql removes, such as the trailing semicolon in the tests, count as equal.
  bool Equals(const TDataConvertModel& other) const override {
    const auto* o = dynamic_cast<const TFakeQuerySourceOptions*>(&other);
    return o != nullptr && TSourceOptions::Equals(other) && QueryReaderSql(Sql) == QueryReaderSql(o->Sql);
  }
  // Understands "select * from <table>".
  std::unique_ptr<TDataReader> CreateReader() override { return std::make_unique<TableReader>(); }
  void ConfigureStructureReader() override { Configure(); }
  void ConfigureReader() override { Configure(); }
  std::string SourceText() const override { return QuerySourceText(Sql); }
  std::string ItemName() const override { return "Data"; }

  std::string Sql;
  std::string ReaderSql;

 private:
  // Recomputes ReaderSql on every configure, so a changed Sql takes effect at the next run or
  // load.
  void Configure() {
    ReaderSql = QueryReaderSql(Sql);
    auto& reader = static_cast<TableReader&>(Reader());
    // The last word of the statement is the table.
    size_t end = ReaderSql.size();
    size_t begin = end;
    while (begin > 0 && static_cast<unsigned char>(ReaderSql[begin - 1]) > ' ') --begin;
    reader.table = ReaderSql.substr(begin, end - begin);
    reader.badFolder = BadFolder();
  }
};

class TFakeCollectionDestOptions : public TDestOptions {
 public:
  // Only this class's own keys are written; no base-class keys are saved here.
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    ini.WriteString(section, "Collection", Collection);
    ini.WriteString(section, "LoadType", LoadType);
    ini.WriteString(section, "DestFields", JoinBar(DestFields));
  }
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    Collection = ini.ReadString(section, "Collection", "");
    LoadType = ini.ReadString(section, "LoadType", "Append");
    DestFields = SplitBar(ini.ReadString(section, "DestFields", ""));
  }
  // DestFields takes no part in equality.
  bool Equals(const TDataConvertModel& other) const override {
    const auto* o = dynamic_cast<const TFakeCollectionDestOptions*>(&other);
    return o != nullptr && TDestOptions::Equals(other) && Collection == o->Collection && LoadType == o->LoadType;
  }
  bool NeedRefreshAfterNTo1First() const override { return true; }
  // Replaces the field list with the given names in both the options and the live writer.
  void RefreshAfterNTo1First(const std::vector<std::string>& names) override {
    DestFields = names;
    Writer().SetFields(names);
  }
  std::string Description() const override { return "To Collection: " + Collection; }
  std::string DestName() const override { return Collection; }
  std::unique_ptr<TDataWriter> CreateWriter() override {
    auto writer = std::make_unique<MemoryWriter>();
    return writer;
  }
  // Without DestFields, the writer gets 64 fields named "f0" to "f63", so rows with up to 64
  // values can be written.
  void PrepareWriter() override {
    MemoryWriter& writer = Writer();
    writer.name = Collection;
    if (!DestFields.empty()) {
      writer.SetFields(DestFields);
    } else {
      std::vector<std::string> fields;
      for (int i = 0; i < 64; ++i) fields.push_back("f" + std::to_string(i));
      writer.SetFields(fields);
    }
  }
  // Assumes DataWriter() returns the MemoryWriter that CreateWriter made.
  MemoryWriter& Writer() { return static_cast<MemoryWriter&>(DataWriter()); }

  std::string Collection;
  std::string LoadType = "Append";
};

class TFakeCollectionsContainOptions : public TDestSetContainOptions {
 public:
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    ini.WriteString(section, "LoadType", LoadType);
  }
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    LoadType = ini.ReadString(section, "LoadType", "Append");
  }
  bool Equals(const TDataConvertModel& other) const override {
    const auto* o = dynamic_cast<const TFakeCollectionsContainOptions*>(&other);
    return o != nullptr && LoadType == o->LoadType;
  }
  // Points one collection option at an item's destination and copies this set's LoadType. Clearing
  // DestFields makes PrepareWriter fall back to generic fields for every item.
  void ApplyItem(TDestOptions& destOptions, const std::string& destName) override {
    auto& dest = static_cast<TFakeCollectionDestOptions&>(destOptions);
    dest.Collection = destName;
    dest.LoadType = LoadType;
    dest.DestFields.clear();
  }
  std::string DestDescription() const override { return "Collections of memory"; }

  std::string LoadType = "Append";
};

// Destination names per table, saved as "CollectionMaps" entries
// "flag;source;dest" joined with "|"; loading keeps the selected entries.
class TFakeCollectionColumnOptions : public TItemMapDestColumnOptions {
 public:
  void SaveToIni(IniFile& ini, const std::string& section) const override {
    std::vector<std::string> entries;
    for (const auto& item : *items_) {
      entries.push_back(std::string(item.Selected ? "1" : "0") + ";" + item.SourceName + ";" + item.DestName);
    }
    ini.WriteString(section, "CollectionMaps", JoinBar(entries));
  }
  // An empty or absent key leaves the current items untouched. Otherwise entries flagged anything
  // but "1" are dropped: "1;orders;Orders|0;people;" keeps only orders.
  void LoadFromIni(const IniFile& ini, const std::string& section) override {
    const std::string text = ini.ReadString(section, "CollectionMaps", "");
    if (text.empty()) return;
    items_->clear();
    for (const std::string& entry : SplitBar(text)) {
      const size_t a = entry.find(';');
      const size_t b = entry.find(';', a + 1);
      if (entry.substr(0, a) != "1") continue;
      items_->push_back({true, entry.substr(a + 1, b - a - 1), entry.substr(b + 1)});
    }
  }
  // Only the type is compared; the items do not count.
  bool Equals(const TDataConvertModel& other) const override {
    return dynamic_cast<const TFakeCollectionColumnOptions*>(&other) != nullptr;
  }
  // An empty destination name is shown as "To Be Created". at() throws for a position outside the
  // items.
  std::string DestNameAt(int position) const override {
    const std::string& name = items_->at(static_cast<size_t>(position)).DestName;
    return name.empty() ? "To Be Created" : name;
  }
  // The name "unresolvable" always throws; any other name comes back unchanged.
  std::string ResolveDestName(const std::string& name) override {
    if (name == "unresolvable") throw std::runtime_error("cannot resolve " + name);
    return name;
  }
  void SelectSource(const std::string& table) override { selected.push_back(table); }

  std::vector<std::string> selected;
};

// The factory makes the stand-ins where it would make the product's classes.
inline void UseFakeSessionParts(TConvertSessionObjectFactory& factory) {
  // Each hook returns a new object on every call, so no two sessions share option objects.
  TSessionParts& parts = factory.Parts();
  parts.TableSource = [] { return std::make_unique<TFakeTableSourceOptions>(); };
  parts.QuerySource = [] { return std::make_unique<TFakeQuerySourceOptions>(); };
  parts.CollectionDest = [] { return std::make_unique<TFakeCollectionDestOptions>(); };
  parts.CollectionsContain = [] { return std::make_unique<TFakeCollectionsContainOptions>(); };
  parts.CollectionColumns = [] { return std::make_unique<TFakeCollectionColumnOptions>(); };
}

}  // namespace velmora::testing
