/*
 * Tests the batch-file writer. BatchScriptText builds a /bin/sh script that execs the program with
 * single-quoted session= and logfile= arguments. TBatchOptions derives the log and script names
 * from the session file, validates them and writes the script; TLogonBatchOptions also validates
 * two logons and stores them in sections of the session file. Most tests write into a temporary
 * folder, use a shell script that records its arguments as the program, run the written script
 * with fork and execv, and compare the recorded bytes. Tests that change the umask, the current
 * folder or an environment variable restore it afterwards.
 */
#include "app/batch_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/ini_file.h"
#include "platform/logon_option.h"
#include "mongo/mongo_logon.h"
#include "source/db_logon_option.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The temporary ofstream is flushed and closed at the end of its statement, before chmod runs, and
// chmod sets the exact mode whatever the umask is.
void WriteFile(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// lstat reports a symbolic link's own mode, not its target's. A missing path gives 0, and the mask
// keeps only permission and special bits, so results compare directly with 0700 or 0600.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs a command without a shell in between and returns its exit status.
int RunProgram(const std::vector<std::string>& words) {
  // In the child (pid 0), the words become a null-terminated argv for execv, so no shell reads
  // them. execv does not search PATH, so words[0] must be a path.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1. A failed execv reaches _exit(127), so it shows up as 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A stand-in for the program that writes each argument it receives between
// markers, and $0, to `out`.
fs::path ArgvPrinter(const fs::path& folder, const fs::path& out) {
  // The program's own file name holds a blank, so the script writer has to quote the program path
  // as well as the arguments.
  fs::path program = folder / "fake velmora";
  std::string quotedOut = "'" + out.string() + "'";  // the test folder has no quote
  // Only "$@" is printed, each word in angle brackets with nothing between them. Two arguments
  // therefore record as one string, such as <session=/d/a.uld><logfile=/d/a.log>. Mode 0700 lets
  // the written script exec it.
  WriteFile(program, "#!/bin/sh\n{ for a in \"$@\"; do printf '<%s>' \"$a\"; done; } > " + quotedOut + "\n", 0700);
  return program;
}

// The script text is the shebang, a fixed comment line, one exec line with every word in single
// quotes, and a trailing newline.
TEST(BatchScriptTextTest, IsAShebangACommentAndOneExecLine) {
  EXPECT_EQ(BatchScriptText("/usr/bin/velmora", {"session=/home/ann/orders.uld", "logfile=/home/ann/orders.log"}),
            "#!/bin/sh\n"
            "# Replays a saved Velmora session (written by Velmora).\n"
            "exec '/usr/bin/velmora' 'session=/home/ann/orders.uld' 'logfile=/home/ann/orders.log'\n");
  // Extra comment lines get "# " and lose their newlines, so "one\nline" becomes "# oneline". A
  // quote inside a word closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  EXPECT_EQ(BatchScriptText("/p", {"it's"}, {"one\nline"}),
            "#!/bin/sh\n# Replays a saved Velmora session (written by Velmora).\n# oneline\nexec '/p' 'it'\\''s'\n");
  // A word holding a NUL byte cannot be passed as an argument, so the builder throws instead of
  // cutting the word short.
  EXPECT_THROW(BatchScriptText("/p", {std::string("a\0b", 3)}), EBatchFileError);
}

// Folder names that would change the command if a path were not quoted.
const std::vector<std::string> kHostileFolders = {
    "with blank",    "it's",       "\"double\"",  "$HOME",        "`touch pwned`", "$(touch pwned)",
    "a;b|c&d>e",     "new\nline",  "tab\tin",     "back\\slash",  "100%",          "*",
    " leading",      "-dash",      "#hash",       "~",            "a=b c",         "'';exit 1;''",
};

// One instance per entry of kHostileFolders, each used as a single path component.
class HostilePathTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HostilePathTest, ArgumentsArriveUnchanged) {
  testing::TempDir dir;
  // For example, "new\nline" gives a folder whose name holds a newline, "-dash" one that starts
  // with a dash and "~" one named by a tilde.
  fs::path folder = dir / GetParam();
  fs::create_directories(folder);
  fs::path out = dir / "argv.txt";
  fs::path program = ArgvPrinter(folder, out);

