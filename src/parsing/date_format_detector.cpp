#include "parsing/date_format_detector.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace velmora {

namespace {

// Presence of characters in a text, for ruling layouts out before running their patterns.
// Bit c stands for the ASCII character c; all digits share the bit of '0' and all white
// space (what "\s" matches) shares the bit of ' '. Bytes above 127 set no bit.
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
  bool Covers(const CharMask& required) const {
    return ((required.lo & ~lo) | (required.hi & ~hi)) == 0;
  }
};

constexpr unsigned char Fold(unsigned char c) {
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

// Characters every match of the layout must contain, and the bytes a match can begin with,
// read from the short form of the layout.
void Prefilter(const DateLayout& layout, CharMask& required, ByteSet& first) {
  const std::string_view form = layout.shortForm;
  bool atStart = true;
  auto setFirstLiteral = [&](unsigned char c) {
    if (atStart) first.Add(c);
    atStart = false;
  };
  std::size_t i = 0;
  while (i < form.size()) {
    const char c = form[i];
    const bool optional = i + 1 < form.size() && (form[i + 1] == '?' || form[i + 1] == '*');
    if (c == '^' || c == '$') {
      ++i;
    } else if (c == '{') {
      const std::size_t close = form.find('}', i);
      const std::string_view piece = form.substr(i + 1, close - i - 1);
      if (PieceNeedsDigit(piece)) required.Set('0');
      if (piece == "GMT") {
        for (char l : std::string_view("GMT")) required.Set(static_cast<unsigned char>(l));
      }
      if (piece == "UTC") {
        for (char l : std::string_view("UTC")) required.Set(static_cast<unsigned char>(l));
      }
      if (atStart) {
        if (piece == "MW" || piece == "AP") {
          first.AddAll();
        } else {
          first.AddDigits();
          if (piece == "D" || piece == "D2") first.Add('|');
        }
        atStart = false;
      }
      i = close + 1;
    } else if (c == '\\' && i + 1 < form.size()) {
      const char e = form[i + 1];
      const bool escOptional = i + 2 < form.size() && (form[i + 2] == '?' || form[i + 2] == '*');
      if (e == 's') {
        if (!escOptional) required.Set(' ');
        if (atStart) first.AddAll();
      } else if (e == 'w') {
        if (atStart) first.AddAll();
        if (i + 2 < form.size() && form[i + 2] == '{') i = form.find('}', i) - 1;  // "{3}"
      } else {
        if (!escOptional) required.Set(static_cast<unsigned char>(e));
        if (atStart) first.Add(static_cast<unsigned char>(e));
      }
      atStart = false;
      i += 2;
    } else if (c == '+' || c == '?' || c == '*') {
      ++i;
    } else if (c == '.') {
      // An unescaped dot matches any character.
      if (atStart) first.AddAll();
      atStart = false;
      ++i;
    } else {
      if (!optional) required.Set(Fold(static_cast<unsigned char>(c)));
      setFirstLiteral(static_cast<unsigned char>(c));
      ++i;
    }
  }
  if (atStart) first.AddAll();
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
      Filter filter;
      Prefilter(layout, filter.required, filter.first);
      filters_.push_back(filter);
    }
  }

  const std::vector<DateLayout>& Layouts() const { return layouts_; }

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
    const CharMask mask = MaskOf(normalised);
    const auto head = static_cast<unsigned char>(normalised.front());
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      const Filter& f = filters_[i];
      if (!mask.Covers(f.required) || !f.first.Has(head)) continue;
      if (Match(static_cast<int>(i), normalised, nullptr)) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  struct Filter {
    CharMask required;
    ByteSet first;
  };
  const std::vector<DateLayout>& layouts_;
  std::vector<std::unique_ptr<pcre2_code, CodeDeleter>> codes_;
  std::vector<Filter> filters_;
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
