/*
 * Turns a table's production index into text for tools. AppendIndexTagsJson writes the tag list
 * and the index warnings as JSON members onto an object already open in `out`. DumpIndexEntries
 * prepares the table and picks one tag or all of them. It then walks each tag in stored order
 * through ForEachEntry, decoding every key and passing lines to `write` in chunks.
 */
#include "dbf/dbf_index_export.h"

#include "dbf/dbf_dbase.h"
#include "dbf/dbf_export.h"
#include "dbf/dbf_index_file.h"

namespace velmora {

void AppendIndexTagsJson(TDBFData& data, std::string& out) {
  const TDBFIndexFile* index = data.IndexFile();
  out.append(", \"announced\": ");
  // Written from bit 0x01 of the table's flags even when no index file is open; the tags array
  // then stays empty.
  out.append((data.Reader().TableFlags() & 0x01) != 0 ? "true" : "false");
  out.append(", \"tags\": [");
  for (int i = 0; index != nullptr && i < index->GetIndexCount(); ++i) {
    const TDBFIndexTag& tag = index->Tag(i);
    if (i > 0) out.append(", ");
    out.append("{\"name\": ");
    AppendJsonString(out, tag.Name);
    out.append(", \"expression\": ");
    AppendJsonString(out, tag.Expression);
    out.append(", \"for\": ");
    AppendJsonString(out, tag.Filter);
    out.append(", \"unique\": ");
    out.append(tag.Unique ? "true" : "false");
    out.append(", \"descending\": ");
    out.append(tag.Descending ? "true" : "false");
    out.append(", \"keyType\": ");
    // A key type of 0 is written as an empty string, any other as its one letter.
    AppendJsonString(out, tag.KeyType != 0 ? std::string(1, tag.KeyType) : std::string());
    out.append(", \"keyLength\": ");
    out.append(std::to_string(tag.KeyLength));
    out.append(", \"searchable\": ");
    out.append(index->IsSearchable(i) ? "true" : "false");
    // The error member appears only for tags whose expression failed to parse.
    if (!tag.ParseError.empty()) {
      out.append(", \"error\": ");
      AppendJsonString(out, tag.ParseError);
    }
    out.append("}");
  }
  out.append("], \"warnings\": [");
  bool first = true;
  for (const std::string& warning : data.IndexWarnings()) {
    if (!first) out.append(", ");
    first = false;
    AppendJsonString(out, warning);
  }
  out.append("]");
}

void DumpIndexEntries(TDBFData& data, const std::string& tagName, TDBFIndexDumpFormat format,
                      const std::function<void(const std::string&)>& write) {
  data.Prepare();
  TDBFIndexFile* index = data.IndexFile();
  if (index == nullptr) {
    // Each index warning goes on its own line of the message, to say why no index could be read.
    std::string why = "Table " + data.FileName() + " has no readable production index";
    for (const std::string& warning : data.IndexWarnings()) why += "\n" + warning;
    throw EDBFError(why);
  }
  std::vector<int> tags;
  if (tagName.empty()) {
    for (int i = 0; i < index->GetIndexCount(); ++i) tags.push_back(i);
  } else {
    int found = -1;
    // GetIndexNo matches tag names first and then expressions, ignoring case, so a tag can also be
    // chosen by its expression text.
    for (int i = 0; i < index->GetIndexCount() && found < 0; ++i) {
      if (index->GetIndexNo(tagName) == i) found = i;
    }
    if (found < 0) throw EDBFError("Index " + index->FileName() + " has no tag " + tagName);
    tags.push_back(found);
  }
  std::string out;
  for (int tag : tags) {
    const std::string& name = index->GetIndexName(tag);
    std::string jsonName;
    AppendJsonString(jsonName, name);
    index->ForEachEntry(tag, [&](const uint8_t* key, int64_t recNo) {
      bool isNumber = false;
      const std::string text = index->DecodeKey(tag, key, isNumber);
      if (format == TDBFIndexDumpFormat::Jsonl) {
        out.append("{\"tag\": ");
        out.append(jsonName);
        out.append(", \"key\": ");
        // Keys decoded as numbers are written bare as JSON numbers; all others are quoted.
        if (isNumber) out.append(text);
        else AppendJsonString(out, text);
        out.append(", \"recno\": ");
        out.append(std::to_string(recNo));
        out.append("}\n");
      } else {
        out.append(text);
        out.push_back(' ');
        out.append(std::to_string(recNo));
        out.push_back('\n');
      }
      // Output is handed to `write` once it passes 64 KiB, so memory stays bounded on large tags.
      if (out.size() > (1 << 16)) {
        write(out);
        out.clear();
      }
    });
  }
  // The remainder is written even when empty.
  write(out);
}

}  // namespace velmora
