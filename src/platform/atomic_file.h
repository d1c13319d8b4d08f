#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// Writes `content` to `target` through a temporary file in the same folder,
// flushed to disk and renamed over the target, so readers see either the old
// or the new content, never a part. An existing target keeps its permissions
// (a symbolic link is followed and its target replaced); a new file gets the
// usual permissions under the process umask. Raises EIniFileError with
// "Unable to write to " + target on failure.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content);

// Reads a whole file. Nothing when it does not exist; raises EIniFileError
// with "Unable to read " + name when it exists but cannot be read.
bool ReadWholeFile(const std::filesystem::path& fileName, std::string& content);

}  // namespace velmora
