// velmora-dbf: inspects DBF tables.
//   velmora-dbf info FILE [reading options]
//   velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--strict] [--threads N]
//                      [--chunk-records N] [reading options]
//   velmora-dbf index FILE [--tag NAME] [--format jsonl|text] [reading options]
//   velmora-dbf sql FOLDER STATEMENT [--format jsonl|csv] [--strict] [reading options]
// Reading options: --dialect NAME, --codepage N, --default-codepage N,
// --max-memo-size BYTES, --read-beyond-header-count.
// Exit codes: 0 done (also for --help), 1 the file could not be read or the statement failed
// (message on standard error), 2 usage error.

#include <unistd.h>

#include <cerrno>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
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

// The text printed by Usage and by --help; every line ends in a newline, so it can be written as
// it stands.
const char kUsage[] =
    "usage: velmora-dbf info FILE [reading options]\n"
    "       velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--strict] [--threads N]\n"
    "                  [--chunk-records N] [reading options]\n"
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
    "rows decodes the records in chunks on N threads (default: the number of cores;\n"
    "1 reads on one) and writes them in table order; a chunk is --chunk-records\n"
    "records (default 2048), and at most two chunks per thread are held at a time\n"
    "sql runs one statement over the tables of FOLDER (\"--\" ends the options, for\n"
    "a statement that starts with \"-\"); statements read, except CREATE TABLE (a new\n"
    "empty table) and DROP TABLE (removes a table with its memo and index files)\n"
    "dialects: auto, dBaseIII, dBaseIV, dBaseV, dBaseVII, FoxPro2, VisualFoxPro,\n"
    "          HiPerSix, Codebase, Clipper\n"
    "code pages: a number (1252, 866, ...) or an option name (dpCyrillicANSI, ...)\n";

