#pragma once

// TDefinedValuesParser: named values of an SQL window's text. A line holding
// "DEFINE name=value [name2="a value"]" (usually inside a comment, so that the line
// stays harmless SQL) defines values; "&&name" elsewhere is replaced by the value of
// that name (names compared without regard to case). Texts in quotes and comments are
// left as written, so a "&&" inside a string literal stays.
//
//   -- DEFINE t=orders
//   select * from &&t where NOTE <> '&&t'   ->   select * from orders where NOTE <> '&&t'
//
// "&name" (one ampersand) marks a macro whose value the user is asked for; Macros
// lists them and ReplaceMacros fills them in, with the same quoting rules.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class TDefinedValuesParser {
 public:
  // Rebuilds the defined values from the DEFINE lines of `text` and returns the text
  // with every defined "&&name" replaced. Undefined names stay as written; so do the
  // DEFINE lines.
  std::string Apply(const std::string& text);

  // name, value in the order defined (a later definition of a name wins on lookup).
  const std::vector<std::pair<std::string, std::string>>& Values() const { return values_; }
  // The value of a name (without regard to case); false when undefined.
  bool Lookup(const std::string& name, std::string& value) const;

  // The names of the "&name" macros of a text outside quotes and comments, each once,
  // in order of appearance.
  static std::vector<std::string> Macros(const std::string& text);
  // Every "&name" macro outside quotes and comments replaced by its value (names
  // compared without regard to case; macros without a value become empty).
  static std::string ReplaceMacros(const std::string& text, const std::map<std::string, std::string>& values);

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace velmora
