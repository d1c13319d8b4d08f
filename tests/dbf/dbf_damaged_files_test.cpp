// Damaged and special files: what is not a regular file is refused before it is
// opened (no wait on a named pipe), and memos that claim gigabytes are refused
// before anything is allocated, through the table layer and through
// velmora-dbf run as a program, whose peak memory is measured.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbf/dbf_data.h"
#include "dbf/dbf_dbase.h"
#include "dbf_builder.h"
#include "dbf_test_util.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::DbfBuilder;
using testing::ErrorOf;
using testing::TempDir;

struct ProgramRun {
  int code = -1;          // exit code; -1 when killed
  long peakKiB = 0;       // peak resident memory of the child
  std::string out, err;
};

// Peak resident memory (VmHWM, KiB) of a process once it runs velmora-dbf; 0
// before its exec (the forked copy of this process says nothing about the tool).
long PeakOfTool(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool tool = false;
  long peak = 0;
  while (std::getline(status, line)) {
    if (line.rfind("Name:", 0) == 0) tool = line.find("velmora-dbf") != std::string::npos;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
  }
  return tool ? peak : 0;
}

// Runs velmora-dbf with a time limit (a hang is killed after 20 s) and reports
// its exit code, output and peak resident memory, watched while it runs.
ProgramRun Tool(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string outPath = (dir / "tool.out").string();
  const std::string errPath = (dir / "tool.err").string();
  std::vector<std::string> argv{std::string(VELMORA_BINARY_DIR) + "/tools/velmora-dbf/velmora-dbf"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(20);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ProgramRun run;
  if (pid < 0) return run;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return run;
    run.peakKiB = std::max(run.peakKiB, PeakOfTool(pid));
    ::usleep(2000);
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = testing::FileBytes(outPath);
  run.err = testing::FileBytes(errPath);
  return run;
}

// ---------------------------------------------------------------------------
// Named pipes and other files that are not regular files

TEST(SpecialFileTest, NamedPipeAsTableIsRefusedBeforeItIsOpened) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string message = "Cannot open file \"" + path + "\": it is a named pipe, not a regular file";
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), path).Prepare(); }), message);
  // Named without its extension, from its folder, as the SQL layer names tables.
  EXPECT_EQ(ErrorOf([&] { TDBFData(dir.path().string(), "t").Prepare(); }), message);
  for (const char* command : {"info", "rows"}) {
    ProgramRun run = Tool(dir, {command, path});
    EXPECT_EQ(run.code, 1) << command;
    EXPECT_NE(run.err.find(message), std::string::npos) << command << ": " << run.err;
  }
  ProgramRun sql = Tool(dir, {"sql", dir.path().string(), "select * from t"});
  EXPECT_EQ(sql.code, 1);
  EXPECT_NE(sql.err.find("named pipe"), std::string::npos) << sql.err;
}

TEST(SpecialFileTest, FolderAsTableIsRefused) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), path).Prepare(); }),
            "Cannot open file \"" + path + "\": it is a folder, not a regular file");
}

TEST(SpecialFileTest, NamedPipeAsMemoFileIsRefused) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x83, {{"NOTE", 'M', 10}}).Record({"         1"}).Write(path);
  const std::string memo = (dir / "t.dbt").string();
  ASSERT_EQ(::mkfifo(memo.c_str(), 0600), 0);
  const std::string message = "Cannot open file \"" + memo + "\": it is a named pipe, not a regular file";
  // Strict reading fails the open; a conversion's reading reads the memo as null
  // and warns.
  EXPECT_EQ(ErrorOf([&] { TDBFData(std::string(), path).Open(); }), message);
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  TDBFData data(std::string(), path, options);
  data.Open();
  ASSERT_TRUE(data.Next());
  DBFValue value;
  data.GetFieldValue(0, value);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(data.LastDataError(), message);
  ASSERT_EQ(data.Reader().Warnings().size(), 1u);
  EXPECT_NE(data.Reader().Warnings()[0].find(message), std::string::npos);
}

