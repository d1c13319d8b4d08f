#include "engine/bad_file_creator.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/data_reader.h"
#include "engine/engine_log.h"
#include "platform/string_util.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

const char* const kBadFileEncoding = "UTF-8 + BOM";

// Whether a file can be created or replaced at `path` without touching an
// existing file there (the writer moves that one to ".bak" itself).
bool CanWriteAt(const std::string& path) {
  const fs::path p(path);
  std::error_code ec;
  fs::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  fs::create_directories(dir, ec);
  if (ec) return false;
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return false;
  if (fs::is_directory(p, ec)) return false;
  return true;
}

}  // namespace

std::string BadFileNameForTable(const std::string& tableName) {
  std::string lower = tableName;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A name is one file name, never a path (a collection name may hold "/").
  for (char& c : lower) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (lower == "." || lower == "..") lower = "_";
  return (fs::path(BadFileFolder()) / (lower + "_bad.csv")).string();
}

std::string UnconfirmedFileNameFor(const std::string& badFileName) {
  constexpr std::string_view kBad = "_bad.csv";
  if (badFileName.size() >= kBad.size() &&
      badFileName.compare(badFileName.size() - kBad.size(), kBad.size(), kBad) == 0) {
    return badFileName.substr(0, badFileName.size() - kBad.size()) + "_unconfirmed.csv";
  }
  return badFileName + ".unconfirmed.csv";
}

std::string DryRunBadFileNameFor(const std::string& badFileName) {
  constexpr std::string_view kBad = "_bad.csv";
  if (badFileName.size() >= kBad.size() &&
      badFileName.compare(badFileName.size() - kBad.size(), kBad.size(), kBad) == 0) {
    return badFileName.substr(0, badFileName.size() - kBad.size()) + "_dryrun_bad.csv";
  }
  return badFileName + ".dryrun.csv";
}

TBadFileCreator::TBadFileCreator() {
  NewWriter(bad_);
  NewWriter(unconfirmed_);
}

TBadFileCreator::~TBadFileCreator() = default;

void TBadFileCreator::NewWriter(Target& target) {
  target.writer = std::make_unique<TTxtWriter>();
  target.writer->SetEncoding(kBadFileEncoding);
}

std::string TBadFileCreator::FallbackFolder() const {
  return fallbackFolder_.empty() ? BadFileFolder() : fallbackFolder_;
}

void TBadFileCreator::Setup(TDataReader& reader, const std::string& destName, bool dryRun) {
  reader_ = &reader;
  bad_.path = reader.BadFileName();
  const fs::path given(bad_.path);
  if (given.filename() == "_bad.csv" && !destName.empty()) {
    bad_.path = (given.parent_path() / fs::path(BadFileNameForTable(destName)).filename()).string();
  }
  if (dryRun) bad_.path = DryRunBadFileNameFor(bad_.path);
  unconfirmed_.path = UnconfirmedFileNameFor(bad_.path);
  columnCount_ = reader.ColumnCount();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(std::max(columnCount_, 0)));
  for (int i = 0; i < columnCount_; ++i) names.push_back(reader.ColumnName(i));
  for (Target* target : {&bad_, &unconfirmed_}) {
    TTxtWriter& writer = *target->writer;
    writer.SetDelimiter(",");
    writer.SetQuote('"');
    writer.SetWriteHeader(reader.HeaderFlag());
    writer.SetFields(names);
    writer.SetColumnKeys(names);
  }
}

