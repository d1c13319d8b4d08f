#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/source_to_mongo.h"
#ifdef VELMORA_WITH_WINDOW
#include "ui/window_runner.h"
#endif

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  TSourceToMongo::SetCommandLine(std::move(arguments), argc > 0 ? argv[0] : "velmora");
#ifdef VELMORA_WITH_WINDOW
  // Without arguments and with a display, Run opens the main window.
  if (argc <= 1) InstallWindowRunner();
#endif
  TExitCode code = TExitCode::Failure;
  try {
    TSourceToMongo& app = TSourceToMongo::GetInstance();
    code = app.Run();
  } catch (const EAbort&) {
    TSourceToMongo::FreeInstance();
    return ToInt(TExitCode::Failure);
  } catch (const std::exception& e) {
    // A failed start: nothing has run.
    std::fprintf(stderr, "velmora: cannot start: %s\n", e.what());
    TSourceToMongo::FreeInstance();
    return ToInt(TExitCode::Failure);
  }
  TSourceToMongo::FreeInstance();
  return ToInt(code);
}