// Prints the message (only when one is given) and then the usage to standard error, and returns
// exit code 2, so a caller can simply write `return Usage(...)`.
int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "velmora-dbf: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes the whole text to standard output with write(2) in a loop, because one call may write
// only part of it. A call interrupted by a signal (EINTR) is retried. Any other failure returns
// false at once and leaves the rest unwritten. An empty text returns true without any call.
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
  // Builds each column's JSON key once, with the separator in front of every key but the first.
  // Columns A and B give `"A": ` and `, "B": `, so AppendRow yields `{"A": 1, "B": 2}`. The
  // declared type of each column is classed here once as well.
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

  // Only CSV has a header line. It holds the column names, each quoted as a text value by
  // AppendCsvValue, joined by commas and ended with CRLF as the rows are. JSON lines need no
  // header, since every row carries its keys.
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

  // Appends the command's current row. In JSON lines this is an object with the precomputed keys,
  // ended by a newline. In CSV the values are joined by commas and ended by CRLF. Read refills the
  // one reused value_ for each column.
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

  // The declared type is upper-cased in ASCII, so "date" and "Date" both match. DATE must match
  // whole, while any type that starts with DATETIME, such as "DATETIME(3)", counts as a date-time.
  // Everything else is Plain and keeps the engine's value.
  static Kind KindOf(std::string type) {
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "DATE") return Kind::Date;
    if (type.rfind("DATETIME", 0) == 0) return Kind::DateTime;
    if (type == "BOOLEAN") return Kind::Boolean;
    return Kind::Plain;
  }

  // Scans for a byte of 0x80 or above and only then validates the whole text, so pure ASCII text
  // passes without the full check.
  static bool Utf8(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return velmora::IsValidUtf8(text);
    }
    return true;
  }

  // Converts the engine's value in `column` into value_, in the kinds that the row writers
  // understand. Only the fields of the chosen kind are set.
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
        // A Boolean column gives true or false only for 0 and 1. Any other integer, such as 2,
        // stays an integer.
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
            // The value is in milliseconds: the days from DaysFromCivil times 86400000, plus the
            // time of day. For 12:30:05.250 the time adds ((12*60+30)*60+5)*1000+250 = 45005250.
            value_.kind = kind == Kind::Date ? DBFValueKind::Date : DBFValueKind::DateTime;
            value_.integer = velmora::DaysFromCivil(parts->year, static_cast<unsigned>(parts->month),
                                                    static_cast<unsigned>(parts->day)) *
                                 86400000 +
                             ((parts->hour * 60 + parts->minute) * 60 + parts->second) * 1000LL +
                             parts->millisecond;
            return;
          }
        }
        // Text in a Plain column, or text that does not parse as a date, is written as text when
        // it is valid UTF-8 and as bytes otherwise.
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

  // A borrowed reference, so the writer must not outlive the command it reads from.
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
  // Collects the output. On a failure, whatever it holds is still written before the message, so
  // the rows already produced appear.
  std::string out;
  try {
    TDBFConnection connection;
    connection.SetDatabase(folder);
    connection.SetOptions(options);
    connection.Connect();
    TDBFDirectCommand command(connection.Connector());
    command.Prepare(statement);
    // Whatever Prepare leaves as Remainder may hold only semicolon tokens. "SELECT 1;;" runs,
    // while "SELECT 1; SELECT 2" fails here before any row is written.
    for (const SqlToken& token : SqlTokens(command.Remainder())) {
      if (token.kind != SqlTokenKind::Symbol || token.text != ";") {
        throw EDBFSQLError("Only one statement can be run at a time");
      }
    }
    SqlRowWriter writer(command, format);
    // Output gathers in a buffer reserved at 1 MiB. It is flushed once it holds 983040 bytes (1
    // MiB less 64 KiB) or more, so large results are streamed rather than held whole.
    out.reserve(1 << 20);
    writer.AppendHeader(out);
    while (command.Next()) {
      writer.AppendRow(out);
      if (out.size() >= (1 << 20) - 65536) {
        // A failed write to standard output ends the run with exit code 1 and no message.
        if (!WriteAll(out)) return 1;
        out.clear();
      }
    }
    if (!WriteAll(out)) return 1;
  } catch (const std::exception& error) {
    // Anything buffered before the exception is written first, so the output ends where the
    // failure happened. The message follows on standard error.
    WriteAll(out);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

// `rows` on several threads: the records are cut into chunks of `chunkRecords`, which the
// workers decode (each with its own reader of the table) into text, and the chunks are
// written in table order. At most two chunks per worker are decoded ahead of the one
// being written, which bounds the memory. The output is the same as on one thread, also
// when a record fails (the text up to the failing value, then the message) and for the
// count of values read as null (summed in table order; the last message is that of the
// last chunk that had one).
class ParallelRows {
 public:
  // The chunk size used when --chunk-records is not given.
  static constexpr int64_t kDefaultChunkRecords = 2048;

  // Opens one reader of the table for each thread, so the workers never share a reader's position.
  // A failure to open throws out of the constructor to the caller.
  ParallelRows(const std::string& file, const velmora::DBFReadOptions& options, velmora::DBFRowFormat format,
               bool deleted, int threads, int64_t chunkRecords)
      : format_(format), deleted_(deleted), chunkRecords_(chunkRecords) {
    for (int i = 0; i < threads; ++i) {
      auto data = velmora::TDBFData::FromPath(file, options);
      data->Prepare();
      data->Open();
      readers_.push_back(std::move(data));
    }
  }

  // Writes every chunk; false when standard output failed. `error` receives the message
  // of a record that could not be read (empty when none).
  bool Run(std::string& error) {
    // Starts one worker per reader. This thread then takes the chunks in order 0, 1, 2, ... as
    // they are finished, whatever order the workers finish them in.
    std::vector<std::thread> workers;
    for (auto& reader : readers_) workers.emplace_back([this, &reader] { Work(*reader); });
    bool written = true;
    for (int64_t next = 0;; ++next) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits until chunk `next` is in done_. Setting printed_ = next + 1 widens the workers'
        // window by one chunk, which is why the waiters are woken right after the lock is
        // released.
        changed_.wait(lock, [&] { return done_.count(next) > 0; });
        chunk = std::move(done_[next]);
        done_.erase(next);
        printed_ = next + 1;
      }
      changed_.notify_all();
      // The chunk is written outside the lock, so workers keep decoding while the output blocks.
      // Counts, the last data error and warnings are folded in table order, and a warning already
      // seen from another reader is dropped.
      written = WriteAll(chunk.text);
      dataErrors_ += chunk.dataErrors;
      if (chunk.dataErrors > 0) lastDataError_ = chunk.lastDataError;
      for (std::string& warning : chunk.warnings) {
        if (seenWarnings_.insert(warning).second) warnings_.push_back(std::move(warning));
      }
      // The run ends at the chunk that met the end of the table or a failed record, or at the
      // first failed write. That chunk's error (empty when none) goes to the caller. Chunks
      // decoded beyond it are never written.
      if (!written || chunk.end) {
        error = chunk.error;
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Setting stop_ under the lock and then waking the workers makes every worker that waits for
      // a slot return, so the join below ends.
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers) worker.join();
    return written;
  }

  int64_t DataErrorCount() const { return dataErrors_; }
  const std::string& LastDataError() const { return lastDataError_; }
  // The warnings of the readers, each once, in the order of the chunks that gave them.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  // One unit of work: the decoded text of up to chunkRecords_ records, together with what reading
  // them reported.
  struct Chunk {
    std::string text;
    bool end = false;  // the table ended in this chunk, or a record failed
    std::string error;
    int64_t dataErrors = 0;
    std::string lastDataError;
    std::vector<std::string> warnings;
  };

  // Each worker owns its reader and its writer. Only done_, taken_, printed_ and stop_ are shared,
  // and only under mutex_.
  void Work(velmora::TDBFData& data) {
    velmora::DBFRowWriter writer(data, format_);
    size_t warningsSeen = 0;
    const size_t window = readers_.size() * 2;
    for (;;) {
      int64_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // A chunk may be taken only while taken_ < printed_ + window, where window is twice the
        // thread count. With 4 threads the window is 8: once chunk 0 is printed, printed_ is 1 and
        // chunks up to index 8 may be taken. This bounds the decoded text that waits in done_.
        changed_.wait(lock, [&] { return stop_ || taken_ < printed_ + static_cast<int64_t>(window); });
        if (stop_) return;
        index = taken_++;
      }
      Chunk chunk;
      const int64_t errorsBefore = data.DataErrorCount();
      try {
        // Positions the reader one record before the chunk's first record, so that the first
        // NextRecord lands on it. Chunk 3 of 2048-record chunks sets 6143 and starts at record
        // 6144.
        data.Reader().SetRecno(index * chunkRecords_ - 1);
        for (int64_t n = 0; n < chunkRecords_; ++n) {
          if (!data.NextRecord()) {
            chunk.end = true;
            break;
          }
          // With --deleted only deleted records are written; without it, only live ones.
          if (data.RecordDeleted() != deleted_) continue;
          writer.AppendRecord(chunk.text);
        }
      } catch (const std::exception& e) {
        // A failure ends the chunk. Its text keeps what was appended before the failure, and Run
        // writes that text before it reports the message.
        chunk.end = true;
        chunk.error = e.what();
      }
      // The reader's counts are cumulative over every chunk it has read, so this chunk's share is
      // the difference from the count taken before it.
      chunk.dataErrors = data.DataErrorCount() - errorsBefore;
      if (chunk.dataErrors > 0) chunk.lastDataError = data.LastDataError();
      const std::vector<std::string>& warnings = data.Reader().Warnings();
      // warningsSeen counts how many of the reader's cumulative warnings earlier chunks already
      // carried, so each chunk carries only the new ones.
      for (; warningsSeen < warnings.size(); ++warningsSeen) chunk.warnings.push_back(warnings[warningsSeen]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[index] = std::move(chunk);
      }
      changed_.notify_all();
    }
  }

  velmora::DBFRowFormat format_;
  bool deleted_;
  int64_t chunkRecords_;
  std::vector<std::unique_ptr<velmora::TDBFData>> readers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Finished chunks, keyed by index, stay here until Run takes them. taken_ is the next index to
  // hand out, and printed_ is one past the last index Run has taken.
  std::map<int64_t, Chunk> done_;
  int64_t taken_ = 0;
  int64_t printed_ = 0;
  bool stop_ = false;
  int64_t dataErrors_ = 0;
  std::string lastDataError_;
  std::set<std::string> seenWarnings_;
  std::vector<std::string> warnings_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  // The program name is left out, so args[0] is the command.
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
  // hardware_concurrency may report 0 when it cannot tell, hence the floor of 1.
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  int64_t chunkRecords = ParallelRows::kDefaultChunkRecords;
  std::string tag;
  TDBFIndexDumpFormat dumpFormat = TDBFIndexDumpFormat::Jsonl;
  // After the command, options and positional arguments may come in any order. An option that does
  // not belong to the command, such as --deleted with sql, falls through to "unknown option".
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and skips over it. It returns null when the
    // option is the last argument.
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) return nullptr;
      (void)name;
      return &args[++i];
    };
    // A lone "-", and anything after "--", counts as positional, so a statement may start with
    // "-".
    const bool option = !options_ended && !a.empty() && a[0] == '-' && a != "-";
    if (!option) {
      // The first positional argument is the file (the folder for sql). For sql the second is the
      // statement. Any further one is a usage error.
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
    } else if (a == "--threads" && command == "rows") {
      const std::string* v = value("--threads");
      if (v == nullptr) return Usage("--threads needs a value");
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v->c_str(), &end, 10);
      // The whole text must be a decimal number from 1 to 256, so "4x", "" and an overflowing
      // number are refused.
      if (v->empty() || *end != '\0' || errno != 0 || n < 1 || n > 256) {
        return Usage("bad thread count \"" + *v + "\" (1 to 256)");
      }
      threads = static_cast<int>(n);
    } else if (a == "--chunk-records" && command == "rows") {
      const std::string* v = value("--chunk-records");
      if (v == nullptr) return Usage("--chunk-records needs a value");
      char* end = nullptr;
      errno = 0;
      const long long n = std::strtoll(v->c_str(), &end, 10);
      // The same check applies to the chunk size, with a range of 1 to 1000000 records.
      if (v->empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
        return Usage("bad chunk size \"" + *v + "\" (1 to 1000000 records)");
      }
      chunkRecords = n;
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
      // Parsing the code page is left to SetOption. It accepts a number or an option name, as the
      // usage text says.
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
  // sql reads its tables through a connection of its own. The other commands read the one file
  // below.
  if (command == "sql") return RunSql(file, statement, options, format);

  std::string out;
  std::unique_ptr<TDBFData> data;
  // Warnings of the table layer go to standard error, also before a failure.
  auto warn = [&data] {
    // Warnings exist only once the reader is prepared. Before that, as when FromPath throws,
    // nothing is printed.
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
      // The dump streams its text through the callback. After the first failed write the rest is
      // skipped, and the exit code becomes 1.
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
    // The writer and the header come from this reader even when threads are used. In that case
    // this reader supplies only the header and its own warnings.
    DBFRowWriter writer(*data, format);
    data->Open();
    out.reserve(1 << 20);
    writer.AppendHeader(out);
    if (threads > 1) {
      // The header is written before the parallel run starts, so it comes ahead of the first
      // chunk.
      if (!WriteAll(out)) return 1;
      out.clear();
      ParallelRows rows(file, options, format, deleted, threads, chunkRecords);
      std::string error;
      const bool written = rows.Run(error);
      warn();
      // The workers read the same file, so they often report warnings this reader already gave.
      // warn() has printed those, and they are not repeated.
      for (const std::string& warning : rows.Warnings()) {
        bool known = false;
        for (const std::string& own : data->Reader().Warnings()) known = known || own == warning;
        if (!known) std::fprintf(stderr, "velmora-dbf: warning: %s\n", warning.c_str());
      }
      // A failed record is reported ahead of a failed write, and both give exit code 1. The
      // summary of values read as null follows only a complete run.
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      if (!written) return 1;
      if (rows.DataErrorCount() > 0) {
        std::fprintf(stderr, "velmora-dbf: %lld value(s) could not be decoded and were read as null (last: %s)\n",
                     static_cast<long long>(rows.DataErrorCount()), rows.LastDataError().c_str());
      }
      return 0;
    }
    for (;;) {
      // With --deleted, NextRecord visits every record and live ones are skipped. Without it, Next
      // is used and every record it yields is written.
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
    // With --strict off, values that could not be decoded are read as null. They are counted and
    // reported with the last message, but the exit code stays 0.
    if (data->DataErrorCount() > 0) {
      std::fprintf(stderr, "velmora-dbf: %lld value(s) could not be decoded and were read as null (last: %s)\n",
                   static_cast<long long>(data->DataErrorCount()), data->LastDataError().c_str());
    }
    data->Close();
  } catch (const std::exception& error) {
    // The buffered output is written first, then the warnings, then the message, and the exit code
    // is 1.
    WriteAll(out);
    warn();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
