#include "dbf/dbf_expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dbf/dbf_sql_functions.h"
#include "dbf/dbf_types.h"
#include "platform/string_util.h"

namespace velmora {
namespace {

enum class TokenKind { Number, Text, Name, Operator, Open, Close, Comma, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
};

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

[[noreturn]] void Invalid(std::string_view text, size_t at) {
  throw EDBFError("Invalid expression \"" + std::string(text) + "\" at position " + std::to_string(at + 1));
}

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
      continue;
    }
    Token t;
    if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
        (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])) != 0)) {
      size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) != 0 || s[j] == '.' || s[j] == ',')) {
        // A comma belongs to the number only when a digit follows and it is no
        // argument separator: "1,5" inside a call is two arguments.
        if (s[j] == ',') break;
        ++j;
      }
      t.kind = TokenKind::Number;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos) Invalid(s, i);
      t.kind = TokenKind::Text;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (IsNameStart(c)) {
      size_t j = i;
      while (true) {
        while (j < n && IsNameChar(s[j])) ++j;
        // Alias and memory-variable prefixes belong to the name.
        if (j + 1 < n && s[j] == '.' && IsNameStart(s[j + 1])) {
          ++j;
          continue;
        }
        if (j + 2 < n && s[j] == '-' && s[j + 1] == '>' && IsNameStart(s[j + 2])) {
          j += 2;
          continue;
        }
        break;
      }
      t.kind = TokenKind::Name;
      t.text = std::string(s.substr(i, j - i));
      i = j;
    } else if (c == '.') {
      // .AND. .OR. .NOT. .T. .F.
      const size_t end = s.find('.', i + 1);
      if (end == std::string_view::npos) Invalid(s, i);
      const std::string word = ToUpperAscii(s.substr(i, end - i + 1));
      if (word == ".T." || word == ".F.") {
        t.kind = TokenKind::Number;
        t.text = word == ".T." ? "1" : "0";
      } else if (word == ".AND." || word == ".OR." || word == ".NOT.") {
        t.kind = TokenKind::Operator;
        t.text = word;
      } else {
        Invalid(s, i);
      }
      i = end + 1;
    } else if (c == '(') {
      t.kind = TokenKind::Open;
      ++i;
    } else if (c == ')') {
      t.kind = TokenKind::Close;
      ++i;
    } else if (c == ',') {
      t.kind = TokenKind::Comma;
      ++i;
    } else {
      static const char* const kOperators[] = {"==", "<>", "!=", "<=", ">=", "**", "=", "<", ">", "#",
                                               "$",  "+",  "-",  "*",  "/",  "%",  "^", "!"};
      bool matched = false;
      for (const char* op : kOperators) {
        const std::string_view o(op);
        if (s.substr(i, o.size()) == o) {
          t.kind = TokenKind::Operator;
          t.text = std::string(o);
          i += o.size();
          matched = true;
          break;
        }
      }
      if (!matched) Invalid(s, i);
    }
    tokens.push_back(std::move(t));
  }
  tokens.push_back(Token{});
  return tokens;
}

int Precedence(const std::string& op) {
  if (op == ".OR.") return 1;
  if (op == ".AND.") return 2;
  if (op == "=" || op == "==" || op == "<>" || op == "!=" || op == "#" || op == "<" || op == ">" || op == "<=" ||
      op == ">=" || op == "$") {
    return 3;
  }
  if (op == "+" || op == "-") return 4;
  if (op == "*" || op == "/" || op == "%") return 5;
  if (op == "^" || op == "**") return 6;
  return 0;
}

bool IsKnownFunction(const std::string& upperName) {
  for (const TDBFFunctionInfo& info : TDBFFunctions::Instance().FunctionInfos()) {
    if (EqualsIgnoreCase(info.function_name, upperName)) return true;
  }
  return false;
}

void AddFields(TDBFExpression& node, const TDBFExpression& child) {
  for (const std::string& f : child.Fields) {
    bool present = false;
    for (const std::string& g : node.Fields) present = present || g == f;
    if (!present) node.Fields.push_back(f);
  }
}

