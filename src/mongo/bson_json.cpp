/*
 * Converts JSON text to and from TBSONDocument values, and also reformats JSON and writes
 * date-times as ISO text. JsonReader is a recursive-descent parser that keeps a byte cursor and a
 * count of open objects and arrays. It fills a document row by row, and each time it closes an
 * object it tries to collapse extended-JSON wrappers such as {"$oid":...} or {"$date":...} into a
 * value kind or into one of the header's typed text shapes. Date texts go through two replaceable
 * converter functions that every later read shares. JsonWriter walks a document or value into
 * compact JSON, with an optional shell notation for object ids and dates.
 */
#include "mongo/bson_json.h"
#include "log/text_encoding.h"

#include "parsing/date_format_parser.h"
#include "platform/byte_order.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace velmora {

namespace {

// Deepest allowed nesting, counting the top object as level 1; an object or array that would open
// level 201 fails.
constexpr int kMaxJsonNesting = 200;

// ---- dates ----------------------------------------------------------------------

TDateTime DefaultIsoDateText(const std::string& text) { return UnixMsToDateTime(ParseIsoDateText(text).millis); }

// Date values count days from 1899-12-30, so a result of 0 ms becomes 25569.0.
TDateTime DefaultDateTriple(const std::string& text) { return UnixMsToDateTime(ParseDateTriple(text).millis); }

// These converters serve every reader; SetJsonDateConverters swaps them, and the change applies to
// all later reads.
TJsonDateConverter g_iso_date = DefaultIsoDateText;
TJsonDateConverter g_date_triple = DefaultDateTriple;

// ---- UTF-16 positions for messages -------------------------------------------------

std::u16string ToUtf16(std::string_view s) {
  // Decodes UTF-8 leniently and only for message positions. It does not validate continuation
  // bytes, and a lead byte whose sequence would run past the end is taken as a single unit holding
  // the byte's own value.
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    // Example: C3 A9 takes the two-byte branch and gives (0x03 << 6) | 0x29 = U+00E9.
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    // Code points above the BMP become surrogate pairs. For example, U+1F600 gives 0xF600 after
    // the subtraction, so the high unit is D800 + 0x3D = D83D and the low unit is DC00 + 0x200 =
    // DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}


// Reverses ToUtf16. A high surrogate followed by a low one is joined into one code point, and any
// other unit is passed to AppendUtf8 unchanged.
std::string FromUtf16(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// 1-based UTF-16 position of byte offset i.
size_t Position16(std::string_view text, size_t i) { return ToUtf16(text.substr(0, i)).size() + 1; }

// ---- reader ---------------------------------------------------------------------

class JsonReader {
 public:
  // The reader only views the text, so the text must outlive it. i_ is the byte cursor and open_
  // counts the objects and arrays not yet closed.
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Accepts only an object at the top. The result is the byte offset just past its closing brace,
  // and text after that is left for the caller to check.
  size_t ReadInto(TBSONDocument& doc) {
    Expect('{', "JSON doesn't define an object, \"{\" expected.");
    open_ = 1;
    ReadObject(doc, 1);
    return i_;
  }

 private:
  // Builds a message pointing at the cursor with a 1-based UTF-16 position. It shows up to 8 units
  // before the cursor (prefixed with "..." when more precede), the unit at the cursor between >>>
  // and <<<, and up to 8 units after it. For example, at position 20 it shows units 11 to 18, then
  // unit 19, then units 20 to 27.
  [[noreturn]] void Fail(const std::string& message) const {
    std::u16string u = ToUtf16(s_);
    size_t pos = Position16(s_, std::min(i_, s_.size()));  // 1-based
    size_t before = pos - 1;
    std::string ctx = "\r\n(#" + std::to_string(pos) + ")\"";
    if (before > 8)
      ctx += "..." + FromUtf16(std::u16string_view(u).substr(before - 8, 8));
    else
      ctx += FromUtf16(std::u16string_view(u).substr(0, before));
    ctx += " >>> ";
    if (before < u.size()) ctx += FromUtf16(std::u16string_view(u).substr(before, 1));
    ctx += " <<< ";
    if (before + 1 < u.size()) ctx += FromUtf16(std::u16string_view(u).substr(before + 1, 8));
    ctx += "\"";
    throw EJsonDecodeException(message + ctx);
  }
  // Used whenever the text ends early. It reports how many containers were still open and gives no
  // position.
  [[noreturn]] void FailOpen() const {
    throw EJsonDecodeException("JSON with " + std::to_string(open_) + " objects or arrays not closed");
  }

  // Treats every byte up to 32 as blank, so control characters count as whitespace too.
  void SkipBlanks() {
    while (i_ < s_.size() && static_cast<uint8_t>(s_[i_]) <= 32) ++i_;
  }
  // Skips blanks and returns the next character without taking it; at the end of the
  // text inside open containers reports them.
  char Peek() {
    SkipBlanks();
    if (i_ >= s_.size()) {
      if (open_ > 0) FailOpen();
      return 0;
    }
    return s_[i_];
  }
  // Skips blanks first. Because of that, ExpectWord accepts blanks between the letters of a word,
  // so "n u l l" reads as null and "new Date(" passes its space.
  void Expect(char c, const char* message) {
    SkipBlanks();
    if (i_ >= s_.size()) {
      if (open_ > 0) FailOpen();
      Fail(message);
    }
    if (s_[i_] != c) Fail(message);
    ++i_;
  }
  // Matches the rest of a keyword after its first letter has already been taken.
  void ExpectWord(const char* rest, const char* message) {
    for (const char* p = rest; *p != 0; ++p) Expect(*p, message);
  }

  // Both the opening brace and the open_ increment are the caller's job. Closing here decrements
  // open_. A comma directly before "}" is accepted, so {"a":1,} reads like {"a":1}.
  void ReadObject(TBSONDocument& doc, int depth) {
    bool first = true;
    for (;;) {
      char c = Peek();
      if (c == '}') {
        ++i_;
        --open_;
        return;
      }
      // Every member after the first one must be preceded by a comma.
      if (!first) {
        Expect(',', "JSON element not delimited by comma");
        if (Peek() == '}') {
          ++i_;
          --open_;
          return;
        }
      }
      first = false;
      // A repeated key overwrites the earlier value through Set_Item, and the row keeps the place
      // where the key first appeared.
      std::string name = ReadName();
      Expect(':', "JSON key, value not separated by colon");
      ReadMemberValue(doc, name, depth);
    }
  }

  void ReadArray(TBSONArray& items, int depth) {
    bool first = true;
    for (;;) {
      char c = Peek();
      if (c == ']') {
        ++i_;
        --open_;
        return;
      }
      if (!first) {
        Expect(',', "JSON element not delimited by comma");
        if (Peek() == ']') {
          ++i_;
          --open_;
          return;
        }
      }
      first = false;
      ReadArrayValue(items, depth);
    }
  }

  // Names may be quoted or bare.
  std::string ReadName() {
    char c = Peek();
    if (c == '"') {
      ++i_;
      return ReadStringBody();
    }
    // A bare name runs up to a blank, a colon or a quote, and escapes work inside it. A colon
    // right away gives the empty name, so {:1} stores key "".
    std::string name;
    while (i_ < s_.size()) {
      char ch = s_[i_];
      if (static_cast<uint8_t>(ch) <= 32 || ch == ':' || ch == '"') break;
      if (ch == '\\') {
        AppendEscape(name);
        continue;
      }
      name.push_back(ch);
      ++i_;
    }
    // A bare name that runs to the end of the text is reported as unclosed containers.
    if (i_ >= s_.size()) FailOpen();
    return name;
  }

  // After the opening quote: up to the first unescaped quote.
  std::string ReadStringBody() {
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) FailOpen();
      char ch = s_[i_];
      if (ch == '"') {
        ++i_;
        return out;
      }
      if (ch == '\\') {
        AppendEscape(out);
        continue;
      }
      // Copies everything up to the next quote or backslash in one append. Control characters and
      // raw UTF-8 bytes pass through unchanged.
      size_t run = i_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\') ++run;
      out.append(s_.data() + i_, run - i_);
      i_ = run;
    }
  }

  // Reads exactly four hex digits in either case. For example, "00e9" gives 233.
  int Hex4() {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) FailOpen();
      char c = s_[i_];
      int h;
      if (c >= '0' && c <= '9') h = c - '0';
      else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
      else Fail("JSON Invalid espace sequence");
      v = v * 16 + h;
      ++i_;
    }
    return v;
  }

  void AppendEscape(std::string& out) {
    ++i_;  // the backslash
    if (i_ >= s_.size()) FailOpen();
    char c = s_[i_];
    switch (c) {
      case '"': case '/': case '\\': out.push_back(c); ++i_; return;
      case 'b': out.push_back('\b'); ++i_; return;
      case 'f': out.push_back('\f'); ++i_; return;
      case 'n': out.push_back('\n'); ++i_; return;
      case 'r': out.push_back('\r'); ++i_; return;
      case 't': out.push_back('\t'); ++i_; return;
      case 'u': {
        ++i_;
        uint32_t cp = static_cast<uint32_t>(Hex4());
        // A surrogate pair written as two escapes is one character.
        if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
          // If the second escape is not a low surrogate, the cursor goes back to it so that it is
          // read again as its own escape. The high surrogate is then appended alone.
          size_t save = i_;
          i_ += 2;
          uint32_t lo = static_cast<uint32_t>(Hex4());
          if (lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else {
            i_ = save;
          }
        }
        // The value appended here may be a lone surrogate when no low surrogate follows.
        AppendUtf8(out, cp);
        return;
      }
      default:
        Fail("JSON Unknown escape sequence");
    }
  }

  // Reads one value; documents are handled by the callers.
  enum class Shape { Scalar, Object, Array };
  // Only looks at the next character; the callers consume the opening bracket.
  Shape Classify() {
    char c = Peek();
    if (c == '{') return Shape::Object;
    if (c == '[') return Shape::Array;
    return Shape::Scalar;
  }

  // Besides strict JSON literals, this accepts the shell forms new Date(...), ISODate("...") and
  // ObjectId("...").
  TBSONValue ReadScalar() {
    char c = Peek();
    if (c == '"') {
      ++i_;
      return TBSONValue(ReadStringBody());
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber();
    if (c == 't') {
      ++i_;
      ExpectWord("rue", "JSON true misspelled");
      return TBSONValue(true);
    }
    if (c == 'f') {
      ++i_;
      ExpectWord("alse", "JSON false misspelled");
      return TBSONValue(false);
    }
    if (c == 'n') {
      ++i_;
      // "n" followed by "e" means new Date. Everything up to the first ")" is given to the
      // date-triple converter as it is written.
      if (Peek() == 'e') {
        ++i_;
        ExpectWord("wDate(", "JSON Date misspelled");
        size_t close = s_.find(')', i_);
        if (close == std::string_view::npos) {
          i_ = s_.size();
          FailOpen();
        }
        std::string args(s_.substr(i_, close - i_));
        i_ = close;
        Expect(')', "JSON Date misspelled");
        return TBSONValue::DateTime(g_date_triple(args));
      }
      ExpectWord("ull", "JSON null misspelled");
      return TBSONValue::Null();
    }
    // The text between the quotes is wrapped back into ISODate("...") because that is the form the
    // ISO converter receives.
    if (c == 'I') {
      ++i_;
      ExpectWord("SODate(\"", "JSON ISODate misspelled");
      size_t close = s_.find('"', i_);
      if (close == std::string_view::npos) {
        i_ = s_.size();
        FailOpen();
      }
      std::string taken(s_.substr(i_, close - i_));
      i_ = close;
      ExpectWord("\")", "JSON ISODate misspelled");
      return TBSONValue::DateTime(g_iso_date("ISODate(\"" + taken + "\")"));
    }
    if (c == 'O') {
      // ObjectID("<24 hex digits>") (or the shell's ObjectId): the object id's text.
      ++i_;
      ExpectWord("bjectI", "JSON ObjectId misspelled");
      // Accepts both ObjectID and ObjectId. No blanks are skipped before this letter.
      if (i_ < s_.size() && (s_[i_] == 'd' || s_[i_] == 'D')) ++i_;
      else Fail("JSON ObjectId misspelled");
      ExpectWord("(\"", "JSON ObjectId misspelled");
      const size_t close = s_.find('"', i_);
      if (close == std::string_view::npos) {
        i_ = s_.size();
        FailOpen();
      }
      // Keeps the id as ObjectID("<hex>") text, which is the header's object-id shape. Unlike a
      // $oid wrapper, the hex digits keep their case.
      const std::string text = ObjectIDPrefix + std::string(s_.substr(i_, close - i_)) + ObjectIDSuffix;
      i_ = close;
      ExpectWord("\")", "JSON ObjectId misspelled");
      if (!IsObjectIdText(text)) Fail("JSON ObjectId needs 24 hexadecimal digits");
      return TBSONValue(text);
    }
    Fail("JSON Unrecognized value type");
  }

  // A number with a fraction or exponent becomes a double. Otherwise the smallest fitting kind is
  // chosen: 12 gives Int32, 3000000000 gives Int64, and -2147483648 gives Int64 because the check
  // is on the magnitude.
  TBSONValue ReadNumber() {
    size_t start = i_;
    bool negative = false;
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    size_t digits_start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    size_t digits_end = i_;
    // The loop only gathers characters that could belong to the number; from_chars then has to
    // consume all of them. So "1." and "1e" fail, and "-.5" fails because it has no integer
    // digits.
    if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'E' || s_[i_] == 'e')) {
      ++i_;
      while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '+' || s_[i_] == '-' ||
                                s_[i_] == 'E' || s_[i_] == 'e'))
        ++i_;
      std::string_view t = s_.substr(start, i_ - start);
      double d = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), d);
      // These errors come without a position context, unlike Fail.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || digits_start == digits_end)
        throw EJsonDecodeException("'" + std::string(t) + "' is not a valid floating point value");
      return TBSONValue(d);
    }
    std::string_view t = s_.substr(start, i_ - start);
    if (digits_start == digits_end) throw EJsonDecodeException("'" + std::string(t) + "' is not a valid integer value");
    uint64_t mag = 0;
    bool overflow = false;
    for (size_t k = digits_start; k < digits_end; ++k) {
      unsigned dgt = static_cast<unsigned>(s_[k] - '0');
      // Sets the flag when mag * 10 + dgt would be more than 64 bits. After that, the wrapped
      // value of mag is never used.
      if (mag > (UINT64_MAX - dgt) / 10) overflow = true;
      mag = mag * 10 + dgt;
    }
    if (overflow || mag > (negative ? 9223372036854775808ull : 9223372036854775807ull)) {
      // Beyond 64 bits: keep the magnitude as a double rather than wrapping around.
      double d = 0;
      std::from_chars(t.data(), t.data() + t.size(), d);
      return TBSONValue(d);
    }
    // Example: 2147483647 fits Int32, while 2147483648 goes on to the 64-bit cases.
    if (mag < 2147483648ull) {
      int32_t v = static_cast<int32_t>(mag);
      return TBSONValue(negative ? -v : v);
    }
    // -9223372036854775808 cannot be negated as a positive int64, so it maps straight to
    // INT64_MIN.
    if (negative) return TBSONValue(mag == 9223372036854775808ull ? INT64_MIN : -static_cast<int64_t>(mag));
    return TBSONValue(static_cast<int64_t>(mag));
  }

  // Is passed the depth of the container about to open, so the limit holds for objects and for
  // arrays.
  void CheckDepth(int depth) {
    if (depth > kMaxJsonNesting) Fail("JSON nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  }

  // Arrays are always rebuilt from scratch. An object under a key that already holds a visible
  // document is read into that same document, so its earlier rows stay unless the JSON sets them
  // again.
  void ReadMemberValue(TBSONDocument& doc, const std::string& name, int depth) {
    switch (Classify()) {
      case Shape::Object: {
        CheckDepth(depth + 1);
        ++i_;
        ++open_;
        // The embedded document is stored before it is read, which fixes the row position to where
        // the key first appeared.
        const TBSONValue& existing = doc.Get_Item(name);
        TBSONDocumentRef sub;
        if (existing.IsDocument()) {
          sub = existing.AsDocument();
        } else {
          sub = TBSONDocument::Create();
          doc.Set_Item(name, TBSONValue(sub));
        }
        ReadObject(*sub, depth + 1);
        // Because inner objects are unwrapped before outer ones, {"$date":{"$numberLong":"5"}}
        // sees an Int64 inside and becomes a DateTime.
        if (auto v = Unwrap(*sub)) doc.Set_Item(name, std::move(*v));
        return;
      }
      case Shape::Array: {
        CheckDepth(depth + 1);
        ++i_;
        ++open_;
        TBSONArray items;
        ReadArray(items, depth + 1);
        doc.Set_Item(name, TBSONValue(std::move(items)));
        return;
      }
      case Shape::Scalar:
        doc.Set_Item(name, ReadScalar());
        return;
    }
  }

  void ReadArrayValue(TBSONArray& items, int depth) {
    switch (Classify()) {
      case Shape::Object: {
        CheckDepth(depth + 1);
        ++i_;
        ++open_;
        // Objects inside arrays are always new documents, because no key exists that could find an
        // earlier one.
        TBSONDocumentRef sub = TBSONDocument::Create();
        ReadObject(*sub, depth + 1);
        if (auto v = Unwrap(*sub))
          items.push_back(std::move(*v));
        else
          items.push_back(TBSONValue(std::move(sub)));
        return;
      }
      case Shape::Array: {
        CheckDepth(depth + 1);
        ++i_;
        ++open_;
        TBSONArray inner;
        ReadArray(inner, depth + 1);
        items.push_back(TBSONValue(std::move(inner)));
        return;
      }
      case Shape::Scalar:
        items.push_back(ReadScalar());
        return;
    }
  }

  // Extended JSON wrappers: a document of exactly one "$..." member of a known shape.
  static std::optional<TBSONValue> Unwrap(const TBSONDocument& d) {
    // Any wrapper it does not recognise, or whose contents do not fit, returns nullopt and stays
    // an ordinary document. Only documents with exactly one visible row can match.
    size_t n = d.Count();
    if (n == 0 || n > 2) return std::nullopt;
    std::string k = d.FirstKey();
    if (k.empty() || k[0] != '$') return std::nullopt;
    const TBSONValue& v = d.Get_Item(k);
    auto text = [&](const TBSONValue& x) { return x.Kind() == TBSONKind::Text; };
    // Documents with two rows also end up here, after the first key has been checked.
    if (n == 2) return std::nullopt;
    if (k == "$oid" && text(v)) {
      std::string t = ObjectIDPrefix + v.AsText() + ObjectIDSuffix;
      if (IsObjectIdText(t)) {
        // ObjectIDPrefix is 10 characters long, so positions 10 to 33 are exactly the 24 hex
        // digits; they are stored in lower case.
        for (size_t i = 10; i < 34; ++i) t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        return TBSONValue(t);
      }
      return std::nullopt;
    }
    if (k == "$numberInt" && text(v)) {
      int32_t x = 0;
      auto r = std::from_chars(v.AsText().data(), v.AsText().data() + v.AsText().size(), x);
      if (r.ec == std::errc() && r.ptr == v.AsText().data() + v.AsText().size()) return TBSONValue(x);
      return std::nullopt;
    }
    if (k == "$numberLong" && text(v)) {
      int64_t x = 0;
      auto r = std::from_chars(v.AsText().data(), v.AsText().data() + v.AsText().size(), x);
      if (r.ec == std::errc() && r.ptr == v.AsText().data() + v.AsText().size()) return TBSONValue(x);
      return std::nullopt;
    }
    if (k == "$numberDouble" && text(v)) {
      const std::string& t = v.AsText();
      // These texts are how WriteDouble writes non-finite doubles, so such values survive a round
      // trip.
      if (t == "NaN") return TBSONValue(std::nan(""));
      if (t == "Infinity") return TBSONValue(HUGE_VAL);
      if (t == "-Infinity") return TBSONValue(-HUGE_VAL);
      double x = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), x);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return TBSONValue(x);
      return std::nullopt;
    }
    if (k == "$date") {
      // A date text that the converter rejects with an exception leaves the wrapper as a document
      // instead of failing the read.
      if (text(v)) {
        try {
          return TBSONValue::DateTime(g_iso_date("ISODate(\"" + v.AsText() + "\")"));
        } catch (const std::exception&) {
          return std::nullopt;
        }
      }
      if (v.Kind() == TBSONKind::Int32 || v.Kind() == TBSONKind::Int64)
        return TBSONValue::DateTime(UnixMsToDateTime(v.ToInt64()));
      return std::nullopt;
    }
    if (k == "$numberDecimal" && text(v)) {
      uint8_t b[16];
      // Decimal128, MinKey, MaxKey and undefined are kept as raw elements under their BSON element
      // type codes 0x13, 0xFF, 0x7F and 0x06.
      if (Decimal128FromString(v.AsText(), b)) return TBSONValue::Raw(0x13, std::string(reinterpret_cast<char*>(b), 16));
      return std::nullopt;
    }
    if (k == "$minKey" && v.EqualsOne()) return TBSONValue::Raw(0xFF, std::string());
    if (k == "$maxKey" && v.EqualsOne()) return TBSONValue::Raw(0x7F, std::string());
    if (k == "$undefined" && v.Kind() == TBSONKind::Boolean && v.AsBoolean())
      return TBSONValue::Raw(0x06, std::string());
    if (k == "$symbol" && text(v)) return TBSONValue(v.AsText());
    if (k == "$code" && text(v)) return TBSONValue(JavaScriptCodePrefix + v.AsText());
    // Both pattern and options must be text. The result is the regex marker followed by
    // "/pattern/options".
    if (k == "$regularExpression" && v.IsDocument()) {
      const TBSONDocument& r = *v.AsDocument();
      if (r.Count() == 2 && text(r.Get_Item("pattern")) && text(r.Get_Item("options")))
        return TBSONValue(RegExPrefix + "/" + r.Get_Item("pattern").AsText() + "/" + r.Get_Item("options").AsText());
      return std::nullopt;
    }
    // t goes in the high 32 bits and i in the low 32. For example, t=1 and i=2 give 4294967298 as
    // an Int64.
    if (k == "$timestamp" && v.IsDocument()) {
      const TBSONDocument& r = *v.AsDocument();
      const TBSONValue& t = r.Get_Item("t");
      const TBSONValue& i = r.Get_Item("i");
      if (r.Count() == 2 && (t.Kind() == TBSONKind::Int32 || t.Kind() == TBSONKind::Int64) &&
          (i.Kind() == TBSONKind::Int32 || i.Kind() == TBSONKind::Int64))
        return TBSONValue(static_cast<int64_t>(static_cast<uint64_t>(t.ToInt64()) << 32 |
                                               (static_cast<uint64_t>(i.ToInt64()) & 0xFFFFFFFFu)));
      return std::nullopt;
    }
    if (k == "$binary" && v.IsDocument()) {
      const TBSONDocument& r = *v.AsDocument();
      const TBSONValue& b64 = r.Get_Item("base64");
      const TBSONValue& st = r.Get_Item("subType");
      if (r.Count() != 2 || !text(b64) || !text(st) || st.AsText().empty() || st.AsText().size() > 2)
        return std::nullopt;
      // subType is one or two hex digits. Reserved values from 0x0A to 0x7F are rejected, and
      // user-defined ones from 0x80 up are accepted.
      unsigned subtype = 0;
      auto rr = std::from_chars(st.AsText().data(), st.AsText().data() + st.AsText().size(), subtype, 16);
      if (rr.ec != std::errc() || rr.ptr != st.AsText().data() + st.AsText().size()) return std::nullopt;
      if (subtype >= 0x0A && subtype < 0x80) return std::nullopt;  // reserved subtypes
      const std::string& in = b64.AsText();
      // EVP_DecodeBlock gives 3 bytes for every 4 characters and counts padding as zero bytes, so
      // each trailing "=" takes one byte off. For example, "QQ==" decodes to 3, minus 2, which
      // leaves 1 byte.
      if (in.size() % 4 != 0) return std::nullopt;
      std::string out(in.size() / 4 * 3, '\0');
      int n = in.empty() ? 0
                         : EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                           reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
      if (n < 0) return std::nullopt;
      size_t len = static_cast<size_t>(n);
      if (!in.empty() && in[in.size() - 1] == '=') --len;
      if (in.size() >= 2 && in[in.size() - 2] == '=') --len;
      out.resize(len);
      // Subtypes with an inner structure must have it.
      if ((subtype == 3 || subtype == 4) && len != 16) return std::nullopt;
      // Subtype 2 must start with a four-byte length, read by Le32, that equals the number of
      // bytes after it.
      if (subtype == 2) {
        const auto* b = reinterpret_cast<const uint8_t*>(out.data());
        if (len < 4 || Le32(b) != len - 4)
          return std::nullopt;
      }
      if (subtype == 4) {
        // Same text shape as a loaded UUID.
        char buf[40];
        const auto* b = reinterpret_cast<const uint8_t*>(out.data());
        // The GUID text uses the 16 bytes in stored order as upper-case hex, grouped 4-2-2-2-6
        // inside braces.
        std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return TBSONValue(std::string(buf));
      }
      return TBSONValue::Binary(std::move(out), static_cast<uint8_t>(subtype));
    }
    return std::nullopt;
  }

  std::string_view s_;
  size_t i_ = 0;
  int open_ = 0;
};

