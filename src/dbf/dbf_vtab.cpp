/*
 * Exposes registered DBF tables to SQLite as read-only virtual tables. TDBFVirtualTableModule
 * holds one shared entry per upper-cased table name, with the file path, options, field
 * descriptions and cached local indexes. Connect looks the entry up and declares its columns plus
 * a hidden deletion column; BestIndex leaves the plan to PlanScan, and Filter carries it out.
 * Filter first turns rowid constraints into a first and a last record number, then lists candidate
 * records from the production index or from a local sorted index, and otherwise scans the records
 * in order. Failures inside the callbacks are kept as the module's pending error so the
 * statement's caller can rethrow the original exception, and failed field values are counted per
 * field.
 */
#include "dbf/dbf_vtab.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_vtab_native.h"
#include "dbf/dbf_vtab_plan.h"
#include "platform/civil_date.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

// Module arguments arrive as written; a quoted name is unquoted.
std::string UnquoteArgument(std::string s) {
  // A value opened by ", ', ` or [ and closed by its partner loses both ends, and inside it a
  // doubled closing quote becomes one: "a""b" becomes a"b. Bracketed names keep every inner
  // character. A value whose last character is not the partner is returned unchanged.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'' || s.front() == '`' || s.front() == '[')) {
    const char close = s.front() == '[' ? ']' : s.front();
    if (s.back() == close) {
      std::string out;
      for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        out.push_back(s[i]);
        if (close != ']' && s[i] == close && i + 2 < s.size() && s[i + 1] == close) ++i;
      }
      return out;
    }
  }
  return s;
}

// ---- engine objects ----------------------------------------------------------------

struct DBFVTab {
  // The engine passes pointers to `base` back into the callbacks, and VTabOf recovers the whole
  // object from them, so `base` must remain the first member.
  sqlite3_vtab base{};
  TDBFVirtualTableModule* module = nullptr;
  // Shared ownership keeps the field list alive for a connected table even after UnregisterTable
  // removes it from the module's map.
  std::shared_ptr<TDBFVirtualTableEntry> entry;  // shared with the registration
  bool deleted_column = false;                   // the hidden deletion column follows the fields
};

struct DBFCursor {
  // The first member for the same reason as DBFVTab::base; CursorOf depends on it.
  sqlite3_vtab_cursor base{};
  std::unique_ptr<TDBFData> data;
  DBFValue value;
  bool eof = true;
  bool single = false;               // an equality lookup: one row at most
  // Inclusive. INT64_MAX means there is no upper rowid bound.
  std::int64_t last = INT64_MAX;     // highest bookmark the plan allows
  bool listed = false;               // rows come from `matches` (a local index)
  std::vector<std::int64_t> matches;  // bookmarks in record order
  // Position in `matches` of the next bookmark that Advance will try.
  std::size_t next_match = 0;
  bool with_deleted = false;         // deleted records are rows too
};

DBFVTab* VTabOf(sqlite3_vtab* v) { return reinterpret_cast<DBFVTab*>(v); }
DBFCursor* CursorOf(sqlite3_vtab_cursor* c) { return reinterpret_cast<DBFCursor*>(c); }

// Keeps the exception for the statement's caller and gives the engine its text.
int Fail(sqlite3_vtab* vtab, TDBFVirtualTableModule* module) {
  // Must run inside a catch block, because it rethrows the current exception to sort it. Out of
  // memory returns SQLITE_NOMEM and keeps neither the exception nor a message. Any other exception
  // is stored in the module, and its text replaces the table's previous error message; exceptions
  // that are not std::exception get "Unknown error".
  const std::exception_ptr error = std::current_exception();
  std::string message = "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  if (module != nullptr) module->SetPendingError(error);
  if (vtab != nullptr) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
  }
  return SQLITE_ERROR;
}

