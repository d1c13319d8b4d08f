#pragma once

#include <string>

#include "app/exit_codes.h"

namespace velmora {

class TMainForm;

TExitCode RunScreenshotTour(TMainForm& form, const std::string& folder);

}  // namespace velmora
