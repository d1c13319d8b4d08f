#include "ui/screenshot_tour.h"

#include "ui/main_form.h"

namespace velmora {

TExitCode RunScreenshotTour(TMainForm& /*form*/, const std::string& /*folder*/) { return TExitCode::Success; }

}  // namespace velmora
