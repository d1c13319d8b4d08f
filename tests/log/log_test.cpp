/*
 * Tests the logging layer. TLogger tags each line with FormatLogLine and passes it to every
 * registered appender whose level accepts it. File appenders prefix a bracketed time and end the
 * line with CR LF, while memory appenders keep time-tab lines and may trim themselves. TLog keeps
 * loggers by name, TDebugHelper and TExceptionStat hook into the global logger, and DeferredLog
 * holds a thread's lines until Replay. Time-dependent tests use the UtcClock fixture, which fixes
 * both the zone and the clock.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/debug_log.h"
#include "log/deferred_log.h"
#include "log/log_appender.h"
#include "log/log_clock.h"
#include "log/log_line_writer.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

// 2021-05-04 09:05:07.004 UTC.
std::chrono::system_clock::time_point FixedNow() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1620119107004LL));
}

class UtcClock : public ::testing::Test {
 protected:
  // TZ is saved along with whether it was set at all, then forced to UTC and applied with tzset,
  // so the fixed instant formats the same on every machine.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    SetLogClock(&FixedNow);
  }
  // Hands nullptr back to SetLogClock and restores TZ as it was, unsetting it if it was absent.
  void TearDown() override {
    SetLogClock(nullptr);
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string savedTz_;
  bool hadTz_ = false;
};

struct LevelCase {
  TLogLevel appenderLevel;
  TLogLevel messageLevel;
  bool received;
};

class LevelFilterTest : public ::testing::TestWithParam<LevelCase> {};

// Values outside the enum still get a distinct word, so generated test names stay unique.
std::string LevelWord(TLogLevel level) {
  switch (level) {
    case TLogLevel::Debug: return "Debug";
    case TLogLevel::Info: return "Info";
    case TLogLevel::Warn: return "Warn";
    case TLogLevel::Error: return "Error";
    case TLogLevel::Fatal: return "Fatal";
  }
  return "Level" + std::to_string(static_cast<int>(level));
}

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << LevelWord(c.appenderLevel) << " appender, " << LevelWord(c.messageLevel) << " message";
}

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& info) {
  return testing_support::ParamName(LevelWord(info.param.appenderLevel) + "Appender_" +
                                    LevelWord(info.param.messageLevel) + "Message");
}

TEST_P(LevelFilterTest, AppenderReceivesItsLevelAndAbove) {
  const LevelCase c = GetParam();
  TLogger logger("level-test");
  TMemoryLogAppender memory(c.appenderLevel);
  logger.AddAppender(memory);
  logger.Log(c.messageLevel, "message");
  EXPECT_EQ(memory.Lines().size(), c.received ? 1u : 0u);
}

// Levels order as Debug < Info < Warn < Error < Fatal, and an appender takes its own level and
// everything above it.
INSTANTIATE_TEST_SUITE_P(Levels, LevelFilterTest,
                         ::testing::Values(LevelCase{TLogLevel::Error, TLogLevel::Error, true},
                                           LevelCase{TLogLevel::Error, TLogLevel::Fatal, true},
                                           LevelCase{TLogLevel::Error, TLogLevel::Warn, false},
                                           LevelCase{TLogLevel::Error, TLogLevel::Info, false},
                                           LevelCase{TLogLevel::Error, TLogLevel::Debug, false},
                                           LevelCase{TLogLevel::Debug, TLogLevel::Debug, true},
                                           LevelCase{TLogLevel::Debug, TLogLevel::Info, true},
                                           LevelCase{TLogLevel::Info, TLogLevel::Debug, false},
                                           LevelCase{TLogLevel::Info, TLogLevel::Info, true}),
                         LevelCaseName);

TEST(LogLineTest, TagsEndInOneTab) {
  EXPECT_EQ(FormatLogLine(TLogLevel::Debug, "m"), "[debug]\tm");
  EXPECT_EQ(FormatLogLine(TLogLevel::Info, "m"), "[info]\tm");
  EXPECT_EQ(FormatLogLine(TLogLevel::Warn, "m"), "[warn]\tm");
  EXPECT_EQ(FormatLogLine(TLogLevel::Error, "m"), "[error]\tm");
  EXPECT_EQ(FormatLogLine(TLogLevel::Fatal, "m"), "[fatal]\tm");
  // An unknown level value gets the debug tag.
  EXPECT_EQ(FormatLogLine(static_cast<TLogLevel>(9), "m"), "[debug]\tm");
}

TEST(LoggerRegistryTest, NamesCompareWithoutCase) {
  // Lookup ignores case, GetLogger() without a name returns global, and cmdline is a separate
  // logger from it.
  EXPECT_EQ(&TLog::GetLogger("cmdline"), &TLog::GetLogger("CMDLINE"));
  EXPECT_EQ(&TLog::GetLogger(), &TLog::GetLogger("global"));
  EXPECT_NE(&TLog::GetLogger("cmdline"), &TLog::GetLogger("Global"));
}

TEST(LoggerTest, AppendersGetLinesInOrderAndCanBeRemoved) {
  TLogger logger("order-test");
  std::vector<std::string> seen;
  struct Recorder : TLogAppender {
    Recorder(std::vector<std::string>& out, std::string name) : out_(out), name_(std::move(name)) {}
    void Append(std::string_view line) override { out_.push_back(name_ + ":" + std::string(line)); }
    std::vector<std::string>& out_;
    std::string name_;
  };
  Recorder a(seen, "a"), b(seen, "b");
  logger.AddAppender(a);
  logger.AddAppender(b);
  // The second registration of a is ignored, so a gets x only once; after RemoveAppender only b
  // gets y.
  logger.AddAppender(a);  // ignored
  logger.Info("x");
  logger.RemoveAppender(a);
  logger.Error("y");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:[info]\tx", "b:[info]\tx", "b:[error]\ty"}));
}

TEST(LoggerTest, LoggerWithoutAppendersWritesNothing) {
  TLogger logger("empty");
  EXPECT_NO_THROW(logger.Error("nobody listens"));
}

TEST_F(UtcClock, FileLineStartsWithBracketedLocalTime) {
  testing::TempDir dir;
  const auto file = dir / "a.log";
  // Each line gets the bracketed time and a space in front and CR LF after; backslashes pass
  // through untouched.
  AppendLogLine(file, "[info]\tD:\\data\\a.uld");
  AppendLogLine(file, "second");
  EXPECT_EQ(testing::FileBytes(file),
            "[2021-05-04 09:05:07:004] [info]\tD:\\data\\a.uld\r\n[2021-05-04 09:05:07:004] second\r\n");
}

TEST_F(UtcClock, MemoryLineIsTimeTabLine) {
  TMemoryLogAppender memory;
  TLogger logger("memory-format");
  logger.AddAppender(memory);
  logger.Error("Can not find class type: UX.TX");
  ASSERT_EQ(memory.Lines().size(), 1u);
  EXPECT_EQ(memory.Lines()[0], "2021-05-04 09:05:07:004\t[error]\tCan not find class type: UX.TX");
  // GetText joins the kept lines, each followed by CR LF.
  EXPECT_EQ(memory.GetText(), memory.Lines()[0] + "\r\n");
}

TEST(LogClockTest, FormatsMillisecondsWithLeadingZeros) {
  setenv("TZ", "UTC", 1);
  tzset();
  // Milliseconds are three zero-padded digits set off by a colon, so 999 ms after the epoch ends
  // in :999 and the fixed time's 4 ms ends in :004.
  EXPECT_EQ(FormatLogTime(FixedNow()), "2021-05-04 09:05:07:004");
  EXPECT_EQ(FormatLogTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(999))),
            "1970-01-01 00:00:00:999");
  unsetenv("TZ");
  tzset();
}

TEST(LogClockTest, TickCountIsMonotonic) {
  const auto a = TickCountMs();
  const auto b = TickCountMs();
  EXPECT_LE(a, b);
}

TEST(FileLogAppenderTest, EmptyFileNameDiscardsLines) {
  TFileLogAppender appender;
  // A default-built appender and an empty file name both discard the line without error.
  EXPECT_NO_THROW(appender.Append("[info]\tx"));
  AppendLogLine("", "ignored");
}

TEST(FileLogAppenderTest, UnwritableFileRaisesToTheCaller) {
  testing::TempDir dir;
  // The folder is never created, so the first write fails, and the EInOutError passes through the
  // logger with the path in its message.
  TFileLogAppender appender(dir / "missing-folder" / "x.log", TLogLevel::Info);
  TLogger logger("unwritable");
  logger.AddAppender(appender);
  try {
    logger.Info("x");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("missing-folder"), std::string::npos) << e.what();
  }
  // Debug is below the appender's Info level, so nothing is written and nothing throws.
  logger.Debug("below the appender's level is not written");
}

TEST(FileLogAppenderTest, InvalidUtf8IsReplacedBySubstitute) {
  testing::TempDir dir;
  const auto file = dir / "u.log";
  AppendLogLine(file, std::string("caf\xC3\xA9 \xFF!"));
  const std::string text = testing::FileBytes(file);
  // The valid two-byte sequence is kept and the stray 0xFF becomes ?.
  EXPECT_NE(text.find("caf\xC3\xA9 ?!\r\n"), std::string::npos) << text;
}

TEST(FileLogAppenderTest, ConcurrentLinesNeverInterleave) {
  testing::TempDir dir;
  const auto file = dir / "c.log";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const std::string text(200, static_cast<char>('a' + t));
      for (int i = 0; i < 100; ++i) AppendLogLine(file, text);
    });
  for (auto& th : threads) th.join();
  std::istringstream in(testing::FileBytes(file));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // A line is 26 prefix characters ([, a 23-character time, ] and a space), then 200 text
    // characters, then the CR that getline leaves in place.
    ASSERT_EQ(line.size(), 27u + 200u);  // "[...] " + text + CR
    const char c = line[26];
    // A line holding one letter only proves that no other thread's text got into it.
    EXPECT_EQ(line.substr(26, 200), std::string(200, c));
  }
  // Four threads write 100 lines each.
  EXPECT_EQ(count, 400);
}

TEST_F(UtcClock, MemoryLogIsCutOnThe1001stAppend) {
  // MaxSize 1024 is checked only once appends pass 1000. The first 1000 appends leave the text
  // untouched; the 1001st cuts it to six dots plus its last 1018 characters, 1024 in all, and
  // resets AppendCount.
  TMemoryLogAppender bounded(TLogLevel::Debug, 1024);
  TMemoryLogAppender unbounded;
  for (int i = 0; i < 1000; ++i) {
    bounded.Append("0123456789");
    unbounded.Append("0123456789");
  }
  // Between checks the text grows beyond MaxSize.
  EXPECT_EQ(bounded.GetText(), unbounded.GetText());
  EXPECT_GT(bounded.GetText().size(), 1024u);
  bounded.Append("0123456789");
  unbounded.Append("0123456789");
  const std::string full = unbounded.GetText();
  EXPECT_EQ(bounded.GetText(), "......" + full.substr(full.size() - 1018));
  EXPECT_EQ(bounded.AppendCount(), 0u);
  // The next 1,000 appends are not measured.
  for (int i = 0; i < 1000; ++i) bounded.Append("0123456789");
  EXPECT_GT(bounded.GetText().size(), 1024u);
}

TEST(MemoryLogAppenderTest, UnboundedLogNeverCuts) {
  TMemoryLogAppender memory;
  for (int i = 0; i < 3000; ++i) memory.Append("0123456789");
  // Without a maximum, no line is ever dropped.
  EXPECT_EQ(memory.Lines().size(), 3000u);
}

TEST(DebugLogTest, AttachedToGlobalAtDebugLevel) {
  // Clear first so that text from earlier tests cannot satisfy the find. The Global logger's Debug
  // line reaching the helper shows its appender is attached at Debug level.
  TDebugHelper::Clear();
  TLog::GetLogger("Global").Debug("debug-log-probe");
  EXPECT_NE(TDebugHelper::GetText().find("[debug]\tdebug-log-probe\r\n"), std::string::npos);
  EXPECT_EQ(TDebugHelper::Appender().MaxSize(), 524288u);
  TDebugHelper::Clear();
  EXPECT_EQ(TDebugHelper::GetText(), "");
}

// Errors are counted only between Create and Destroy, and Info lines never count. ReportIfErrors
// calls the handler with its context only when errors were seen, then clears them.
TEST(ExceptionStatTest, ExistsOnlyBetweenCreateAndDestroy) {
  EXPECT_FALSE(TExceptionStat::HasErrors());
  EXPECT_NO_THROW(TExceptionStat::Clear());
  TExceptionStat::Create();
  TLog::GetLogger("Global").Info("not an error");
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TLog::GetLogger("Global").Error("an error");
  EXPECT_TRUE(TExceptionStat::HasErrors());
  std::vector<std::string> reports;
  TExceptionStat::SetReportHandler([&](const std::string& context) { reports.push_back(context); });
  TExceptionStat::ReportIfErrors("Convert Has Exception.");
  EXPECT_EQ(reports, std::vector<std::string>{"Convert Has Exception."});
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TExceptionStat::ReportIfErrors("nothing to report");
  EXPECT_EQ(reports.size(), 1u);
  TExceptionStat::Destroy();
  // The handler captures the local reports by reference, so it is removed before the test returns.
  TExceptionStat::SetReportHandler(nullptr);
  TLog::GetLogger("Global").Error("after destroy");
  EXPECT_FALSE(TExceptionStat::HasErrors());
  EXPECT_FALSE(TExceptionStat::Exists());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A mutex guards appends, which may come from another thread; lines is read only after the worker
// has joined.
class KeepLines : public TLogAppender {
 public:
  void Append(std::string_view line) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

// A thread whose work runs beside others keeps its lines until its turn: logger
// lines and other report lines come out in the order they were made, when replayed.
TEST(DeferredLogTest, KeepsAThreadsLinesInOrderUntilReplayed) {
  // The registry keeps this logger after the test ends, which is why the local appender is removed
  // at the end.
  TLogger& logger = TLog::GetLogger("DeferredLogTest");
  KeepLines appender;
  logger.AddAppender(appender);
  DeferredLog kept;
  std::vector<std::string> report;
  std::thread worker([&] {
    // The scope makes kept this thread's current deferred log, so logger lines and added actions
    // on this thread are held instead of run.
    const ScopedDeferredLog scope(&kept);
    EXPECT_EQ(DeferredLog::Current(), &kept);
    logger.Info("first");
    DeferredLog::Current()->Add([&] { report.push_back("between"); });
    logger.Warn("second");
  });
  worker.join();
  // The main thread has no deferred log, so this line reaches the appender at once, ahead of the
  // worker's lines.
  logger.Info("at once");
  EXPECT_EQ(appender.lines, std::vector<std::string>{"[info]\tat once"});
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(DeferredLog::Current(), nullptr);
  // Replay delivers the held lines and actions in the order they were made, then empties the log.
  kept.Replay();
  EXPECT_EQ(appender.lines, (std::vector<std::string>{"[info]\tat once", "[info]\tfirst", "[warn]\tsecond"}));
  EXPECT_EQ(report, std::vector<std::string>{"between"});
  EXPECT_TRUE(kept.Empty());
  logger.RemoveAppender(appender);
}

}  // namespace
}  // namespace velmora
