#include "dbf/dbf_vtab_plan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <optional>
#include <string>

namespace velmora {

namespace {

// A comparison the table can narrow its reading with, and how each plan writes it.
struct PlanOperator {
  enum class Side { Equal, Lower, Upper };
  Side side;
  int rowid_bit;     // in the rowid plan
  int column_bit;    // in the local-index plan
  char native_code;  // in the native plan's idxStr (read back by NativeComparisonsOf)
};

// The engine's constraint operators the table answers; the others it leaves to the engine.
std::optional<PlanOperator> OperatorOf(unsigned char op) {
  using Side = PlanOperator::Side;
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ:
      return PlanOperator{Side::Equal, kRowidEq, kColumnEq, '='};
    case SQLITE_INDEX_CONSTRAINT_GT:
      return PlanOperator{Side::Lower, kRowidGt, kColumnGt, '>'};
    case SQLITE_INDEX_CONSTRAINT_GE:
      return PlanOperator{Side::Lower, kRowidGe, kColumnGe, 'g'};
    case SQLITE_INDEX_CONSTRAINT_LT:
      return PlanOperator{Side::Upper, kRowidLt, kColumnLt, '<'};
    case SQLITE_INDEX_CONSTRAINT_LE:
      return PlanOperator{Side::Upper, kRowidLe, kColumnLe, 'l'};
    default:
      return std::nullopt;
  }
}

// The first equality, lower bound and upper bound of a set of constraints.
struct Bounds {
  struct Bound {
    int constraint = -1;  // -1: none
    PlanOperator op{};
  };
  Bound equal, lower, upper;

  void Note(int constraint, const PlanOperator& op) {
    Bound& bound = op.side == PlanOperator::Side::Equal ? equal : op.side == PlanOperator::Side::Lower ? lower : upper;
    if (bound.constraint < 0) bound = Bound{constraint, op};
  }
};

// One planning request as the planners fill it. The engine checks every
// constraint again (omit stays 0): a plan only narrows which records are read,
// it never decides alone that a row matches.
struct Request {
  sqlite3_index_info* info;
  TDBFCollationLookUp collation_of;
  double rows;  // records, at least 1
  int plan = 0;
  int next_argument = 1;

  // Asks for the value of `constraint` as the next argument of the scan.
  void Use(int constraint, int bit) {
    plan |= bit;
    info->aConstraintUsage[constraint].argvIndex = next_argument++;
  }
  // Indexes compare bytewise; a constraint under another collation is left to the engine.
  bool BinaryCollation(int constraint) const {
    const char* collation = collation_of(info, constraint);
    return collation == nullptr || sqlite3_stricmp(collation, "BINARY") == 0;
  }
};

bool LocallyIndexable(const TDBFFieldDescription& field) {
  return field.dataType != TDBFFieldDataType::Blob && field.dataType != TDBFFieldDataType::TextBlob &&
         field.dataType != TDBFFieldDataType::VarBytes;
}

// Any condition on the deletion column reads the deleted records too (the engine then
// checks the condition); the indexes hold live records only, so no index answers then.
bool ReadsDeleted(const TDBFVirtualTableEntry& entry, bool deleted_column, const sqlite3_index_info* info) {
  if (!deleted_column) return false;
  for (int i = 0; i < info->nConstraint; ++i) {
    if (info->aConstraint[i].usable && info->aConstraint[i].iColumn == static_cast<int>(entry.fields.size())) {
      return true;
    }
  }
  return false;
}

// A rowid equality reads one record, rowid bounds a part of the file. Sets the
// costs every plan starts from; true for an equality.
bool PlanRowid(Request& r) {
  Bounds bounds;
  for (int i = 0; i < r.info->nConstraint; ++i) {
    const auto& c = r.info->aConstraint[i];
    if (!c.usable || c.iColumn != -1) continue;
    if (const auto op = OperatorOf(c.op)) bounds.Note(i, *op);
  }
  if (bounds.equal.constraint >= 0) {
    r.Use(bounds.equal.constraint, kRowidEq);
    r.info->estimatedCost = 1;
    r.info->estimatedRows = 1;
    r.info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    return true;
  }
  double cost = r.rows;
  for (const Bounds::Bound& bound : {bounds.lower, bounds.upper}) {
    if (bound.constraint < 0) continue;
    r.Use(bound.constraint, bound.op.rowid_bit);
    cost /= 2;
  }
  r.info->estimatedCost = cost + 10;
  r.info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
  return false;
}

// A local index answers the comparisons of one column: the first column with a
// comparison it can answer.
void PlanLocalIndex(const TDBFVirtualTableEntry& entry, Request& r) {
  int column = -1;
  Bounds bounds;
  for (int i = 0; i < r.info->nConstraint; ++i) {
    const auto& c = r.info->aConstraint[i];
    if (!c.usable || c.iColumn < 0 || static_cast<std::size_t>(c.iColumn) >= entry.fields.size()) continue;
    if (!LocallyIndexable(entry.fields[static_cast<std::size_t>(c.iColumn)])) continue;
    if (!r.BinaryCollation(i)) continue;
    if (column >= 0 && c.iColumn != column) continue;
    const auto op = OperatorOf(c.op);
    if (!op) continue;
    bounds.Note(i, *op);
    column = c.iColumn;
  }
  if (column < 0) return;
  r.plan |= column << kColumnShift;
  const double search = std::log2(r.rows + 1);
  if (bounds.equal.constraint >= 0) {
    r.Use(bounds.equal.constraint, kColumnEq);
    r.info->estimatedCost = search + 2;
    r.info->estimatedRows = 4;
    return;
  }
  double cost = r.rows;
  for (const Bounds::Bound& bound : {bounds.lower, bounds.upper}) {
    if (bound.constraint < 0) continue;
    r.Use(bound.constraint, bound.op.column_bit);
    cost /= 3;
  }
  r.info->estimatedCost = std::min(r.info->estimatedCost, cost + search);
  r.info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
}

// The production index answers every comparison of a column that has a tag,
// listed in idxStr as "<column><operator code>;". True when one is an equality.
bool PlanNativeIndex(const TDBFVirtualTableEntry& entry, Request& r) {
  std::string listed;
  bool equal = false, lower_bound = false, upper_bound = false;
  for (int i = 0; i < r.info->nConstraint; ++i) {
    const auto& c = r.info->aConstraint[i];
    if (!c.usable || c.iColumn < 0 || static_cast<std::size_t>(c.iColumn) >= entry.native_columns.size() ||
        !entry.native_columns[static_cast<std::size_t>(c.iColumn)]) {
      continue;
    }
    if (!r.BinaryCollation(i)) continue;
    const auto op = OperatorOf(c.op);
    if (!op) continue;
    equal = equal || op->side == PlanOperator::Side::Equal;
    lower_bound = lower_bound || op->side == PlanOperator::Side::Lower;
    upper_bound = upper_bound || op->side == PlanOperator::Side::Upper;
    r.Use(i, 0);  // column and operator travel in idxStr
    listed += std::to_string(c.iColumn) + op->native_code + ";";
  }
  if (listed.empty()) return false;
  r.plan |= kNative;
  r.info->idxStr = sqlite3_mprintf("%s", listed.c_str());
  r.info->needToFreeIdxStr = 1;
  double cost = r.rows;
  if (equal) {
    cost = std::log2(r.rows + 1) + 2;
    r.info->estimatedRows = 4;
  } else {
    if (lower_bound) cost /= 3;
    if (upper_bound) cost /= 3;
    cost += std::log2(r.rows + 1);
    r.info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
  }
  r.info->estimatedCost = std::min(r.info->estimatedCost, cost);
  return equal;
}

}  // namespace

