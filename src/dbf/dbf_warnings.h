#pragma once

// Warnings of the table layer: what a reader works around instead of failing
// (a header count that disagrees with the file, a field of an unknown type,
// text read without a code page). Each goes, at warning level, to the
// application's log and to the command-line run's log, once per process run
// whatever the number of readers that open the same table.

#include <string>

namespace velmora {

// Writes `text` unless the same text was written since the last reset.
// Returns true when it was written now.
bool WarnOnce(const std::string& text);
// Forgets what was written (a new run warns again).
void ResetDBFWarnings();

}  // namespace velmora
