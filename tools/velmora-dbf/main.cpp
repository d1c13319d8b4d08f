// velmora-dbf: inspects DBF tables.
//   velmora-dbf info FILE [reading options]
//   velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--strict] [reading options]
//   velmora-dbf index FILE [--tag NAME] [--format jsonl|text] [reading options]
//   velmora-dbf sql FOLDER STATEMENT [--format jsonl|csv] [--strict] [reading options]
// Reading options: --dialect NAME, --codepage N, --default-codepage N,
// --max-memo-size BYTES, --read-beyond-header-count.
// Exit codes: 0 done (also for --help), 1 the file could not be read or the statement failed
// (message on standard error), 2 usage error.

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_export.h"
#include "dbf/dbf_index_export.h"
#include "dbf/dbf_sql_error.h"
#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_sql_lexer.h"
#include "log/text_encoding.h"

namespace {

const char kUsage[] =
    "usage: velmora-dbf info FILE [reading options]\n"
    "       velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--strict] [reading options]\n"
    "       velmora-dbf index FILE [--tag NAME] [--format jsonl|text] [reading options]\n"
    "       velmora-dbf sql FOLDER STATEMENT [--format jsonl|csv] [--strict] [reading options]\n"
    "reading options:\n"
    "  --dialect NAME             the dialect instead of the detected one\n"
    "  --codepage N               the code page of every table, whatever its header says\n"
    "  --default-codepage N       the code page of tables that name none (language\n"
    "                             driver 0, no .cpg file)\n"
    "  --max-memo-size BYTES      the largest memo value read (default 16M; K, M, G)\n"
    "  --read-beyond-header-count read the whole records the file holds, also when\n"
    "                             the header counts fewer or more\n"
    "sql runs one statement over the tables of FOLDER (\"--\" ends the options, for\n"
    "a statement that starts with \"-\"); statements read, except CREATE TABLE (a new\n"
    "empty table) and DROP TABLE (removes a table with its memo and index files)\n"
    "dialects: auto, dBaseIII, dBaseIV, dBaseV, dBaseVII, FoxPro2, VisualFoxPro,\n"
    "          HiPerSix, Codebase, Clipper\n"
    "code pages: a number (1252, 866, ...) or an option name (dpCyrillicANSI, ...)\n";

int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "velmora-dbf: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

bool WriteAll(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the rows of a statement as `rows` writes records. Values keep the form
// the engine hands them; columns declared as dates, date-times or logicals
// (table columns named directly) get back the forms `rows` gives those fields.
// Text that is not UTF-8 (binary contents of a text memo) is written as bytes,
// as `rows` writes it, so that the output stays valid.
class SqlRowWriter {
 public:
  SqlRowWriter(velmora::TDBFDirectCommand& command, velmora::DBFRowFormat format)
      : command_(command), format_(format) {
    for (int i = 0; i < command_.ColumnCount(); ++i) {
      std::string key = keys_.empty() ? "" : ", ";
      velmora::AppendJsonString(key, command_.ColumnName(i));
      key.append(": ");
      keys_.push_back(std::move(key));
      kinds_.push_back(KindOf(command_.ColumnDeclaredType(i)));
    }
  }

  void AppendHeader(std::string& out) const {
    if (format_ != velmora::DBFRowFormat::Csv) return;
    for (int i = 0; i < command_.ColumnCount(); ++i) {
      if (i > 0) out.push_back(',');
      velmora::DBFValue name;
      name.kind = velmora::DBFValueKind::Text;
      name.data = command_.ColumnName(i);
      velmora::AppendCsvValue(out, name);
    }
    out.append("\r\n");
  }

  void AppendRow(std::string& out) {
    const bool json = format_ == velmora::DBFRowFormat::Jsonl;
    if (json) out.push_back('{');
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (json) out.append(keys_[i]);
      else if (i > 0) out.push_back(',');
      Read(static_cast<int>(i));
      if (json) velmora::AppendJsonValue(out, value_);
      else velmora::AppendCsvValue(out, value_);
    }
    out.append(json ? "}\n" : "\r\n");
  }

 private:
  enum class Kind { Plain, Date, DateTime, Boolean };

  static Kind KindOf(std::string type) {
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "DATE") return Kind::Date;
    if (type.rfind("DATETIME", 0) == 0) return Kind::DateTime;
    if (type == "BOOLEAN") return Kind::Boolean;
    return Kind::Plain;
  }

