// The table reader's side of production indexes: finding, opening and
// marking key fields.

#include "dbf/dbf_cdx_file.h"
#include "dbf/dbf_dbase.h"
#include "dbf/dbf_index_file.h"
#include "dbf/dbf_mdx_file.h"
#include "dbf/dbf_warnings.h"
#include "platform/string_util.h"

namespace velmora {
namespace {

// The extension is stripped only when the last dot follows the last '/', so "data/t.dbf" becomes
// "data/t" while "my.dir/t" is kept whole. The upper-case extension is tried first, then the
// lower-case one; the result is empty when neither file exists.
std::string CompanionFile(const std::string& tableFile, const char* upperExt) {
  std::string name = tableFile;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  const std::string lower = ToLowerAscii(upperExt);
  if (FileExists(name + upperExt)) return name + upperExt;
  if (FileExists(name + lower)) return name + lower;
  return {};
}

}  // namespace

TDBFFormat ProductionIndexDialect(const std::string& tableFile, const uint8_t* header, TDBFFormat guess) {
  // A CDX is tested first, so it wins when both a CDX and an MDX exist.
  if (header[0] != 0x03 || (header[28] & 0x01) == 0) return guess;
  if (!CompanionFile(tableFile, ".CDX").empty()) return TDBFFormat::dfFoxPro2;
  if (!CompanionFile(tableFile, ".MDX").empty()) return TDBFFormat::dfdBaseIV;
  return guess;
}

std::unique_ptr<TDBFIndexFile> TDBFDBase::GetIndexClass(const std::string& fileName) {
  // Other dialects get null, and OpenProductionIndex then returns without an index.
  if (IsDBaseIVFamily()) return std::make_unique<TMDXFile>(*this, fileName);
  if (IsFoxProFamily()) return std::make_unique<TCDXFile>(*this, fileName);
  return nullptr;
}

void TDBFDBase::OpenIndexFile() {
  // Key marks are reset on each call, while indexOpened_ limits opening to one attempt. After a
  // failure, later calls leave every mark cleared.
  for (auto& field : fields_) field.isKey = false;
  if (!indexOpened_) {
    indexOpened_ = true;
    OpenProductionIndex();
  }
  if (!index_) return;
  // Key fields: fields whose name is the whole key expression of a tag.
  std::vector<std::string> expressions;
  index_->GetIndexFields(expressions);
  for (auto& field : fields_) {
    for (const std::string& expression : expressions) {
      // Only an expression equal to the name, ignoring case, marks a field, so "NAME" marks field
      // "name" but "UPPER(NAME)" marks none.
      if (EqualsIgnoreCase(expression, field.name)) field.isKey = true;
    }
  }
}

void TDBFDBase::OpenProductionIndex() {
  if ((TableFlags() & 0x01) == 0) return;
  if (!IsDBaseIVFamily() && !IsFoxProFamily()) return;
  auto warn = [this](const std::string& text) {
    indexWarnings_.push_back(text);
    WarnOnce(text);
  };
  const std::string name = IndexFileName();
  if (name.empty() || !FileExists(name)) {
    warn("Table " + fileName_ + " announces a production index, but " + name +
         " is missing; the table is read without an index");
    return;
  }
  try {
    auto index = GetIndexClass(name);
    if (!index) return;
    // index_ is set only after Open succeeds, so an index that throws is dropped. Only EDBFError
    // is caught here.
    index->Open();
    // The index's own warnings are kept in indexWarnings_ but are not passed to WarnOnce.
    for (const std::string& text : index->Warnings()) indexWarnings_.push_back(text);
    index_ = std::move(index);
  } catch (const EDBFError& error) {
    warn("Production index " + name + " cannot be read (" + error.what() + "); the table is read without it");
  }
}

}  // namespace velmora
