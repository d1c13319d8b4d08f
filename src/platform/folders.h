#pragma once

// Per-user folders of this platform.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora {

// A folder that could not be created: "Cannot create \"<folder>\"".
class EFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path HomeFolder();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (created
// when missing).
std::filesystem::path DataHomeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path ConfigHomeFolder();

// The application-data folder of that name under DataHomeFolder(); created
// (one level) when missing. The name is one folder name (no "/", not "." or
// ".."). Raises EFolderError("Cannot create \"<folder>\"") when it cannot be
// created.
std::filesystem::path AppDataFolder(const std::string& name);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR of
// user-dirs.dirs in the config folder, else ~/Documents. Not created here.
std::filesystem::path DocumentsFolder();

}  // namespace velmora