// ---- writer ---------------------------------------------------------------------

void Escape(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 32) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
}

// NaN and infinities are written as $numberDouble wrappers, since plain JSON cannot hold them.
void WriteDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "{\"$numberDouble\":\"NaN\"}";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "{\"$numberDouble\":\"Infinity\"}" : "{\"$numberDouble\":\"-Infinity\"}";
    return;
  }
  char buf[40];
  // Uses 15 digits when they read back exactly, and 17 otherwise. 0.1 stays "0.1", while 1/3
  // becomes 0.33333333333333331. A whole double such as 2.0 is written as "2", which reads back as
  // Int32.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  double back = std::strtod(buf, nullptr);
  if (back != d) std::snprintf(buf, sizeof buf, "%.17g", d);
  // The C library formats with the "." of the C locale, which this program never changes.
  out += buf;
}

// Needs 4 output characters for each started group of 3 bytes, plus one byte for the terminating
// zero that EVP_EncodeBlock writes. The resize then drops that zero. One input byte, for example,
// takes a 5-byte buffer and leaves 4 characters.
std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

class JsonWriter {
 public:
  // Output builds up here; the free functions below move it out when the walk is done.
  std::string out;
  // Object ids and date-times in the shell's notation, unquoted.
  bool shell = false;

  // Only visible rows are written, in row order. Each key is pushed onto path_ while its value is
  // written, so errors can name where they happened.
  void Document(const TBSONDocument& d) {
    out.push_back('{');
    bool first = true;
    d.ForEach([&](const std::string& key, const TBSONValue& v) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('"');
      Escape(out, key);
      out += "\":";
      path_.push_back(" \"" + key + "\"");
      Value(v);
      path_.pop_back();
    });
    out.push_back('}');
  }

  void Value(const TBSONValue& v) {
    // Besides the nesting limit, this also bounds the recursion of Document and Value.
    if (path_.size() > 400) throw EJsonEncodeException("Document nested too deeply to write as JSON");
    switch (v.Kind()) {
      // An empty value cannot be written. The message lists the keys and array indices that lead
      // to it, for example ' "a" #2'.
      case TBSONKind::Empty: {
        std::string path;
        for (const std::string& p : path_) path += p;
        throw EJsonEncodeException("Unsupported variant type 0000" + path);
      }
      case TBSONKind::Null: out += "null"; return;
      case TBSONKind::Boolean: out += v.AsBoolean() ? "true" : "false"; return;
      case TBSONKind::Int32: out += std::to_string(v.AsInt32()); return;
      case TBSONKind::Int64: out += std::to_string(v.AsInt64()); return;
      case TBSONKind::Double: WriteDouble(out, v.AsDouble()); return;
      // Plain JSON writes the ISO text as a quoted string with no "Z", and that reads back as Text
      // rather than DateTime. Shell notation writes ISODate("...Z"), which the reader turns back
      // into a date.
      case TBSONKind::DateTime:
        if (shell) {
          out += "ISODate(\"" + DateTimeToIsoText(v.AsDateTime()) + "Z\")";
          return;
        }
        out.push_back('"');
        out += DateTimeToIsoText(v.AsDateTime());
        out.push_back('"');
        return;
      case TBSONKind::Text:
        // In shell notation, object-id text is written bare as ObjectID("..."), which is a form
        // ReadScalar accepts. Other typed texts are written as ordinary strings.
        if (shell && IsObjectIdText(v.AsText())) {
          out += v.AsText();
          return;
        }
        out.push_back('"');
        Escape(out, v.AsText());
        out.push_back('"');
        return;
      case TBSONKind::Document:
        // A document value that refers to no document is written as null.
        if (!v.AsDocument()) {
          out += "null";
          return;
        }
        Document(*v.AsDocument());
        return;
      case TBSONKind::Array: {
        out.push_back('[');
        const TBSONArray& a = v.AsArray();
        for (size_t i = 0; i < a.size(); ++i) {
          if (i != 0) out.push_back(',');
          path_.push_back(" #" + std::to_string(i));
          Value(a[i]);
          path_.pop_back();
        }
        out.push_back(']');
        return;
      }
      // Subtypes other than 0 use the $binary wrapper, with the subtype as two lower-case hex
      // digits.
      case TBSONKind::Binary: {
        if (v.BinarySubtype() != 0) {
          char st[8];
          std::snprintf(st, sizeof st, "%02x", v.BinarySubtype());
          out += "{\"$binary\":{\"base64\":\"" + Base64(v.Bytes()) + "\",\"subType\":\"" + st + "\"}}";
          return;
        }
        // Generic binary becomes an array of byte values from 0 to 255, which reads back as an
        // array of Int32 rather than as binary.
        out.push_back('[');
        for (size_t i = 0; i < v.Bytes().size(); ++i) {
          if (i != 0) out.push_back(',');
          out += std::to_string(static_cast<unsigned char>(v.Bytes()[i]));
        }
        out.push_back(']');
        return;
      }
      case TBSONKind::Raw:
        Raw(v);
        return;
    }
  }

  // Writes raw elements in extended-JSON shapes chosen by their stored element type. Any other
  // type is written as null.
  void Raw(const TBSONValue& v) {
    const std::string& p = v.Bytes();
    switch (v.RawType()) {
      case 0x06: out += "{\"$undefined\":true}"; return;
      case 0x7F: out += "{\"$maxKey\":1}"; return;
      case 0xFF: out += "{\"$minKey\":1}"; return;
      case 0x13:
        out += "{\"$numberDecimal\":\"" + Decimal128ToString(reinterpret_cast<const uint8_t*>(p.data())) + "\"}";
        return;
      case 0x0C: {  // int32 length, namespace with its zero byte, 12 id bytes
        // The namespace starts after the four-byte length and ends before its zero byte and the 12
        // id bytes.
        std::string ns = p.substr(4, p.size() - 4 - 12 - 1);
        std::string oid = ObjectIdText(reinterpret_cast<const uint8_t*>(p.data() + p.size() - 12));
        out += "{\"$dbPointer\":{\"$ref\":\"";
        Escape(out, ns);
        // Offset 10 and length 24 take just the hex digits out of ObjectIdText's ObjectID("...")
        // shape.
        out += "\",\"$id\":{\"$oid\":\"" + oid.substr(10, 24) + "\"}}}";
        return;
      }
      case 0x0F: {  // int32 total, string, scope document
        TMemoryStream s(p.data() + 4, p.size() - 4);
        // Int32At reads offset 4 of the payload, the length word of the code string, which counts
        // the string's zero byte. The code therefore starts at offset 8 and is len - 1 bytes long.
        int32_t len = s.Int32At(0);
        std::string code = p.substr(8, static_cast<size_t>(len > 0 ? len - 1 : 0));
        out += "{\"$code\":\"";
        Escape(out, code);
        out += "\",\"$scope\":";
        TBSONDocument scope;
        // The scope document starts right after the code string's zero byte and runs to the end of
        // the payload.
        scope.LoadFromBytes(p.data() + 8 + len, p.size() - 8 - static_cast<size_t>(len));
        Document(scope);
        out += "}";
        return;
      }
      default:
        out += "null";
    }
  }

 private:
  std::vector<std::string> path_;
};

}  // namespace

