#pragma once

// The application object chain. One application object drives a run:
//   TApp            process, mode choice, logging
//   TDataApp        data tuning values (ProgressStepCap)
//   TConvertApp     conversion sessions and their factories
//   TSourceToMongo  a database source and a MongoDB destination
//   TVelmora        the product: only the singleton
// The entry creates the singleton (TVelmora::GetInstance), calls Run and
// ends the process with the code Run returns (see exit_codes.h).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/exit_codes.h"

namespace velmora {

class TFileLogAppender;

// A refused or abandoned start, ending the process without a message.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TApp {
 public:
  virtual ~TApp();
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  // The program arguments (without the program name) and the executable's
  // path, given by the entry before the application object is created.
  static void SetCommandLine(std::vector<std::string> arguments, std::string executable);
  static const std::vector<std::string>& Arguments();
  // The singleton; raises "TApp not create." when none exists.
  static TApp& GetInstance();
  static TApp* Instance();

  // The executable's file name with the first ".exe" removed (case-sensitive).
  const std::string& AppName() const { return appName_; }
  static std::string AppNameOf(const std::string& executable);

  // True with at least one program argument.
  virtual bool IsCommandLineMode() const;
  // Start-of-run hook.
  virtual void Initialize() {}
  // Logs "Start " + AppName (Global, debug), Initialize, then runs the
  // command line or the window. Returns the exit code.
  virtual TExitCode Run();
  virtual TExitCode RunCommandLine() { return TExitCode::Failure; }
  virtual TExitCode RunWindow() = 0;
  // False when this build has no window.
  virtual bool HasWindow() const { return false; }
  // Operating system, "System Language: ", "System Decimal Separator: ".
  virtual std::string GetSystemInfo() const;

  // An error that reached the window loop: logged to Global at error level,
  // reported in window mode, then the error statistics are cleared.
  void HandleException(const std::string& message);

 protected:
  TApp();
  void StartWindowLogging();
  void StopWindowLogging();

 private:
  std::string appName_;
  std::unique_ptr<TFileLogAppender> exceptionLogAppender_;
};

class TDataApp : public TApp {
 public:
  // Sets ProgressStepCap to 1000.
  void Initialize() override;
};

}  // namespace velmora
