/*
 * Carries out the table statements of a DBF folder: CREATE TABLE and DROP TABLE.
 * ClassifyTableStatement looks at the first statement's leading words and throws for any other
 * statement that would change tables or rows. ExecuteTableStatement parses a CREATE TABLE into
 * column definitions, maps them onto DBF field descriptors for the connector's format with
 * DBFFieldsFor, and writes an empty table file plus an empty memo file when a memo-type field
 * exists, then registers the table. A DROP first makes the connector forget the table, then
 * removes the table file and its memo and index companions. Files are created exclusively, so an
 * existing file is never overwritten, and every failure is thrown as EDBFSQLError.
 */
#include "dbf/dbf_table_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "dbf/dbf_engine.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_lexer.h"
#include "platform/string_util.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Leading words of statements that ClassifyTableStatement refuses outright.
const char* const kRefusedKeywords[] = {"PACK", "ZAP", "REINDEX", "ALTER", "INSERT", "UPDATE", "DELETE", "REPLACE",
                                        "UPSERT", "TRUNCATE", "MERGE"};

[[noreturn]] void Refuse(const std::string& what) {
  throw EDBFSQLError(what + " statements are not supported on DBF tables");
}

// Truncates at the first ";" symbol, so anything after the first statement is ignored by every
// caller.
std::vector<SqlToken> StatementTokens(std::string_view sql) {
  std::vector<SqlToken> tokens = SqlTokens(sql);
  // Only the first statement counts.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == SqlTokenKind::Symbol && tokens[i].text == ";") {
      tokens.resize(i);
      break;
    }
  }
  return tokens;
}

bool IsName(const SqlToken& t) { return t.kind == SqlTokenKind::Word || t.kind == SqlTokenKind::QuotedName; }

[[noreturn]] void Syntax(const std::string& what) { throw EDBFSQLError("CREATE TABLE: " + what); }

// Takes only plain digit tokens of at most four characters, so stoi cannot overflow and the
// largest size is 9999; "12.5" or "1e3" are syntax errors.
int NumberToken(const SqlToken& t, const std::string& column) {
  if (t.kind != SqlTokenKind::Number || t.text.size() > 4 || t.text.find_first_not_of("0123456789") != std::string_view::npos)
    Syntax("bad size \"" + std::string(t.text) + "\" of column " + column);
  return std::stoi(std::string(t.text));
}

// Words that end a column's type name. In "VARCHAR(20) NOT NULL" the type stops at "(", and in
// "INT NOT NULL" it stops at NOT.
bool IsColumnClause(std::string_view word) {
  for (const char* k : {"NOT", "NULL", "PRIMARY", "UNIQUE", "DEFAULT", "CHECK", "REFERENCES", "AUTOINCREMENT",
                        "AUTO_INCREMENT", "COLLATE", "CONSTRAINT", "GENERATED", "IDENTITY"})
    if (SqlWordIs(word, k)) return true;
  return false;
}

// One column definition or table constraint, its tokens [b, e).
void ReadItem(const std::vector<SqlToken>& t, std::size_t b, std::size_t e, TDBFCreateTable& out) {
  if (b == e) Syntax("empty column definition");
  const SqlToken& first = t[b];
  // An item that starts with a table-constraint keyword is skipped as a whole.
  if (first.kind == SqlTokenKind::Word) {
    for (const char* k : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"})
      if (SqlWordIs(first.text, k)) return;  // table constraints write nothing into the file
  }
  if (!IsName(first)) Syntax("a column name is expected, not \"" + std::string(first.text) + "\"");
  TDBFColumnDefinition column;
  column.Name = UnquoteSqlName(first.text);
  std::size_t i = b + 1;
  // Consecutive words are uppercased and joined by single spaces, so "double   precision" becomes
  // "DOUBLE PRECISION", the exact spelling DBFFieldsFor compares against.
  while (i < e && t[i].kind == SqlTokenKind::Word && !IsColumnClause(t[i].text)) {
    if (!column.TypeName.empty()) column.TypeName += ' ';
    column.TypeName += ToUpperAscii(t[i].text);
    ++i;
  }
  if (column.TypeName.empty()) Syntax("column " + column.Name + " has no data type");
  // The size is either "(n)" or "(n,d)". The bounds checks keep t[i] inside the item before it is
  // read. Anything after the closing parenthesis, such as NOT NULL, is not read.
  if (i < e && t[i].text == "(") {
    if (i + 2 >= e) Syntax("unfinished size of column " + column.Name);
    column.Length = NumberToken(t[i + 1], column.Name);
    i += 2;
    if (t[i].text == ",") {
      if (i + 2 >= e) Syntax("unfinished size of column " + column.Name);
      column.Decimals = NumberToken(t[i + 1], column.Name);
      i += 2;
    }
    if (t[i].text != ")") Syntax("\")\" expected after the size of column " + column.Name);
  }
  out.Columns.push_back(std::move(column));
}

// Refuses empty names, "." and "..", path separators, drive colons, wildcards and NUL, so the file
// stays directly inside the folder.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:*?\"<>|") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// "orders" becomes "orders.dbf", while "orders.DBF" or any other name that has an extension is
// kept as it is.
std::string WithExtension(const std::string& name) {
  return fs::path(name).has_extension() ? name : name + ".dbf";
}

// Files of the folder whose name, compared without regard to case, is base + one of the
// extensions.
std::vector<fs::path> FilesNamed(const std::string& folder, const std::string& base,
                                 std::initializer_list<const char*> extensions) {
  // Matching ignores case, so base "orders" with ".dbf" finds "ORDERS.DBF". A folder that cannot
  // be read ends the scan without error and returns whatever was found so far, possibly nothing.
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    for (const char* ext : extensions)
      if (EqualsIgnoreCase(file, base + ext)) found.push_back(it->path());
  }
  return found;
}

