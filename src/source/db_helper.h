#pragma once

// TDBHelper: database-specific SQL text (name quoting, type names, statement
// shapes) for one provider; TDBFDBHelper answers for DBF folders.

#include <string>
#include <vector>

#include "platform/rtti_util.h"

namespace velmora {

class TDBHelper : public TObject {
 public:
  TDBHelper() = default;
  ~TDBHelper() override = default;
  TDBHelper(const TDBHelper&) = delete;
  TDBHelper& operator=(const TDBHelper&) = delete;

  virtual std::string QuoteName(const std::string& name) const { return name; }
  // Every "'" doubled (the caller adds the enclosing quotes).
  virtual std::string QuoteString(const std::string& text) const;
  virtual bool UseTransaction() const { return true; }
  virtual int CommitInterval() const { return 1000; }
  virtual std::string ParamMarker(const std::string& name) const { return ":" + name; }
  virtual std::string FieldParamMarker(const std::string& name) const { return ":" + name; }
  virtual std::string EmptyText() const { return {}; }
  virtual bool NeedsStringToDateFunction() const = 0;
  // Raises "Class: <class> Should implement GetStringToDateFunction" when the
  // helper says it needs one without providing it.
  virtual std::string StringToDateFunction() const;
  // A statement that tests a connection; empty when the connected state suffices.
  virtual std::string ConnectionTestSql() const { return {}; }
  virtual std::string FirstRowsSql(const std::string& sql, int /*n*/) const { return sql; }
  virtual std::string QuoteIndexName(const std::string& name) const { return QuoteName(name); }
  virtual std::string QuoteConstraintName(const std::string& name) const { return QuoteName(name); }
  virtual std::string BlobTypeName() const { return "BLOB"; }
  virtual std::string ClobTypeName() const { return "CLOB"; }
  // Whether the data-access record count may be used for this statement.
  virtual bool CanUseRecordCount(const std::string& /*sql*/) const { return true; }
  virtual void AdjustFieldTypes(std::vector<std::string>& /*types*/) const {}

  // QuoteName(table), preceded by QuoteName(schema) + "." when the trimmed
  // schema is not empty.
  std::string QualifiedName(const std::string& schema, const std::string& table) const;
  // QuoteName of each name, joined by ",".
  std::string FieldList(const std::vector<std::string>& names) const;
};

// DBF folders: names in square brackets; "General" and "Memo" large objects.
//
// QuoteName keeps a name that already is one complete bracketed name
// ("[NAME]") and brackets every other name. A name holding "]" cannot be
// written between brackets (the engine has no escape there), so it is written
// between double quotes with inner double quotes doubled; no name can end the
// quoting early and change what a statement does.
class TDBFDBHelper : public TDBHelper {
 public:
  std::string QuoteName(const std::string& name) const override;
  bool NeedsStringToDateFunction() const override { return false; }
  std::string BlobTypeName() const override { return "General"; }
  std::string ClobTypeName() const override { return "Memo"; }
};

// Blanks (space, tab, CR, LF) removed from both ends.
std::string TrimText(const std::string& text);

}  // namespace velmora
