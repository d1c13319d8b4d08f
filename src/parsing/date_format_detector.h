// Tells which of the known date and time layouts a text has.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/date_layouts.h"

namespace velmora {

// Where the capturing groups of one match lie in the matched text.
struct DateLayoutMatch {
  static constexpr std::size_t kMaxGroups = 16;
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  struct Span {
    std::size_t begin = kUnset;
    std::size_t end = kUnset;
    bool IsSet() const { return begin != kUnset; }
  };
  std::size_t groupCount = 0;  // groups of the pattern (set or not)
  std::array<Span, kMaxGroups> groups{};
};

class CompiledDateLayouts;

// Detection compares a normalised text with the layouts in table order; the first match
// wins. The patterns are compiled once per process (JIT where available) and shared by all
// detectors; matching keeps its scratch space per thread, so one detector may serve
// several threads at once.
class TDateFormatDetector {
 public:
  TDateFormatDetector();
  ~TDateFormatDetector();
  TDateFormatDetector(const TDateFormatDetector&) = default;
  TDateFormatDetector& operator=(const TDateFormatDetector&) = default;

  // The format name of the first matching layout, or "Cannot Detect".
  std::string Detect(std::string_view text) const;
  // The 0-based index of the first matching layout, or -1. Does not allocate for texts of
  // ordinary length.
  int DetectLayout(std::string_view text) const;

  // The table in its order, as (pattern, format name) with the roles of its groups.
  const std::vector<DateLayout>& Layouts() const;

  // The text as detection sees it: characters with codes up to 32 trimmed from both ends,
  // the letters a to z upper-cased, then a leading double-quoted part unquoted (a doubled
  // quote inside stands for one; text after the closing quote is dropped; without a
  // closing quote the text stays), then the same for a single quote.
  static std::string Normalise(std::string_view text);
  static void Normalise(std::string_view text, std::string& out);

  // Matches an already normalised text against one layout (0-based index). A match that
  // exceeds the engine's work limit counts as no match.
  bool MatchLayout(int index, std::string_view normalised, DateLayoutMatch& match) const;

 private:
  std::shared_ptr<const CompiledDateLayouts> compiled_;
};

}  // namespace velmora
