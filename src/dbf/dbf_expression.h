#pragma once

// Key expressions of index tags ("NAME", "UPPER(LAST)+FIRST", "STR(ID,5)"):
// the parser that turns the text into a tree, and the calculator that evaluates
// a tree with a comparison value standing for its field.
//
// Function names are those of the dBase function table of the SQL layer; a call
// of any other name fails with "Unknown function " + name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class TDBFExpressionType {
  etNone,
  etRoot,
  etGroup,
  etGroupEnd,
  etField,
  etConstant,
  etOperation,
  etFunction,
  etComma,
};

// Value of a node after evaluation. Dates are day counts since 1970-01-01.
struct TDBFExpressionValue {
  enum class Kind { Null, Text, Integer, Float, Date } kind = Kind::Null;
  std::string text;
  int64_t integer = 0;
  double number = 0;
};

struct TDBFExpression {
  TDBFExpressionType ExpressionType = TDBFExpressionType::etNone;
  // Operator text ("+", "==", ".AND.") or upper-cased function name.
  std::string ExpressionSubType;
  std::string Value;  // the token's text (field name, constant text)
  TDBFExpressionValue Constant;
  TDBFExpressionValue Result;
  char ResultType = 0;  // "C" text, "N" number, "D" date, 0 before evaluation
  std::vector<std::unique_ptr<TDBFExpression>> Arguments;
  std::unique_ptr<TDBFExpression> Left;
  std::unique_ptr<TDBFExpression> Right;
  TDBFExpression* Parent = nullptr;
  std::vector<std::string> Fields;  // field names used below this node, upper-cased
  int FieldNo = -1;                 // the table field of a single-field expression

  // The expression is one field name and nothing else.
  bool IsSingleField() const { return ExpressionType == TDBFExpressionType::etField; }
};

class TDBFExpressionParserExt {
 public:
  // `fieldNo` gives the table field number of a name (-1 when absent).
  explicit TDBFExpressionParserExt(std::function<int(std::string_view)> fieldNo);

  // Parses a key expression (blanks around it are ignored). Raises EDBFError
  // ("Unknown function NAME", or "Invalid expression ..." for text that is no
  // expression).
  std::unique_ptr<TDBFExpression> Parse(std::string_view text) const;

 private:
  std::function<int(std::string_view)> fieldNo_;
};

class TDBFExpressionCalculator {
 public:
  // Evaluates `expression` with `value` standing for its field(s); sets Result
  // and ResultType of every node and returns the root's result. Raises EDBFError
  // ("Invalid arguments for addition", ...) for operands that do not combine.
  static const TDBFExpressionValue& CalculateExpression(TDBFExpression& expression,
                                                        const TDBFExpressionValue& value);
};

}  // namespace velmora
