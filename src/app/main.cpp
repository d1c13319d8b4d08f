#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/source_to_mongo.h"

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  TApp::SetCommandLine(std::move(arguments), argc > 0 ? argv[0] : "velmora");
  TExitCode code = TExitCode::Failure;
  try {
    TVelmora& app = TVelmora::GetInstance();
    code = app.Run();
  } catch (const EAbort&) {
    TVelmora::FreeInstance();
    return ToInt(TExitCode::Failure);
  } catch (const std::exception& e) {
    // A failed start: nothing has run.
    std::fprintf(stderr, "velmora: cannot start: %s\n", e.what());
    TVelmora::FreeInstance();
    return ToInt(TExitCode::Failure);
  }
  TVelmora::FreeInstance();
  return ToInt(code);
}