class Parser {
 public:
  Parser(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

  std::unique_ptr<TDBFExpression> Expression(int minPrecedence = 1) {
    auto left = Operand();
    while (Peek().kind == TokenKind::Operator) {
      const std::string op = ToUpperAscii(Peek().text);
      const int p = Precedence(op);
      if (p == 0 || p < minPrecedence) break;
      ++pos_;
      auto right = Expression(op == "^" || op == "**" ? p : p + 1);
      auto node = std::make_unique<TDBFExpression>();
      node->ExpressionType = TDBFExpressionType::etOperation;
      node->ExpressionSubType = op == "=" ? "==" : op;
      node->Value = op;
      AddFields(*node, *left);
      AddFields(*node, *right);
      left->Parent = node.get();
      right->Parent = node.get();
      node->Left = std::move(left);
      node->Right = std::move(right);
      left = std::move(node);
    }
    return left;
  }

  bool AtEnd() const { return tokens_[pos_].kind == TokenKind::End; }
  [[noreturn]] void Fail() const { Invalid(text_, pos_ < tokens_.size() ? pos_ : 0); }

 private:
  const Token& Peek() const { return tokens_[pos_]; }

  std::unique_ptr<TDBFExpression> Operand() {
    const Token& t = Peek();
    auto node = std::make_unique<TDBFExpression>();
    switch (t.kind) {
      case TokenKind::Number: {
        node->ExpressionType = TDBFExpressionType::etConstant;
        node->Value = t.text;
        if (t.text.find('.') == std::string::npos) {
          node->Constant.kind = TDBFExpressionValue::Kind::Integer;
          node->Constant.integer = std::strtoll(t.text.c_str(), nullptr, 10);
        } else {
          node->Constant.kind = TDBFExpressionValue::Kind::Float;
          node->Constant.number = std::strtod(t.text.c_str(), nullptr);
        }
        ++pos_;
        return node;
      }
      case TokenKind::Text:
        node->ExpressionType = TDBFExpressionType::etConstant;
        node->Value = t.text;
        node->Constant.kind = TDBFExpressionValue::Kind::Text;
        node->Constant.text = t.text;
        ++pos_;
        return node;
      case TokenKind::Name: {
        const std::string upper = ToUpperAscii(t.text);
        ++pos_;
        if (Peek().kind == TokenKind::Open) {
          if (!IsKnownFunction(upper)) throw EDBFError("Unknown function " + t.text);
          ++pos_;
          node->ExpressionType = TDBFExpressionType::etFunction;
          node->ExpressionSubType = upper;
          node->Value = t.text;
          if (Peek().kind != TokenKind::Close) {
            while (true) {
              auto argument = Expression();
              argument->Parent = node.get();
              AddFields(*node, *argument);
              node->Arguments.push_back(std::move(argument));
              if (Peek().kind == TokenKind::Comma) {
                ++pos_;
                continue;
              }
              break;
            }
          }
          if (Peek().kind != TokenKind::Close) Fail();
          ++pos_;
          return node;
        }
        node->ExpressionType = TDBFExpressionType::etField;
        node->Value = t.text;
        // An alias prefix ("CUST->NAME", "M.NAME") does not change the field.
        std::string field = upper;
        const size_t arrow = field.rfind("->");
        if (arrow != std::string::npos) field.erase(0, arrow + 2);
        node->Fields.push_back(field);
        return node;
      }
      case TokenKind::Open: {
        ++pos_;
        auto inner = Expression();
        if (Peek().kind != TokenKind::Close) Fail();
        ++pos_;
        node->ExpressionType = TDBFExpressionType::etGroup;
        AddFields(*node, *inner);
        inner->Parent = node.get();
        node->Arguments.push_back(std::move(inner));
        return node;
      }
      case TokenKind::Operator: {
        const std::string op = ToUpperAscii(t.text);
        if (op != "-" && op != "+" && op != "!" && op != ".NOT.") Fail();
        ++pos_;
        auto operand = Operand();
        node->ExpressionType = TDBFExpressionType::etOperation;
        node->ExpressionSubType = op == "!" ? ".NOT." : (op == "-" ? "NEG" : (op == "+" ? "POS" : op));
        node->Value = op;
        AddFields(*node, *operand);
        operand->Parent = node.get();
        node->Right = std::move(operand);
        return node;
      }
      default:
        Fail();
    }
  }

  std::string_view text_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

}  // namespace

TDBFExpressionParserExt::TDBFExpressionParserExt(std::function<int(std::string_view)> fieldNo)
    : fieldNo_(std::move(fieldNo)) {}

std::unique_ptr<TDBFExpression> TDBFExpressionParserExt::Parse(std::string_view text) const {
  // Stored expressions are padded with blanks (and sometimes end in zeros).
  while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) != 0 || text.back() == '\0')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  if (text.empty()) Invalid(text, 0);
  Parser parser(text, Tokenize(text));
  auto expression = parser.Expression();
  if (!parser.AtEnd()) parser.Fail();
  // A whole expression in parentheses is its inner expression.
  while (expression->ExpressionType == TDBFExpressionType::etGroup) {
    auto inner = std::move(expression->Arguments.front());
    inner->Parent = nullptr;
    expression = std::move(inner);
  }
  if (expression->IsSingleField() && fieldNo_) expression->FieldNo = fieldNo_(expression->Fields.front());
  return expression;
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

