/*
 * Runs PlanScan, which answers SQLite's index questions for a DBF table, on hand-built
 * sqlite3_index_info structures and compares its answer, written as one line, with each case's
 * expected text. Plan fills constraints and ORDER BY terms from a PlanCase and calls PlanScan with
 * a collation callback. That callback reads the case through the global g_constraints, set only
 * for the call. Plan then writes the plan bits of idxNum, idxStr, each argvIndex, the cost and row
 * estimates, and the unique and ordered flags. The entry has four fields on 1000 records unless a
 * case sets another count; cases are grouped by subject and instantiated under one test.
 */
#include "dbf/dbf_vtab_plan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/param_name.h"

namespace velmora {
namespace {

// The plans chosen for sets of constraints, written as one line per plan:
//   "<plan bits> idxStr=<text> argv=<argvIndex per constraint> cost=<estimate>
//    rows=<estimate> [unique] [ordered]"
// where the plan bits end with "column=<n>", the local index's column, unless it is 0.
// The table has the columns NAME (0, text, tagged), AMOUNT (1, number, tagged),
// NOTES (2, memo), BORN (3, date) and, when asked, the deletion column (4).

constexpr unsigned char kEq = SQLITE_INDEX_CONSTRAINT_EQ;
constexpr unsigned char kGt = SQLITE_INDEX_CONSTRAINT_GT;
constexpr unsigned char kGe = SQLITE_INDEX_CONSTRAINT_GE;
constexpr unsigned char kLt = SQLITE_INDEX_CONSTRAINT_LT;
constexpr unsigned char kLe = SQLITE_INDEX_CONSTRAINT_LE;
constexpr unsigned char kNe = SQLITE_INDEX_CONSTRAINT_NE;
constexpr unsigned char kLike = SQLITE_INDEX_CONSTRAINT_LIKE;
// SQLite reports a constraint on the rowid with iColumn -1.
constexpr int kRowid = -1;

// One WHERE term as SQLite passes it; usable false marks a term the planner must not use in this
// plan.
struct Constraint {
  int column;
  unsigned char op;
  bool usable = true;
  const char* collation = nullptr;  // null: the default one
};

struct OrderTerm {
  int column;
  bool desc = false;
};

// expected is the whole line Plan returns; deleted_column tells PlanScan that column 4 is the
// deletion column; records sets the entry's record count.
struct PlanCase {
  const char* name;
  TDBFIndexKind index;
  std::vector<Constraint> constraints;
  std::vector<OrderTerm> order_by;
  const char* expected;
  bool deleted_column = false;
  std::int64_t records = 1000;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// CollationOfCase has the fixed signature PlanScan expects, so it reaches the current case only
// through this pointer.
const std::vector<Constraint>* g_constraints = nullptr;

// i is the constraint's position, the same order Plan builds aConstraint in.
const char* CollationOfCase(sqlite3_index_info*, int i) {
  return (*g_constraints)[static_cast<std::size_t>(i)].collation;
}

TDBFFieldDescription Field(const char* name, TDBFFieldDataType type) {
  TDBFFieldDescription field;
  field.name = name;
  field.dataType = type;
  return field;
}

TDBFVirtualTableEntry Entry(const PlanCase& c) {
  TDBFVirtualTableEntry entry;
  entry.table_name = "PEOPLE";
  entry.options.indexOnReading = c.index;
  entry.fields = {Field("NAME", TDBFFieldDataType::VarText), Field("AMOUNT", TDBFFieldDataType::Numeric),
                  Field("NOTES", TDBFFieldDataType::TextBlob), Field("BORN", TDBFFieldDataType::Date)};
  entry.record_count = c.records;
  // Only the native kind marks tagged columns: NAME and AMOUNT, not NOTES or BORN.
  if (c.index == TDBFIndexKind::ikNative) entry.native_columns = {true, true, false, false};
  return entry;
}

// Example: kColumnGt, kColumnLt and column 1 above kColumnShift give "ColumnGt|ColumnLt|column=1",
// and idxNum 0 gives "scan". Column 0 adds no "column=" part.
std::string BitNames(int plan) {
  static const std::pair<int, const char*> kNames[] = {
      {kRowidEq, "RowidEq"},   {kRowidGt, "RowidGt"},   {kRowidGe, "RowidGe"},   {kRowidLt, "RowidLt"},
      {kRowidLe, "RowidLe"},   {kColumnEq, "ColumnEq"}, {kColumnGt, "ColumnGt"}, {kColumnGe, "ColumnGe"},
      {kColumnLt, "ColumnLt"}, {kColumnLe, "ColumnLe"}, {kNative, "Native"},     {kWithDeleted, "WithDeleted"},
  };
  std::string out;
  auto add = [&out](const std::string& name) { out += (out.empty() ? "" : "|") + name; };
  for (const auto& [bit, name] : kNames) {
    if ((plan & bit) != 0) add(name);
  }
  if ((plan >> kColumnShift) != 0) add("column=" + std::to_string(plan >> kColumnShift));
  return out.empty() ? "scan" : out;
}

// Runs the planner on the case the way the engine asks it and writes the answer.
std::string Plan(const PlanCase& c) {
  const TDBFVirtualTableEntry entry = Entry(c);
  std::vector<sqlite3_index_info::sqlite3_index_constraint> constraints;
  for (const Constraint& k : c.constraints) {
    sqlite3_index_info::sqlite3_index_constraint constraint{};
    constraint.iColumn = k.column;
    constraint.op = k.op;
    constraint.usable = k.usable ? 1 : 0;
    constraints.push_back(constraint);
  }
  std::vector<sqlite3_index_info::sqlite3_index_orderby> order_by;
  for (const OrderTerm& t : c.order_by) order_by.push_back({t.column, static_cast<unsigned char>(t.desc ? 1 : 0)});
  std::vector<sqlite3_index_info::sqlite3_index_constraint_usage> usage(constraints.size());
  sqlite3_index_info info{};
  info.nConstraint = static_cast<int>(constraints.size());
  info.aConstraint = constraints.data();
  info.nOrderBy = static_cast<int>(order_by.size());
  info.aOrderBy = order_by.data();
  info.aConstraintUsage = usage.data();
  // Cost and rows start at values no plan here gives, so the expected numbers show that PlanScan
  // set its own.
  info.estimatedCost = 5e98;
  info.estimatedRows = 25;
  // Cleared right after the call so no later call reads a case that is gone.
  g_constraints = &c.constraints;
  PlanScan(entry, c.deleted_column, &info, CollationOfCase);
  g_constraints = nullptr;

  std::string out = BitNames(info.idxNum);
  out += std::string(" idxStr=") + (info.idxStr != nullptr ? info.idxStr : "-");
  // idxStr is freed with sqlite3_free when the planner marks it so, as SQLite itself does.
  if (info.needToFreeIdxStr) sqlite3_free(info.idxStr);
  out += " argv=";
  for (std::size_t i = 0; i < usage.size(); ++i) {
    out += (i > 0 ? "," : "") + std::to_string(usage[i].argvIndex);
    // Every constraint must keep omit 0, so SQLite tests each term again on the rows returned.
    EXPECT_EQ(usage[i].omit, 0) << "the engine checks every constraint again";
  }
  char numbers[96];
  // %.6g keeps six significant digits, e.g. 11.9672 or 1.66667e+07, so expected texts need not
  // carry full doubles.
  std::snprintf(numbers, sizeof numbers, " cost=%.6g rows=%lld", info.estimatedCost,
                static_cast<long long>(info.estimatedRows));
  out += numbers;
  if ((info.idxFlags & SQLITE_INDEX_SCAN_UNIQUE) != 0) out += " unique";
  if (info.orderByConsumed) out += " ordered";
  return out;
}

class DBFScanPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DBFScanPlanTest, ChoosesThePlan) { EXPECT_EQ(Plan(GetParam()), GetParam().expected); }

// Builds a name generator bound to one case array. The arrays live at namespace scope, so the
// captured reference stays valid while gtest uses it.
template <std::size_t N>
auto CaseName(const PlanCase (&all)[N]) {
  return [&all](const ::testing::TestParamInfo<PlanCase>& info) {
    return testing_support::UniqueParamName(all, info.index, [](const PlanCase& c) { return std::string(c.name); });
  };
}

constexpr TDBFIndexKind kLocal = TDBFIndexKind::ikLocal;
constexpr TDBFIndexKind kNativeIndex = TDBFIndexKind::ikNative;

// Rowid conditions position the reader; the first equality or bound of each side counts.
const PlanCase kRowidPlans[] = {
    {"no conditions", kLocal, {}, {}, "scan idxStr=- argv= cost=1010 rows=1001"},
    {"no conditions on an empty table", kLocal, {}, {}, "scan idxStr=- argv= cost=11 rows=2", false, 0},
    {"rowid equality", kLocal, {{kRowid, kEq}}, {}, "RowidEq idxStr=- argv=1 cost=1 rows=1 unique"},
    {"rowid equality wins over a range", kLocal, {{kRowid, kGt}, {kRowid, kEq}, {kRowid, kLt}}, {},
     "RowidEq idxStr=- argv=0,1,0 cost=1 rows=1 unique"},
    {"rowid lower bound", kLocal, {{kRowid, kGt}}, {}, "RowidGt idxStr=- argv=1 cost=510 rows=501"},
    {"rowid both bounds", kLocal, {{kRowid, kLe}, {kRowid, kGe}}, {},
     "RowidGe|RowidLe idxStr=- argv=2,1 cost=260 rows=251"},
    {"rowid upper bound", kLocal, {{kRowid, kLt}}, {}, "RowidLt idxStr=- argv=1 cost=510 rows=501"},
    {"first of two lower bounds", kLocal, {{kRowid, kGe}, {kRowid, kGt}}, {},
     "RowidGe idxStr=- argv=1,0 cost=510 rows=501"},
    {"unusable rowid equality", kLocal, {{kRowid, kEq, false}, {kRowid, kLe}}, {},
     "RowidLe idxStr=- argv=0,1 cost=510 rows=501"},
    {"rowid inequality and like", kLocal, {{kRowid, kNe}, {kRowid, kLike}}, {},
     "scan idxStr=- argv=0,0 cost=1010 rows=1001"},
    {"rowid equality with the native index", kNativeIndex, {{0, kEq}, {kRowid, kEq}}, {},
     "RowidEq idxStr=- argv=0,1 cost=1 rows=1 unique"},
};
// A rowid equality takes argv 1 and shuts out every bound; otherwise the first lower and first
// upper bound count. The lower bound takes argv first: "rowid both bounds" lists Le then Ge yet
// gets argv 2,1. For the scan and rowid-range rows, cost is the row estimate plus 9: 1001 gives
// 1010, 501 gives 510, 251 gives 260, and 2 gives 11 on an empty table. Inequality and LIKE leave
// a scan.
INSTANTIATE_TEST_SUITE_P(Rowid, DBFScanPlanTest, ::testing::ValuesIn(kRowidPlans), CaseName(kRowidPlans));

// A local index answers the comparisons of one column.
const PlanCase kLocalPlans[] = {
    {"column equality", kLocal, {{1, kEq}}, {}, "ColumnEq|column=1 idxStr=- argv=1 cost=11.9672 rows=4"},
    {"column range", kLocal, {{1, kGt}, {1, kLt}}, {},
     "ColumnGt|ColumnLt|column=1 idxStr=- argv=1,2 cost=121.078 rows=112"},
    {"column range with equal bounds", kLocal, {{3, kGe}, {3, kLe}}, {},
     "ColumnGe|ColumnLe|column=3 idxStr=- argv=1,2 cost=121.078 rows=112"},
    {"column lower bound", kLocal, {{0, kGe}}, {}, "ColumnGe idxStr=- argv=1 cost=343.301 rows=334"},
    {"first column wins", kLocal, {{1, kGt}, {0, kEq}, {1, kLe}}, {},
     "ColumnGt|ColumnLe|column=1 idxStr=- argv=1,0,2 cost=121.078 rows=112"},
    {"column equality wins over its range", kLocal, {{1, kGt}, {1, kEq}, {1, kEq}}, {},
     "ColumnEq|column=1 idxStr=- argv=0,1,0 cost=11.9672 rows=4"},
    {"like does not pick the column", kLocal, {{0, kLike}, {1, kEq}}, {},
     "ColumnEq|column=1 idxStr=- argv=0,1 cost=11.9672 rows=4"},
    {"other collation is skipped", kLocal, {{0, kEq, true,
     "NOCASE"}, {1, kLt, true, "BINARY"}}, {}, "ColumnLt|column=1 idxStr=- argv=0,1 cost=343.301 rows=334"},
    {"binary collation in lower case", kLocal, {{0, kEq, true,
     "binary"}}, {}, "ColumnEq idxStr=- argv=1 cost=11.9672 rows=4"},
    {"memo column is not indexed", kLocal, {{2, kEq}}, {}, "scan idxStr=- argv=0 cost=1010 rows=1001"},
    {"unusable column condition", kLocal, {{1, kEq, false}}, {}, "scan idxStr=- argv=0 cost=1010 rows=1001"},
    {"column beyond the fields", kLocal, {{7, kEq}}, {}, "scan idxStr=- argv=0 cost=1010 rows=1001"},
    {"rowid equality leaves the column alone", kLocal, {{1, kEq}, {kRowid, kEq}}, {},
     "RowidEq idxStr=- argv=0,1 cost=1 rows=1 unique"},
    {"rowid range and column equality", kLocal, {{kRowid, kGe}, {1, kEq}}, {},
     "RowidGe|ColumnEq|column=1 idxStr=- argv=1,2 cost=11.9672 rows=4"},
    {"rowid range and column range", kLocal, {{1, kLt}, {kRowid, kGt}, {kRowid, kLt}}, {},
     "RowidGt|RowidLt|ColumnLt|column=1 idxStr=- argv=3,1,2 cost=260 rows=334"},
    {"column range on a small table", kLocal, {{1, kGt}}, {},
     "ColumnGt|column=1 idxStr=- argv=1 cost=3.65526 rows=2", false, 4},
    {"column equality on an empty table", kLocal, {{1, kEq}}, {},
     "ColumnEq|column=1 idxStr=- argv=1 cost=3 rows=4", false, 0},
    {"no local index for the native kind", kNativeIndex, {{2, kEq}, {3, kEq}}, {},
     "scan idxStr=- argv=0,0 cost=1010 rows=1001"},
};
// The first usable indexable column in constraint order picks the index, even over an equality on
// a later one. An equality on that column replaces its range (argv 0,1,0). NOCASE drops a term,
// while "binary" in any case passes. The memo column 2, columns past the four fields and unusable
// terms are skipped. With rowid bounds, those take argv first (3,1,2), and a column range's rows
// stay while cost falls to 260. On 4 records a range estimates 2 rows; on an empty table an
// equality still estimates 4 at cost 3.
INSTANTIATE_TEST_SUITE_P(Local, DBFScanPlanTest, ::testing::ValuesIn(kLocalPlans), CaseName(kLocalPlans));

// The production index answers every comparison of a tagged column.
const PlanCase kNativePlans[] = {
    {"tagged equality", kNativeIndex, {{0, kEq}}, {}, "Native idxStr=0=; argv=1 cost=11.9672 rows=4"},
    {"tagged ranges of two columns", kNativeIndex, {{0, kGt}, {1, kLe}, {0, kLt}, {1, kGe}}, {},
     "Native idxStr=0>;1l;0<;1g; argv=1,2,3,4 cost=121.078 rows=122"},
    {"tagged lower bound", kNativeIndex, {{1, kGe}}, {}, "Native idxStr=1g; argv=1 cost=343.301 rows=344"},
    {"equality among ranges", kNativeIndex, {{1, kGt}, {0, kEq}}, {},
     "Native idxStr=1>;0=; argv=1,2 cost=11.9672 rows=4"},
    {"untagged columns are left alone", kNativeIndex, {{3, kEq}, {1, kLt}}, {},
     "Native idxStr=1<; argv=0,1 cost=343.301 rows=344"},
    {"like and inequality are left alone", kNativeIndex, {{0, kLike}, {0, kNe}}, {},
     "scan idxStr=- argv=0,0 cost=1010 rows=1001"},
    {"other collation is skipped", kNativeIndex, {{0, kEq, true,
     "NOCASE"}, {1, kEq}}, {}, "Native idxStr=1=; argv=0,1 cost=11.9672 rows=4"},
    {"unusable condition", kNativeIndex, {{0, kEq, false}}, {}, "scan idxStr=- argv=0 cost=1010 rows=1001"},
    {"rowid range and tagged equality", kNativeIndex, {{0, kEq}, {kRowid, kGt}, {kRowid, kLe}}, {},
     "RowidGt|RowidLe|Native idxStr=0=; argv=3,1,2 cost=11.9672 rows=4"},
    {"rowid range and tagged range", kNativeIndex, {{kRowid, kLt}, {1, kGt}}, {},
     "RowidLt|Native idxStr=1>; argv=1,2 cost=343.301 rows=344"},
    {"tagged range on a huge table", kNativeIndex, {{1, kLt}}, {},
     "Native idxStr=1<; argv=1 cost=1.66667e+07 rows=16666693", false, 50000000},
    {"no native index for the local kind", kLocal, {{2, kEq}}, {}, "scan idxStr=- argv=0 cost=1010 rows=1001"},
};
// The native index takes every usable comparison of a tagged column. idxStr lists them in
// constraint order as column and operator followed by ";": "=", ">", "<", and "g" and "l" for >=
// and <=, e.g. "0>;1l;0<;1g;". idxNum shows only Native, with no column part. Range estimates
// (122, 344) lie ten above the local index's (112, 334). LIKE, NE, other collations, unusable
// terms and untagged columns stay out. On 50,000,000 records one range estimates 16,666,693 rows.
INSTANTIATE_TEST_SUITE_P(Native, DBFScanPlanTest, ::testing::ValuesIn(kNativePlans), CaseName(kNativePlans));

// A condition on the deletion column reads deleted records too and keeps every index out.
const PlanCase kDeletedPlans[] = {
    {"deletion column", kLocal, {{4, kGe}}, {}, "WithDeleted idxStr=- argv=0 cost=1010 rows=1001", true},
    {"deletion column keeps the local index out", kLocal, {{1, kEq}, {4, kEq}}, {},
     "WithDeleted idxStr=- argv=0,0 cost=1010 rows=1001", true},
    {"deletion column keeps the native index out", kNativeIndex, {{0, kEq}, {4, kEq}}, {},
     "WithDeleted idxStr=- argv=0,0 cost=1010 rows=1001", true},
    {"deletion column with a rowid range", kLocal, {{4, kEq}, {kRowid, kGt}}, {},
     "RowidGt|WithDeleted idxStr=- argv=0,1 cost=510 rows=501", true},
    {"deletion column with a rowid equality", kNativeIndex, {{4, kEq}, {kRowid, kEq}}, {},
     "RowidEq|WithDeleted idxStr=- argv=0,1 cost=1 rows=1 unique", true},
    {"unusable deletion condition", kLocal, {{4, kEq, false}, {1, kEq}}, {},
     "ColumnEq|column=1 idxStr=- argv=0,1 cost=11.9672 rows=4", true},
    {"any operator on the deletion column", kLocal, {{4, kLike}}, {},
     "WithDeleted idxStr=- argv=0 cost=1010 rows=1001", true},
    {"no deletion column", kLocal, {{4, kEq}, {1, kEq}}, {},
     "ColumnEq|column=1 idxStr=- argv=0,1 cost=11.9672 rows=4", false},
};
// With a deletion column, any usable term on column 4, whatever its operator, sets WithDeleted,
// takes argv 0 and keeps both index kinds out, while rowid terms still position the reader. An
// unusable term on it changes nothing, and without the deletion column, column 4 is simply beyond
// the fields.
INSTANTIATE_TEST_SUITE_P(Deleted, DBFScanPlanTest, ::testing::ValuesIn(kDeletedPlans), CaseName(kDeletedPlans));

// Rows come in rowid order unless an equality may stand for an IN list.
const PlanCase kOrderPlans[] = {
    {"rowid order", kLocal, {}, {{kRowid}}, "scan idxStr=- argv= cost=1010 rows=1001 ordered"},
    {"descending rowid order", kLocal, {}, {{kRowid, true}}, "scan idxStr=- argv= cost=1010 rows=1001"},
    {"column order", kLocal, {}, {{1}}, "scan idxStr=- argv= cost=1010 rows=1001"},
    {"two order terms", kLocal, {}, {{kRowid}, {1}}, "scan idxStr=- argv= cost=1010 rows=1001"},
    {"rowid order with a rowid range", kLocal, {{kRowid, kGt}}, {{kRowid}},
     "RowidGt idxStr=- argv=1 cost=510 rows=501 ordered"},
    {"rowid order with a rowid equality", kLocal, {{kRowid, kEq}}, {{kRowid}},
     "RowidEq idxStr=- argv=1 cost=1 rows=1 unique"},
    {"rowid order with a column equality", kLocal, {{1, kEq}}, {{kRowid}},
     "ColumnEq|column=1 idxStr=- argv=1 cost=11.9672 rows=4"},
    {"rowid order with a column range", kLocal, {{1, kLe}}, {{kRowid}},
     "ColumnLe|column=1 idxStr=- argv=1 cost=343.301 rows=334 ordered"},
    {"rowid order with a tagged equality", kNativeIndex, {{0, kEq}}, {{kRowid}},
     "Native idxStr=0=; argv=1 cost=11.9672 rows=4"},
    {"rowid order with a tagged range", kNativeIndex, {{0, kGt}}, {{kRowid}},
     "Native idxStr=0>; argv=1 cost=343.301 rows=344 ordered"},
    {"rowid order with an unused tagged equality", kNativeIndex, {{0, kEq, true, "NOCASE"}}, {{kRowid}},
     "scan idxStr=- argv=0 cost=1010 rows=1001 ordered"},
};
// orderByConsumed is set only for a single ascending rowid term. It is dropped whenever the plan
// uses an equality on the rowid, a column or a tagged column, while ranges keep it. A NOCASE
// equality the plan skips leaves it set.
INSTANTIATE_TEST_SUITE_P(Order, DBFScanPlanTest, ::testing::ValuesIn(kOrderPlans), CaseName(kOrderPlans));

}  // namespace
}  // namespace velmora
