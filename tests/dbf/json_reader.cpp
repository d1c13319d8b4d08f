#include "json_reader.h"
#include "log/text_encoding.h"

#include <cstdlib>
#include <limits>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {
namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  Json Parse() {
    Json value = Value();
    Space();
    if (pos_ != s_.size()) Fail("trailing text");
    return value;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(pos_));
  }
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  bool Take(char c) {
    Space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail("short escape");
    unsigned v = static_cast<unsigned>(std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16));
    pos_ += 4;
    return v;
  }
  std::string String() {
    if (!Take('"')) Fail("string expected");
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) Fail("bad escape");
      char e = s_[pos_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            pos_ += 2;
            unsigned low = Hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          velmora::AppendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: out.push_back(e);
      }
    }
    if (pos_ >= s_.size()) Fail("unterminated string");
    ++pos_;
    return out;
  }
  Json Value() {
    Space();
    if (pos_ >= s_.size()) Fail("value expected");
    Json v;
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind = Json::Kind::Object;
      if (Take('}')) return v;
      do {
        Space();
        std::string key = String();
        if (!Take(':')) Fail("colon expected");
        Json member = Value();
        v.members.push_back(JsonMember{std::move(key), std::move(member)});
      } while (Take(','));
      if (!Take('}')) Fail("} expected");
    } else if (c == '[') {
      ++pos_;
      v.kind = Json::Kind::Array;
      if (Take(']')) return v;
      do v.items.push_back(Value());
      while (Take(','));
      if (!Take(']')) Fail("] expected");
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = String();
    } else if (s_.compare(pos_, 4, "null") == 0) {
      pos_ += 4;
    } else if (s_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      v.kind = Json::Kind::Bool;
      v.boolean = true;
    } else if (s_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      v.kind = Json::Kind::Bool;
    } else if (s_.compare(pos_, 3, "NaN") == 0) {
      pos_ += 3;
      v.kind = Json::Kind::Number;
      v.number = std::numeric_limits<double>::quiet_NaN();
    } else {
      size_t start = pos_;
      while (pos_ < s_.size() && std::string("+-0123456789.eE").find(s_[pos_]) != std::string::npos) ++pos_;
      if (start == pos_) Fail("unexpected character");
      v.kind = Json::Kind::Number;
      v.text = s_.substr(start, pos_ - start);
      v.integral = v.text.find_first_of(".eE") == std::string::npos;
      v.number = std::strtod(v.text.c_str(), nullptr);
    }
    return v;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

const Json* Json::Find(const std::string& key) const {
  for (const auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

const Json& Json::operator[](const std::string& key) const {
  static const Json null;
  const Json* found = Find(key);
  return found != nullptr ? *found : null;
}

Json ParseJson(const std::string& text) { return Parser(text).Parse(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace velmora::testing
