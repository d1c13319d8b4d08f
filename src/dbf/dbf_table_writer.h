#pragma once

// The only statements that write table files: CREATE TABLE makes a new, empty table
// file (with its empty memo file when a field needs one) in the dBase III, dBase IV,
// FoxPro or Visual FoxPro layout, and DROP TABLE removes a table file with its memo
// and production index files. Existing table files are never changed; every other
// statement that would change a table is refused with a message naming it.
//
//   Column types of CREATE TABLE and the field each dialect stores:
//     CHAR(n), VARCHAR(n)         C n (n 1 to 254; CHAR alone is 1, VARCHAR 254)
//     MEMO, TEXT, CLOB            M (memo file)
//     NUMERIC(p, s), DECIMAL      N p, s (p 1 to 20; NUMERIC alone is 18, 4)
//     FLOAT(p, s), DOUBLE, REAL   Visual FoxPro F p, s / B; others N 20, 6
//     INTEGER, INT, SMALLINT      Visual FoxPro I; others N 11
//     BIGINT                      N 20
//     CURRENCY, MONEY             Visual FoxPro Y; others N 20, 4
//     DATE                        D
//     DATETIME, TIMESTAMP         Visual FoxPro T only
//     LOGICAL, BOOLEAN, BIT       L
//     BLOB, GENERAL               Visual FoxPro W, G only
//   Key, NOT NULL and DEFAULT clauses are accepted; a new table gets no index file.

#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_types.h"

namespace velmora {

class TDBFDirectConnector;

// A column of a CREATE TABLE statement as written.
struct TDBFColumnDefinition {
  std::string Name;
  std::string TypeName;  // upper-cased, words joined by one blank ("DOUBLE PRECISION")
  int Length = -1;       // -1: not given
  int Decimals = -1;
};

struct TDBFCreateTable {
  std::string TableName;
  bool IfNotExists = false;
  std::vector<TDBFColumnDefinition> Columns;
};

// One field descriptor of a new table.
struct TDBFNewField {
  std::string Name;
  char Type = 'C';
  int Length = 0;
  int Decimals = 0;
};

// What a statement that would write table files asks for.
enum class TDBFTableStatement { None, CreateTable, DropTable };

// None for statements that leave table files alone; CreateTable and DropTable for the
// two that are run here; every other statement that would change a table raises
// EDBFSQLError "<STATEMENT> statements are not supported on DBF tables".
TDBFTableStatement ClassifyTableStatement(std::string_view sql);

// Reads a CREATE TABLE statement (EDBFSQLError naming what is wrong).
TDBFCreateTable ParseCreateTable(std::string_view sql);

// The format a new table gets on a connection of `format`: Visual FoxPro for automatic
// detection, dBase IV for dBase V; EDBFSQLError for dialects that are not written.
TDBFFormat NewTableFormat(TDBFFormat format);

// The field descriptors of the columns in a dialect (EDBFSQLError for a type the
// dialect cannot hold, a bad size, a bad or repeated name).
std::vector<TDBFNewField> DBFFieldsFor(TDBFFormat format, const std::vector<TDBFColumnDefinition>& columns);

// Writes the new table `name` (".dbf" added when it has no extension) into the folder
// and returns its file name. Refuses a name that is not a plain file name and any table
// or memo file of that name that already exists (in any letter case).
std::string CreateDBFTable(const std::string& folder, const std::string& name, TDBFFormat format,
                           const std::vector<TDBFNewField>& fields);

// Removes the table file of `name` with its memo and production index files; false
// when the folder holds no such table.
bool DropDBFTable(const std::string& folder, const std::string& name);

// Runs a CREATE TABLE or DROP TABLE statement on the connector's folder and keeps the
// connector's table list in step.
void ExecuteTableStatement(TDBFDirectConnector& connector, std::string_view sql);

}  // namespace velmora
