#include "source/db_helper.h"

#include <stdexcept>

namespace velmora {

std::string TrimText(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string TDBHelper::QuoteString(const std::string& text) const {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string TDBHelper::StringToDateFunction() const {
  if (NeedsStringToDateFunction()) {
    throw std::runtime_error("Class: " + ClassName() + " Should implement GetStringToDateFunction");
  }
  return {};
}

std::string TDBHelper::QualifiedName(const std::string& schema, const std::string& table) const {
  std::string result = QuoteName(TrimText(table));
  const std::string s = TrimText(schema);
  if (!s.empty()) result = QuoteName(s) + "." + result;
  return result;
}

std::string TDBHelper::FieldList(const std::vector<std::string>& names) const {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ",";
    out += QuoteName(names[i]);
  }
  return out;
}

std::string TDBFDBHelper::QuoteName(const std::string& name) const {
  // Already one bracketed name: "[" ... "]" with no other "]" inside.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
      name.find(']') == name.size() - 1) {
    return name;
  }
  if (name.find(']') == std::string::npos) return "[" + name + "]";
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

}  // namespace velmora