// Little-endian; only the low 16 bits of v are written.
void Put16(std::string& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// Creates a file that must not exist yet and writes the bytes.
void WriteNewFile(const fs::path& path, const std::string& bytes) {
  // O_EXCL makes creation fail when the file exists, even if it appeared after the caller's own
  // check.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw EDBFSQLError("Cannot create " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. Any other failure, or a write of zero bytes, closes and
    // removes the partial file, so no half-written table is left behind.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      std::error_code ignored;
      fs::remove(path, ignored);
      throw EDBFSQLError("Cannot write " + path.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    std::error_code ignored;
    fs::remove(path, ignored);
    throw EDBFSQLError("Cannot write " + path.string() + ": " + std::strerror(err));
  }
}

// Field types whose contents live in the memo file; one of these decides whether a memo file is
// written.
bool IsMemoType(char type) { return type == 'M' || type == 'G' || type == 'W' || type == 'B'; }

std::string FormatTitle(TDBFFormat format) {
  switch (format) {
    case TDBFFormat::dfdBaseIII: return "dBase III";
    case TDBFFormat::dfdBaseIV: return "dBase IV";
    case TDBFFormat::dfFoxPro2: return "FoxPro";
    default: return "Visual FoxPro";
  }
}

}  // namespace

// Skips leading "(" tokens and returns CreateTable or DropTable. CREATE INDEX, every other CREATE
// or DROP, and the refused keywords throw. Anything else, such as SELECT, is None.
TDBFTableStatement ClassifyTableStatement(std::string_view sql) {
  const std::vector<SqlToken> tokens = StatementTokens(sql);
  std::size_t i = 0;
  while (i < tokens.size() && tokens[i].kind == SqlTokenKind::Symbol && tokens[i].text == "(") ++i;
  if (i >= tokens.size() || tokens[i].kind != SqlTokenKind::Word) return TDBFTableStatement::None;
  const std::string_view word = tokens[i].text;
  const std::string_view next = i + 1 < tokens.size() ? tokens[i + 1].text : std::string_view();
  if (SqlWordIs(word, "CREATE")) {
    if (SqlWordIs(next, "TABLE")) return TDBFTableStatement::CreateTable;
    if (SqlWordIs(next, "UNIQUE") || SqlWordIs(next, "INDEX")) Refuse("CREATE INDEX");
    Refuse(next.empty() ? std::string("CREATE") : "CREATE " + ToUpperAscii(next));
  }
  if (SqlWordIs(word, "DROP")) {
    if (SqlWordIs(next, "TABLE")) return TDBFTableStatement::DropTable;
    Refuse(next.empty() ? std::string("DROP") : "DROP " + ToUpperAscii(next));
  }
  for (const char* keyword : kRefusedKeywords)
    if (SqlWordIs(word, keyword)) Refuse(keyword);
  return TDBFTableStatement::None;
}

