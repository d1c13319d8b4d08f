#pragma once

// The date parser of DBF sources, found in the class registry as
// "UDBFDateFormatParser.TDBFDateFormatParser". DBF values reach the
// conversion as plain texts, so it parses like the base parser.

#include "parsing/date_format_parser.h"
#include "platform/rtti_util.h"

namespace velmora {

class TDBFDateFormatParser : public TObject, public TDateFormatParser {
 public:
  // Makes the class findable in the class registry (safe to call again).
  static void RegisterClass();
};

}  // namespace velmora