TEST(SpecialFileTest, CodePageFileThatCannotBeUsedIsWarnedAboutAndIgnored) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(0x03, {{"A", 'C', 3}}).Record({"abc"}).Write(path);
  testing::WriteFile((dir / "t.cpg").string(), "klingon\xFF\r\n");
  DBFReadOptions options;
  options.defaultCodePage = 866;
  TDBFData unknown(std::string(), path, options);
  unknown.Prepare();
  EXPECT_EQ(unknown.CodePage(), 866);  // the logon's code page then
  ASSERT_EQ(unknown.Reader().Warnings().size(), 1u);
  EXPECT_EQ(unknown.Reader().Warnings()[0], "Code page file \"" + (dir / "t.cpg").string() +
                                                "\" names no code page this program reads (\"klingon?\"); it is not used");

  ASSERT_EQ(::unlink((dir / "t.cpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "t.cpg").c_str(), 0600), 0);
  TDBFData pipe(std::string(), path);
  pipe.Prepare();
  EXPECT_EQ(pipe.CodePage(), 0);
  ASSERT_EQ(pipe.Reader().Warnings().size(), 1u);
  EXPECT_NE(pipe.Reader().Warnings()[0].find("it is a named pipe, not a regular file; the code page file is not used"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Memos whose stored length claims far more than the limit

struct HugeMemoCase {
  const char* name;
  uint8_t version;
  char type;
  std::string reference;     // the field's bytes
  const char* memoExt;
  std::string memoHead;      // written at offset 0 of the memo file
  int64_t blockOffset;       // where the block header goes
  std::string blockHead;     // written at blockOffset
  int64_t sparseSize;        // the memo file is made this long without writing it
  const char* message;       // the data error of the value
};

std::string Be32(uint32_t v) { return testing::Be32(v); }
std::string Le32(uint32_t v) { return testing::Le32(v); }

class HugeMemoTest : public ::testing::TestWithParam<HugeMemoCase> {};

TEST_P(HugeMemoTest, IsADataErrorOfTheValueWithBoundedMemory) {
  const HugeMemoCase& c = GetParam();
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  DbfBuilder(c.version, {{"ID", 'C', 2}, {"NOTE", c.type, static_cast<int>(c.reference.size())}})
      .TableFlags(c.version == 0xF5 ? 0x02 : 0)
      .Record({"a1", c.reference})
      .Write(path);
  const std::string memo = (dir / (std::string("t") + c.memoExt)).string();
  {
    std::ofstream out(memo, std::ios::binary);
    out << c.memoHead;
    out.seekp(c.blockOffset);
    out << c.blockHead;
  }
  ASSERT_EQ(::truncate(memo.c_str(), c.sparseSize), 0);

  DBFReadOptions options;
  options.ignoreDataErrors = true;
  TDBFData data(std::string(), path, options);
  data.Open();
  ASSERT_TRUE(data.Next());
  DBFValue value;
  data.GetFieldValue(1, value);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(data.LastDataError(), c.message);
  EXPECT_EQ(data.DataErrorCount(), 1);

  ProgramRun run = Tool(dir, {"rows", path});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"ID\": \"a1\", \"NOTE\": null}\n");
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // The file claims a gigabyte or more; the reader holds at most the limit.
  EXPECT_LT(run.peakKiB, 200 * 1024) << "peak resident memory in KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Memos, HugeMemoTest,
    ::testing::Values(
        HugeMemoCase{"FoxProLength", 0xF5, 'M', "         8", ".fpt", std::string(6, '\0') + std::string("\x00\x40", 2), 512,
                     Be32(1) + Be32(0xFFFFFFF0u), int64_t{5} << 30,
                     "Memo at block 8 holds 4294967280 bytes, more than the limit of 16777216 bytes"},
        HugeMemoCase{"DBaseIVLength", 0x8B, 'M', "         1", ".dbt",
                     std::string(20, '\0') + std::string("\x00\x02", 2), 512, std::string("\xFF\xFF\x08\x00", 4) + Le32(0xFFFFFFF0u),
                     int64_t{5} << 30, "Memo at block 1 holds 4294967272 bytes, more than the limit of 16777216 bytes"},
        HugeMemoCase{"DBaseIIIWithoutEndMark", 0x83, 'M', "         1", ".dbt", std::string(4, '\0'), 512, "x",
                     int64_t{1} << 30, "Memo at block 1 has no end mark within the limit of 16777216 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HugeMemoTest, TheLimitIsAReadingOption) {
  TempDir dir;
  const std::string path = (dir / "t.dbf").string();
  testing::MemoFile memo = testing::DbtIV({std::string(500, 'a'), std::string(2000, 'b')});
  DbfBuilder(0x8B, {{"NOTE", 'M', 10}})
      .Record({"         " + std::to_string(memo.blocks[0])})
      .Record({"         " + std::to_string(memo.blocks[1])})
      .Write(path);
  testing::WriteFile((dir / "t.dbt").string(), memo.bytes);
  DBFReadOptions options;
  options.ignoreDataErrors = true;
  ASSERT_TRUE(options.SetOption("MaxMemoSize", "1K"));
  EXPECT_EQ(options.maxMemoSize, 1024u);
  const auto rows = testing::ReadAll(path, options);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "\"" + std::string(500, 'a') + "\"");
  EXPECT_EQ(rows[1][0], "null");
  ProgramRun run = Tool(dir, {"rows", path, "--max-memo-size", "1024"});
  EXPECT_NE(run.err.find("more than the limit of 1024 bytes"), std::string::npos) << run.err;
  EXPECT_FALSE(options.SetOption("MaxMemoSize", "0"));
  EXPECT_FALSE(options.SetOption("MaxMemoSize", "lots"));
}

}  // namespace
}  // namespace velmora