  TBatchOptions options;
  options.SetProgramPath(program.string());
  // Derives orders.log and orders.sh in the same folder, so every path in the script carries the
  // special characters.
  options.SetNamesFromSessionFile((folder / "orders.uld").string());
  ASSERT_TRUE(options.Validate()) << options.ErrorMessage();
  options.Write();

  const std::string expected =
      "<session=" + (folder / "orders.uld").string() + "><logfile=" + (folder / "orders.log").string() + ">";
  // As a scheduler starts it (the script itself), and through /bin/sh, from
  // another folder than the script's.
  fs::path batch = folder / "orders.sh";
  // The script is run twice, once directly (which needs the shebang and the execute bit) and once
  // as an argument to /bin/sh. Both runs start from the test's working folder, not the script's.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{batch.string()}, std::vector<std::string>{"/bin/sh", batch.string()}}) {
    // Removing the record first keeps the first run's output from passing the second run.
    fs::remove(out);
    ASSERT_EQ(RunProgram(command), 0);
    EXPECT_EQ(testing::FileBytes(out), expected);
  }
  // "`touch pwned`" and "$(touch pwned)" would create pwned in the current folder if a shell
  // expanded them, so both places are checked.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(Folders, HostilePathTest, ::testing::ValuesIn(kHostileFolders));

TEST(BatchOptionsTest, NamesFollowTheSessionFile) {
  struct Case {
    std::string session, log, batch;
  };
  // "/s/my orders.ULQ" keeps its blank and swaps an upper-case extension. "/s.d/orders" has no
  // extension, so the dot in the folder is ignored and ".log" is appended. "orders.v1.ula" loses
  // only its last extension.
  for (const Case& c : std::vector<Case>{
           {"/s/orders.uld", "/s/orders.log", "/s/orders.sh"},
           {"/s/my orders.ULQ", "/s/my orders.log", "/s/my orders.sh"},
           {"/s.d/orders", "/s.d/orders.log", "/s.d/orders.sh"},
           {"orders.v1.ula", "orders.v1.log", "orders.v1.sh"},
       }) {
    TBatchOptions options;
    options.SetNamesFromSessionFile(c.session);
    EXPECT_EQ(options.SessionFile(), c.session);
    EXPECT_EQ(options.LogFile(), c.log);
    EXPECT_EQ(options.BatchFile(), c.batch);
  }
  // "session" is the key of the script's first argument, as in the recorded "<session=...>".
  EXPECT_EQ(TBatchOptions().ParamName(), "session");
}

TEST(BatchOptionsTest, ValidateNamesTheFirstMissingField) {
  struct Case {
    std::string session, log, batch, message;
  };
  // Validate stops at the first failure: empty names in the order session, log, batch; then a
  // trailing blank or tab; then pairwise sameness. The paths are compared after normalising, so
  // "/s/./a.uld" matches the session file and "/s/x/../a.log" matches the log file.
  for (const Case& c : std::vector<Case>{
           {"", "", "", "Please enter sessoin file name."},
           {"/s/a.uld", "", "", "Please enter log file name."},
           {"/s/a.uld", "/s/a.log", "", "Please enter batch file name."},
           {"", "/s/a.log", "/s/a.sh", "Please enter sessoin file name."},
           {"/s/a.uld ", "/s/a.log", "/s/a.sh", "The session file name must not end with a blank."},
           {"/s/a.uld", "/s/a.log\t", "/s/a.sh", "The log file name must not end with a blank."},
           {"/s/a.uld", "/s/a.uld", "/s/a.sh", "The log file must differ from the session file."},
           {"/s/a.uld", "/s/a.log", "/s/./a.uld", "The batch file must differ from the session file."},
           {"/s/a.uld", "/s/a.log", "/s/x/../a.log", "The batch file must differ from the log file."},
           {"/s/a.uld", "/s/a.log", "/s/a.sh", ""},
       }) {
    TBatchOptions options;
    options.SetSessionFile(c.session);
    options.SetLogFile(c.log);
    options.SetBatchFile(c.batch);
    // Validate returns true exactly when ErrorMessage is empty; the stream text labels a failing
    // case.
    EXPECT_EQ(options.Validate(), c.message.empty()) << c.message;
    EXPECT_EQ(options.ErrorMessage(), c.message);
  }
}

