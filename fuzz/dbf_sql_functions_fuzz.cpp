// Calls the dBase SQL functions with arguments made from the input: the first
// byte picks a registration (function and argument count), then each argument is
// a kind byte (null, integer, double, text, blob) and its bytes. The input is
// also scanned as statement text. Results must never crash, hang or grow past
// the engine's length limit.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_sql_lexer.h"

namespace {

sqlite3* Engine() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_limit(d, SQLITE_LIMIT_LENGTH, 1 << 20);
    velmora::TDBFFunctions::Instance().RegisterFunctions(d);
    return d;
  }();
  return db;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  std::string Bytes() {
    const std::size_t n = std::min<std::size_t>(Byte(), size - std::min(pos, size));
    std::string out(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)velmora::SqlTokens(text);
  (void)velmora::QuoteKeywordFunctionNames(text);

  const auto& infos = velmora::TDBFFunctions::Instance().FunctionInfos();
  Reader in{data, size};
  const auto& info = infos[in.Byte() % infos.size()];
  std::string sql = "SELECT \"" + info.function_name + "\"(";
  for (int i = 0; i < info.argument_count; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(Engine(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return 0;
  for (int i = 1; i <= info.argument_count; ++i) {
    const std::uint8_t kind = in.Byte() % 5;
    const std::string bytes = in.Bytes();
    std::int64_t integer = 0;
    double real = 0;
    std::memcpy(&integer, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
    std::memcpy(&real, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
    switch (kind) {
      case 0:
        sqlite3_bind_null(stmt, i);
        break;
      case 1:
        // Small numbers reach the interesting cases (lengths, positions) more often.
        sqlite3_bind_int64(stmt, i, bytes.size() < 8 ? integer % 64 - 8 : integer);
        break;
      case 2:
        sqlite3_bind_double(stmt, i, real);
        break;
      case 3:
        sqlite3_bind_text(stmt, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
      default:
        sqlite3_bind_blob(stmt, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    (void)sqlite3_column_bytes(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return 0;
}
