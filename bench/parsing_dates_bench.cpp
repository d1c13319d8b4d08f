// Date detection and parsing over a million mixed texts: dates of many layouts, numbers and
// words, as the values of text fields arrive.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "parsing/date_format_parser.h"

namespace {

using velmora::DateTime;
using velmora::TDateFormatParser;

constexpr std::size_t kTexts = 1'000'000;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWords[] = {"hello", "ACME Ltd.", "12 Main Street", "true", "False",
                              "Smith, John", "N/A", "", " ", "Lorem ipsum dolor sit amet",
                              "ISBN 978-3-16-148410-0", "PO-12345", "Zürich", "O'Brien",
                              "remarks: paid 2x", "TBD", "#REF!", "abc@example.com"};

std::string Date(std::mt19937& rng) {
  std::uniform_int_distribution<int> year(1950, 2030), month(1, 12), day(1, 28), hour(0, 23),
      minute(0, 59), ms(0, 999), layout(0, 11);
  char buf[96];
  const int y = year(rng), mo = month(rng), d = day(rng), h = hour(rng), mi = minute(rng),
            s = minute(rng);
  switch (layout(rng)) {
    case 0: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d); break;
    case 1: std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s); break;
    case 2: std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms(rng)); break;
    case 3: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d+05:30", y, mo, d, h, mi, s); break;
    case 4: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", mo, d, y); break;
    case 5: std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s); break;
    case 6: std::snprintf(buf, sizeof buf, "%d %s %04d", d, kMonths[mo - 1], y); break;
    case 7: std::snprintf(buf, sizeof buf, "%s %d, %04d", kMonths[mo - 1], d, y); break;
    case 8: std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, mo, d); break;
    case 9: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d PM", mo, d, y, h % 12 + 1, mi, s); break;
    case 10: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", y, mo, d, h, mi, s, ms(rng) * 1000); break;
    default: std::snprintf(buf, sizeof buf, "Sun, %02d %s %04d %02d:%02d:%02d +0100", d, kMonths[mo - 1], y, h, mi, s); break;
  }
  return buf;
}

std::string Number(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<long long> big(0, 999'999'999'999LL);
  char buf[64];
  switch (kind(rng)) {
    case 0: std::snprintf(buf, sizeof buf, "%lld", big(rng)); break;
    case 1: std::snprintf(buf, sizeof buf, "-%lld", big(rng) % 100000); break;
    case 2: std::snprintf(buf, sizeof buf, "%lld.%02lld", big(rng) % 1000000, big(rng) % 100); break;
    default: std::snprintf(buf, sizeof buf, "%lld", big(rng) % 1000); break;
  }
  return buf;
}

std::string Word(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  return kWords[pick(rng)];
}

// Mixed: 40 % dates, 30 % numbers, 30 % words.
const std::vector<std::string>& Texts(int kind) {
  static std::vector<std::string> sets[4];
  std::vector<std::string>& texts = sets[kind];
  if (texts.empty()) {
    std::mt19937 rng(20260101 + static_cast<unsigned>(kind));
    std::uniform_int_distribution<int> mix(0, 9);
    texts.reserve(kTexts);
    for (std::size_t i = 0; i < kTexts; ++i) {
      switch (kind) {
        case 0: {
          const int m = mix(rng);
          texts.push_back(m < 4 ? Date(rng) : m < 7 ? Number(rng) : Word(rng));
          break;
        }
        case 1: texts.push_back(Word(rng)); break;
        case 2: texts.push_back(Number(rng)); break;
        default: texts.push_back(Date(rng)); break;
      }
    }
  }
  return texts;
}

const TDateFormatParser& Parser() {
  static const TDateFormatParser parser;
  return parser;
}

void Detect(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts(static_cast<int>(state.range(0)));
  const TDateFormatParser& parser = Parser();
  std::size_t detected = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) detected += parser.Detector().DetectLayout(text) >= 0;
  }
  benchmark::DoNotOptimize(detected);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void DetectAndParse(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts(static_cast<int>(state.range(0)));
  const TDateFormatParser& parser = Parser();
  std::int64_t sum = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      const int layout = parser.Detector().DetectLayout(text);
      if (layout < 0) continue;
      const std::optional<DateTime> value = parser.TryParseLayout(text, layout);
      if (value) {
        sum += value->millis;
      } else {
        ++failed;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["failed"] = static_cast<double>(failed);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

// Parsing alone, with the layout known (what a typed field costs per row).
void ParseKnownLayout(benchmark::State& state) {
  static std::vector<std::string> texts;
  if (texts.empty()) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> year(1950, 2030), month(1, 12), day(1, 28), hour(0, 23),
        minute(0, 59);
    char buf[64];
    for (std::size_t i = 0; i < kTexts; ++i) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year(rng), month(rng),
                    day(rng), hour(rng), minute(rng), minute(rng));
      texts.emplace_back(buf);
    }
  }
  const TDateFormatParser& parser = Parser();
  const int layout = velmora::FindDateLayout("yyyy-mm-ddThh24:mi:ss");
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& text : texts) sum += parser.TryParseLayout(text, layout)->millis;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

// What detection of non-dates would cost if every pattern ran: the measure of the filter.
void MatchEveryPattern(benchmark::State& state) {
  const std::vector<std::string>& texts = Texts(static_cast<int>(state.range(0)));
  const TDateFormatParser& parser = Parser();
  velmora::DateLayoutMatch match;
  std::string normalised;
  std::size_t matched = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < texts.size(); i += 10) {
      velmora::TDateFormatDetector::Normalise(texts[i], normalised);
      for (int layout = 0; layout < velmora::kDateLayoutCount; ++layout) {
        if (parser.Detector().MatchLayout(layout, normalised, match)) {
          ++matched;
          break;
        }
      }
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size() / 10));
}

// Argument: 0 mixed, 1 words, 2 numbers, 3 dates.
BENCHMARK(Detect)->ArgName("set")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(DetectAndParse)->ArgName("set")->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseKnownLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(MatchEveryPattern)->ArgName("set")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