// orders.sh is spelled differently from orders.uld but is a link to it, so the sameness check must
// resolve links, not only compare path text.
TEST(BatchOptionsTest, ALinkToTheSessionFileIsNoBatchFile) {
  testing::TempDir dir;
  WriteFile(dir / "orders.uld", "[Convert]\n");
  fs::create_symlink(dir / "orders.uld", dir / "orders.sh");
  TBatchOptions options;
  options.SetNamesFromSessionFile((dir / "orders.uld").string());
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorMessage(), "The batch file must differ from the session file.");
}

// The script must end as a regular 0700 file in every case: three umasks, replacing a 0666 file,
// and replacing a symbolic link.
TEST(BatchOptionsTest, ScriptIsOwnerOnlyWhateverTheUmaskOrTheFileItReplaces) {
  testing::TempDir dir;
  fs::path out = dir / "argv.txt";
  fs::path program = ArgvPrinter(dir.path(), out);
  fs::path batch = dir / "orders.sh";
  fs::path linkTarget = dir / "elsewhere.txt";
  WriteFile(linkTarget, "keep me", 0644);

  struct Case {
    const char* label;
    mode_t umask;
    std::function<void()> before;
  };
  for (const Case& c : std::vector<Case>{
           {"new file, umask 022", 022, [] {}},
           {"new file, umask 0", 0, [] {}},
           {"new file, umask 077", 077, [] {}},
           {"replaces a world-writable file", 022, [&] { WriteFile(batch, "old", 0666); }},
           {"replaces a symbolic link, not its target", 022, [&] { fs::create_symlink(linkTarget, batch); }},
       }) {
    // Every case starts with no script; before() then plants the file or link to be replaced.
    fs::remove(batch);
    c.before();
    // The umask is changed only around Write and restored before the checks, so a failing check
    // cannot leave it changed.
    mode_t old = ::umask(c.umask);
    TBatchOptions options;
    options.SetProgramPath(program.string());
    options.SetNamesFromSessionFile((dir / "orders.uld").string());
    options.Write();
    ::umask(old);
    EXPECT_EQ(ModeOf(batch), static_cast<mode_t>(0700)) << c.label;
    // symlink_status does not follow links, so this shows the link itself was replaced by a file
    // rather than written through.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(batch))) << c.label;
    EXPECT_EQ(testing::FileBytes(batch).rfind("#!/bin/sh\n", 0), 0u) << c.label;
  }
  // Writing through the link would have replaced this text.
  EXPECT_EQ(testing::FileBytes(linkTarget), "keep me");
  // Nothing but the script and the files of the test is left in the folder.
  std::vector<std::string> names;
  // argv.txt is absent because the script is never run here, and orders.uld because TBatchOptions
  // writes no session file. Any other name would be a leftover of writing.
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", "fake velmora", "orders.sh"}));
}

// A relative session name is resolved against the folder current during the calls. The script is
// then run from the restored folder and must still receive absolute paths.
TEST(BatchOptionsTest, RelativeNamesBecomeAbsolute) {
  testing::TempDir dir;
  fs::path out = dir / "argv.txt";
  fs::path program = ArgvPrinter(dir.path(), out);
  fs::path old = fs::current_path();
  // The working folder is restored before the ASSERT, so a failure cannot leave the process inside
  // the temporary folder.
  fs::current_path(dir.path());
  TBatchOptions options;
  options.SetProgramPath(program.string());
  options.SetNamesFromSessionFile("orders.uld");
  options.Write();
  fs::current_path(old);
  ASSERT_EQ(RunProgram({(dir / "orders.sh").string()}), 0);
  EXPECT_EQ(testing::FileBytes(out),
            "<session=" + (dir / "orders.uld").string() + "><logfile=" + (dir / "orders.log").string() + ">");
}

