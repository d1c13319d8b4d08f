#include "dbf/dbf_sql_lexer.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}


}  // namespace

std::string UnquoteSqlName(std::string_view name) {
  if (name.size() >= 2) {
    const char open = name.front();
    const char close = open == '[' ? ']' : open;
    if ((open == '"' || open == '[' || open == '`') && name.back() == close) {
      std::string out;
      for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        out.push_back(name[i]);
        if (close != ']' && name[i] == close && i + 2 < name.size() && name[i + 1] == close) ++i;
      }
      return out;
    }
  }
  return std::string(name);
}

bool SqlWordIs(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ToUpperAscii(word[i]) != ToUpperAscii(keyword[i])) return false;
  }
  return true;
}

std::vector<SqlToken> SqlTokens(std::string_view sql) {
  std::vector<SqlToken> tokens;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(sql[i]);
    // The engine's blanks; other control characters are symbols (and errors to it).
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    const std::size_t start = i;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          // A doubled quote stands for itself (not inside brackets).
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      tokens.push_back({c == '\'' ? SqlTokenKind::String : SqlTokenKind::QuotedName, sql.substr(start, i - start),
                        start});
      continue;
    }
    if (c >= '0' && c <= '9') {
      while (i < n && (IsWordChar(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      tokens.push_back({SqlTokenKind::Number, sql.substr(start, i - start), start});
      continue;
    }
    if (IsWordChar(c)) {
      while (i < n && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      tokens.push_back({SqlTokenKind::Word, sql.substr(start, i - start), start});
      continue;
    }
    ++i;
    tokens.push_back({SqlTokenKind::Symbol, sql.substr(start, 1), start});
    if (c == 0) break;  // the engine reads a statement text up to its first NUL
  }
  return tokens;
}

}  // namespace velmora
