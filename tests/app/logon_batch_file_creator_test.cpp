/*
 * Checks how TLogonBatchFileCreator presents and uses a source and a target logon. It shows a
 * caption and a parameter text for each, with password values masked. It builds batch options
 * whose log and batch file names come from a session path, and hands those options to a
 * replaceable dialog runner. It refuses to write anything until the options are valid, and
 * proposes a scheduled task that a crontab scheduler can store and list. FakeLogonOption supplies
 * fixed type and parameter strings, so the creator's own formatting is what gets tested.
 */
#include "app/logon_batch_file_creator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crontab_task_scheduler.h"
#include "platform/ini_file.h"
#include "platform/logon_option.h"
#include "source/db_logon_option.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Writes the text in binary mode, then sets the permission bits with chmod; the 0700 given below
// makes the fake crontab script executable.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// Stub logon whose type name and command-line parameters are exactly the strings passed in;
// Validate always succeeds and LoadFromParams ignores its input.
class FakeLogonOption : public TLogonOption {
 public:
  FakeLogonOption(std::string type, std::string params) : type_(std::move(type)), params_(std::move(params)) {}
  std::string RegistryKey() const override { return "Software\\Test\\List"; }
  bool Validate() override { return true; }
  std::string DBTypeName() const override { return type_; }
  void LoadFromParams(const TLogonParams&) override {}
  std::string CmdLineParams() const override { return params_; }

 private:
  std::string type_;
  std::string params_;
};

TEST(LogonBatchFileCreatorTest, PanelsShowTypeAndParametersWithoutPassword) {
  // Only the value of each password parameter is expected to become six asterisks, whatever its
  // length or spaces ("s3cr3t" and "p w" alike), while the other parameters and their quoting stay
  // untouched.
  FakeLogonOption source("DBF", " dbf_username=\"ann\" dbf_password=\"s3cr3t\" dbf_database=\"/data\"");
  FakeLogonOption dest("Mongo", " mongo_username=\"u\" mongo_password=\"p w\" mongo_host=\"h\"");
  TLogonBatchFileCreator creator(&source, &dest);
  EXPECT_EQ(creator.SourceCaption(), "DBF (Source DB)");
  EXPECT_EQ(creator.SourceParamsText(), " dbf_username=\"ann\" dbf_password=\"******\" dbf_database=\"/data\"");
  EXPECT_EQ(creator.DestCaption(), "Mongo (Target DB)");
  EXPECT_EQ(creator.DestParamsText(), " mongo_username=\"u\" mongo_password=\"******\" mongo_host=\"h\"");

  // With an empty type the caption is expected to be empty rather than " (Source DB)", and a null
  // target gives an empty caption and empty parameters.
  FakeLogonOption untyped("", " a=\"b\"");
  TLogonBatchFileCreator partial(&untyped, nullptr);
  EXPECT_EQ(partial.SourceCaption(), "");  // the label keeps its text
  EXPECT_EQ(partial.SourceParamsText(), " a=\"b\"");
  EXPECT_EQ(partial.DestCaption(), "");
  EXPECT_EQ(partial.DestParamsText(), "");
}

// The real DBF logon builds its own parameter text, so the masking is checked on output the fake
// does not control: the password must be absent while the database path stays visible.
TEST(LogonBatchFileCreatorTest, DbfLogonPanelNeverShowsThePassword) {
  TDBFDBLogonOption source;
  source.SetDatabase("/data/dbf");
  source.SetUsername("ann");
  source.SetPassword("s3cr3t-password");
  TLogonBatchFileCreator creator(&source, nullptr);
  EXPECT_EQ(creator.SourceCaption(), "DBF (Source DB)");
  EXPECT_EQ(creator.SourceParamsText().find("s3cr3t-password"), std::string::npos) << creator.SourceParamsText();
  EXPECT_NE(creator.SourceParamsText().find("/data/dbf"), std::string::npos) << creator.SourceParamsText();
}

TEST(LogonBatchFileCreatorTest, OptionsAreGivenBothLogonsAndTheNames) {
  FakeLogonOption source("DBF", "");
  FakeLogonOption dest("Mongo", "");
  TLogonBatchFileCreator creator(&source, &dest);
  auto empty = creator.CreateOptions();
  EXPECT_EQ(empty->SourceLogonOption(), &source);
  EXPECT_EQ(empty->DestLogonOption(), &dest);
  EXPECT_EQ(empty->SessionFile(), "");
  // The log and batch names are derived by swapping the session file's extension: /s/orders.uld
  // gives /s/orders.log and /s/orders.sh. CreateOptions without a session leaves all three names
  // empty.
  auto named = creator.CreateOptionsFor("/s/orders.uld");
  EXPECT_EQ(named->SourceLogonOption(), &source);
  EXPECT_EQ(named->SessionFile(), "/s/orders.uld");
  EXPECT_EQ(named->LogFile(), "/s/orders.log");
  EXPECT_EQ(named->BatchFile(), "/s/orders.sh");
}