// Without SetProgramPath, the exec line names the running test binary, read from the
// /proc/self/exe link and quoted.
TEST(BatchOptionsTest, ProgramDefaultsToTheRunningOne) {
  testing::TempDir dir;
  TBatchOptions options;
  options.SetNamesFromSessionFile((dir / "orders.uld").string());
  options.Write();
  const std::string script = testing::FileBytes(dir / "orders.sh");
  EXPECT_NE(script.find("exec '" + fs::read_symlink("/proc/self/exe").string() + "' "), std::string::npos) << script;
}

// The batch file's folder does not exist. Write throws EBatchFileError with the path and the
// system error text, and the test fails if nothing is thrown.
TEST(BatchOptionsTest, UnwritableBatchFileIsReported) {
  testing::TempDir dir;
  TBatchOptions options;
  options.SetSessionFile((dir / "orders.uld").string());
  options.SetLogFile((dir / "orders.log").string());
  options.SetBatchFile((dir / "missing" / "orders.sh").string());
  options.SetProgramPath("/usr/bin/velmora");
  try {
    options.Write();
    FAIL() << "no error";
  } catch (const EBatchFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Can not write batch file " + (dir / "missing" / "orders.sh").string() + ": No such file or directory");
  }
}

// label names the instance, text is HidePassword's input and shown its expected result.
struct HideCase {
  const char* label;
  std::string text;
  std::string shown;
};

class HidePasswordTest : public ::testing::TestWithParam<HideCase> {};

TEST_P(HidePasswordTest, Shows) { EXPECT_EQ(HidePassword(GetParam().text), GetParam().shown); }

// As the cases show, the value of every quoted lower-case "_password" key is masked, empty values
// included. Quotes inside a value and a doubled closing quote are masked with it, and an unclosed
// value is masked to the end. An unquoted value or an upper-case key stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, HidePasswordTest,
    ::testing::Values(
        HideCase{"Mongo",
                 " mongo_username=\"u\" mongo_password=\"p\" mongo_host=\"h\" mongo_database=\"d\" mongo_port=\"27017\"",
                 " mongo_username=\"u\" mongo_password=\"******\" mongo_host=\"h\" mongo_database=\"d\" "
                 "mongo_port=\"27017\""},
        HideCase{"Dbf",
                 " dbf_username=\"ann\" dbf_password=\"s3cr3t\" dbf_database=\"/data\" dbf_format=\"dfAuto\" "
                 "dbf_unicode=\"True\"",
                 " dbf_username=\"ann\" dbf_password=\"******\" dbf_database=\"/data\" dbf_format=\"dfAuto\" "
                 "dbf_unicode=\"True\""},
        HideCase{"EmptyPassword", " dbf_password=\"\" dbf_database=\"/d\"", " dbf_password=\"******\" dbf_database=\"/d\""},
        HideCase{"PasswordLast", " mongo_port=\"1\" mongo_password=\"x y\"", " mongo_port=\"1\" mongo_password=\"******\""},
        HideCase{"PasswordWithQuotes", " mongo_password=\"a\"b\" c\" mongo_host=\"h\"",
                 " mongo_password=\"******\" mongo_host=\"h\""},
        HideCase{"QuoteAtEndOfPassword", " mongo_password=\"ab\"\" mongo_host=\"h\"",
                 " mongo_password=\"******\" mongo_host=\"h\""},
        HideCase{"UnclosedValue", " mongo_password=\"abc", " mongo_password=\"******\""},
        HideCase{"TwoPasswords", " dbf_password=\"one\" mongo_password=\"two\"",
                 " dbf_password=\"******\" mongo_password=\"******\""},
        HideCase{"NoPassword", " dbf_username=\"ann\" dbf_database=\"/data\"",
                 " dbf_username=\"ann\" dbf_database=\"/data\""},
        HideCase{"UnquotedValueStaysAsItIs", " dbf_password=abc", " dbf_password=abc"},
        HideCase{"OtherCaseStaysAsItIs", " PASSWORD=\"abc\"", " PASSWORD=\"abc\""},
        HideCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<HideCase>& info) { return info.param.label; });

