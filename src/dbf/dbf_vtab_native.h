#pragma once

// Comparisons of the SQL engine answered from a table's production index
// ("IndexOnReading" ikNative): the engine's values turned into index key
// values, one record-number list per column, lists intersected.

#include <cstdint>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_types.h"

struct sqlite3_value;

namespace velmora {

enum class TDBFComparison { Equal, Greater, Less, GreaterOrEqual, LessOrEqual };

struct TDBFNativeComparison {
  int column = -1;
  TDBFComparison op = TDBFComparison::Equal;
  sqlite3_value* value = nullptr;
};

// The record numbers (ascending) of the records that may pass every
// comparison; every record that passes them is listed. False when the index
// cannot answer them (the caller then reads every record).
bool NativeIndexLookUp(TDBFData& data, const std::vector<TDBFFieldDescription>& fields,
                       const std::vector<TDBFNativeComparison>& comparisons, std::vector<int64_t>& recNos);

// Keeps in `into` the numbers also in `other` (both ascending), in linear time.
void IntersectSorted(std::vector<int64_t>& into, const std::vector<int64_t>& other);

}  // namespace velmora
