#pragma once

#include <filesystem>

namespace velmora::testing {

// Writes a dBase III table of `rows` records, ID N(8) and NAME C(20): row i holds i
// and "row i". With unreadableEvery = n > 0, the ID of every n-th row is "12ab34",
// which is no number (a reader that refuses such values refuses the row). Records
// are 29 bytes long and start at byte 97.
void WriteIdNameTable(const std::filesystem::path& file, int rows, int unreadableEvery = 0);

}  // namespace velmora::testing