// A logon with settings of its own, stored through the common section keys.
class FakeLogonOption : public TLogonOption {
 public:
  // An empty error makes Validate succeed; any other text is reported as the message. The
  // save-password flag is set, as on a logon that keeps its password.
  FakeLogonOption(std::string type, std::string password, std::string error = {})
      : type_(std::move(type)), error_(std::move(error)) {
    SetPassword(std::move(password));
    SetSavePassword(true);
  }
  std::string RegistryKey() const override { return "Software\\Test\\" + type_ + "List"; }
  // The message is set on every call, so a later valid run clears an earlier message.
  bool Validate() override {
    SetErrorMessage(error_);
    return error_.empty();
  }
  // The base class writes the common keys first. DBType then goes into the same section, so a
  // read-back shows which logon filled which section.
  void SaveToIni(const std::string& fileName, const std::string& section) override {
    TLogonOption::SaveToIni(fileName, section);
    auto store = OpenIniLogonStore(fileName, section, true);
    store->WriteString("DBType", type_);
    store->Flush();
  }
  std::string DBTypeName() const override { return type_; }
  void LoadFromParams(const TLogonParams&) override {}
  // The password goes out unmasked, so the scripts can be searched for it.
  std::string CmdLineParams() const override { return " x_password=\"" + Password() + "\""; }

 private:
  std::string type_;
  std::string error_;
};

TEST(LogonBatchOptionsTest, LogonValidationComesFirst) {
  struct Case {
    const char* sourceError;
    const char* destError;
    std::string session;
    std::string message;
  };
  // The source logon's error wins over the destination's, and both win over the file names. In the
  // third case the logons pass and only the missing session name is left.
  for (const Case& c : std::vector<Case>{
           {"Please choose DBF path.", "Please enter Host (hostname or ip).", "", "Please choose DBF path."},
           {"", "Please enter Host (hostname or ip).", "", "Please enter Host (hostname or ip)."},
           {"", "", "", "Please enter sessoin file name."},
           {"", "", "/s/a.uld", ""},
       }) {
    FakeLogonOption source("DBF", "", c.sourceError);
    FakeLogonOption dest("Mongo", "", c.destError);
    TLogonBatchOptions options(&source, &dest);
    if (!c.session.empty()) options.SetNamesFromSessionFile(c.session);
    EXPECT_EQ(options.Validate(), c.message.empty());
    EXPECT_EQ(options.ErrorMessage(), c.message);
  }
  // Null logons are skipped, so only the file names are checked.
  TLogonBatchOptions withoutLogons(nullptr, nullptr);
  withoutLogons.SetNamesFromSessionFile("/s/a.uld");
  EXPECT_TRUE(withoutLogons.Validate());
}

class LogonBatchWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = dir_ / "my orders.uld";
    // The session already has a Convert section, a SourceDB section with an extra key and an
    // unrelated Other section, so the tests can see what Write keeps.
    WriteFile(session_,
              "[Convert]\nConvertType=ctTableToCollection\nTable=orders\n\n[SourceDB]\nStale=1\n\n[Other]\nKeep=yes\n",
              0644);
    program_ = ArgvPrinter(dir_.path(), dir_ / "argv.txt");
  }
  testing::TempDir dir_;
  fs::path session_;
  fs::path program_;
  // Both passwords contain "secret", so the tests find a leak by searching for that word.
  FakeLogonOption source_{"DBF", "dbf secret"};
  FakeLogonOption dest_{"Mongo", "mongo secret"};
};

