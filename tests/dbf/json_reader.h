#pragma once

// A small JSON reader for the tests: expected-value files of the fixture corpus
// and the tool's own output.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

struct JsonMember;

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  bool integral = false;  // written without point or exponent
  std::string text;       // String; Number: the literal
  std::vector<Json> items;
  std::vector<JsonMember> members;

  bool IsNull() const { return kind == Kind::Null; }
  const Json* Find(const std::string& key) const;
  const Json& operator[](const std::string& key) const;  // Null when absent
};

struct JsonMember {
  std::string first;
  Json second;
};

// Throws std::runtime_error on malformed text.
Json ParseJson(const std::string& text);
std::string ReadFile(const std::string& path);

}  // namespace velmora::testing
