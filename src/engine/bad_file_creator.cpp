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
  return (fs::path(BadFileFolder()) / (lower + "_bad.csv")).string();
}

TBadFileCreator::TBadFileCreator() { NewWriter(); }

TBadFileCreator::~TBadFileCreator() = default;

void TBadFileCreator::NewWriter() {
  writer_ = std::make_unique<TTxtWriter>();
  writer_->SetEncoding(kBadFileEncoding);
}

std::string TBadFileCreator::FallbackFolder() const {
  return fallbackFolder_.empty() ? BadFileFolder() : fallbackFolder_;
}

void TBadFileCreator::Setup(TDataReader& reader) {
  reader_ = &reader;
  path_ = reader.BadFileName();
  writer_->SetDelimiter(",");
  writer_->SetQuote('"');
  writer_->SetWriteHeader(reader.HeaderFlag());
  columnCount_ = reader.ColumnCount();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(std::max(columnCount_, 0)));
  for (int i = 0; i < columnCount_; ++i) names.push_back(reader.ColumnName(i));
  writer_->SetFields(names);
  writer_->SetColumnKeys(names);
}

void TBadFileCreator::OpenOnDemand() {
  if (opened_) return;
  // A file that already holds rows of this run (reopened after a failure to
  // close) is continued, never replaced.
  const bool append = hasRows_;
  try {
    if (!CanWriteAt(path_)) {
      const std::string folder = FallbackFolder();
      std::error_code ec;
      fs::create_directories(folder, ec);
      path_ = (fs::path(folder) / fs::path(path_).filename()).string();
    }
    writer_->SetFileName(path_);
    if (append) {
      writer_->OpenFile(true);
    } else {
      writer_->BeforeWork();
    }
    opened_ = true;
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
        text += "\"";
        for (char c : reader_->Value(i)) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += "\"";
      } catch (const std::exception&) {
        text += "<unreadable>\"";
      }
    }
  }
  engine_log::Error(text);
}

bool TBadFileCreator::WriteCurrentRow() {
  if (reader_ == nullptr) return false;
  OpenOnDemand();
  if (!opened_) {
    LogLostRow("the file cannot be created");
    return false;
  }
  try {
    writer_->BeginRecord();
    for (int i = 0; i < columnCount_; ++i) writer_->SetValue(i, reader_->Value(i));
    writer_->Write();
    writer_->Flush();
    hasRows_ = true;
    return true;
  } catch (const std::exception& e) {
    engine_log::Debug(std::string("Write bad file error: ") + e.what());
    LogLostRow(e.what());
    return false;
  }
}

bool TBadFileCreator::AppendText(const std::string& text) {
  OpenOnDemand();
  if (opened_) {
    try {
      writer_->WriteLine(text);
      writer_->Flush();
      hasRows_ = true;
      return true;
    } catch (const std::exception& e) {
      engine_log::Debug(std::string("Write bad file error: ") + e.what());
    }
  }
  engine_log::Error("Refused rows not saved in the bad file \"" + path_ + "\": " + text);
  return false;
}

void TBadFileCreator::Finish() {
  if (opened_) {
    try {
      writer_->AfterWork();
    } catch (const std::exception& e) {
      engine_log::Debug(std::string("Close bad file error: ") + e.what());
    }
    opened_ = false;
  }
  if (!hasRows_ && !path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
  }
}

}  // namespace velmora
