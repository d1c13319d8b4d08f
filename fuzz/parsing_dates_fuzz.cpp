// Detection and parsing of arbitrary texts: nothing may crash, hang or leak, and a text
// that detection assigns to a layout must be read by that layout's pattern when parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "parsing/date_format_parser.h"

namespace {

const velmora::TDateFormatParser& Parser() {
  static const velmora::TDateFormatParser parser;
  return parser;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TDateFormatParser& parser = Parser();

  std::string error;
  const int layout = parser.Detector().DetectLayout(text);
  // The filters that spare most pattern runs must never change the answer.
  const std::string normalised = TDateFormatDetector::Normalise(text);
  DateLayoutMatch probe;
  int first = -1;
  for (int i = 0; i < kDateLayoutCount && first < 0; ++i) {
    if (parser.Detector().MatchLayout(i, normalised, probe)) first = i;
  }
  if (first != layout) std::abort();
  if (layout >= 0) {
    DateLayoutMatch match;
    if (!parser.Detector().MatchLayout(layout, normalised, match)) {
      std::abort();
    }
    const std::optional<DateTime> value = parser.TryParseLayout(text, layout, &error);
    if (value) (void)FormatIsoDateTime(*value);
  } else if (parser.Detect(text) != kCannotDetect) {
    std::abort();
  }
  if (size > 0) {
    const int other = data[0] % kDateLayoutCount;
    const std::optional<DateTime> value = parser.TryParseLayout(text, other, &error);
    if (value) (void)DecodeDateTime(*value);
  }
  if (const auto iso = TryParseIsoDateText(text, &error)) (void)FormatIsoDateTime(*iso);
  if (const auto triple = TryParseDateTriple(text, &error)) (void)FormatIsoDateTime(*triple);
  (void)parser.Translator().MonthNumber(text);
  (void)parser.Translator().MonthNamesToNumbers(text.substr(0, 256));
  (void)parser.Translator().ReadDayHalf(text);
  return 0;
}
