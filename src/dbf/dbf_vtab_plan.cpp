#include "dbf/dbf_vtab_plan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora {

namespace {

bool LocallyIndexable(const TDBFFieldDescription& field) {
  return field.dataType != TDBFFieldDataType::Blob && field.dataType != TDBFFieldDataType::TextBlob &&
         field.dataType != TDBFFieldDataType::VarBytes;
}
}  // namespace

void PlanScan(const TDBFVirtualTableEntry& entry, bool deleted_column, sqlite3_index_info* info,
              TDBFCollationLookUp collation_of) {
  int eq = -1, lower = -1, upper = -1;
  int lower_bit = 0, upper_bit = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.iColumn != -1) continue;
    switch (c.op) {
      case SQLITE_INDEX_CONSTRAINT_EQ:
        if (eq < 0) eq = i;
        break;
      case SQLITE_INDEX_CONSTRAINT_GT:
      case SQLITE_INDEX_CONSTRAINT_GE:
        if (lower < 0) {
          lower = i;
          lower_bit = c.op == SQLITE_INDEX_CONSTRAINT_GT ? kRowidGt : kRowidGe;
        }
        break;
      case SQLITE_INDEX_CONSTRAINT_LT:
      case SQLITE_INDEX_CONSTRAINT_LE:
        if (upper < 0) {
          upper = i;
          upper_bit = c.op == SQLITE_INDEX_CONSTRAINT_LT ? kRowidLt : kRowidLe;
        }
        break;
      default:
        break;
    }
  }
  const double rows = static_cast<double>(entry.record_count > 0 ? entry.record_count : 1);
  int plan = 0;
  int next_argument = 1;
  // Any condition on the deletion column reads the deleted records too (the engine then
  // checks the condition); the indexes hold live records only, so no index answers then.
  for (int i = 0; i < info->nConstraint && deleted_column; ++i) {
    if (info->aConstraint[i].usable && info->aConstraint[i].iColumn == static_cast<int>(entry.fields.size())) {
      plan |= kWithDeleted;
    }
  }
  const bool with_deleted = (plan & kWithDeleted) != 0;
  // The engine checks every constraint again (omit stays 0): a plan only narrows
  // which records are read, it never decides alone that a row matches.
  if (eq >= 0) {
    plan |= kRowidEq;
    info->aConstraintUsage[eq].argvIndex = next_argument++;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
  } else {
    double cost = rows;
    if (lower >= 0) {
      plan |= lower_bit;
      info->aConstraintUsage[lower].argvIndex = next_argument++;
      cost /= 2;
    }
    if (upper >= 0) {
      plan |= upper_bit;
      info->aConstraintUsage[upper].argvIndex = next_argument++;
      cost /= 2;
    }
    info->estimatedCost = cost + 10;
    info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
  }
  // A local index answers comparisons of one column when the connection asks
  // for in-memory indexes.
  if (eq < 0 && !with_deleted && entry.options.indexOnReading == TDBFIndexKind::ikLocal) {
    int column = -1;
    int column_eq = -1, column_lower = -1, column_upper = -1;
    int column_lower_bit = 0, column_upper_bit = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.iColumn < 0 || static_cast<std::size_t>(c.iColumn) >= entry.fields.size()) continue;
      if (!LocallyIndexable(entry.fields[static_cast<std::size_t>(c.iColumn)])) continue;
      const char* collation = collation_of(info, i);
      if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
      if (column >= 0 && c.iColumn != column) continue;
      switch (c.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ:
          if (column_eq < 0) column_eq = i;
          break;
        case SQLITE_INDEX_CONSTRAINT_GT:
        case SQLITE_INDEX_CONSTRAINT_GE:
          if (column_lower < 0) {
            column_lower = i;
            column_lower_bit = c.op == SQLITE_INDEX_CONSTRAINT_GT ? kColumnGt : kColumnGe;
          }
          break;
        case SQLITE_INDEX_CONSTRAINT_LT:
        case SQLITE_INDEX_CONSTRAINT_LE:
          if (column_upper < 0) {
            column_upper = i;
            column_upper_bit = c.op == SQLITE_INDEX_CONSTRAINT_LT ? kColumnLt : kColumnLe;
          }
          break;
        default:
          continue;
      }
      column = c.iColumn;
    }
    if (column >= 0) {
      plan |= column << kColumnShift;
      if (column_eq >= 0) {
        plan |= kColumnEq;
        info->aConstraintUsage[column_eq].argvIndex = next_argument++;
        info->estimatedCost = std::log2(rows + 1) + 2;
        info->estimatedRows = 4;
      } else {
        double cost = rows;
        if (column_lower >= 0) {
          plan |= column_lower_bit;
          info->aConstraintUsage[column_lower].argvIndex = next_argument++;
          cost /= 3;
        }
        if (column_upper >= 0) {
          plan |= column_upper_bit;
          info->aConstraintUsage[column_upper].argvIndex = next_argument++;
          cost /= 3;
        }
        info->estimatedCost = std::min(info->estimatedCost, cost + std::log2(rows + 1));
        info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
      }
    }
  }
  // The production index answers comparisons of columns that have a tag.
  bool native_equal = false;
  if (eq < 0 && !with_deleted && entry.options.indexOnReading == TDBFIndexKind::ikNative) {
    std::string listed;
    bool lower_bound = false, upper_bound = false;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.iColumn < 0 || static_cast<std::size_t>(c.iColumn) >= entry.native_columns.size() ||
          !entry.native_columns[static_cast<std::size_t>(c.iColumn)]) {
        continue;
      }
      const char* collation = collation_of(info, i);
      if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
      char op = 0;
      switch (c.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: op = '='; native_equal = true; break;
        case SQLITE_INDEX_CONSTRAINT_GT: op = '>'; lower_bound = true; break;
        case SQLITE_INDEX_CONSTRAINT_GE: op = 'g'; lower_bound = true; break;
        case SQLITE_INDEX_CONSTRAINT_LT: op = '<'; upper_bound = true; break;
        case SQLITE_INDEX_CONSTRAINT_LE: op = 'l'; upper_bound = true; break;
        default: continue;
      }
      info->aConstraintUsage[i].argvIndex = next_argument++;
      listed += std::to_string(c.iColumn) + op + ";";
    }
    if (!listed.empty()) {
      plan |= kNative;
      info->idxStr = sqlite3_mprintf("%s", listed.c_str());
      info->needToFreeIdxStr = 1;
      double cost = rows;
      if (native_equal) {
        cost = std::log2(rows + 1) + 2;
        info->estimatedRows = 4;
      } else {
        if (lower_bound) cost /= 3;
        if (upper_bound) cost /= 3;
        cost += std::log2(rows + 1);
        info->estimatedRows = static_cast<sqlite3_int64>(cost) + 1;
      }
      info->estimatedCost = std::min(info->estimatedCost, cost);
    }
  }
  info->idxNum = plan;
  // Rows come in record order, which is rowid order (also from a local index),
  // but an equality may stand for an IN list that the engine answers with one
  // request per value, whose rows together are not in order.
  if ((plan & (kRowidEq | kColumnEq)) == 0 && !native_equal && info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 &&
      !info->aOrderBy[0].desc) {
    info->orderByConsumed = 1;
  }
}
}  // namespace velmora
