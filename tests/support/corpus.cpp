#include "support/corpus.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "support/param_name.h"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string CorpusName(Corpus corpus) { return corpus == Corpus::InRepository ? "InRepository" : "Shared"; }

void PrintTo(Corpus corpus, std::ostream* out) { *out << CorpusName(corpus); }

fs::path CorpusDir(Corpus corpus) {
  return corpus == Corpus::InRepository ? fs::path(VELMORA_TEST_DATA_DIR) / "corpus"
                                        : fs::path(VELMORA_FIXTURES_DIR) / "dbf";
}

std::string CorpusMissingReason(Corpus corpus) {
  std::error_code ec;
  const fs::path dir = CorpusDir(corpus);
  if (fs::is_directory(dir, ec)) return {};
  if (corpus == Corpus::InRepository) return "no corpus at " + dir.string() + ": the checkout lacks tests/data/corpus";
  return "no corpus at " + dir.string() + " (name its folder with -DVELMORA_FIXTURES_DIR= when configuring)";
}

std::vector<fs::path> CorpusFiles(Corpus corpus, const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  const fs::path dir = CorpusDir(corpus);
  const fs::path copies = CorpusDir(Corpus::InRepository);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string extension = Lower(it->path().extension().string());
    if (!it->is_regular_file(ec) ||
        std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
      continue;
    }
    fs::path relative = fs::relative(it->path(), dir, ec);
    if (corpus == Corpus::Shared && fs::exists(copies / relative, ec)) continue;
    files.push_back(std::move(relative));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void PrintTo(const CorpusTable& table, std::ostream* out) {
  *out << CorpusName(table.corpus) << ":" << table.relative.string();
}

std::vector<CorpusTable> CorpusTables(Corpus corpus) {
  std::vector<CorpusTable> tables;
  if (!CorpusMissingReason(corpus).empty()) return {CorpusTable{corpus, {}}};
  for (fs::path& relative : CorpusFiles(corpus)) tables.push_back({corpus, std::move(relative)});
  return tables;
}

std::string CorpusTableName(const ::testing::TestParamInfo<CorpusTable>& info) {
  if (info.param.relative.empty()) return "missing";
  return std::to_string(info.index) + "_" + testing_support::ParamName(info.param.relative.string());
}

}  // namespace velmora::testing