TDBFCreateTable ParseCreateTable(std::string_view sql) {
  const std::vector<SqlToken> t = StatementTokens(sql);
  TDBFCreateTable out;
  std::size_t i = 0;
  // Unlike ClassifyTableStatement, this parser needs CREATE TABLE as the very first tokens, with
  // no leading "(".
  if (t.size() < 2 || !SqlWordIs(t[0].text, "CREATE") || !SqlWordIs(t[1].text, "TABLE"))
    throw EDBFSQLError("Not a CREATE TABLE statement");
  i = 2;
  if (i + 2 < t.size() && SqlWordIs(t[i].text, "IF") && SqlWordIs(t[i + 1].text, "NOT") &&
      SqlWordIs(t[i + 2].text, "EXISTS")) {
    out.IfNotExists = true;
    i += 3;
  }
  if (i >= t.size() || !IsName(t[i])) Syntax("a table name is expected");
  out.TableName = UnquoteSqlName(t[i].text);
  ++i;
  // Schema-qualified names like "main.t" are refused.
  if (i < t.size() && t[i].text == ".") Syntax("a table is named without schema: " + out.TableName + "." + (i + 1 < t.size() ? std::string(t[i + 1].text) : ""));
  if (i >= t.size() || t[i].text != "(") Syntax("\"(\" expected after the table name");
  ++i;
  // `depth` counts parentheses opened inside an item, so the "," of "NUMERIC(10,2)" does not split
  // it. An item ends at a top-level "," or ")", and the top-level ")" also closes the list.
  int depth = 0;
  std::size_t item = i;
  for (; i < t.size(); ++i) {
    const std::string_view x = t[i].text;
    if (t[i].kind != SqlTokenKind::Symbol) continue;
    if (x == "(") ++depth;
    if (x == ")" && depth > 0) {
      --depth;
      continue;
    }
    if ((x == "," || x == ")") && depth == 0) {
      ReadItem(t, item, i, out);
      item = i + 1;
      if (x == ")") break;
    }
  }
  if (i >= t.size()) Syntax("\")\" expected at the end of the column list");
  // Nothing may follow the column list, table options included.
  if (i + 1 < t.size()) Syntax("unexpected \"" + std::string(t[i + 1].text) + "\" after the column list");
  if (out.Columns.empty()) Syntax("table " + out.TableName + " has no columns");
  return out;
}

// dfAuto creates Visual FoxPro tables, and dBase V is written as dBase IV. Every other format
// throws.
TDBFFormat NewTableFormat(TDBFFormat format) {
  switch (format) {
    case TDBFFormat::dfAuto:
    case TDBFFormat::dfVisualFoxPro: return TDBFFormat::dfVisualFoxPro;
    case TDBFFormat::dfdBaseIII: return TDBFFormat::dfdBaseIII;
    case TDBFFormat::dfdBaseIV:
    case TDBFFormat::dfdBaseV: return TDBFFormat::dfdBaseIV;
    case TDBFFormat::dfFoxPro2: return TDBFFormat::dfFoxPro2;
    default:
      throw EDBFSQLError(std::string("CREATE TABLE writes dBase III, dBase IV, FoxPro and Visual FoxPro tables, not ") +
                         DBFFormatName(format));
  }
}

