// velmora-dbf: inspects DBF tables.
//   velmora-dbf info FILE [--dialect NAME] [--codepage N]
//   velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--dialect NAME]
//                         [--codepage N] [--strict]
// Exit codes: 0 done, 1 the file could not be read (message on standard error),
// 2 usage error.

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_export.h"

namespace {

const char kUsage[] =
    "usage: velmora-dbf info FILE [--dialect NAME] [--codepage N]\n"
    "       velmora-dbf rows FILE [--format jsonl|csv] [--deleted] [--dialect NAME]\n"
    "                             [--codepage N] [--strict]\n"
    "dialects: auto, dBaseIII, dBaseIV, dBaseV, dBaseVII, FoxPro2, VisualFoxPro,\n"
    "          HiPerSix, Codebase, Clipper\n"
    "code pages: a number (1252, 866, ...) or an option name (dpCyrillicANSI, ...)\n";

int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "velmora-dbf: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

bool WriteAll(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return Usage(args.empty() ? "no command" : "");
  const std::string command = args[0];
  if (command != "info" && command != "rows") return Usage("unknown command \"" + command + "\"");

  std::string file;
  DBFReadOptions options;
  DBFRowFormat format = DBFRowFormat::Jsonl;
  bool deleted = false;
  bool strict = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= args.size()) return nullptr;
      (void)name;
      return &args[++i];
    };
    if (a == "--format" && command == "rows") {
      const std::string* v = value("--format");
      if (v == nullptr) return Usage("--format needs a value");
      if (*v == "jsonl") format = DBFRowFormat::Jsonl;
      else if (*v == "csv") format = DBFRowFormat::Csv;
      else return Usage("unknown format \"" + *v + "\"");
    } else if (a == "--deleted" && command == "rows") {
      deleted = true;
    } else if (a == "--strict" && command == "rows") {
      strict = true;
    } else if (a == "--dialect") {
      const std::string* v = value("--dialect");
      if (v == nullptr) return Usage("--dialect needs a value");
      auto dialect = DBFFormatFromName(*v);
      if (!dialect) return Usage("unknown dialect \"" + *v + "\"");
      options.dbfFormat = *dialect;
    } else if (a == "--codepage") {
      const std::string* v = value("--codepage");
      if (v == nullptr) return Usage("--codepage needs a value");
      if (!options.SetOption("CodePage", *v)) return Usage("unknown code page \"" + *v + "\"");
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Usage("unknown option \"" + a + "\"");
    } else if (file.empty()) {
      file = a;
    } else {
      return Usage("more than one file given");
    }
  }
  if (file.empty()) return Usage("no file given");
  // A conversion reads with both switches on; --strict turns them off so that a
  // bad value fails with its message.
  options.ignoreDataErrors = !strict;
  options.ignoreMetadataErrors = !strict;

  std::string out;
  try {
    auto data = TDBFData::FromPath(file, options);
    data->Prepare();
    if (command == "info") {
      out = DescribeTableJson(*data);
      out.push_back('\n');
      WriteAll(out);
      return 0;
    }
    DBFRowWriter writer(*data, format);
    data->Open();
    out.reserve(1 << 20);
    writer.AppendHeader(out);
    for (;;) {
      bool more = deleted ? data->NextRecord() : data->Next();
      if (!more) break;
      if (deleted && !data->RecordDeleted()) continue;
      writer.AppendRecord(out);
      if (out.size() >= (1 << 20) - 65536) {
        if (!WriteAll(out)) return 1;
        out.clear();
      }
    }
    if (!WriteAll(out)) return 1;
    if (data->DataErrorCount() > 0) {
      std::fprintf(stderr, "velmora-dbf: %lld value(s) could not be decoded and were read as null (last: %s)\n",
                   static_cast<long long>(data->DataErrorCount()), data->LastDataError().c_str());
    }
    data->Close();
  } catch (const std::exception& error) {
    WriteAll(out);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