std::uint64_t TBadFileCreator::SizeOf(const Target& target) {
  if (!target.hasRows || target.path.empty()) return 0;
  std::error_code ec;
  const auto size = fs::file_size(target.path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

void TBadFileCreator::ResumeTarget(Target& target, std::uint64_t size) {
  std::error_code ec;
  if (target.path.empty() || !fs::is_regular_file(target.path, ec)) {
    if (size > 0) engine_log::Warning("The file \"" + target.path + "\" of the stopped run is gone; it is started again");
    return;
  }
  if (size == 0) {
    fs::remove(target.path, ec);
    return;
  }
  const auto actual = fs::file_size(target.path, ec);
  if (!ec && actual > size) fs::resize_file(target.path, size, ec);
  if (ec) engine_log::Warning("The file \"" + target.path + "\" cannot be cut back to its checkpoint: " + ec.message());
  // Its rows so far belong to this run: it is continued and kept.
  target.hasRows = true;
}

void TBadFileCreator::Resume(std::uint64_t badFileSize, std::uint64_t unconfirmedFileSize) {
  ResumeTarget(bad_, badFileSize);
  ResumeTarget(unconfirmed_, unconfirmedFileSize);
}

void TBadFileCreator::OpenOnDemand(Target& target) {
  if (target.opened) return;
  // A file that already holds rows of this run (reopened after a failure to
  // close) is continued, never replaced.
  const bool append = target.hasRows;
  try {
    if (!CanWriteAt(target.path)) {
      const std::string folder = FallbackFolder();
      std::error_code ec;
      fs::create_directories(folder, ec);
      target.path = (fs::path(folder) / fs::path(target.path).filename()).string();
    }
    target.writer->SetFileName(target.path);
    if (append) {
      target.writer->OpenFile(true);
    } else {
      target.writer->BeforeWork();
    }
    target.opened = true;
  } catch (const std::exception& e) {
    engine_log::Debug(std::string("Create bad file error: ") + e.what());
  }
}

void TBadFileCreator::LogLostRow(const std::string& why) {
  // The row is refused and could not be kept in the file: name it in the log
  // so that no refused row disappears without a trace.
  std::string text = "Refused row not saved in the bad file (" + why + "), at" +
                     (reader_ != nullptr ? reader_->PositionText() : std::string(" Row ?"));
  if (reader_ != nullptr) {
    text += ": ";
    for (int i = 0; i < columnCount_; ++i) {
      if (i > 0) text += ",";
      try {
        AppendCsvQuoted(text, reader_->Value(i));
      } catch (const std::exception&) {
        text += "\"<unreadable>\"";
      }
    }
  }
  engine_log::Error(text);
}

bool TBadFileCreator::WriteCurrentRow() {
  if (reader_ == nullptr) return false;
  OpenOnDemand(bad_);
  if (!bad_.opened) {
    LogLostRow("the file cannot be created");
    return false;
  }
  try {
    TTxtWriter& writer = *bad_.writer;
    writer.BeginRecord();
    for (int i = 0; i < columnCount_; ++i) writer.SetValue(i, reader_->Value(i));
    writer.Write();
    writer.Flush();
    bad_.hasRows = true;
    return true;
  } catch (const std::exception& e) {
    engine_log::Debug(std::string("Write bad file error: ") + e.what());
    LogLostRow(e.what());
    return false;
  }
}

bool TBadFileCreator::AppendTextTo(Target& target, const std::string& text, const char* what) {
  if (text.empty()) return true;
  OpenOnDemand(target);
  if (target.opened) {
    try {
      target.writer->WriteLine(text);
      target.writer->Flush();
      target.hasRows = true;
      return true;
    } catch (const std::exception& e) {
      engine_log::Debug(std::string("Write bad file error: ") + e.what());
    }
  }
  engine_log::Error(std::string(what) + " not saved in the file \"" + target.path + "\": " + text);
  return false;
}

bool TBadFileCreator::AppendText(const std::string& text) { return AppendTextTo(bad_, text, "Refused rows"); }

bool TBadFileCreator::AppendUnconfirmedText(const std::string& text) {
  return AppendTextTo(unconfirmed_, text, "Unconfirmed rows");
}

void TBadFileCreator::FinishTarget(Target& target) {
  if (target.opened) {
    try {
      target.writer->AfterWork();
    } catch (const std::exception& e) {
      engine_log::Debug(std::string("Close bad file error: ") + e.what());
    }
    target.opened = false;
  }
  if (!target.hasRows && !target.path.empty()) {
    std::error_code ec;
    fs::remove(target.path, ec);
  }
}

void TBadFileCreator::Finish() {
  FinishTarget(bad_);
  FinishTarget(unconfirmed_);
}

}  // namespace velmora