  static bool Utf8(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return velmora::IsValidUtf8(text);
    }
    return true;
  }

  void Read(int column) {
    using velmora::DBFValueKind;
    using velmora::TDBFSQLValueType;
    const Kind kind = kinds_[static_cast<size_t>(column)];
    switch (command_.ValueType(column)) {
      case TDBFSQLValueType::Null:
        value_.kind = DBFValueKind::Null;
        return;
      case TDBFSQLValueType::Integer:
        value_.integer = command_.AsInteger(column);
        if (kind == Kind::Boolean && (value_.integer == 0 || value_.integer == 1)) {
          value_.kind = DBFValueKind::Boolean;
          value_.boolean = value_.integer == 1;
        } else {
          value_.kind = DBFValueKind::Integer;
        }
        return;
      case TDBFSQLValueType::Float:
        value_.kind = DBFValueKind::Double;
        value_.number = command_.AsDouble(column);
        return;
      case TDBFSQLValueType::Text: {
        const std::string_view text = command_.AsText(column);
        if (kind == Kind::Date || kind == Kind::DateTime) {
          // Dates reach the engine as "YYYY-MM-DD[ HH:MM:SS[.zzz]]" text.
          if (auto parts = velmora::dbf_sql_dates::ParseDateText(text)) {
            value_.kind = kind == Kind::Date ? DBFValueKind::Date : DBFValueKind::DateTime;
            value_.integer = velmora::DaysFromCivil(parts->year, static_cast<unsigned>(parts->month),
                                                    static_cast<unsigned>(parts->day)) *
                                 86400000 +
                             ((parts->hour * 60 + parts->minute) * 60 + parts->second) * 1000LL +
                             parts->millisecond;
            return;
          }
        }
        value_.kind = Utf8(text) ? DBFValueKind::Text : DBFValueKind::Bytes;
        value_.data.assign(text.data(), text.size());
        return;
      }
      case TDBFSQLValueType::Blob: {
        const std::string_view bytes = command_.AsBlob(column);
        value_.kind = DBFValueKind::Bytes;
        value_.data.assign(bytes.data(), bytes.size());
        return;
      }
    }
  }

  velmora::TDBFDirectCommand& command_;
  velmora::DBFRowFormat format_;
  std::vector<std::string> keys_;
  std::vector<Kind> kinds_;
  velmora::DBFValue value_;
};

