/*
 * Writes and reads the names inside a session's list keys. QuoteListName and JoinListNames put a
 * name in double quotes, with inner quotes doubled, only when it holds a separator or starts with
 * a quote. SplitOutsideQuotes cuts text at separators that are outside such quotes, and
 * UnquoteListName strips the quotes, so SplitListNames reverses JoinListNames.
 */
#include "session/name_list_text.h"

namespace velmora {

namespace {

bool IsSeparator(char c) { return c == ';' || c == '|' || c == ',' || c == '='; }

}  // namespace

std::string QuoteListName(std::string_view name) {
  bool quote = !name.empty() && name.front() == '"';
  // A leading quote forces quoting so that reading never takes the name for a quoted one: a;b
  // becomes "a;b", and "x becomes """x".
  for (const char c : name) quote = quote || IsSeparator(c);
  if (!quote) return std::string(name);
  std::string text = "\"";
  for (const char c : name) {
    if (c == '"') text += '"';
    text += c;
  }
  return text + "\"";
}

std::string UnquoteListName(std::string_view part) {
  if (part.size() < 2 || part.front() != '"' || part.back() != '"') return std::string(part);
  std::string name;
  for (size_t i = 1; i + 1 < part.size(); ++i) {
    name += part[i];
    // The i + 2 bound keeps the closing quote from pairing with the quote before it, so "a""b"
    // gives a"b.
    if (part[i] == '"' && i + 2 < part.size() && part[i + 1] == '"') ++i;
  }
  return name;
}

std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::string part;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == separator) {
      parts.push_back(std::move(part));
      part.clear();
      continue;
    }
    // Any of the four separator characters before the quote opens a quoted name, not only the
    // separator being split at.
    const bool opens = c == '"' && (i == 0 || IsSeparator(text[i - 1]));
    part += c;
    if (!opens) continue;
    // A quoted name: up to the quote that is not doubled.
    for (++i; i < text.size(); ++i) {
      part += text[i];
      if (text[i] != '"') continue;
      if (i + 1 < text.size() && text[i + 1] == '"') {
        part += text[++i];
        continue;
      }
      break;
    }
  }
  // The last part is always added, so a trailing separator gives an empty final part: "a|" gives a
  // and an empty name.
  parts.push_back(std::move(part));
  return parts;
}

std::string JoinListNames(const std::vector<std::string>& names, char separator) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += separator;
    text += QuoteListName(names[i]);
  }
  return text;
}

std::vector<std::string> SplitListNames(std::string_view text, char separator) {
  std::vector<std::string> names;
  for (const std::string& part : SplitOutsideQuotes(text, separator)) names.push_back(UnquoteListName(part));
  return names;
}

}  // namespace velmora