TEST(LogonBatchFileCreatorTest, DialogRunnerGetsTheOptions) {
  FakeLogonOption source("DBF", "");
  TLogonBatchFileCreator creator(&source, nullptr);
  // No runner is set yet, so this call records nothing; that is why seen ends up with exactly two
  // entries.
  creator.ShowBatchFileDialog();  // no window: nothing happens
  std::vector<std::string> seen;
  creator.SetDialogRunner([&](TLogonBatchFileCreator& c, TLogonBatchOptions& options) {
    EXPECT_EQ(&c, &creator);
    EXPECT_EQ(options.SourceLogonOption(), &source);
    seen.push_back(options.SessionFile() + "|" + options.LogFile() + "|" + options.BatchFile());
  });
  creator.ShowBatchFileDialog();
  creator.ShowBatchFileDialogFor("/s/a.ulq");
  // "||" comes from the dialog without a session and the second entry from /s/a.ulq, showing that
  // the swap works for any extension.
  EXPECT_EQ(seen, (std::vector<std::string>{"||", "/s/a.ulq|/s/a.log|/s/a.sh"}));
  EXPECT_STREQ(TLogonBatchFileCreator::kDialogTitle, "Create Batch File");
}

TEST(LogonBatchFileCreatorTest, OkWritesNothingUntilValid) {
  testing::TempDir dir;
  fs::path session = dir / "orders.uld";
  WriteFile(session, "[Convert]\nConvertType=ctTableToCollection\n", 0644);
  FakeLogonOption source("DBF", "");
  FakeLogonOption dest("Mongo", "");
  TLogonBatchFileCreator creator(&source, &dest);
  auto options = creator.CreateOptionsFor(session.string());
  options->SetProgramPath("/usr/bin/velmora");
  options->SetLogFile("");

  // An empty log file name makes the creation fail with a message; the session file keeps its
  // bytes and no script appears.
  BatchFileOutcome refused = creator.CreateBatchFile(*options);
  EXPECT_FALSE(refused.Created);
  EXPECT_EQ(refused.Message, "Please enter log file name.");
  EXPECT_EQ(testing::FileBytes(session), "[Convert]\nConvertType=ctTableToCollection\n");
  EXPECT_FALSE(fs::exists(dir / "orders.sh"));

  options->SetLogFile((dir / "orders.log").string());
  BatchFileOutcome created = creator.CreateBatchFile(*options);
  EXPECT_TRUE(created.Created);
  EXPECT_EQ(created.Message, "File " + (dir / "orders.sh").string() + " Created.");
  // A valid run adds the SourceDB and TargetDB sections to the session file and writes the script
  // beside it.
  EXPECT_TRUE(IniFile(session).SectionExists("SourceDB"));
  EXPECT_TRUE(IniFile(session).SectionExists("TargetDB"));
  EXPECT_TRUE(fs::exists(dir / "orders.sh"));
}

TEST(LogonBatchFileCreatorTest, ProposedTaskRunsTheBatchFileAndCanBeScheduled) {
  testing::TempDir dir;
  // Spaces, parentheses, an ampersand and a percent sign in the folder and file names exercise the
  // quoting of the script path and the task name.
  fs::path folder = dir / "my reports (v2)";
  fs::create_directories(folder);
  FakeLogonOption source("DBF", "");
  TLogonBatchFileCreator creator(&source, nullptr);
  auto options = creator.CreateOptionsFor((folder / "orders & sales 100%.uld").string());
  options->SetProgramPath("/usr/bin/velmora");
  ASSERT_TRUE(creator.CreateBatchFile(*options).Created);

  ScheduledTask task = creator.ProposedTask(*options);
  // The expected name is the session file's stem with every character that is not a letter or
  // digit turned into an underscore: "orders & sales 100%" becomes "orders___sales_100_".
  EXPECT_EQ(task.Name, "orders___sales_100_");
  EXPECT_EQ(task.Program, (folder / "orders & sales 100%.sh").string());
  EXPECT_TRUE(task.Arguments.empty());
  EXPECT_EQ(task.Schedule.Trigger, TaskTrigger::Daily);
  EXPECT_EQ(task.Schedule.Minute, 0);
  EXPECT_NO_THROW(ValidateTask(task));

  // "Create && Schedule Task" hands the script to the scheduler.
  fs::path table = dir / "table";
  fs::path crontab = dir / "crontab";
  // The fake crontab prints the saved table for -l, or exits 0 with no output when there is none.
  // Otherwise it copies the given file into the table, so Create followed by List round-trips
  // through a file.
  WriteFile(crontab,
            "#!/bin/sh\ncase \"$1\" in -l) cat '" + table.string() + "' 2>/dev/null || exit 0 ;; *) cat \"$1\" > '" +
                table.string() + "' ;; esac\n",
            0700);
  CrontabTaskScheduler scheduler(crontab.string());
  scheduler.Create(task);
  // Listing is expected to give back exactly the one task that was created, with every field
  // equal.
  EXPECT_EQ(scheduler.List(), std::vector<ScheduledTask>{task});
}

}  // namespace
}  // namespace velmora
