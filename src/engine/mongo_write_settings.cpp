/*
 * Turns a load-type name into TLoadType, matching Replace, Upsert and Merge in any case; any other
 * text, including empty text, means Append.
 */
#include "engine/mongo_write_settings.h"

#include "platform/string_util.h"

namespace velmora {

TLoadType ParseLoadType(std::string_view text) {
  if (EqualsIgnoreCase(text, "Replace")) return TLoadType::Replace;
  if (EqualsIgnoreCase(text, "Upsert")) return TLoadType::Upsert;
  if (EqualsIgnoreCase(text, "Merge")) return TLoadType::Merge;
  return TLoadType::Append;
}

}  // namespace velmora