// Adds the hidden deletion column to the engine's declaration of a table with fields,
// unless a field has its name.
bool DeclaresDeletedColumn(const std::vector<TDBFFieldDescription>& fields, std::string& declaration) {
  // The declaration must end with its closing parenthesis, which is cut off and added back after
  // the new column: `CREATE TABLE VT("A" ..., "B" ...)` gains `, "<name>" HIDDEN INTEGER` before
  // it. The name is compared, ignoring case, with the numbered names from ColumnNames. The new
  // column's index equals the field count, and Column relies on that.
  if (fields.empty() || declaration.empty() || declaration.back() != ')') return false;
  for (const std::string& name : TDBFVirtualTableModule::ColumnNames(fields)) {
    if (sqlite3_stricmp(name.c_str(), TDBFVirtualTableModule::kDeletedColumn) == 0) return false;
  }
  declaration.pop_back();
  declaration += std::string(", \"") + TDBFVirtualTableModule::kDeletedColumn + "\" HIDDEN INTEGER)";
  return true;
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
  auto* module = static_cast<TDBFVirtualTableModule*>(aux);
  // argv[3] is the first argument of CREATE VIRTUAL TABLE and names the registered table. Without
  // arguments the virtual table's own name, argv[2], is used.
  const std::string name = argc > 3 ? UnquoteArgument(argv[3]) : std::string(argc > 2 ? argv[2] : "");
  try {
    const TDBFVirtualTableEntry* found = module->FindTable(name);
    if (found == nullptr) throw EDBFSQLError("Table " + name + " is not found");
    auto vtab = std::make_unique<DBFVTab>();
    vtab->module = module;
    vtab->entry = module->FindEntry(name);
    // The engine's declaration has no PRIMARY KEY or NOT NULL clauses (for_engine is true); only
    // column names and types matter to it.
    std::string declaration = TDBFVirtualTableModule::DeclareTable(vtab->entry->fields, true);
    vtab->deleted_column = DeclaresDeletedColumn(vtab->entry->fields, declaration);
    const int rc = sqlite3_declare_vtab(db, declaration.c_str());
    if (rc != SQLITE_OK) {
      throw EDBFSQLError("Table " + name + " cannot be declared: " + sqlite3_errmsg(db));
    }
    *out = &vtab.release()->base;
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& e) {
    *error = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int Disconnect(sqlite3_vtab* v) {
  // Serves both disconnect and destroy, so dropping the virtual table frees only this object and
  // leaves the files alone.
  delete VTabOf(v);
  return SQLITE_OK;
}

// ---- local indexes ------------------------------------------------------------------
// With "IndexOnReading" ikLocal, comparisons of a column are answered from a
// sorted copy of that column's values, built by one scan on first use and kept
// while the table file stays as it was (same size, time and record count). The
// order of keys is the engine's own: numbers, then texts (bytewise), then blobs;
// nulls are left out since no comparison with them is true. The engine checks
// every row it gets again, so the index only has to find a superset.

struct IndexKey {
  // Numbers sort before texts and texts before blobs, which matches the engine's order of value
  // classes.
  int cls = 0;  // 1 number, 2 text, 3 blob
  bool is_int = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
};

// Orders keys by class, then by value: two integers exactly, an integer against a real as long
// double, texts and blobs bytewise. For example, integer 2 and real 2.0 compare equal, while text
// "2" sorts after both.
int CompareKeys(const IndexKey& a, const IndexKey& b) {
  if (a.cls != b.cls) return a.cls < b.cls ? -1 : 1;
  if (a.cls == 1) {
    if (a.is_int && b.is_int) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    const long double x = a.is_int ? static_cast<long double>(a.i) : a.d;
    const long double y = b.is_int ? static_cast<long double>(b.i) : b.d;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const int c = a.s.compare(b.s);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

struct DBFLocalIndex {
  std::uintmax_t file_size = 0;
  std::filesystem::file_time_type file_time{};
  // Together with the size and the time, this is the record count the index was built for. Any
  // difference means the file changed, and the index is rebuilt.
  std::int64_t record_count = -1;
  // False when building stopped at kLocalIndexLimit. The entry is still cached, so an unchanged
  // file is not scanned again only to fail again.
  bool usable = false;
  std::vector<std::pair<IndexKey, std::int64_t>> entries;  // sorted by key, then bookmark
};

namespace {

// Cap on the estimated memory of one local index, 512 MiB. Each entry counts as its pair plus its
// string bytes.
constexpr std::size_t kLocalIndexLimit = std::size_t{512} << 20;

// The key of a stored value, as the engine receives it; false for null.
bool KeyOf(const TDBFFieldDescription& field, DBFValue& value, IndexKey& key) {
  // `key` is reused across records, so its text and integer flag are reset first. PrepareSQLValue
  // gives the value as the engine would receive it, so index keys agree with what the engine
  // compares.
  key.s.clear();
  key.is_int = false;
  switch (PrepareSQLValue(field, value)) {
    case TDBFSQLValueType::Null:
      return false;
    case TDBFSQLValueType::Integer:
      key.cls = 1;
      key.is_int = true;
      key.i = value.integer;
      return true;
    case TDBFSQLValueType::Float:
      key.cls = 1;
      key.d = value.number;
      return true;
    case TDBFSQLValueType::Text: {
      char buf[32];
      key.cls = 2;
      key.s = DBFSQLText(value, buf);
      return true;
    }
    case TDBFSQLValueType::Blob:
      key.cls = 3;
      key.s = value.data;
      return true;
  }
  return false;
}

enum class Affinity { Integer, Text, Blob, Real, Numeric };

// The engine's affinity of a column, as it follows from the type the column is
// declared with (DeclaredType).
Affinity AffinityOf(TColumnType type) {
  switch (type) {
    case TColumnType::Int32:
    case TColumnType::Int64:
      return Affinity::Integer;
    case TColumnType::VarText:
    case TColumnType::TextBlob:
      return Affinity::Text;
    case TColumnType::Double:
      return Affinity::Real;
    case TColumnType::Blob:
    case TColumnType::Unknown:
      return Affinity::Blob;
    case TColumnType::Numeric:
    case TColumnType::Currency:
    case TColumnType::Date:
    case TColumnType::DateTime:
    case TColumnType::Boolean:
    case TColumnType::VarBytes:
      return Affinity::Numeric;
  }
  return Affinity::Numeric;
}

enum class Operand { Key, NoMatch, Unusable };

// A text the engine would turn into a number under numeric affinity: blanks, a
// sign, digits with an optional point, an optional exponent, blanks.
bool LooksNumeric(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < n && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i == n;
}

// The value a column is compared with, after the column's affinity.
Operand OperandKey(sqlite3_value* value, Affinity affinity, IndexKey& key) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      return Operand::NoMatch;
    case SQLITE_INTEGER:
      if (affinity == Affinity::Text) return Operand::Unusable;
      key.cls = 1;
      key.is_int = true;
      key.i = sqlite3_value_int64(value);
      return Operand::Key;
    case SQLITE_FLOAT:
      if (affinity == Affinity::Text) return Operand::Unusable;
      key.cls = 1;
      key.d = sqlite3_value_double(value);
      return Operand::Key;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      key.s.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
      key.cls = 2;
      if (affinity == Affinity::Integer || affinity == Affinity::Real || affinity == Affinity::Numeric) {
        // A text that reads as a number is compared as that number; the engine's
        // rules for that are subtle, so anything short of a plain decimal number
        // leaves the comparison to the engine.
        if (LooksNumeric(key.s)) return Operand::Unusable;
      }
      return Operand::Key;
    }
    default:
      key.cls = 3;
      key.s.assign(static_cast<const char*>(sqlite3_value_blob(value)) != nullptr
                       ? static_cast<const char*>(sqlite3_value_blob(value))
                       : "",
                   static_cast<std::size_t>(sqlite3_value_bytes(value)));
      return Operand::Key;
  }
}

// Returns the cached index when the file's size, time and record count are unchanged. Otherwise it
// rebuilds the index with a separate reader over every record that Next returns, keeping each
// non-null key with its bookmark. A null result (a file error, or an index over the size cap)
// makes the caller read every record instead.
std::shared_ptr<DBFLocalIndex> LocalIndex(TDBFVirtualTableEntry& entry, int column, std::int64_t record_count) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(entry.file_path, ec);
  if (ec) return nullptr;
  const auto time = std::filesystem::last_write_time(entry.file_path, ec);
  if (ec) return nullptr;
  // The slot gets the new index even when it is unusable, so the failure is remembered until the
  // file changes.
  auto& slot = entry.local_indexes[column];
  if (slot && slot->file_size == size && slot->file_time == time && slot->record_count == record_count) {
    return slot->usable ? slot : nullptr;
  }
  auto index = std::make_shared<DBFLocalIndex>();
  index->file_size = size;
  index->file_time = time;
  index->record_count = record_count;
  const auto& field = entry.fields[static_cast<std::size_t>(column)];
  auto reader = TDBFData::FromPath(entry.file_path, entry.options);
  reader->Open();
  DBFValue value;
  IndexKey key;
  std::size_t bytes = 0;
  index->usable = true;
  while (reader->Next()) {
    reader->GetFieldValue(column, value);
    if (!KeyOf(field, value, key)) continue;
    bytes += sizeof(std::pair<IndexKey, std::int64_t>) + key.s.size();
    if (bytes > kLocalIndexLimit) {
      index->usable = false;
      index->entries.clear();
      index->entries.shrink_to_fit();
      break;
    }
    index->entries.emplace_back(key, reader->GetBookmark());
  }
  reader->Close();
  // Sorting by bookmark among equal keys makes the order deterministic; LookUp sorts its matches
  // by bookmark afterwards anyway.
  std::sort(index->entries.begin(), index->entries.end(), [](const auto& a, const auto& b) {
    const int c = CompareKeys(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  slot = index;
  return index->usable ? index : nullptr;
}

// The bookmarks whose column value passes every comparison, within [first,
// last], in record order. False when the comparisons cannot be answered here
// (the caller then reads every record).
bool LookUp(TDBFVirtualTableEntry& entry, TDBFData& data, int column,
            const std::vector<std::pair<int, sqlite3_value*>>& comparisons, std::int64_t first, std::int64_t last,
            std::vector<std::int64_t>& matches) {
  // Each comparison narrows a half-open range [begin, end) of the sorted entries. With keys 1, 2,
  // 2, 5, `x > 1` moves begin past the 1 and `x <= 2` moves end past the last 2, which leaves the
  // two entries with key 2. Matches outside [first, last] are dropped, and the rest are sorted
  // into record order.
  if (column < 0 || static_cast<std::size_t>(column) >= entry.fields.size()) return false;
  const Affinity affinity = AffinityOf(entry.fields[static_cast<std::size_t>(column)].dataType);
  std::vector<std::pair<int, IndexKey>> keys;
  bool no_match = false;
  for (const auto& [bit, value] : comparisons) {
    IndexKey key;
    const Operand operand = OperandKey(value, affinity, key);
    // One unusable operand sends the whole lookup to a full scan, because the index could
    // otherwise miss rows that the engine would accept.
    if (operand == Operand::Unusable) return false;
    if (operand == Operand::NoMatch) no_match = true;
    keys.emplace_back(bit, std::move(key));
  }
  matches.clear();
  // With a null operand no row can match, so an empty list is a complete answer.
  if (no_match) return true;
  const auto index = LocalIndex(entry, column, data.GetRecordCount());
  if (!index) return false;
  using Entry = std::pair<IndexKey, std::int64_t>;
  auto begin = index->entries.begin();
  auto end = index->entries.end();
  const auto below = [](const Entry& e, const IndexKey& k) { return CompareKeys(e.first, k) < 0; };
  const auto above = [](const IndexKey& k, const Entry& e) { return CompareKeys(k, e.first) < 0; };
  for (const auto& [bit, key] : keys) {
    if (bit == kColumnEq || bit == kColumnGe) begin = std::max(begin, std::lower_bound(begin, end, key, below));
    if (bit == kColumnGt) begin = std::max(begin, std::upper_bound(begin, end, key, above));
    if (bit == kColumnEq || bit == kColumnLe) end = std::min(end, std::upper_bound(begin, end, key, above));
    if (bit == kColumnLt) end = std::min(end, std::lower_bound(begin, end, key, below));
    // Bounds that contradict each other, such as `x > 5 AND x < 3`, would put end before begin;
    // clamping makes the range empty.
    if (end < begin) end = begin;
  }
  for (auto it = begin; it < end; ++it) {
    if (it->second >= first && it->second <= last) matches.push_back(it->second);
  }
  std::sort(matches.begin(), matches.end());
  return true;
}

int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
  const DBFVTab* vtab = VTabOf(v);
  // PlanScan fills `info` with the chosen plan, and the collation callback lets it see each
  // constraint's collation. Planning never reports a failure here.
  PlanScan(*vtab->entry, vtab->deleted_column, info, sqlite3_vtab_collation);
  return SQLITE_OK;
}

int Open(sqlite3_vtab* v, sqlite3_vtab_cursor** out) {
  DBFVTab* vtab = VTabOf(v);
  try {
    auto cursor = std::make_unique<DBFCursor>();
    const auto& entry = *vtab->entry;
    // Only the reader object is made here; Filter opens it.
    cursor->data = TDBFData::FromPath(entry.file_path, entry.options);
    *out = &cursor.release()->base;
    return SQLITE_OK;
  } catch (...) {
    return Fail(v, vtab->module);
  }
}

int Close(sqlite3_vtab_cursor* c) {
  DBFCursor* cursor = CursorOf(c);
  try {
    // Errors while closing are dropped and the cursor is freed anyway, so the engine always gets
    // SQLITE_OK.
    if (cursor->data) cursor->data->Close();
  } catch (...) {
    // Closing a file that is being given up cannot be reported anywhere useful.
  }
  delete cursor;
  return SQLITE_OK;
}

// A rowid bound as a whole number; false when the value cannot bound a rowid.
bool Bound(sqlite3_value* value, int bit, std::int64_t& out) {
  const int type = sqlite3_value_numeric_type(value);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return false;
  const double d = sqlite3_value_double(value);
  if (type == SQLITE_INTEGER) {
    const std::int64_t i = sqlite3_value_int64(value);
    switch (bit) {
      case kRowidGt:
        out = i == INT64_MAX ? INT64_MAX : i + 1;
        return true;
      case kRowidLt:
        out = i == INT64_MIN ? INT64_MIN : i - 1;
        return true;
      default:
        out = i;
        return true;
    }
  }
  if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return false;
  switch (bit) {
    case kRowidEq:
      if (std::trunc(d) != d) return false;
      out = static_cast<std::int64_t>(d);
      return true;
    case kRowidGt:
      out = static_cast<std::int64_t>(std::floor(d)) + 1;
      return true;
    case kRowidGe:
      out = static_cast<std::int64_t>(std::ceil(d));
      return true;
    case kRowidLt:
      out = static_cast<std::int64_t>(std::ceil(d)) - 1;
      return true;
    default:
      out = static_cast<std::int64_t>(std::floor(d));
      return true;
  }
}

// Moves to the next readable row within the plan's last bookmark.
void Advance(DBFCursor* cursor) {
  // The bookmarks are sorted, so the first one past the record count or `last` ends the list.
  // Deleted records are skipped unless the plan includes them.
  if (cursor->listed) {
    TDBFData& data = *cursor->data;
    const std::int64_t count = data.GetRecordCount();
    while (cursor->next_match < cursor->matches.size()) {
      const std::int64_t bookmark = cursor->matches[cursor->next_match++];
      if (bookmark > count || bookmark > cursor->last) break;
      data.GotoBookmark(bookmark);
      if (cursor->with_deleted || !data.RecordDeleted()) {
        cursor->eof = false;
        return;
      }
    }
    cursor->eof = true;
    return;
  }
  // Filter already placed an equality lookup on its one row, so any further step ends the scan.
  if (cursor->single) {
    cursor->eof = true;
    return;
  }
  const bool more = cursor->with_deleted ? cursor->data->NextRecord() : cursor->data->Next();
  // Records come in bookmark order, so passing `last` ends the scan.
  cursor->eof = !more || cursor->data->GetBookmark() > cursor->last;
}

// Applies the plan's rowid bounds: the first record to read (the last one goes to
// the cursor). False when no record can match.
bool ApplyRowidBounds(DBFCursor* cursor, int plan, int argc, sqlite3_value** argv, int& arg, std::int64_t& first) {
  first = 1;
  bool empty = false;
  for (int bit : {kRowidEq, kRowidGt, kRowidGe, kRowidLt, kRowidLe}) {
    if ((plan & bit) == 0 || arg >= argc) continue;
    std::int64_t bound = 0;
    const bool usable = Bound(argv[arg++], bit, bound);
    if (!usable) {
      // A value such as a text that cannot bound a rowid: an equality then
      // matches nothing, a range is left to the engine.
      if (bit == kRowidEq) empty = true;
      continue;
    }
    if (bit == kRowidEq) {
      // Eq is read first, so later lower bounds can only raise `first` through max, and later
      // upper bounds can only lower `last`.
      first = bound;
      cursor->last = bound;
      cursor->single = true;
    } else if (bit == kRowidGt || bit == kRowidGe) {
      first = std::max(first, bound);
    } else {
      cursor->last = std::min(cursor->last, bound);
    }
  }
  const std::int64_t count = cursor->data->GetRecordCount();
  return !(empty || first > count || first > cursor->last || cursor->last < 1);
}

// Lists the records the production index finds for the plan's native comparisons,
// within the rowid bounds. False when the index cannot answer them.
bool ListNativeMatches(DBFCursor* cursor, DBFVTab* vtab, const char* idx_str, int argc, sqlite3_value** argv,
                       int& arg, std::int64_t first) {
  // Reading the comparisons moves `arg` past the native arguments. The list is then cut to the
  // rowid bounds, and each search that the index answered is counted on the entry.
  const std::vector<TDBFNativeComparison> comparisons = NativeComparisonsOf(idx_str, argc, argv, arg);
  if (!NativeIndexLookUp(*cursor->data, vtab->entry->fields, comparisons, cursor->matches)) return false;
  const std::int64_t last = cursor->last;
  cursor->matches.erase(std::remove_if(cursor->matches.begin(), cursor->matches.end(),
                                       [first, last](std::int64_t b) { return b < first || b > last; }),
                        cursor->matches.end());
  ++vtab->entry->native_searches;
  return true;
}

// Lists the records the local index of the plan's column finds for its
// comparisons, within the rowid bounds. False when it cannot answer them.
bool ListLocalMatches(DBFCursor* cursor, DBFVTab* vtab, int plan, int argc, sqlite3_value** argv, int& arg,
                      std::int64_t first) {
  // The column number sits in the plan bits above kColumnShift. Its comparison arguments follow in
  // the order Eq, Gt, Ge, Lt, Le.
  const int column = plan >> kColumnShift;
  std::vector<std::pair<int, sqlite3_value*>> comparisons;
  for (int bit : {kColumnEq, kColumnGt, kColumnGe, kColumnLt, kColumnLe}) {
    if ((plan & bit) != 0 && arg < argc) comparisons.emplace_back(bit, argv[arg++]);
  }
  return LookUp(*vtab->entry, *cursor->data, column, comparisons, first, cursor->last, cursor->matches);
}

// Starts a scan as the plan says: the rowid bounds, then the records an index
// lists, else every record from the first bound on.
int Filter(sqlite3_vtab_cursor* c, int plan, const char* idx_str, int argc, sqlite3_value** argv) {
  // The engine may filter the same cursor again, so all cursor state from the last run is reset
  // below. The production index is tried before the local index, and a list from either one
  // replaces the scan.
  DBFCursor* cursor = CursorOf(c);
  DBFVTab* vtab = VTabOf(c->pVtab);
  try {
    TDBFData& data = *cursor->data;
    data.Open();
    // The field list is fixed at registration, and the engine's column numbers come from it. A
    // file whose field count has changed is therefore refused rather than read with the wrong
    // layout.
    if (static_cast<std::size_t>(data.GetFieldCount()) != vtab->entry->fields.size()) {
      throw EDBFSQLError("The fields of table " + vtab->entry->table_name +
                         " changed since it was registered; connect again to read it");
    }
    cursor->single = false;
    cursor->listed = false;
    cursor->matches.clear();
    cursor->next_match = 0;
    cursor->last = INT64_MAX;
    cursor->with_deleted = (plan & kWithDeleted) != 0;
    int arg = 0;
    std::int64_t first = 1;
    if (!ApplyRowidBounds(cursor, plan, argc, argv, arg, first)) {
      cursor->eof = true;
      return SQLITE_OK;
    }
    const bool listed =
        ((plan & kNative) != 0 && idx_str != nullptr &&
         ListNativeMatches(cursor, vtab, idx_str, argc, argv, arg, first)) ||
        ((plan & (kColumnEq | kColumnGt | kColumnGe | kColumnLt | kColumnLe)) != 0 &&
         ListLocalMatches(cursor, vtab, plan, argc, argv, arg, first));
    // With an index list, or with no lower bound and no equality, reading starts from the
    // beginning through Advance. Otherwise the reader jumps straight to `first`, which
    // ApplyRowidBounds kept within the record count.
    if (listed || (first <= 1 && !cursor->single)) {
      cursor->listed = listed;
      Advance(cursor);
      return SQLITE_OK;
    }
    data.GotoBookmark(std::max<std::int64_t>(first, 1));
    // A deleted start record is stepped over unless deleted records are wanted. For an equality
    // lookup Advance then ends the scan, so a deleted row matches nothing.
    if (data.RecordDeleted() && !cursor->with_deleted) {
      Advance(cursor);
    } else {
      cursor->eof = data.GetBookmark() > cursor->last;
    }
    return SQLITE_OK;
  } catch (...) {
    // Marking the cursor as at its end stops the engine from reading rows of a failed scan.
    cursor->eof = true;
    return Fail(c->pVtab, vtab->module);
  }
}

int Next(sqlite3_vtab_cursor* c) {
  DBFCursor* cursor = CursorOf(c);
  try {
    Advance(cursor);
    return SQLITE_OK;
  } catch (...) {
    cursor->eof = true;
    return Fail(c->pVtab, VTabOf(c->pVtab)->module);
  }
}

int Eof(sqlite3_vtab_cursor* c) { return CursorOf(c)->eof ? 1 : 0; }

int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column) {
  DBFCursor* cursor = CursorOf(c);
  const DBFVTab* vtab = VTabOf(c->pVtab);
  const auto& fields = vtab->entry->fields;
  // The hidden deletion column sits one past the fields and reports 1 for a deleted record and 0
  // otherwise.
  if (column == static_cast<int>(fields.size()) && vtab->deleted_column) {
    sqlite3_result_int(ctx, cursor->data->RecordDeleted() ? 1 : 0);
    return SQLITE_OK;
  }
  // Any other column outside the fields reads as null.
  if (column < 0 || static_cast<std::size_t>(column) >= fields.size()) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  try {
    // A value that failed to decode shows up only as a rise in the reader's error count. The note
    // names the field as "<table>.<field>", and the value is still returned.
    const std::int64_t errorsBefore = cursor->data->DataErrorCount();
    cursor->data->GetFieldValue(column, cursor->value);
    if (cursor->data->DataErrorCount() != errorsBefore && vtab->module != nullptr) {
      const auto& field = fields[static_cast<std::size_t>(column)];
      vtab->module->NoteDataError(vtab->entry->table_name + "." + field.name, cursor->data->LastDataError());
    }
    ResultDBFValue(ctx, fields[static_cast<std::size_t>(column)], cursor->value);
    return SQLITE_OK;
  } catch (...) {
    // After Fail, the engine gets either its out-of-memory result or the stored message as the
    // column's error.
    const int rc = Fail(c->pVtab, vtab->module);
    if (rc == SQLITE_NOMEM) {
      sqlite3_result_error_nomem(ctx);
    } else {
      sqlite3_result_error(ctx, c->pVtab->zErrMsg != nullptr ? c->pVtab->zErrMsg : "error", -1);
    }
    return rc;
  }
}

int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid) {
  *rowid = CursorOf(c)->data->GetBookmark();
  return SQLITE_OK;
}

sqlite3_module MakeModule() {
  sqlite3_module m{};
  // Version 1 with no xUpdate, so the engine treats these tables as read-only. xCreate shares
  // Connect, so CREATE VIRTUAL TABLE only attaches to a table that is already registered and
  // writes no file.
  m.iVersion = 1;
  m.xCreate = Connect;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  return m;
}

// Built once. The engine keeps a pointer to it for every registration, so it must outlive all
// connections.
const sqlite3_module kModule = MakeModule();

}  // namespace