// Passing null for either converter puts its default back.
void SetJsonDateConverters(TJsonDateConverter iso_date_text, TJsonDateConverter date_triple) {
  g_iso_date = iso_date_text != nullptr ? iso_date_text : DefaultIsoDateText;
  g_date_triple = date_triple != nullptr ? date_triple : DefaultDateTriple;
}

// Reads into an existing document, so its earlier contents matter for reused embedded documents.
// The result is the offset after the closing brace.
size_t JsonIntoBson(std::string_view text, TBSONDocument& doc) {
  JsonReader reader(text);
  return reader.ReadInto(doc);
}

// Unlike JsonIntoBson, this rejects anything other than blanks after the object.
TBSONDocumentRef JsonToBson(std::string_view text) {
  TBSONDocumentRef doc = TBSONDocument::Create();
  size_t end = JsonIntoBson(text, *doc);
  while (end < text.size() && static_cast<uint8_t>(text[end]) <= 32) ++end;
  // The position in this message is a 1-based UTF-16 offset, the same measure Fail uses.
  if (end < text.size())
    throw EJsonDecodeException("JSON with unexpected data past end #" + std::to_string(Position16(text, end)));
  return doc;
}

// Plain output: dates are quoted strings and object ids are quoted text.
std::string BsonToJson(const TBSONDocument& doc) {
  JsonWriter w;
  w.Document(doc);
  return std::move(w.out);
}