std::vector<TDBFNewField> DBFFieldsFor(TDBFFormat format, const std::vector<TDBFColumnDefinition>& columns) {
  const bool vfp = format == TDBFFormat::dfVisualFoxPro;
  std::vector<TDBFNewField> fields;
  // Starts at 1 for the leading byte of each record that precedes the fields; CreateDBFTable
  // counts the same way.
  int record_length = 1;
  for (const TDBFColumnDefinition& c : columns) {
    // Names are 8-bit texts of at most 10 characters in every written layout.
    if (c.Name.empty() || c.Name.size() > 10)
      throw EDBFSQLError("Field name \"" + c.Name + "\" must have 1 to 10 characters");
    // Only ASCII letters and "_", plus digits after the first character, are allowed.
    for (std::size_t k = 0; k < c.Name.size(); ++k) {
      const unsigned char ch = static_cast<unsigned char>(c.Name[k]);
      const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || (k > 0 && ch >= '0' && ch <= '9');
      if (!ok)
        throw EDBFSQLError("Field name \"" + c.Name +
                           "\" may only hold the letters A to Z, digits (not first) and \"_\"");
    }
    // Duplicate names are detected without regard to case, so "Id" and "ID" clash.
    for (const TDBFNewField& f : fields)
      if (EqualsIgnoreCase(f.Name, c.Name)) throw EDBFSQLError("Duplicate field name \"" + c.Name + "\"");

    const std::string& type = c.TypeName;
    auto is = [&](std::initializer_list<const char*> names) {
      for (const char* n : names)
        if (type == n) return true;
      return false;
    };
    auto vfp_only = [&](const char* what) {
      if (!vfp)
        throw EDBFSQLError("Type " + type + " of field " + c.Name + " needs a Visual FoxPro table; " + what +
                           " cannot be stored in a " + FormatTitle(format) + " table");
    };
    TDBFNewField f;
    f.Name = c.Name;
    if (is({"CHAR", "CHARACTER", "VARCHAR", "NCHAR", "NVARCHAR", "STRING", "CHARACTER VARYING"})) {
      f.Type = 'C';
      // Without a size, CHAR, CHARACTER and NCHAR get length 1, and the varying types get 254.
      f.Length = c.Length >= 0 ? c.Length : (type == "CHAR" || type == "CHARACTER" || type == "NCHAR" ? 1 : 254);
      if (f.Length < 1 || f.Length > 254)
        throw EDBFSQLError("Field " + c.Name + ": the length of a character field is 1 to 254, not " +
                           std::to_string(f.Length));
    } else if (is({"MEMO", "TEXT", "CLOB", "LONGTEXT"})) {
      f.Type = 'M';
      // The memo pointer takes 4 bytes in Visual FoxPro and 10 characters in the other formats.
      f.Length = vfp ? 4 : 10;
    } else if (is({"NUMERIC", "DECIMAL", "NUMBER", "DEC"})) {
      f.Type = 'N';
      f.Length = c.Length >= 0 ? c.Length : 18;
      // NUMERIC alone becomes N(18,4), and NUMERIC(10) becomes N(10,0).
      f.Decimals = c.Decimals >= 0 ? c.Decimals : (c.Length >= 0 ? 0 : 4);
    } else if (is({"FLOAT", "DOUBLE", "DOUBLE PRECISION", "REAL"})) {
      // In Visual FoxPro, DOUBLE, REAL and DOUBLE PRECISION become the 8-byte B type, and only
      // FLOAT becomes F. Elsewhere all of them become N, with a default of 20 digits and 6
      // decimals.
      if (vfp && type != "FLOAT") {
        f.Type = 'B';
        f.Length = 8;
      } else {
        f.Type = vfp ? 'F' : 'N';
        f.Length = c.Length >= 0 ? c.Length : 20;
        f.Decimals = c.Decimals >= 0 ? c.Decimals : (c.Length >= 0 ? 0 : 6);
      }
    } else if (is({"INTEGER", "INT", "SMALLINT", "TINYINT", "MEDIUMINT"})) {
      f.Type = vfp ? 'I' : 'N';
      f.Length = vfp ? 4 : 11;
    } else if (is({"BIGINT"})) {
      f.Type = 'N';
      f.Length = 20;
    } else if (is({"CURRENCY", "MONEY"})) {
      // Visual FoxPro uses the 8-byte Y type; other formats use N(20,4).
      f.Type = vfp ? 'Y' : 'N';
      f.Length = vfp ? 8 : 20;
      f.Decimals = vfp ? 0 : 4;
    } else if (is({"DATE"})) {
      f.Type = 'D';
      f.Length = 8;
    } else if (is({"DATETIME", "TIMESTAMP"})) {
      vfp_only("a date and time");
      f.Type = 'T';
      f.Length = 8;
    } else if (is({"LOGICAL", "BOOLEAN", "BOOL", "BIT"})) {
      f.Type = 'L';
      f.Length = 1;
    } else if (is({"BLOB", "BINARY", "VARBINARY", "IMAGE"})) {
      vfp_only("binary contents");
      f.Type = 'W';
      f.Length = 4;
    } else if (is({"GENERAL", "OLE"})) {
      vfp_only("a general field");
      f.Type = 'G';
      f.Length = 4;
    } else {
      throw EDBFSQLError("Unknown data type " + type + " of field " + c.Name);
    }
    // Decimals may be at most length minus 2, leaving room for a digit and the point: N(5,3)
    // passes, N(5,4) throws.
    if (f.Type == 'N' || f.Type == 'F') {
      if (f.Length < 1 || f.Length > 20)
        throw EDBFSQLError("Field " + c.Name + ": the length of a number field is 1 to 20, not " +
                           std::to_string(f.Length));
      if (f.Decimals > 0 && f.Decimals > f.Length - 2)
        throw EDBFSQLError("Field " + c.Name + ": " + std::to_string(f.Decimals) +
                           " decimals do not fit a length of " + std::to_string(f.Length));
    }
    record_length += f.Length;
    fields.push_back(std::move(f));
  }
  // Both limits are checked after every column has been mapped.
  if (fields.size() > 255) throw EDBFSQLError("A table holds at most 255 fields");
  if (record_length > 65535) throw EDBFSQLError("The fields of a record take more than 65535 bytes");
  return fields;
}

