#include "source/defined_values_parser.h"

#include <functional>

#include "platform/string_util.h"

namespace velmora {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Splits as a command line is split: blanks and control characters separate tokens,
// double quotes group and are dropped.
std::vector<std::string> CommandLineTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && static_cast<unsigned char>(c) <= ' ') {
      if (any) tokens.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) tokens.push_back(current);
  return tokens;
}

// Walks the text; `code` is called at every position outside quotes and comments with
// the index and returns how many characters it consumed (0: copy the character).
std::string Rewrite(const std::string& text, const std::function<std::size_t(std::size_t, std::string&)>& code) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    std::size_t end = i;
    if (c == '\'' || c == '"') {
      end = i + 1;
      while (end < n) {
        if (text[end] == c) {
          // A doubled quote stays inside.
          if (end + 1 < n && text[end + 1] == c) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      end = text.find('\n', i);
      end = end == std::string::npos ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      end = text.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
    }
    if (end > i) {
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    const std::size_t used = code(i, out);
    if (used > 0) {
      i += used;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// The name after the ampersands at `at` (count of them: `amps`), empty when none.
std::string NameAt(const std::string& text, std::size_t at) {
  std::size_t e = at;
  while (e < text.size() && IsNameChar(text[e])) ++e;
  return text.substr(at, e - at);
}

}  // namespace

bool TDefinedValuesParser::Lookup(const std::string& name, std::string& value) const {
  bool found = false;
  for (const auto& [key, v] : values_) {
    if (EqualsIgnoreCase(key, name)) {
      value = v;
      found = true;
    }
  }
  return found;
}

std::string TDefinedValuesParser::Apply(const std::string& text) {
  values_.clear();
  for (const std::string& line : Split(text, '\n')) {
    const std::size_t at = line.find("DEFINE");
    if (at == std::string::npos) continue;
    std::string match = line.substr(at);
    // "a = b", "a= b" and "a =b" all mean "a=b".
    for (std::string before; before != match;) {
      before = match;
      match = ReplaceAll(ReplaceAll(match, " =", "="), "= ", "=");
    }
    const std::vector<std::string> tokens = CommandLineTokens(match);
    for (std::size_t k = 1; k < tokens.size(); ++k) {
      const std::size_t eq = tokens[k].find('=');
      if (eq == std::string::npos || eq == 0) continue;
      values_.emplace_back(tokens[k].substr(0, eq), tokens[k].substr(eq + 1));
    }
  }
  if (values_.empty()) return text;
  return Rewrite(text, [&](std::size_t i, std::string& out) -> std::size_t {
    if (text.compare(i, 2, "&&") != 0) return 0;
    const std::string name = NameAt(text, i + 2);
    std::string value;
    if (name.empty() || !Lookup(name, value)) {
      out += "&&" + name;
      return 2 + name.size();
    }
    out += value;
    return 2 + name.size();
  });
}

namespace {

// Walks the "&name" macros outside quotes and comments; `replace` gives the text put in
// place of each (the macro itself to keep it).
std::string EachMacro(const std::string& text, const std::function<std::string(const std::string& name)>& replace) {
  return Rewrite(text, [&](std::size_t i, std::string& out) -> std::size_t {
    if (text[i] != '&') return 0;
    if (i + 1 < text.size() && text[i + 1] == '&') {
      out += "&&";
      return 2;
    }
    const std::string name = NameAt(text, i + 1);
    if (name.empty()) return 0;
    out += replace(name);
    return 1 + name.size();
  });
}

}  // namespace

std::vector<std::string> TDefinedValuesParser::Macros(const std::string& text) {
  std::vector<std::string> names;
  EachMacro(text, [&](const std::string& name) {
    bool known = false;
    for (const std::string& n : names) known = known || EqualsIgnoreCase(n, name);
    if (!known) names.push_back(name);
    return "&" + name;
  });
  return names;
}

std::string TDefinedValuesParser::ReplaceMacros(const std::string& text,
                                                const std::map<std::string, std::string>& values) {
  return EachMacro(text, [&](const std::string& name) {
    for (const auto& [key, value] : values)
      if (EqualsIgnoreCase(key, name)) return value;
    return std::string();
  });
}

}  // namespace velmora