std::string BsonValueToJson(const TBSONValue& value) {
  JsonWriter w;
  w.Value(value);
  return std::move(w.out);
}

// Shell output: ISODate(...) and bare ObjectID(...) forms that the reader accepts again.
std::string BsonToShellJson(const TBSONDocument& doc) {
  JsonWriter w;
  w.shell = true;
  w.Document(doc);
  return std::move(w.out);
}

std::string BsonValueToShellJson(const TBSONValue& value) {
  JsonWriter w;
  w.shell = true;
  w.Value(value);
  return std::move(w.out);
}

// Re-lays out compact or loosely spaced JSON with one member or element per line. Blanks outside
// strings are dropped and each colon is followed by one space. For example, {"a":[1,2]} with
// indent 2 gives "{", then two spaces and "a": [, then 1, and 2 indented by 4, then ] and } on
// their own lines.
std::string IndentJson(std::string_view json, int indent) {
  std::string out;
  out.reserve(json.size() + json.size() / 2);
  int depth = 0;
  auto new_line = [&] {
    out.push_back('\n');
    out.append(static_cast<size_t>(std::max(depth, 0) * indent), ' ');
  };
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      // Copy the whole text, escapes included.
      size_t j = i + 1;
      while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
      // A string that never closes is copied through to the end of the input.
      out.append(json.substr(i, std::min(j, json.size() - 1) - i + 1));
      i = j;
      continue;
    }
    switch (c) {
      case '{':
      case '[': {
        // An empty object or array stays on its line.
        size_t j = i + 1;
        while (j < json.size() && static_cast<unsigned char>(json[j]) <= 32) ++j;
        // "{ }" and "[ ]" become "{}" and "[]" with no line break.
        if (j < json.size() && json[j] == (c == '{' ? '}' : ']')) {
          out.push_back(c);
          out.push_back(json[j]);
          i = j;
          break;
        }
        out.push_back(c);
        ++depth;
        new_line();
        break;
      }
      case '}':
      case ']':
        // Indentation never goes below zero, even when closers outnumber openers.
        --depth;
        new_line();
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        new_line();
        break;
      case ':':
        out += ": ";
        break;
      // Whitespace outside strings is dropped, because the line breaks and indentation are written
      // anew.
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Formats as UTC-style text with milliseconds and no zone suffix. For example, 0 ms gives
// 1970-01-01T00:00:00.000.
std::string DateTimeToIsoText(TDateTime d) {
  int64_t ms = DateTimeToUnixMs(d);
  // Rounds the day down for times before 1970, so the time of day is never negative. For example,
  // -1 ms gives day -1 and a rest of 86399999 ms, which is 1969-12-31T23:59:59.999.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  int y, m, dd;
  CivilFromDays(days, y, m, dd);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, dd,
                static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return buf;
}

}  // namespace velmora
