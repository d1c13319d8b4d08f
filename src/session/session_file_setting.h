#pragma once

#include <string>

namespace velmora {

// The file settings of one convert type.
struct TSessionFileSetting {
  // Sub-key of the recent-session list below "Software\Brenholt\Velmora\".
  std::string RecentListKey;
  // Open and save dialog filter, e.g. "Table To Collection Session(*.uld)|*.uld".
  std::string FileFilter;
  // Extension without the point: "uld", "ulq", "uls" or "ula".
  std::string DefaultExt;
  // The ini section holding the session's options ("Convert").
  std::string SectionName;

  bool Empty() const { return RecentListKey.empty() && FileFilter.empty() && DefaultExt.empty() && SectionName.empty(); }
};

}  // namespace velmora
