#pragma once

// The real tables of other projects that the tests read, with the values independent
// readers give for them (NAME.expected.json beside each NAME.dbf). Those whose licences
// allow it are copied into the repository, under tests/data/corpus (its MANIFEST.md
// names each one's project, path and licence), and are always there. The rest lies
// outside the repository, in the folder the build names (VELMORA_FIXTURES_DIR, by
// default ../shared/fixtures beside the checkout), which a clone does not have: the
// tests that read it are skipped then, naming the folder, and fail under CI.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/under_ci.h"

namespace velmora::testing {

enum class Corpus {
  InRepository,  // tests/data/corpus
  Shared,        // the dbf folder of the corpus outside the repository
};

// "InRepository" or "Shared": the name of a test case that reads the corpus.
std::string CorpusName(Corpus corpus);
void PrintTo(Corpus corpus, std::ostream* out);

std::filesystem::path CorpusDir(Corpus corpus);

// Why the tables of a corpus cannot be read (the folder looked at is missing), or
// empty when they can.
std::string CorpusMissingReason(Corpus corpus);

// The files of a corpus whose extension, in any case, is one of `extensions`, as paths
// relative to CorpusDir, sorted. The shared corpus leaves out the files the repository
// holds copies of: those are read there. Empty when the folder is missing.
std::vector<std::filesystem::path> CorpusFiles(Corpus corpus, const std::vector<std::string>& extensions = {".dbf"});

// A table of a corpus, the case of a test that reads each table.
struct CorpusTable {
  Corpus corpus;
  std::filesystem::path relative;  // below CorpusDir; empty: the corpus is missing

  std::filesystem::path Path() const { return CorpusDir(corpus) / relative; }
};
void PrintTo(const CorpusTable& table, std::ostream* out);

// The tables of a corpus as cases; a missing corpus gives one case without a table, so
// that the test reports it (VELMORA_REQUIRE_CORPUS) instead of having no case at all.
std::vector<CorpusTable> CorpusTables(Corpus corpus);
// "<index>_<relative path>" with every character a test name cannot hold made '_', or
// "missing" for the case of a missing corpus.
std::string CorpusTableName(const ::testing::TestParamInfo<CorpusTable>& info);

}  // namespace velmora::testing

// Skips the test, naming the folder, when the tables of `corpus` cannot be read; fails
// it instead under CI.
#define VELMORA_REQUIRE_CORPUS(corpus)                                                     \
  do {                                                                                     \
    const std::string velmoraCorpusMissing = ::velmora::testing::CorpusMissingReason(corpus); \
    if (!velmoraCorpusMissing.empty()) {                                                   \
      if (::velmora::testing::UnderCi())                                                   \
        GTEST_FAIL() << velmoraCorpusMissing << " (under CI the corpus tests cannot be skipped)"; \
      GTEST_SKIP() << velmoraCorpusMissing;                                                \
    }                                                                                      \
  } while (0)
