#pragma once

// Text forms of a table's production index for the tools: the tag list of the
// table description, and every entry of a tag in index order.

#include <functional>
#include <string>

#include "dbf/dbf_data.h"

namespace velmora {

// ", \"tags\": [...], \"warnings\": [...]" for the "indexFile" object of the
// table description: per tag its name, expression, FOR filter, unique,
// descending, key type and length, and whether it answers searches.
void AppendIndexTagsJson(TDBFData& data, std::string& out);

enum class TDBFIndexDumpFormat { Jsonl, Text };

// Writes every entry of the tag `tagName` (every tag when empty) in index
// order, one line each: jsonl {"tag": ..., "key": ..., "recno": n} with the key
// decoded by its type, or text "KEY RECNO". `write` receives the text in
// pieces. Raises EDBFError when the table has no readable index, or no tag of
// that name.
void DumpIndexEntries(TDBFData& data, const std::string& tagName, TDBFIndexDumpFormat format,
                      const std::function<void(const std::string&)>& write);

}  // namespace velmora
