#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The tokens of a statement text as far as the SQL layer needs them before the
// engine sees the text: words, quoted names, strings, numbers and single symbols.
// Blanks (space, tab, line feed, form feed, carriage return) and comments
// ("-- ..." and "/* ... */") are skipped; the text ends at a NUL character.
enum class SqlTokenKind { Word, QuotedName, String, Number, Symbol };

struct SqlToken {
  SqlTokenKind kind;
  std::string_view text;  // as written, quotes included
  std::size_t offset;     // byte offset in the statement text
};

// Every token of `sql`; an unterminated string, name or comment runs to the end.
std::vector<SqlToken> SqlTokens(std::string_view sql);

// A name written quoted for the engine ("x", [x], `x`) without its quotes; other
// names unchanged.
std::string UnquoteSqlName(std::string_view name);

// Case-insensitive comparison of ASCII words.
bool SqlWordIs(std::string_view word, std::string_view keyword);

}  // namespace velmora