void TDBFVirtualTableModule::RegisterModule(sqlite3* db) {
  // `this` travels as the client data that Connect receives. No destructor is passed, so the
  // module must outlive the database connection.
  if (sqlite3_create_module_v2(db, kModuleName, &kModule, this, nullptr) != SQLITE_OK) {
    throw EDBFSQLError(std::string("Can not register the DBF table module: ") + sqlite3_errmsg(db));
  }
}

// Upper-casing ASCII makes table lookups ignore case: "Orders" and "ORDERS" share one entry.
std::string TDBFVirtualTableModule::Key(const std::string& name) { return ToUpperAscii(name); }

// Takes a snapshot of the prepared reader's file, options, fields and record count. native_columns
// marks the fields that have a search tag in the production index. An empty name is refused, and
// so is a name already registered in any letter case.
void TDBFVirtualTableModule::RegisterTable(const std::string& name, TDBFData& prepared) {
  if (name.empty()) throw EDBFSQLError("Table name cannot be empty");
  const std::string key = Key(name);
  if (tables_.count(key) != 0) throw EDBFSQLError("Table " + name + " already registered");
  auto entry = std::make_shared<TDBFVirtualTableEntry>();
  entry->table_name = name;
  entry->file_path = prepared.FileName();
  entry->options = prepared.Options();
  entry->fields = prepared.Fields();
  entry->record_count = prepared.GetRecordCount();
  entry->native_columns.assign(entry->fields.size(), false);
  for (std::size_t i = 0; i < entry->fields.size(); ++i) {
    entry->native_columns[i] = prepared.SearchTagOf(entry->fields[i].fieldNo) >= 0;
  }
  tables_.emplace(key, std::move(entry));
}

