#pragma once

namespace velmora::testing {

// True under CI (CI set, and not "false" or "0"): there a test whose means are missing
// (the test server, the corpus of real tables) fails instead of being skipped, so that
// a run without them cannot pass.
bool UnderCi();

}  // namespace velmora::testing
