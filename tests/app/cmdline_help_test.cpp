/*
 * Tests the command-line help helpers. IsHelpRequest decides from the argument list alone whether
 * help was asked for. ExitCodeTableText gives one line per exit code. CmdLineHelpText builds the
 * full usage text, which embeds that table verbatim alongside every argument name, both password
 * environment variables and both logon sections, in lines no wider than 80 columns.
 */
#include "app/cmdline_help.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CmdLineHelpTest, HelpIsAskedForByEitherFlagAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool help;
  };
  // A help flag counts at any position, but only as the exact lowercase "--help" or "-h": inside a
  // value such as "session=--help", upper-cased, or with a single dash before "help", it is not a
  // request.
  for (const Case& c : std::vector<Case>{
           {{"--help"}, true},
           {{"-h"}, true},
           {{"session=a.uld", "-h"}, true},
           {{}, false},
           {{"session=--help"}, false},
           {{"--HELP"}, false},
           {{"-help"}, false},
       }) {
    // The failure message names the last argument, or "(none)" for the empty list, so a failing
    // case can be told apart.
    EXPECT_EQ(IsHelpRequest(c.arguments), c.help) << (c.arguments.empty() ? "(none)" : c.arguments.back());
  }
}

TEST(CmdLineHelpTest, TableListsEveryExitCode) {
  for (TExitCode code : {TExitCode::Success, TExitCode::Failure, TExitCode::Usage, TExitCode::Partial}) {
    // Each code must start a table line: newline, two blanks, its number, two blanks. For example,
    // a code whose ToInt gives 2 must appear as "\n  2  ".
    const std::string line = "\n  " + std::to_string(ToInt(code)) + "  ";
    EXPECT_NE(ExitCodeTableText().find(line), std::string::npos) << line;
  }
}

TEST(CmdLineHelpTest, HelpNamesEveryArgumentAndExitCode) {
  const std::string help = CmdLineHelpText("velmora");
  // rfind from position 0 can only match at the very start, so this checks that the text begins
  // with the usage line.
  EXPECT_EQ(help.rfind("Usage: velmora session=FILE", 0), 0u);
  for (const char* word :
       {"session=", "logfile=", "dbf_database=", "dbf_format=", "dbf_unicode=", "dbf_username=", "dbf_password=",
        "dbf_codepage=", "dbf_max_memo_size=",
        "dbf_read_beyond_header_count=", "mongo_host=", "mongo_port=", "mongo_database=", "mongo_username=", "mongo_password=", "mongo_uri=",
        "VELMORA_DBF_PASSWORD", "VELMORA_MONGO_PASSWORD", "[SourceDB]", "[TargetDB]", "--help"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_NE(help.find(ExitCodeTableText()), std::string::npos);
  // Fits a terminal of 80 columns.
  std::size_t start = 0;
  // Each line runs from start to the next newline, or to the end of the text for a last line
  // without one. The difference excludes the newline itself, so a line of 80 characters passes and
  // one of 81 fails.
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace velmora