void TDBFVirtualTableModule::UnregisterTable(const std::string& name) { tables_.erase(Key(name)); }

std::shared_ptr<TDBFVirtualTableEntry> TDBFVirtualTableModule::FindEntry(const std::string& name) const {
  const auto it = tables_.find(Key(name));
  return it == tables_.end() ? nullptr : it->second;
}

const TDBFVirtualTableEntry* TDBFVirtualTableModule::FindTable(const std::string& name) const {
  const auto it = tables_.find(Key(name));
  return it == tables_.end() ? nullptr : it->second.get();
}

std::exception_ptr TDBFVirtualTableModule::TakePendingError() {
  // Handing the error over also clears it, so a later statement does not see an earlier failure.
  std::exception_ptr error = pending_error_;
  pending_error_ = nullptr;
  return error;
}

void TDBFVirtualTableModule::SetPendingError(std::exception_ptr error) { pending_error_ = std::move(error); }

// One note per field: a later failure only raises the count and keeps the first reason. The column
// is -1 because this layer does not know the result column.
void TDBFVirtualTableModule::NoteDataError(const std::string& field, const std::string& reason) {
  for (TDataErrorNote& note : data_errors_) {
    if (note.field == field) {
      ++note.count;
      return;
    }
  }
  data_errors_.push_back(TDataErrorNote{-1, field, reason, 1});
}