// Runs one statement over the tables of `folder` and writes its rows.
int RunSql(const std::string& folder, const std::string& statement, const velmora::DBFReadOptions& options,
           velmora::DBFRowFormat format) {
  using namespace velmora;
  std::string out;
  try {
    TDBFConnection connection;
    connection.SetDatabase(folder);
    connection.SetOptions(options);
    connection.Connect();
    TDBFDirectCommand command(connection.Connector());
    command.Prepare(statement);
    for (const SqlToken& token : SqlTokens(command.Remainder())) {
      if (token.kind != SqlTokenKind::Symbol || token.text != ";") {
        throw EDBFSQLError("Only one statement can be run at a time");
      }
    }
    SqlRowWriter writer(command, format);
    out.reserve(1 << 20);
    writer.AppendHeader(out);
    while (command.Next()) {
      writer.AppendRow(out);
      if (out.size() >= (1 << 20) - 65536) {
        if (!WriteAll(out)) return 1;
        out.clear();
      }
    }
    if (!WriteAll(out)) return 1;
  } catch (const std::exception& error) {
    WriteAll(out);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help that was asked for is no usage error: standard output, exit code 0.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
  if (args.empty()) return Usage("no command");
  const std::string command = args[0];
  if (command != "info" && command != "rows" && command != "sql" && command != "index") {
    return Usage("unknown command \"" + command + "\"");
  }

  std::string file;
  std::string statement;
  bool options_ended = false;
  DBFReadOptions options;
  DBFRowFormat format = DBFRowFormat::Jsonl;
  bool deleted = false;
  bool strict = false;
  std::string tag;
  TDBFIndexDumpFormat dumpFormat = TDBFIndexDumpFormat::Jsonl;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) return nullptr;
      (void)name;
      return &args[++i];
    };
    const bool option = !options_ended && !a.empty() && a[0] == '-' && a != "-";
    if (!option) {
      if (file.empty()) file = a;
      else if (command == "sql" && statement.empty()) statement = a;
      else return Usage(command == "sql" ? "more than one statement given" : "more than one file given");
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "--tag" && command == "index") {
      const std::string* v = value("--tag");
      if (v == nullptr) return Usage("--tag needs a value");
      tag = *v;
    } else if (a == "--format" && command == "index") {
      const std::string* v = value("--format");
      if (v == nullptr) return Usage("--format needs a value");
      if (*v == "jsonl") dumpFormat = TDBFIndexDumpFormat::Jsonl;
      else if (*v == "text") dumpFormat = TDBFIndexDumpFormat::Text;
      else return Usage("unknown format \"" + *v + "\"");
    } else if (a == "--format" && command != "info") {
      const std::string* v = value("--format");
      if (v == nullptr) return Usage("--format needs a value");
      if (*v == "jsonl") format = DBFRowFormat::Jsonl;
      else if (*v == "csv") format = DBFRowFormat::Csv;
      else return Usage("unknown format \"" + *v + "\"");
    } else if (a == "--deleted" && command == "rows") {
      deleted = true;
    } else if (a == "--strict" && command != "info" && command != "index") {
      strict = true;
    } else if (a == "--dialect") {
      const std::string* v = value("--dialect");
      if (v == nullptr) return Usage("--dialect needs a value");
      auto dialect = DBFFormatFromName(*v);
      if (!dialect) return Usage("unknown dialect \"" + *v + "\"");
      options.dbfFormat = *dialect;
    } else if (a == "--codepage" || a == "--default-codepage") {
      const std::string* v = value(a.c_str());
      if (v == nullptr) return Usage(a + " needs a value");
      if (!options.SetOption(a == "--codepage" ? "CodePage" : "DefaultCodePage", *v)) {
        return Usage("unknown code page \"" + *v + "\"");
      }
    } else if (a == "--max-memo-size") {
      const std::string* v = value("--max-memo-size");
      if (v == nullptr) return Usage("--max-memo-size needs a value");
      if (!options.SetOption("MaxMemoSize", *v)) return Usage("bad memo size \"" + *v + "\"");
    } else if (a == "--read-beyond-header-count") {
      options.readBeyondHeaderCount = true;
    } else {
      return Usage("unknown option \"" + a + "\"");
    }
  }
  if (file.empty()) return Usage(command == "sql" ? "no folder given" : "no file given");
  if (command == "sql" && statement.empty()) return Usage("no statement given");
  // A conversion reads with both switches on; --strict turns them off so that a
  // bad value fails with its message.
  options.ignoreDataErrors = !strict;
  options.ignoreMetadataErrors = !strict;
  if (command == "sql") return RunSql(file, statement, options, format);

  std::string out;
  std::unique_ptr<TDBFData> data;
  // Warnings of the table layer go to standard error, also before a failure.
  auto warn = [&data] {
    if (data == nullptr || !data->IsPrepared()) return;
    for (const std::string& warning : data->Reader().Warnings()) {
      std::fprintf(stderr, "velmora-dbf: warning: %s\n", warning.c_str());
    }
  };
  try {
    data = TDBFData::FromPath(file, options);
    data->Prepare();
    if (command == "index") {
      bool written = true;
      DumpIndexEntries(*data, tag, dumpFormat, [&](const std::string& text) { written = written && WriteAll(text); });
      warn();
      return written ? 0 : 1;
    }
    if (command == "info") {
      out = DescribeTableJson(*data);
      out.push_back('\n');
      WriteAll(out);
      return 0;
    }
    DBFRowWriter writer(*data, format);
    data->Open();
    out.reserve(1 << 20);
    writer.AppendHeader(out);
    for (;;) {
      bool more = deleted ? data->NextRecord() : data->Next();
      if (!more) break;
      if (deleted && !data->RecordDeleted()) continue;
      writer.AppendRecord(out);
      if (out.size() >= (1 << 20) - 65536) {
        if (!WriteAll(out)) return 1;
        out.clear();
      }
    }
    if (!WriteAll(out)) return 1;
    warn();
    if (data->DataErrorCount() > 0) {
      std::fprintf(stderr, "velmora-dbf: %lld value(s) could not be decoded and were read as null (last: %s)\n",
                   static_cast<long long>(data->DataErrorCount()), data->LastDataError().c_str());
    }
    data->Close();
  } catch (const std::exception& error) {
    WriteAll(out);
    warn();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