TEST_F(LogonBatchWriteTest, StoresBothLogonsOwnerOnlyAndLeavesOtherSections) {
  TLogonBatchOptions options(&source_, &dest_);
  options.SetProgramPath(program_.string());
  options.SetNamesFromSessionFile(session_.string());
  ASSERT_TRUE(options.Validate());
  options.Write();

  // The session file ends as 0600 because it now holds the stored passwords. The script stays
  // 0700.
  EXPECT_EQ(ModeOf(session_), static_cast<mode_t>(0600));
  EXPECT_EQ(ModeOf(dir_ / "my orders.sh"), static_cast<mode_t>(0700));
  IniFile ini(session_);
  EXPECT_EQ(ini.ReadString("Convert", "ConvertType"), "ctTableToCollection");
  EXPECT_EQ(ini.ReadString("Convert", "Table"), "orders");
  EXPECT_EQ(ini.ReadString("Other", "Keep"), "yes");
  // DBType comes from FakeLogonOption::SaveToIni, which shows the source went to SourceDB and the
  // destination to TargetDB.
  EXPECT_EQ(ini.ReadString("SourceDB", "DBType"), "DBF");
  EXPECT_EQ(ini.ReadString("TargetDB", "DBType"), "Mongo");
  EXPECT_EQ(DecryptPassword(ini.ReadString("SourceDB", "Password")), "dbf secret");
  EXPECT_EQ(DecryptPassword(ini.ReadString("TargetDB", "Password")), "mongo secret");
  // No password, clear or enciphered, in the script.
  const std::string script = testing::FileBytes(dir_ / "my orders.sh");
  // The script must hold neither the clear password, nor the enciphered value read from the file,
  // nor the note about the password environment variables, which is written only when passwords
  // are not stored.
  EXPECT_EQ(script.find("secret"), std::string::npos);
  EXPECT_EQ(script.find(ini.ReadString("SourceDB", "Password")), std::string::npos);
  EXPECT_EQ(script.find("VELMORA_DBF_PASSWORD"), std::string::npos);
}

TEST_F(LogonBatchWriteTest, WithoutStoredPasswordsTheSectionsHoldNoneAndTheLogonsKeepTheirs) {
  TLogonBatchOptions options(&source_, &dest_);
  options.SetStorePasswords(false);
  options.SetProgramPath(program_.string());
  options.SetNamesFromSessionFile(session_.string());
  options.Write();

  IniFile ini(session_);
  // The "absent" default would come back if the key were missing, so an empty result means an
  // empty Password key was written.
  EXPECT_EQ(ini.ReadString("SourceDB", "Password", "absent"), "");
  EXPECT_EQ(ini.ReadString("TargetDB", "Password", "absent"), "");
  EXPECT_FALSE(ini.ReadBool("SourceDB", "SavePassword", true));
  // Write changes only the file: the logon objects keep their passwords and their save-password
  // flags.
  EXPECT_EQ(source_.Password(), "dbf secret");
  EXPECT_EQ(dest_.Password(), "mongo secret");
  EXPECT_TRUE(source_.SavePassword());
  const std::string script = testing::FileBytes(dir_ / "my orders.sh");
  // The environment variable names follow each logon's DBTypeName in upper case: "DBF" and
  // "Mongo".
  EXPECT_NE(script.find("# The logon passwords are not stored: set VELMORA_DBF_PASSWORD and VELMORA_MONGO_PASSWORD\n"),
            std::string::npos);
  // The script still passes only session and logfile; the note adds no argument.
  ASSERT_EQ(RunProgram({(dir_ / "my orders.sh").string()}), 0);
  EXPECT_EQ(testing::FileBytes(dir_ / "argv.txt"),
            "<session=" + session_.string() + "><logfile=" + (dir_ / "my orders.log").string() + ">");
}

