#pragma once

// TMongoFieldTyper: which BSON type each value of a record becomes, written into the
// builder of the document being made. It talks to no server.
//
// Typing of a value, in this order:
//  - null, or empty text: the key is left out (a dry run keeps it as null, to count it);
//  - bytes: binary, in every column;
//  - text "{...}" an embedded document, "[...]" an array, NumberInt(n) a 32-bit integer,
//    NumberLong(n) a 64-bit integer, ISODate(...) a date (in every column);
//  - a column whose source declares its type (SetColumnKinds, unless UseSourceTypes is
//    off): character and memo columns stay text, integer columns and numeric columns
//    without decimals are 64-bit integers, other numbers doubles, logical columns
//    booleans, date and date-time columns dates, binary columns binary. A typed value of
//    the column's kind is stored as it is (a double keeps every digit, a date its
//    milliseconds); any other value is stored as its text would be;
//  - any other column: the field's type is learned from its first plain value (date in
//    an ISO-like layout with "T", 64-bit integer, double, boolean, text) and kept for the
//    typer's life.
// A value that does not fit its field's type is stored with the type it has (an integer
// field meeting 12.5 stores the double, anything else the text) and counted per field
// (OwnTypeCounts, LogOwnTypes). Text stored as text keeps the shapes the document model
// gives other types in (AppendText): a GUID is a UUID, an ObjectId text an ObjectId.
// When several columns go to one field, the last one's value is stored (Skips).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_writer.h"
#include "engine/mongo_write_settings.h"
#include "platform/typed_value.h"

namespace velmora {

class BsonBuilder;
class TBSONDocument;
class TDateFormatParser;

class TMongoFieldTyper {
 public:
  // How a column's values are typed.
  enum class TColumnKind { Detect, Text, Int64, Double, Boolean, Date, Binary };
  // What a field learned from its first plain value.
  enum class TNumberKind { Unknown, Int64, Double, Boolean, Text };

  // Reads settings.UseSourceTypes and settings.DryRun as they stand.
  explicit TMongoFieldTyper(const TMongoWriteSettings& settings);
  ~TMongoFieldTyper();
  TMongoFieldTyper(const TMongoFieldTyper&) = delete;
  TMongoFieldTyper& operator=(const TMongoFieldTyper&) = delete;

  // The kind of a column whose source declares its type.
  static TColumnKind KindOfDeclaredType(TColumnType type);
  // Text as the document model stores it: a GUID "{XXXXXXXX-XXXX-...}" as a binary UUID,
  // an ObjectId text as an ObjectId, marked JavaScript code and marked regular
  // expressions as their types, any other text as a string.
  static void AppendText(BsonBuilder& out, std::string_view key, std::string_view text);

  // Field names with every "/" replaced by "_"; forgets the columns' kinds' links to
  // fields learned so far (a field keeps what it learned by its name).
  void SetFieldNames(const std::vector<std::string>& names);
  const std::vector<std::string>& Fields() const { return fields_; }
  // A later column goes to the same field as column i: column i is not stored.
  bool Skips(int i) const { return static_cast<size_t>(i) < skip_.size() && skip_[static_cast<size_t>(i)]; }
  // A column gives "_id".
  bool IdFromColumn() const { return idFromColumn_; }

  // Typing of column i (Detect unless the source declared it and UseSourceTypes is on).
  TColumnKind ColumnKind(int i) const;
  void SetColumnKinds(std::vector<TColumnKind> kinds) { columnKinds_ = std::move(kinds); }

  // Column i's value, into the document `out` is building under the column's field.
  void StoreText(BsonBuilder& out, int i, std::string_view text);
  // Hex digits of bytes: binary whatever the column's type.
  void StoreBinary(BsonBuilder& out, int i, std::string_view hex);
  // A typed value; one of another kind than its column's is stored as its text, made
  // with valueText (or, without one, the value's own text).
  void StoreTyped(BsonBuilder& out, int i, const TypedValue& value, const TDataWriter::ValueTextFunction& valueText);

  // Per field name: how many values were stored with their own type.
  std::map<std::string, int> OwnTypeCounts() const;
  // Logs those counts (one line per field) and starts them again.
  void LogOwnTypes();
  void ResetOwnTypes();

  // A dry run: counts, per field, the types of a document's values as they would be
  // stored; LogStoredTypes logs them in the order the fields were met.
  void CountStoredTypes(const TBSONDocument& doc);
  void ClearStoredTypes();
  const std::map<std::string, std::map<std::string, long long>>& StoredTypes() const { return storedTypes_; }
  void LogStoredTypes();

 private:
  struct FieldState;

  FieldState& StateOf(int i);
  const std::string& Name(int i) const { return fields_[static_cast<size_t>(i)]; }
  void StoreNull(BsonBuilder& out, int i);
  void StoreDetected(BsonBuilder& out, int i, std::string_view text);
  void StoreDeclared(BsonBuilder& out, int i, std::string_view text, TColumnKind kind);
  void StoreOwnType(BsonBuilder& out, int i, std::string_view text);
  // The declared kind of a value that did not fit it, for the field's log line.
  void NoteDeclaredMiss(int i, TColumnKind kind);
  // A typed value of its column's kind, stored as it is; false for any other.
  bool StoreOfColumnKind(BsonBuilder& out, int i, const TypedValue& value);

  const TMongoWriteSettings& settings_;
  std::vector<std::string> fields_;
  std::vector<bool> skip_;
  bool idFromColumn_ = false;
  std::vector<TColumnKind> columnKinds_;
  std::vector<FieldState*> columnStates_;
  std::map<std::string, std::unique_ptr<FieldState>> states_;  // by lower-case name
  std::unique_ptr<TDateFormatParser> parser_;
  std::map<std::string, std::map<std::string, long long>> storedTypes_;
  std::vector<std::string> storedTypeOrder_;  // field names as first met
};

}  // namespace velmora
