#pragma once

// How the table module reads the records of one scan, chosen when the engine
// plans a statement (xBestIndex): a rowid equality or range positions the reader,
// a local index ("IndexOnReading" ikLocal) answers comparisons of one column,
// the production index (ikNative) answers comparisons of its tagged columns.
// The plan travels to the scan as idxNum (the bits below), idxStr (the native
// comparisons) and the engine's arguments, in the order the bits are listed.

#include <vector>

#include "dbf/dbf_vtab.h"
#include "dbf/dbf_vtab_native.h"

struct sqlite3_index_info;
struct sqlite3_value;

namespace velmora {

// Plan bits chosen by xBestIndex; the arguments arrive in this order.
enum PlanBits : int {
  kRowidEq = 1,
  kRowidGt = 2,
  kRowidGe = 4,
  kRowidLt = 8,
  kRowidLe = 16,
  kColumnEq = 32,
  kColumnGt = 64,
  kColumnGe = 128,
  kColumnLt = 256,
  kColumnLe = 512,
  kNative = 1024,     // comparisons answered by the production index (listed in idxStr)
  kWithDeleted = 2048,  // a condition on the deletion column: deleted records are read too
  kColumnShift = 16,  // the column of the kColumn bits sits above this bit
};

// The collation of constraint `i` (the engine's sqlite3_vtab_collation), null
// for the default one.
using TDBFCollationLookUp = const char* (*)(sqlite3_index_info* info, int i);

// Fills the engine's planning request for a scan of `entry`: idxNum, idxStr
// (owned by the engine), the arguments asked for, the estimated cost and rows,
// and whether the rows come in the asked order. `deleted_column` tells that the
// hidden deletion column follows the fields.
void PlanScan(const TDBFVirtualTableEntry& entry, bool deleted_column, sqlite3_index_info* info,
              TDBFCollationLookUp collation_of);

// The comparisons a native plan listed in idxStr, each with its value, the
// engine's arguments taken in order from `arg` on (which moves past them).
std::vector<TDBFNativeComparison> NativeComparisonsOf(const char* idx_str, int argc, sqlite3_value** argv,
                                                     int& arg);

}  // namespace velmora