using Kind = TDBFExpressionValue::Kind;

[[noreturn]] void InvalidArguments(const std::string& op) {
  const char* what = "comparison";
  if (op == "+") what = "addition";
  else if (op == "-") what = "substraction";
  else if (op == "*") what = "multiplication";
  else if (op == "/") what = "division";
  throw EDBFError(std::string("Invalid arguments for ") + what);
}

bool IsNumber(const TDBFExpressionValue& v) { return v.kind == Kind::Integer || v.kind == Kind::Float; }
double AsDouble(const TDBFExpressionValue& v) {
  return v.kind == Kind::Integer || v.kind == Kind::Date ? static_cast<double>(v.integer) : v.number;
}

TDBFExpressionValue Text(std::string s) {
  TDBFExpressionValue v;
  v.kind = Kind::Text;
  v.text = std::move(s);
  return v;
}
TDBFExpressionValue Integer(int64_t i) {
  TDBFExpressionValue v;
  v.kind = Kind::Integer;
  v.integer = i;
  return v;
}
TDBFExpressionValue Float(double d) {
  TDBFExpressionValue v;
  v.kind = Kind::Float;
  v.number = d;
  return v;
}

std::string DateDigits(int64_t days) {
  const auto parts = dbf_sql_dates::CivilFromDays(days + 25569);  // day 0 of the SQL layer is 1899-12-30
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", parts.year, parts.month, parts.day);
  return buf;
}

