#pragma once

// The text of a typed value, as readers show the values they hand on typed.

#include <string>

#include "platform/typed_value.h"

namespace velmora {

// A double as values are shown: up to 15 significant digits ("0.1", "1e+20", "inf").
void AppendShownDouble(std::string& out, double value);

// The plain text of a value: integers in decimal, doubles and currency amounts as
// AppendShownDouble writes them, "True"/"False", date-times as FormatIsoDateTime writes them
// ("2020-01-05T10:11:12.123Z"), text and bytes as they are, nothing for null.
void AppendTypedValueText(const TypedValue& value, std::string& out);

}  // namespace velmora