TEST_F(LogonBatchWriteTest, MissingSessionFileIsCreatedOwnerOnly) {
  fs::remove(session_);
  // With umask 0, a new file made with default permissions would be readable by others, so 0600
  // must be set on purpose.
  mode_t old = ::umask(0);
  TLogonBatchOptions options(&source_, &dest_);
  options.SetProgramPath(program_.string());
  options.SetNamesFromSessionFile(session_.string());
  options.Write();
  ::umask(old);
  EXPECT_EQ(ModeOf(session_), static_cast<mode_t>(0600));
  EXPECT_EQ(IniFile(session_).ReadString("TargetDB", "DBType"), "Mongo");
}

TEST_F(LogonBatchWriteTest, UnwritableSessionFileStopsBeforeTheScript) {
  TLogonBatchOptions options(&source_, &dest_);
  options.SetProgramPath(program_.string());
  // The session file's folder is missing, so the session write fails.
  options.SetNamesFromSessionFile((dir_ / "missing" / "orders.uld").string());
  try {
    options.Write();
    FAIL() << "no error";
  } catch (const EBatchFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Can not write session file " + (dir_ / "missing" / "orders.uld").string() +
                                         ": No such file or directory");
  }
  // The error comes from the session file before any script is written, and the missing folder is
  // not created.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(LogonBatchOptionsDbfTest, TheCommandLineReadsBackTheStoredLogon) {
  testing::TempDir dir;
  // The password variable is unset for the test, so the empty password of the not-stored pass
  // cannot be filled in from the environment. It is restored at the end.
  const char* saved = std::getenv(TDBFDBLogonOption::kPasswordVariable);
  const std::string savedValue = saved != nullptr ? saved : "";
  ::unsetenv(TDBFDBLogonOption::kPasswordVariable);
  fs::path session = dir / "orders.uld";
  WriteFile(session, "[Convert]\nConvertType=ctTableToCollection\n");
  for (bool storePasswords : {true, false}) {
    TDBFDBLogonOption source;
    source.SetDatabase(dir.path().string());
    source.SetUsername("ann");
    // The quote and blank in the password check that the stored value reads back unchanged.
    source.SetPassword("pa\"ss word");
    source.SetDBFFormat("dfFoxPro2");
    TLogonBatchOptions options(&source, nullptr);
    options.SetStorePasswords(storePasswords);
    options.SetProgramPath("/usr/bin/velmora");
    options.SetNamesFromSessionFile(session.string());
    ASSERT_TRUE(options.Validate()) << options.ErrorMessage();
    options.Write();

    TDBFDBLogonOption read;
    read.LoadFromIni(session.string(), kSourceLogonSection);
    EXPECT_EQ(read.Database(), dir.path().string());
    EXPECT_EQ(read.Username(), "ann");
    EXPECT_EQ(read.DBFFormat(), "dfFoxPro2");
    EXPECT_EQ(read.Password(), storePasswords ? "pa\"ss word" : "");
    EXPECT_EQ(IniFile(session).ReadString("Convert", "ConvertType"), "ctTableToCollection");
    // With a null destination, no TargetDB section is written, and the Convert section survives
    // both passes over the same file.
    EXPECT_FALSE(IniFile(session).SectionExists(kTargetLogonSection));
  }
  if (saved != nullptr) ::setenv(TDBFDBLogonOption::kPasswordVariable, savedValue.c_str(), 1);
}

