#pragma once

// Batch files: a small shell script that replays a saved session through the
// command line,
//
//   #!/bin/sh
//   # Replays a saved Velmora session (written by Velmora).
//   exec '/usr/bin/velmora' 'session=/home/ann/orders.uld' 'logfile=/home/ann/orders.log'
//
// Every word is single-quoted (a quote inside written '\''), so no blank,
// quote, '$', backquote or line break of a path can change the command. The
// script is written through a temporary file and renamed into place, and is
// readable, writable and executable by its owner only (0700).
//
// TBatchOptions holds the three file names and writes the script;
// TLogonBatchOptions first stores the current logons in the session file's
// "SourceDB" and "TargetDB" sections (the file kept owner-only, 0600), so the
// command line logs on without arguments.

#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class TLogonOption;

// A batch file or the session file could not be written; the message names the
// file and the reason.
class EBatchFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The session-file sections that receive the logons.
inline constexpr const char* kSourceLogonSection = "SourceDB";
inline constexpr const char* kTargetLogonSection = "TargetDB";
// Extensions of the files named after a session file.
inline constexpr const char* kLogFileExtension = ".log";
inline constexpr const char* kBatchFileExtension = ".sh";

// The text of a batch script that runs `program` with `arguments`: "#!/bin/sh",
// comment lines (`comments`, each written after "# "; line breaks in them are
// dropped), then one exec line. Raises EBatchFileError for a word holding a
// NUL character.
std::string BatchScriptText(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& comments = {});

// Writes `text` to `fileName`, replacing any file there, readable, writable
// and executable by its owner only; never leaves a partly written file.
// Raises EBatchFileError("Can not write batch file " + name + ": " + reason).
void WriteBatchScript(const std::string& fileName, const std::string& text);

// The absolute path of the running program.
std::string RunningProgramPath();

// The displayed form of a logon's command-line parameter text: the value of
// every password="..." is shown as six asterisks; any other text is shown
// unchanged. A value ends at the double quote that is followed by the end of
// the text or by a blank and the next name="; so a password holding a double
// quote is hidden whole as well.
std::string HidePassword(const std::string& cmdLineParams);

class TBatchOptions {
 public:
  TBatchOptions();
  virtual ~TBatchOptions() = default;
  TBatchOptions(const TBatchOptions&) = delete;
  TBatchOptions& operator=(const TBatchOptions&) = delete;

  // Name of the argument that carries the session file: "session".
  const std::string& ParamName() const { return paramName_; }

  const std::string& SessionFile() const { return sessionFile_; }
  void SetSessionFile(std::string value) { sessionFile_ = std::move(value); }
  const std::string& LogFile() const { return logFile_; }
  void SetLogFile(std::string value) { logFile_ = std::move(value); }
  const std::string& BatchFile() const { return batchFile_; }
  void SetBatchFile(std::string value) { batchFile_ = std::move(value); }
  // The reason of the last failed Validate.
  const std::string& ErrorMessage() const { return errorMessage_; }

  // The program the script starts; the running program unless set.
  const std::string& ProgramPath() const { return programPath_; }
  void SetProgramPath(std::string value) { programPath_ = std::move(value); }

  // Sets the session file and names the other two after it: for
  // /home/ann/orders.uld the log /home/ann/orders.log and the batch file
  // /home/ann/orders.sh.
  void SetNamesFromSessionFile(const std::string& sessionFile);

  // An empty session file gives "Please enter sessoin file name.", an empty
  // log file "Please enter log file name.", an empty batch file "Please enter
  // batch file name."; a session or log file whose name ends in a blank (which
  // the command line drops) "The session file name must not end with a
  // blank." / "The log file name must not end with a blank."; two fields
  // naming one file "The log file must differ from the session file.", "The
  // batch file must differ from the session file." or "The batch file must
  // differ from the log file.".
  virtual bool Validate();
  // Writes the batch script. Relative names are made absolute first (a
  // scheduler starts the script in another folder).
  virtual void Write();

  // The program's arguments in the script: ParamName()=session file and
  // logfile=log file, both absolute.
  std::vector<std::string> ScriptArguments() const;

 protected:
  void SetErrorMessage(std::string message) { errorMessage_ = std::move(message); }
  // Comment lines of the script, below the first one.
  virtual std::vector<std::string> ScriptComments() const { return {}; }

 private:
  std::string paramName_ = "session";
  std::string sessionFile_;
  std::string logFile_;
  std::string batchFile_;
  std::string errorMessage_;
  std::string programPath_;
};

class TLogonBatchOptions : public TBatchOptions {
 public:
  // The logon options of the source and of the MongoDB server; not owned,
  // either may be absent.
  TLogonBatchOptions(TLogonOption* sourceLogonOption, TLogonOption* destLogonOption);

  TLogonOption* SourceLogonOption() const { return sourceLogonOption_; }
  TLogonOption* DestLogonOption() const { return destLogonOption_; }

  // Whether the logon passwords go (enciphered) into the session file; true
  // unless the user asks otherwise. Without them the command line takes the
  // passwords from VELMORA_DBF_PASSWORD and VELMORA_MONGO_PASSWORD.
  bool StorePasswords() const { return storePasswords_; }
  void SetStorePasswords(bool value) { storePasswords_ = value; }

  // The source logon's own validation, then the MongoDB logon's, then the
  // file names (TBatchOptions::Validate).
  bool Validate() override;
  // Saves the source logon into the session file's "SourceDB" section and
  // the MongoDB logon into "TargetDB" (other sections untouched; the file
  // made owner-only before anything is written), then writes the script.
  void Write() override;

 protected:
  std::vector<std::string> ScriptComments() const override;

 private:
  void SaveLogon(TLogonOption& option, const std::string& section) const;

  TLogonOption* sourceLogonOption_;
  TLogonOption* destLogonOption_;
  bool storePasswords_ = true;
};

}  // namespace velmora