void PlanScan(const TDBFVirtualTableEntry& entry, bool deleted_column, sqlite3_index_info* info,
              TDBFCollationLookUp collation_of) {
  Request r{info, collation_of, static_cast<double>(entry.record_count > 0 ? entry.record_count : 1)};
  if (ReadsDeleted(entry, deleted_column, info)) r.plan |= kWithDeleted;
  const bool rowid_equal = PlanRowid(r);
  bool index_equal = false;
  if (!rowid_equal && (r.plan & kWithDeleted) == 0) {
    if (entry.options.indexOnReading == TDBFIndexKind::ikLocal) {
      PlanLocalIndex(entry, r);
      index_equal = (r.plan & kColumnEq) != 0;
    } else if (entry.options.indexOnReading == TDBFIndexKind::ikNative) {
      index_equal = PlanNativeIndex(entry, r);
    }
  }
  info->idxNum = r.plan;
  // Rows come in record order, which is rowid order (also from an index), but an
  // equality may stand for an IN list that the engine answers with one request
  // per value, whose rows together are not in order.
  if (!rowid_equal && !index_equal && info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 &&
      !info->aOrderBy[0].desc) {
    info->orderByConsumed = 1;
  }
}

std::vector<TDBFNativeComparison> NativeComparisonsOf(const char* idx_str, int argc, sqlite3_value** argv,
                                                     int& arg) {
  std::vector<TDBFNativeComparison> comparisons;
  for (const char* p = idx_str; *p != 0 && arg < argc;) {
    TDBFNativeComparison comparison;
    char* end = nullptr;
    comparison.column = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
    // The codes OperatorOf gives the native plan.
    switch (*p) {
      case '=': comparison.op = TDBFComparison::Equal; break;
      case '>': comparison.op = TDBFComparison::Greater; break;
      case 'g': comparison.op = TDBFComparison::GreaterOrEqual; break;
      case '<': comparison.op = TDBFComparison::Less; break;
      default: comparison.op = TDBFComparison::LessOrEqual; break;
    }
    if (*p != 0) ++p;  // the operator
    if (*p == ';') ++p;
    comparison.value = argv[arg++];
    comparisons.push_back(comparison);
  }
  return comparisons;
}

}  // namespace velmora