TEST(LogonBatchOptionsMongoTest, BothLogonsReadBackAndThePanelsHideThePasswords) {
  testing::TempDir dir;
  const char* saved = std::getenv("VELMORA_MONGO_PASSWORD");
  const std::string savedValue = saved != nullptr ? saved : "";
  ::unsetenv("VELMORA_MONGO_PASSWORD");
  fs::path session = dir / "orders.uld";
  WriteFile(session, "[Convert]\nConvertType=ctTableToCollection\n");

  TDBFDBLogonOption source;
  source.SetDatabase(dir.path().string());
  TMongoLogonOption dest;
  dest.Host = "127.0.0.1";
  // A non-default port shows the port is stored, not defaulted on read.
  dest.Port = 27018;
  dest.Database = "sales";
  dest.Username = "ann";
  dest.SetPassword("mongo 'secret'");
  TLogonBatchOptions options(&source, &dest);
  options.SetProgramPath("/usr/bin/velmora");
  options.SetNamesFromSessionFile(session.string());
  ASSERT_TRUE(options.Validate()) << options.ErrorMessage();
  options.Write();

  TMongoLogonOption read;
  read.LoadFromIni(session.string(), kTargetLogonSection);
  EXPECT_EQ(read.Host, "127.0.0.1");
  EXPECT_EQ(read.Port, 27018);
  EXPECT_EQ(read.Database, "sales");
  EXPECT_EQ(read.Username, "ann");
  EXPECT_EQ(read.Password(), "mongo 'secret'");
  EXPECT_EQ(ModeOf(session), static_cast<mode_t>(0600));
  // The session file stores the password only in enciphered form, so the clear word is absent
  // there and in the script. HidePassword also masks it on the command line shown in the panels.
  EXPECT_EQ(testing::FileBytes(session).find("secret"), std::string::npos);
  EXPECT_EQ(testing::FileBytes(dir / "orders.sh").find("secret"), std::string::npos);
  EXPECT_EQ(HidePassword(dest.CmdLineParams()).find("secret"), std::string::npos);
  if (saved != nullptr) ::setenv("VELMORA_MONGO_PASSWORD", savedValue.c_str(), 1);
}

// The written script, run as a scheduler runs it, starts the real program,
// which finds the session file (its path full of blanks, quotes, '$' and
// backquotes), logs on from its sections and writes the log file named in the
// script. No server listens on port 1, so the run ends at the MongoDB logon.
TEST(LogonBatchOptionsProgramTest, ScriptRunsTheProgramOnTheStoredLogons) {
  // VELMORA_BINARY_DIR is supplied by the build; without the built program the test is skipped.
  const fs::path velmora = fs::path(VELMORA_BINARY_DIR) / "src" / "velmora";
  if (!fs::exists(velmora)) GTEST_SKIP() << "the program is not built: " << velmora;
  testing::TempDir dir;
  // The folder name combines a single quote, double quotes, "$HOME" and a backquoted command, and
  // the session name adds a blank and a percent sign.
  fs::path folder = dir / "it's \"$HOME\" `touch pwned` my sessions";
  fs::create_directories(folder);
  fs::path session = folder / "orders 100%.uld";
  WriteFile(session, "[Convert]\nConvertType=ctTableToCollection\n");

  TDBFDBLogonOption source;
  source.SetDatabase(dir.path().string());
  TMongoLogonOption dest;
  dest.Host = "127.0.0.1";
  // Port 1 has no listener, so the logon must fail after the program has read both sections.
  dest.Port = 1;
  dest.Database = "sales";
  TLogonBatchOptions options(&source, &dest);
  options.SetProgramPath(velmora.string());
  options.SetNamesFromSessionFile(session.string());
  ASSERT_TRUE(options.Validate()) << options.ErrorMessage();
  options.Write();

  // Exit status 1 shows the program started and failed. A shell error or a failed exec would more
  // likely give another status or no log.
  EXPECT_EQ(RunProgram({(folder / "orders 100%.sh").string()}), 1);
  const std::string log = testing::FileBytes(folder / "orders 100%.log");
  // The log file named in the script exists and holds the logon error for the stored database, so
  // the logfile argument arrived intact.
  EXPECT_NE(log.find("Can not via ini login database sales. "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

// An empty DBF folder fails with the first message. A set path that does not exist fails with the
// second, so Validate checks the folder on disk.
TEST(LogonBatchOptionsDbfTest, MissingDbfFolderIsRefused) {
  TDBFDBLogonOption source;
  TLogonBatchOptions options(&source, nullptr);
  options.SetNamesFromSessionFile("/s/orders.uld");
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorMessage(), "Please choose DBF path.");
  source.SetDatabase("/nonexistent/dbf");
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorMessage(), "Path /nonexistent/dbf not exists.");
}

}  // namespace
}  // namespace velmora
