#include <filesystem>
#include <system_error>

#include "engine/bad_file_creator.h"
#include "platform/folders.h"

namespace velmora {

std::string BadFileFolder() {
  const std::filesystem::path folder = DocumentsFolder() / "Velmora";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder.string();
}

}  // namespace velmora