std::vector<TDataErrorNote> TDBFVirtualTableModule::TakeDataErrors() {
  // The swap empties the module's list, so each note is taken once.
  std::vector<TDataErrorNote> notes;
  notes.swap(data_errors_);
  return notes;
}

// Wraps the name in double quotes and doubles the quotes inside it: a"b becomes "a""b".
std::string QuoteSqlIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The type text sets the engine's column affinity, following the rules that AffinityOf mirrors. A
// date-time with decimals gets them as a parameter, e.g. DATETIME(3).
std::string TDBFVirtualTableModule::DeclaredType(const TDBFFieldDescription& field) {
  switch (field.dataType) {
    case TDBFFieldDataType::VarText:
      return "VARCHAR(" + std::to_string(field.length) + ")";
    case TDBFFieldDataType::TextBlob:
      return "TEXT";
    case TDBFFieldDataType::Int32:
      return "INTEGER";
    case TDBFFieldDataType::Int64:
      return "BIGINT";
    case TDBFFieldDataType::Numeric:
      return "NUMERIC(" + std::to_string(field.length) + ", " + std::to_string(field.decimals) + ")";
    case TDBFFieldDataType::Double:
      return "DOUBLE";
    case TDBFFieldDataType::Currency:
      return "MONEY";
    case TDBFFieldDataType::Date:
      return "DATE";
    case TDBFFieldDataType::DateTime:
      return field.decimals != 0 ? "DATETIME(" + std::to_string(field.decimals) + ")" : "DATETIME";
    case TDBFFieldDataType::Boolean:
      return "BOOLEAN";
    case TDBFFieldDataType::VarBytes:
      return "VARBYTES(" + std::to_string(field.length) + ")";
    case TDBFFieldDataType::Blob:
    case TDBFFieldDataType::Unknown:
      break;
  }
  return "BLOB";
}