std::string NumberText(const TDBFExpressionValue& v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, AsDouble(v));
  std::string s = buf;
  if (static_cast<int>(s.size()) > width) s.assign(static_cast<size_t>(width), '*');
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string TrimLeft(std::string s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

TDBFExpressionValue CallFunction(const std::string& name, const std::vector<TDBFExpressionValue>& a) {
  for (const auto& v : a) {
    if (v.kind == Kind::Null) return {};
  }
  auto text = [&](size_t i) -> const std::string& {
    if (i >= a.size() || a[i].kind != Kind::Text) {
      throw EDBFError("Invalid type of argument #" + std::to_string(i + 1) + " for function " + name);
    }
    return a[i].text;
  };
  auto number = [&](size_t i) -> double {
    if (i >= a.size() || !IsNumber(a[i])) {
      throw EDBFError("Invalid type of argument #" + std::to_string(i + 1) + " for function " + name);
    }
    return AsDouble(a[i]);
  };
  if (name == "UPPER" || name == "LOWER") {
    std::string s = text(0);
    for (char& c : s) {
      c = static_cast<char>(name == "UPPER" ? std::toupper(static_cast<unsigned char>(c))
                                            : std::tolower(static_cast<unsigned char>(c)));
    }
    return Text(std::move(s));
  }
  if (name == "TRIM") return Text(TrimRight(text(0)));
  if (name == "LTRIM") return Text(TrimLeft(text(0)));
  if (name == "ALLTRIM") return Text(TrimLeft(TrimRight(text(0))));
  if (name == "LEFT" || name == "RIGHT") {
    const std::string& s = text(0);
    const auto count = static_cast<size_t>(std::max(0.0, number(1)));
    if (count >= s.size()) return Text(s);
    return Text(name == "LEFT" ? s.substr(0, count) : s.substr(s.size() - count));
  }
  if (name == "SUBSTR") {
    const std::string& s = text(0);
    const auto start = static_cast<size_t>(std::max(1.0, number(1)));
    if (start > s.size()) return Text("");
    const size_t count = a.size() > 2 ? static_cast<size_t>(std::max(0.0, number(2))) : std::string::npos;
    return Text(s.substr(start - 1, count));
  }
  if (name == "STR") {
    const int width = a.size() > 1 ? static_cast<int>(number(1)) : 10;
    const int decimals = a.size() > 2 ? static_cast<int>(number(2)) : 0;
    number(0);
    return Text(NumberText(a[0], std::clamp(width, 1, 64), std::clamp(decimals, 0, 30)));
  }
  if (name == "DTOS") {
    if (a.empty() || a[0].kind != Kind::Date) throw EDBFError("Invalid type of argument #1 for function DTOS");
    return Text(DateDigits(a[0].integer));
  }
  if (name == "VAL") return Float(std::strtod(text(0).c_str(), nullptr));
  if (name == "LEN") return Integer(static_cast<int64_t>(text(0).size()));
  if (name == "ABS") return a[0].kind == Kind::Integer ? Integer(std::llabs(a[0].integer)) : Float(std::fabs(number(0)));
  if (name == "INT") return Integer(static_cast<int64_t>(std::trunc(number(0))));
  throw EDBFError("Function " + name + " cannot be evaluated for an index key");
}

int CompareValues(const TDBFExpressionValue& l, const TDBFExpressionValue& r, const std::string& op) {
  if (l.kind == Kind::Text && r.kind == Kind::Text) {
    const int c = l.text.compare(r.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if ((IsNumber(l) || l.kind == Kind::Date) && (IsNumber(r) || r.kind == Kind::Date)) {
    const double x = AsDouble(l);
    const double y = AsDouble(r);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  InvalidArguments(op);
}

TDBFExpressionValue Operate(const std::string& op, const TDBFExpressionValue& l, const TDBFExpressionValue& r) {
  if (l.kind == Kind::Null || r.kind == Kind::Null) return {};
  if (op == "+" || op == "-") {
    if (l.kind == Kind::Text || r.kind == Kind::Text) {
      if (l.kind != Kind::Text || r.kind != Kind::Text) InvalidArguments(op);
      if (op == "+") return Text(l.text + r.text);
      // "-" moves the trailing blanks of the left text to the end.
      std::string left = l.text;
      size_t blanks = 0;
      while (!left.empty() && left.back() == ' ') {
        left.pop_back();
        ++blanks;
      }
      return Text(left + r.text + std::string(blanks, ' '));
    }
    if (l.kind == Kind::Date && IsNumber(r)) {
      TDBFExpressionValue v = l;
      v.integer += static_cast<int64_t>(op == "+" ? AsDouble(r) : -AsDouble(r));
      return v;
    }
    if (l.kind == Kind::Date && r.kind == Kind::Date && op == "-") return Integer(l.integer - r.integer);
    if (!IsNumber(l) || !IsNumber(r)) InvalidArguments(op);
    if (l.kind == Kind::Integer && r.kind == Kind::Integer) {
      return Integer(op == "+" ? l.integer + r.integer : l.integer - r.integer);
    }
    return Float(op == "+" ? AsDouble(l) + AsDouble(r) : AsDouble(l) - AsDouble(r));
  }
  if (op == "*" || op == "/" || op == "%" || op == "^" || op == "**") {
    if (!IsNumber(l) || !IsNumber(r)) InvalidArguments(op);
    if (op == "*") {
      if (l.kind == Kind::Integer && r.kind == Kind::Integer) return Integer(l.integer * r.integer);
      return Float(AsDouble(l) * AsDouble(r));
    }
    if (op == "/") {
      if (AsDouble(r) == 0) return {};
      return Float(AsDouble(l) / AsDouble(r));
    }
    if (op == "%") {
      if (AsDouble(r) == 0) return {};
      return Float(std::fmod(AsDouble(l), AsDouble(r)));
    }
    return Float(std::pow(AsDouble(l), AsDouble(r)));
  }
  if (op == ".AND." || op == ".OR.") {
    if (!IsNumber(l) || !IsNumber(r)) InvalidArguments(op);
    const bool x = AsDouble(l) != 0;
    const bool y = AsDouble(r) != 0;
    return Integer(op == ".AND." ? (x && y) : (x || y));
  }
  if (op == "$") {
    if (l.kind != Kind::Text || r.kind != Kind::Text) InvalidArguments(op);
    return Integer(r.text.find(l.text) != std::string::npos ? 1 : 0);
  }
  const int c = CompareValues(l, r, op);
  bool result = false;
  if (op == "==") result = c == 0;
  else if (op == "<>" || op == "!=" || op == "#") result = c != 0;
  else if (op == "<") result = c < 0;
  else if (op == ">") result = c > 0;
  else if (op == "<=") result = c <= 0;
  else if (op == ">=") result = c >= 0;
  else InvalidArguments(op);
  return Integer(result ? 1 : 0);
}

char TypeLetter(const TDBFExpressionValue& v) {
  switch (v.kind) {
    case Kind::Text: return 'C';
    case Kind::Integer:
    case Kind::Float: return 'N';
    case Kind::Date: return 'D';
    case Kind::Null: return 0;
  }
  return 0;
}

void Evaluate(TDBFExpression& node, const TDBFExpressionValue& value, int depth) {
  if (depth > 256) throw EDBFError("Expression is nested too deeply");
  switch (node.ExpressionType) {
    case TDBFExpressionType::etField:
      node.Result = value;
      break;
    case TDBFExpressionType::etConstant:
      node.Result = node.Constant;
      break;
    case TDBFExpressionType::etGroup:
      Evaluate(*node.Arguments.front(), value, depth + 1);
      node.Result = node.Arguments.front()->Result;
      break;
    case TDBFExpressionType::etFunction: {
      std::vector<TDBFExpressionValue> arguments;
      for (auto& argument : node.Arguments) {
        Evaluate(*argument, value, depth + 1);
        arguments.push_back(argument->Result);
      }
      node.Result = CallFunction(node.ExpressionSubType, arguments);
      break;
    }
    case TDBFExpressionType::etOperation: {
      Evaluate(*node.Right, value, depth + 1);
      const TDBFExpressionValue& r = node.Right->Result;
      if (!node.Left) {
        if (r.kind == Kind::Null) {
          node.Result = {};
        } else if (node.ExpressionSubType == ".NOT.") {
          if (!IsNumber(r)) InvalidArguments("comparison");
          node.Result = Integer(AsDouble(r) == 0 ? 1 : 0);
        } else if (node.ExpressionSubType == "NEG") {
          if (!IsNumber(r)) InvalidArguments("-");
          node.Result = r.kind == Kind::Integer ? Integer(-r.integer) : Float(-r.number);
        } else {
          node.Result = r;
        }
        break;
      }
      Evaluate(*node.Left, value, depth + 1);
      node.Result = Operate(node.ExpressionSubType, node.Left->Result, r);
      break;
    }
    default:
      node.Result = {};
      break;
  }
  node.ResultType = TypeLetter(node.Result);
}

}  // namespace

const TDBFExpressionValue& TDBFExpressionCalculator::CalculateExpression(TDBFExpression& expression,
                                                                         const TDBFExpressionValue& value) {
  Evaluate(expression, value, 0);
  return expression.Result;
}

}  // namespace velmora
