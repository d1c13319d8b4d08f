#pragma once

// Shared helpers of the DBF tests: read a table into JSON value texts, run the
// velmora-dbf tool.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#include "dbf/dbf_data.h"
#include "dbf/dbf_export.h"

namespace velmora::testing {

// Every field of every record the row step returns, as Extended JSON text.
inline std::vector<std::vector<std::string>> ReadAll(TDBFData& data) {
  std::vector<std::vector<std::string>> rows;
  data.Open();
  DBFValue value;
  while (data.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < data.GetFieldCount(); ++i) {
      data.GetFieldValue(i, value);
      std::string text;
      AppendJsonValue(text, value);
      row.push_back(text);
    }
    rows.push_back(row);
  }
  data.Close();
  return rows;
}

inline std::vector<std::vector<std::string>> ReadAll(const std::string& path, const DBFReadOptions& options = {}) {
  TDBFData data(std::string(), path, options);
  return ReadAll(data);
}

// The message of the EDBFError that `action` raises ("" when none).
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const EDBFError& error) {
    return error.what();
  }
  return "";
}

// Runs the tool; returns its exit code, standard output and standard error.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

inline ToolRun Tool(const std::string& args) {
  TempDir dir;
  const std::string errPath = (dir / "err.txt").string();
  const std::string command =
      std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf " + args + " 2>" + errPath;
  ToolRun run{};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", ""};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int status = ::pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  return run;
}

}  // namespace velmora::testing