std::string CreateDBFTable(const std::string& folder, const std::string& name, TDBFFormat format,
                           const std::vector<TDBFNewField>& fields) {
  // The existence check ignores case, so a differently cased file of the same name also blocks
  // creation.
  if (!PlainName(name)) throw EDBFSQLError("\"" + name + "\" is not a table name of the folder");
  const std::string file = WithExtension(name);
  const std::string base = fs::path(file).stem().string();
  const std::string table_ext = fs::path(file).extension().string();
  if (!FilesNamed(folder, base, {table_ext.c_str()}).empty())
    throw EDBFSQLError("Table " + ToUpperAscii(base) + " already exists");

  const bool vfp = format == TDBFFormat::dfVisualFoxPro;
  bool memo = false;
  for (const TDBFNewField& f : fields) memo = memo || IsMemoType(f.Type);
  // dBase III and IV use .dbt memo files; FoxPro and Visual FoxPro use .fpt.
  const char* memo_ext = format == TDBFFormat::dfdBaseIII || format == TDBFFormat::dfdBaseIV ? ".dbt" : ".fpt";
  if (memo && !FilesNamed(folder, base, {memo_ext}).empty())
    throw EDBFSQLError("The memo file " + base + memo_ext + " is in the way of the new table " + ToUpperAscii(base));

  // Header, field descriptors, the 0x0D end mark, the Visual FoxPro database link
  // area, and the end-of-file mark after the (no) records.
  const std::size_t descriptors = 32 * fields.size();
  // For 3 fields this is 32 + 96 + 1 = 129 in dBase and FoxPro, and 392 in Visual FoxPro with its
  // 263-byte link area. The extra byte holds the end-of-file mark.
  const std::size_t data_offset = 32 + descriptors + 1 + (vfp ? 263 : 0);
  std::string bytes(data_offset + 1, '\0');
  // 0x03 for tables without memo, a per-format byte when there is a memo, and 0x30 for every
  // Visual FoxPro table.
  uint8_t version = 0x03;
  if (memo) {
    switch (format) {
      case TDBFFormat::dfdBaseIII: version = 0x83; break;
      case TDBFFormat::dfdBaseIV: version = 0x8B; break;
      case TDBFFormat::dfFoxPro2: version = 0xF5; break;
      default: break;
    }
  }
  if (vfp) version = 0x30;
  bytes[0] = static_cast<char>(version);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts years since 1900 and is stored modulo 256 in one byte.
  bytes[1] = static_cast<char>(local.tm_year % 256);
  bytes[2] = static_cast<char>(local.tm_mon + 1);
  bytes[3] = static_cast<char>(local.tm_mday);
  // Zero records.
  Put32(bytes, 4, 0);
  Put16(bytes, 8, static_cast<uint32_t>(data_offset));
  uint32_t record_length = 1;
  for (const TDBFNewField& f : fields) record_length += static_cast<uint32_t>(f.Length);
  Put16(bytes, 10, record_length);
  // Header byte 28 is set only for Visual FoxPro tables that have a memo-type field.
  if (vfp && memo) bytes[28] = 0x02;
  uint32_t offset = 1;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const TDBFNewField& f = fields[k];
    const std::size_t at = 32 + 32 * k;
    // Names are at most 10 bytes, so the zeroed buffer leaves at least one NUL after each name.
    std::memcpy(&bytes[at], f.Name.data(), f.Name.size());
    bytes[at + 11] = f.Type;
    // Each field's offset inside the record, starting at 1 after the leading byte.
    Put32(bytes, at + 12, offset);
    bytes[at + 16] = static_cast<char>(f.Length);
    bytes[at + 17] = static_cast<char>(f.Decimals);
    // Visual FoxPro keeps binary contents out of code page translation.
    if (vfp && (f.Type == 'W' || f.Type == 'G')) bytes[at + 18] = 0x04;
    offset += static_cast<uint32_t>(f.Length);
  }
  bytes[32 + descriptors] = 0x0D;
  bytes[data_offset] = 0x1A;

  const fs::path table_path = fs::path(folder) / file;
  WriteNewFile(table_path, bytes);
  if (!memo) return file;
  try {
    std::string header(512, '\0');
    // The memo header is one 512-byte block in every format.
    if (format == TDBFFormat::dfdBaseIII || format == TDBFFormat::dfdBaseIV) {
      Put32(header, 0, 1);  // the next free block follows the header block
      if (format == TDBFFormat::dfdBaseIV) {
        const std::string stem = ToUpperAscii(base).substr(0, 8);
        std::memcpy(&header[8], stem.data(), stem.size());
        Put16(header, 20, 512);
      } else {
        header[16] = 0x03;
      }
    } else {
      // Big-endian next free block (the header takes 8 blocks of 64 bytes) and block size.
      header[3] = 8;
      header[7] = 64;
    }
    WriteNewFile(fs::path(folder) / (base + memo_ext), header);
  } catch (...) {
    std::error_code ignored;
    fs::remove(table_path, ignored);
    throw;
  }
  return file;
}

