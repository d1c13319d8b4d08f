/*
 * Answers a statement's comparisons on indexed columns from the table's native index and yields
 * the record numbers that can match. Each engine value is turned into an index key value of its
 * column's field, and the comparisons are grouped by column into equalities, lower bounds and
 * upper bounds. One IndexedSearch runs per equality and per low/high pair, and the record lists
 * are intersected. A false result means the index cannot answer, and true means recNos holds the
 * candidate rows.
 */
#include "dbf/dbf_vtab_native.h"

#include <sqlite3.h>

#include <map>
#include <string>

#include "dbf/dbf_sql_functions.h"
#include "platform/civil_date.h"

namespace velmora {
namespace {

// Value is a usable key, NoMatch means no row can match, and Unusable means the index cannot
// answer the comparison.
enum class Operand { Value, NoMatch, Unusable };

// "YYYY-MM-DD" exactly: the form the table's dates have in the engine, whose
// text order is their date order.
bool DateOf(const std::string& text, int64_t& days) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  // The positions were checked as digits just above, so stoi cannot fail here.
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  // This rejects texts that look like dates but are not, such as "2023-02-30".
  if (!dbf_sql_dates::ValidDate(year, month, day)) return false;
  days = DaysFromCivil(year, month, day);
  return true;
}

// The value a column is compared with, as an index key value of the column's
// field. Only values whose comparison the engine makes without converting them
// (a text with a text column, a number with a number column, a date text with
// a date column) are used.
Operand ValueOf(const TDBFFieldDescription& field, sqlite3_value* value, TDBFExpressionValue& out) {
  using Kind = TDBFExpressionValue::Kind;
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) return Operand::NoMatch;
  switch (field.dataType) {
    case TDBFFieldDataType::VarText:
      if (type != SQLITE_TEXT) return Operand::Unusable;
      out.kind = Kind::Text;
      out.text.assign(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                      static_cast<size_t>(sqlite3_value_bytes(value)));
      return Operand::Value;
    case TDBFFieldDataType::Int32:
    case TDBFFieldDataType::Int64:
    case TDBFFieldDataType::Numeric:
    case TDBFFieldDataType::Double:
    case TDBFFieldDataType::Currency:
      if (type == SQLITE_INTEGER) {
        out.kind = Kind::Integer;
        out.integer = sqlite3_value_int64(value);
        return Operand::Value;
      }
      if (type == SQLITE_FLOAT) {
        out.kind = Kind::Float;
        out.number = sqlite3_value_double(value);
        return Operand::Value;
      }
      return Operand::Unusable;
    case TDBFFieldDataType::Date: {
      if (type != SQLITE_TEXT) return Operand::Unusable;
      const std::string text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                             static_cast<size_t>(sqlite3_value_bytes(value)));
      out.kind = Kind::Date;
      // A date key holds its day count in `integer`.
      return DateOf(text, out.integer) ? Operand::Value : Operand::Unusable;
    }
    default:
      return Operand::Unusable;
  }
}

// The operands of one column, split by the direction of their comparison.
struct ColumnBounds {
  std::vector<TDBFExpressionValue> equals, lows, highs;
};

}  // namespace

// The merge relies on both lists being sorted ascending, and it keeps the common numbers in `into`
// in place. For example, {2,5,7} with {5,6,7} gives {5,7}.
void IntersectSorted(std::vector<int64_t>& into, const std::vector<int64_t>& other) {
  size_t keep = 0;
  size_t j = 0;
  for (size_t i = 0; i < into.size(); ++i) {
    while (j < other.size() && other[j] < into[i]) ++j;
    if (j == other.size()) break;
    if (other[j] == into[i]) into[keep++] = into[i];
  }
  into.resize(keep);
}

bool NativeIndexLookUp(TDBFData& data, const std::vector<TDBFFieldDescription>& fields,
                       const std::vector<TDBFNativeComparison>& comparisons, std::vector<int64_t>& recNos) {
  // recNos is cleared first so that the early true return for a null operand gives no rows.
  recNos.clear();
  std::map<int, ColumnBounds> columns;
  for (const TDBFNativeComparison& c : comparisons) {
    if (c.column < 0 || static_cast<size_t>(c.column) >= fields.size()) return false;
    TDBFExpressionValue value;
    const Operand operand = ValueOf(fields[static_cast<size_t>(c.column)], c.value, value);
    if (operand == Operand::Unusable) return false;
    if (operand == Operand::NoMatch) return true;  // no comparison with null is true
    ColumnBounds& bounds = columns[c.column];
    switch (c.op) {
      case TDBFComparison::Equal: bounds.equals.push_back(std::move(value)); break;
      case TDBFComparison::Greater:
      // Strict and non-strict bounds are passed alike, so the list may hold extra rows, which the
      // engine checks again.
      case TDBFComparison::GreaterOrEqual: bounds.lows.push_back(std::move(value)); break;
      case TDBFComparison::Less:
      case TDBFComparison::LessOrEqual: bounds.highs.push_back(std::move(value)); break;
    }
  }
  bool first = true;
  std::vector<int64_t> list;
  // The first search's list is swapped in, and each later list narrows it. A failed search makes
  // the whole look-up unusable.
  auto add = [&](int column, const TDBFExpressionValue* low, const TDBFExpressionValue* high) {
    if (!data.IndexedSearch(fields[static_cast<size_t>(column)].fieldNo, low, high, list)) return false;
    if (first) {
      recNos.swap(list);
      first = false;
    } else {
      IntersectSorted(recNos, list);
    }
    return true;
  };
  for (const auto& [column, bounds] : columns) {
    for (const auto& v : bounds.equals) {
      if (!add(column, &v, &v)) return false;
    }
    const size_t pairs = std::max(bounds.lows.size(), bounds.highs.size());
    // Lows and highs are paired by position. With lows {a,b} and highs {c}, the searches are (a,c)
    // and (b,none).
    for (size_t i = 0; i < pairs; ++i) {
      const TDBFExpressionValue* low = i < bounds.lows.size() ? &bounds.lows[i] : nullptr;
      const TDBFExpressionValue* high = i < bounds.highs.size() ? &bounds.highs[i] : nullptr;
      if (!add(column, low, high)) return false;
    }
  }
  // This is false when no search ran, for example when there were no comparisons.
  return !first;
}

}  // namespace velmora
