#include "parsing/date_format_detector.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace velmora {

namespace {

// Presence of characters in a text, for ruling layouts out before running their patterns.
// Bit c stands for the ASCII character c; all digits share the bit of '0', all white space
// (what "\s" matches) shares the bit of ' ', and bytes above 127 share the bit of DEL.
struct CharMask {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  void Set(unsigned char c) {
    if (c < 64) {
      lo |= std::uint64_t{1} << c;
    } else if (c < 128) {
      hi |= std::uint64_t{1} << (c - 64);
    }
  }
  // Every character of other is also in this mask.
  bool Covers(const CharMask& other) const {
    return ((other.lo & ~lo) | (other.hi & ~hi)) == 0;
  }
};

constexpr unsigned char Fold(unsigned char c) {
  if (c >= 128) return 127;  // no layout without a free-text piece admits DEL or non-ASCII
  if (c >= '0' && c <= '9') return '0';
  if (c == ' ' || (c >= 9 && c <= 13)) return ' ';
  return c;
}

CharMask MaskOf(std::string_view text) {
  CharMask mask;
  for (char ch : text) mask.Set(Fold(static_cast<unsigned char>(ch)));
  return mask;
}

struct ByteSet {
  std::uint64_t bits[4] = {0, 0, 0, 0};
  void Add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
  void AddAll() { bits[0] = bits[1] = bits[2] = bits[3] = ~std::uint64_t{0}; }
  void AddDigits() {
    for (unsigned char c = '0'; c <= '9'; ++c) Add(c);
  }
  bool Has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

bool PieceNeedsDigit(std::string_view piece) {
  return !(piece == "MW" || piece == "AP" || piece == "XF" || piece == "GMT" || piece == "UTC");
}

// What the layout's pattern says about the characters of a match, read from its short form.
struct Filter {
  CharMask required;  // characters every match contains
  CharMask allowed;   // characters a match may contain (all, when a piece admits any)
  ByteSet first;      // bytes a match may begin with
  std::size_t minLength = 0;
  std::size_t maxLength = 0;  // kUnbounded when a piece or repeat has no upper bound
};

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

void AddLength(Filter& f, std::size_t least, std::size_t most) {
  f.minLength += least;
  f.maxLength = (f.maxLength == kUnbounded || most == kUnbounded) ? kUnbounded : f.maxLength + most;
}

// Shortest and longest text of a piece.
void PieceLength(std::string_view piece, std::size_t& least, std::size_t& most) {
  struct Bounds {
    std::string_view piece;
    std::size_t least;
    std::size_t most;
  };
  static constexpr Bounds kBounds[] = {
      {"Y4", 4, 4},  {"Y2", 2, 2},  {"M", 1, 2},   {"M2", 2, 2},  {"MW", 0, kUnbounded},
      {"D", 1, 2},   {"D2", 2, 2},  {"H", 1, 2},   {"MI", 1, 2},  {"S", 1, 2},
      {"F3", 3, 3},  {"F6", 6, 6},  {"F7", 7, 7},  {"F9", 9, 9},  {"AP", 0, kUnbounded},
      {"TZ", 1, 6},  {"CC", 2, 2},  {"F1", 1, 1},  {"F2", 2, 2},  {"GMT", 3, 3},
      {"UTC", 3, 3}, {"XD", 1, 5},  {"XF", 0, kUnbounded}};
  for (const Bounds& b : kBounds) {
    if (b.piece == piece) {
      least = b.least;
      most = b.most;
      return;
    }
  }
  least = 0;
  most = kUnbounded;
}

void SetAll(CharMask& mask) { mask.lo = mask.hi = ~std::uint64_t{0}; }

void SetChars(CharMask& mask, std::string_view chars) {
  for (char c : chars) mask.Set(Fold(static_cast<unsigned char>(c)));
}

Filter Prefilter(const DateLayout& layout) {
  Filter f;
  const std::string_view form = layout.shortForm;
  const bool prefixOnly = form.empty() || form.back() != '$';  // only a prefix is compared
  bool atStart = true;
  std::size_t i = 0;
  while (i < form.size()) {
    const char c = form[i];
    const bool optional = i + 1 < form.size() && (form[i + 1] == '?' || form[i + 1] == '*');
    if (c == '^' || c == '$' || c == '+' || c == '?' || c == '*') {
      ++i;
      continue;
    }
    if (c == '{') {
      const std::size_t close = form.find('}', i);
      const std::string_view piece = form.substr(i + 1, close - i - 1);
      std::size_t least = 0;
      std::size_t most = 0;
      PieceLength(piece, least, most);
      AddLength(f, least, most);
      if (PieceNeedsDigit(piece)) {
        f.required.Set('0');
        f.allowed.Set('0');
      }
      if (piece == "XF") f.allowed.Set('0');
      if (piece == "D" || piece == "D2") f.allowed.Set('|');
      if (piece == "TZ") SetChars(f.allowed, "+|-:");
      if (piece == "GMT" || piece == "UTC") {
        SetChars(f.required, piece);
        SetChars(f.allowed, piece);
      }
      if (piece == "MW" || piece == "AP") SetAll(f.allowed);
      if (atStart) {
        if (piece == "MW" || piece == "AP") {
          f.first.AddAll();
        } else {
          f.first.AddDigits();
          if (piece == "D" || piece == "D2") f.first.Add('|');
        }
      }
      i = close + 1;
    } else if (c == '\\' && i + 1 < form.size()) {
      const char e = form[i + 1];
      const bool escOptional = i + 2 < form.size() && (form[i + 2] == '?' || form[i + 2] == '*');
      const bool escMany = i + 2 < form.size() && (form[i + 2] == '+' || form[i + 2] == '*');
      if (e == 'w') {
        AddLength(f, 3, 3);  // "\w{3}", the only use
      } else {
        AddLength(f, escOptional ? 0 : 1, escMany ? kUnbounded : 1);
      }
      if (e == 's') {
        if (!escOptional) f.required.Set(' ');
        f.allowed.Set(' ');
        if (atStart) f.first.AddAll();
      } else if (e == 'w') {
        SetAll(f.allowed);
        if (atStart) f.first.AddAll();
        if (i + 2 < form.size() && form[i + 2] == '{') i = form.find('}', i) - 1;  // "{3}"
      } else {
        if (!escOptional) f.required.Set(static_cast<unsigned char>(e));
        f.allowed.Set(static_cast<unsigned char>(e));
        if (atStart) f.first.Add(static_cast<unsigned char>(e));
      }
      i += 2;
    } else if (c == '.') {
      // An unescaped dot matches any character.
      AddLength(f, 1, 1);
      SetAll(f.allowed);
      if (atStart) f.first.AddAll();
      ++i;
    } else {
      AddLength(f, optional ? 0 : 1, 1);
      if (!optional) f.required.Set(Fold(static_cast<unsigned char>(c)));
      f.allowed.Set(Fold(static_cast<unsigned char>(c)));
      if (atStart) f.first.Add(static_cast<unsigned char>(c));
      ++i;
    }
    atStart = false;
  }
  if (atStart) f.first.AddAll();
  if (prefixOnly) {
    SetAll(f.allowed);
    f.maxLength = kUnbounded;
  }
  return f;
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

pcre2_match_data* ThreadMatchData() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create(static_cast<std::uint32_t>(DateLayoutMatch::kMaxGroups + 1), nullptr));
  return data.get();
}

// Texts longer than this are normalised into a heap buffer; shorter ones stay on the stack.
constexpr std::size_t kInlineText = 128;

std::string_view Trim(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

// Unquotes in place a text that starts with the quote q; returns the new length.
std::size_t Dequote(char* text, std::size_t size, char q) {
  if (size == 0 || text[0] != q) return size;
  std::size_t out = 0;
  std::size_t i = 1;
  while (i < size) {
    if (text[i] == q) {
      if (i + 1 < size && text[i + 1] == q) {
        text[out++] = q;
        i += 2;
        continue;
      }
      return out;  // closing quote: what follows is dropped
    }
    text[out++] = text[i++];
  }
  // No closing quote: the text stays as it was. Restore it.
  return static_cast<std::size_t>(-1);
}

// Normalises text into buf (which holds at least text.size() bytes); returns the length.
std::size_t NormaliseInto(std::string_view text, char* buf) {
  const std::string_view t = Trim(text);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::size_t size = t.size();
  for (char q : {'"', '\''}) {
    if (size == 0 || buf[0] != q) continue;
    std::string copy(buf, size);
    const std::size_t n = Dequote(buf, size, q);
    if (n == static_cast<std::size_t>(-1)) {
      copy.copy(buf, size);
    } else {
      size = n;
    }
  }
  return size;
}

}  // namespace

class CompiledDateLayouts {
 public:
  CompiledDateLayouts() : layouts_(DateLayouts()) {
    context_.reset(pcre2_match_context_create(nullptr));
    // Every layout pattern matches in time linear in the text; the limit only guards
    // against surprises on long texts.
    pcre2_set_match_limit(context_.get(), 1'000'000);
    pcre2_set_depth_limit(context_.get(), 10'000);
    codes_.reserve(layouts_.size());
    for (const DateLayout& layout : layouts_) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(layout.pattern.data()),
                                       layout.pattern.size(), 0, &error, &offset, nullptr);
      if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::logic_error("date layout \"" + layout.formatName + "\" does not compile: " +
                               reinterpret_cast<const char*>(message));
      }
      // JIT is an optimisation only; the interpreter gives the same answers.
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      codes_.emplace_back(code);
      filters_.push_back(Prefilter(layout));
    }
    // For every combination of character classes, the layouts that could match a text
    // made of exactly those classes.
    buckets_.resize(std::size_t{1} << kClasses);
    for (unsigned signature = 0; signature < buckets_.size(); ++signature) {
      for (std::size_t i = 0; i < filters_.size(); ++i) {
        const unsigned required = Signature(filters_[i].required);
        const unsigned allowed = Signature(filters_[i].allowed);
        if ((required & ~signature) == 0 && (signature & ~allowed) == 0) {
          buckets_[signature].push_back(static_cast<std::uint8_t>(i));
        }
      }
    }
  }

  const std::vector<DateLayout>& Layouts() const { return layouts_; }

  // The classes of characters a signature tells apart.
  static constexpr int kClasses = 11;

  static unsigned Signature(const CharMask& mask) {
    static const std::array<CharMask, kClasses> classes = [] {
      std::array<CharMask, kClasses> c{};
      SetChars(c[0], " ");
      SetChars(c[1], "-");
      SetChars(c[2], "/");
      SetChars(c[3], ".");
      SetChars(c[4], ":");
      SetChars(c[5], "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
      SetChars(c[6], ",");
      SetChars(c[7], "_");
      SetChars(c[8], "+");
      SetChars(c[9], "0");
      CharMask named;
      for (std::size_t k = 0; k < 10; ++k) {
        named.lo |= c[k].lo;
        named.hi |= c[k].hi;
      }
      c[10].lo = ~named.lo;  // everything else
      c[10].hi = ~named.hi;
      return c;
    }();
    unsigned signature = 0;
    for (std::size_t k = 0; k < classes.size(); ++k) {
      if ((mask.lo & classes[k].lo) != 0 || (mask.hi & classes[k].hi) != 0) signature |= 1u << k;
    }
    return signature;
  }

  bool Match(int index, std::string_view text, DateLayoutMatch* match) const {
    pcre2_match_data* data = ThreadMatchData();
    const int rc = pcre2_match(codes_[static_cast<std::size_t>(index)].get(),
                               reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data,
                               context_.get());
    if (rc < 0) return false;
    if (match != nullptr) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      const std::size_t groups = layouts_[static_cast<std::size_t>(index)].groups.size();
      match->groupCount = groups;
      for (std::size_t g = 0; g < DateLayoutMatch::kMaxGroups; ++g) {
        match->groups[g] = DateLayoutMatch::Span{};
        if (g < groups && static_cast<int>(g + 1) < rc && ovector[2 * (g + 1)] != PCRE2_UNSET) {
          match->groups[g].begin = ovector[2 * (g + 1)];
          match->groups[g].end = ovector[2 * (g + 1) + 1];
        }
      }
    }
    return true;
  }

  int Detect(std::string_view normalised) const {
    if (normalised.empty()) return -1;
    if (normalised.back() == '\n') {
      // "$" also matches before a final newline, which the filters do not model: a text
      // left with one after unquoting runs every pattern.
      for (std::size_t i = 0; i < filters_.size(); ++i) {
        if (Match(static_cast<int>(i), normalised, nullptr)) return static_cast<int>(i);
      }
      return -1;
    }
    const CharMask mask = MaskOf(normalised);
    const auto head = static_cast<unsigned char>(normalised.front());
    auto candidate = [&](std::size_t i) {
      const Filter& f = filters_[i];
      return normalised.size() >= f.minLength && normalised.size() <= f.maxLength &&
             mask.Covers(f.required) && f.allowed.Covers(mask) && f.first.Has(head) &&
             Match(static_cast<int>(i), normalised, nullptr);
    };
    for (std::uint8_t i : buckets_[Signature(mask)]) {
      if (candidate(i)) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  const std::vector<DateLayout>& layouts_;
  std::vector<std::unique_ptr<pcre2_code, CodeDeleter>> codes_;
  std::vector<Filter> filters_;
  std::vector<std::vector<std::uint8_t>> buckets_;  // by Signature, in table order
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
};

namespace {

std::shared_ptr<const CompiledDateLayouts> SharedCompiledLayouts() {
  static const std::shared_ptr<const CompiledDateLayouts> compiled =
      std::make_shared<const CompiledDateLayouts>();
  return compiled;
}

}  // namespace

TDateFormatDetector::TDateFormatDetector() : compiled_(SharedCompiledLayouts()) {}
TDateFormatDetector::~TDateFormatDetector() = default;

std::string TDateFormatDetector::Detect(std::string_view text) const {
  const int index = DetectLayout(text);
  if (index < 0) return std::string(kCannotDetect);
  return compiled_->Layouts()[static_cast<std::size_t>(index)].formatName;
}

int TDateFormatDetector::DetectLayout(std::string_view text) const {
  if (text.size() <= kInlineText) {
    char buf[kInlineText];
    const std::size_t n = NormaliseInto(text, buf);
    return compiled_->Detect(std::string_view(buf, n));
  }
  std::string buf(text.size(), '\0');
  const std::size_t n = NormaliseInto(text, buf.data());
  return compiled_->Detect(std::string_view(buf.data(), n));
}

const std::vector<DateLayout>& TDateFormatDetector::Layouts() const {
  return compiled_->Layouts();
}

std::string TDateFormatDetector::Normalise(std::string_view text) {
  std::string out;
  Normalise(text, out);
  return out;
}

void TDateFormatDetector::Normalise(std::string_view text, std::string& out) {
  out.resize(text.size());
  out.resize(NormaliseInto(text, out.data()));
}

bool TDateFormatDetector::MatchLayout(int index, std::string_view normalised,
                                      DateLayoutMatch& match) const {
  if (index < 0 || static_cast<std::size_t>(index) >= compiled_->Layouts().size()) return false;
  return compiled_->Match(index, normalised, &match);
}

}  // namespace velmora
