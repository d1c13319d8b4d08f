#pragma once

// Names inside the list keys of a session file ("CollectionMaps", "FieldsMaps",
// "DestFields" ...), whose parts are separated by ";", "|", "," or "=". A name
// that holds one of these (or starts with a double quote) is written in double
// quotes with inner quotes doubled; any other name is written as it is, so files
// of names without separators read as they always did.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string QuoteListName(std::string_view name);
// The name of a part as written: unquoted when it is a quoted name.
std::string UnquoteListName(std::string_view part);
// Splits at the separator where it is not inside a quoted name; the parts keep
// their quotes. A quote opens a quoted name only at the start of the text or
// right after a separator character (";", "|", ",", "="), so an old name with
// a quote inside is read as it was written. An empty text gives no parts.
std::vector<std::string> SplitOutsideQuotes(std::string_view text, char separator);
// The names quoted as needed and joined with the separator, and the reverse.
std::string JoinListNames(const std::vector<std::string>& names, char separator);
std::vector<std::string> SplitListNames(std::string_view text, char separator);

}  // namespace velmora