// Returns false when the name is not plain or no table file exists. It throws when a file that
// exists cannot be removed.
bool DropDBFTable(const std::string& folder, const std::string& name) {
  if (!PlainName(name)) return false;
  const std::string file = WithExtension(name);
  const std::string base = fs::path(file).stem().string();
  const std::string table_ext = fs::path(file).extension().string();
  const std::vector<fs::path> tables = FilesNamed(folder, base, {table_ext.c_str()});
  if (tables.empty()) return false;
  // The table file goes first: when it cannot be removed, nothing else is.
  for (const fs::path& p : tables) {
    std::error_code ec;
    // fs::remove returning false means the file vanished after it was listed, which is treated as
    // a failure too.
    if (!fs::remove(p, ec) || ec) throw EDBFSQLError("Cannot remove " + p.string() + ": " + ec.message());
  }
  // Memo and index companions are removed only when present, because FilesNamed lists existing
  // files only.
  for (const fs::path& p : FilesNamed(folder, base, {".dbt", ".fpt", ".smt", ".mdx", ".cdx"})) {
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) throw EDBFSQLError("Cannot remove " + p.string() + ": " + ec.message());
  }
  return true;
}

// Expects a statement that ClassifyTableStatement rated CreateTable or DropTable; anything else is
// read as DROP TABLE from its third token.
void ExecuteTableStatement(TDBFDirectConnector& connector, std::string_view sql) {
  const std::string folder = connector.Database().Path();
  if (ClassifyTableStatement(sql) == TDBFTableStatement::CreateTable) {
    const TDBFCreateTable create = ParseCreateTable(sql);
    const TDBFFormat format = NewTableFormat(connector.Options().dbfFormat);
    const std::vector<TDBFNewField> fields = DBFFieldsFor(format, create.Columns);
    const std::string file = WithExtension(create.TableName);
    // The IF NOT EXISTS check comes after the columns have been validated, so a bad definition
    // still throws even when the table exists.
    if (create.IfNotExists && PlainName(create.TableName) &&
        !FilesNamed(folder, fs::path(file).stem().string(), {fs::path(file).extension().string().c_str()}).empty())
      return;
    CreateDBFTable(folder, create.TableName, format, fields);
    connector.Database().AddTableFromFolder(fs::path(file).stem().string());
    return;
  }
  // DROP TABLE [IF EXISTS] name
  const std::vector<SqlToken> t = StatementTokens(sql);
  std::size_t i = 2;
  bool if_exists = false;
  if (i + 1 < t.size() && SqlWordIs(t[i].text, "IF") && SqlWordIs(t[i + 1].text, "EXISTS")) {
    if_exists = true;
    i += 2;
  }
  // Exactly one name must follow, with nothing after it.
  if (i >= t.size() || !IsName(t[i]) || i + 1 != t.size()) throw EDBFSQLError("DROP TABLE: one table name is expected");
  std::string name = UnquoteSqlName(t[i].text);
  // A name written with the folder in front names a table of the folder.
  const std::string prefix = folder + "/";
  // With folder "/data", the name "/data/orders" becomes "orders"; the prefix is compared without
  // regard to case.
  if (name.size() > prefix.size() && EqualsIgnoreCase(name.substr(0, prefix.size()), prefix))
    name = name.substr(prefix.size());
  // The connector forgets the table under its stem before any file is removed.
  connector.DeleteTable(fs::path(name).has_extension() ? fs::path(name).stem().string() : name);
  // A missing table is an error only without IF EXISTS.
  if (!DropDBFTable(folder, name) && !if_exists) throw EDBFSQLError("Table " + ToUpperAscii(name) + " does not exist");
}

}  // namespace velmora