std::vector<std::string> TDBFVirtualTableModule::ColumnNames(const std::vector<TDBFFieldDescription>& fields) {
  // Column names must be unique to the engine; a damaged or odd descriptor list
  // with an empty or repeated name gets a numbered name instead of failing.
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& field : fields) {
    // With fields "A", "a" and an unnamed third field (fieldNo 2), the names are "A", "a_2" and
    // "FIELD3". Repeats are found ignoring case, and the first free suffix from 2 up is used.
    std::string name = field.name.empty() ? "FIELD" + std::to_string(field.fieldNo + 1) : field.name;
    if (taken.count(ToUpperAscii(name)) != 0) {
      int n = 2;
      while (taken.count(ToUpperAscii(name + "_" + std::to_string(n))) != 0) ++n;
      name += "_" + std::to_string(n);
    }
    taken.insert(ToUpperAscii(name));
    names.push_back(name);
  }
  return names;
}

std::string TDBFVirtualTableModule::DeclareTable(const std::vector<TDBFFieldDescription>& fields,
                                                 bool for_engine) {
  // Without fields, a single _id column stands in. The engine form (for_engine) drops key and NOT
  // NULL clauses. The other form declares a single unique key field inline as PRIMARY KEY, and
  // several of them as a table constraint.
  if (fields.empty()) {
    return for_engine ? "CREATE TABLE VT(\"_id\" VARCHAR(24))" : "CREATE TABLE VT(\"_id\" VARCHAR(24) PRIMARY KEY)";
  }
  const std::vector<std::string> names = ColumnNames(fields);
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < fields.size() && !for_engine; ++i) {
    if (fields[i].uniqueKey) keys.push_back(i);
  }
  std::string sql = "CREATE TABLE VT(";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& field = fields[i];
    if (i > 0) sql += ", ";
    sql += QuoteSqlIdentifier(names[i]);
    sql += ' ';
    if (field.hidden) sql += "HIDDEN ";
    sql += DeclaredType(field);
    const bool single_key = keys.size() == 1 && keys[0] == i;
    if (single_key) sql += " PRIMARY KEY";
    // NOT NULL is left off a required field that is the only key and is Int32.
    if (field.required && !for_engine && !(single_key && field.dataType == TDBFFieldDataType::Int32)) sql += " NOT NULL";
  }
  if (keys.size() > 1) {
    sql += ", PRIMARY KEY(";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k > 0) sql += ", ";
      sql += QuoteSqlIdentifier(names[keys[k]]);
    }
    sql += ")";
  }
  sql += ")";
  return sql;
}

}  // namespace velmora
