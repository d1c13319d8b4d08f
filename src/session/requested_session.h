#pragma once

// A conversion asked for in one command, without a session file: the table,
// tables or query, the collection, load type, rows and field names. It is
// built into a session of the convert type it names, with the option groups
// set as the wizard pages set them, so that a run of it, and the session file
// saved from it, are those of a session made in the window:
//   Table                    TableToMongoCollection        (.uld)
//   Query + Collection       QueryToMongoCollection        (.ulq)
//   Tables + Collection      TableSetToMongoCollection     (.uls)
//   Tables                   TableSetToMongoCollectionSet  (.ula)
// Table names are looked up in the logged-on source folder (any letter case);
// the folder's own spelling is kept. Each selected column goes to a field of
// its own name unless Fields names it (Fields also chooses the columns, in
// its order; one table or a query only).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "session/convert_kind.h"

namespace velmora {

class TConvertSessionObjectFactory;
class TTaskSession;

// A request that cannot be turned into a session (an unknown table or
// column, a combination that does not make a session); the message says what
// to write instead.
class ESessionRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SessionRequest {
  std::string Table;
  std::vector<std::string> Tables;  // "*" alone: every table of the folder
  std::string Query;
  std::string Collection;           // empty: the table's name
  std::string LoadType = "Append";  // "Append", "Replace", "Upsert" or "Merge"
  std::vector<std::string> KeyFields;  // Upsert, Merge: empty takes the table's primary key
  bool IncludeDeleted = false;         // table=, tables=: the deleted rows too
  std::string DeletedField;            // their mark (empty: "_deleted")
  int SkipRows = 0;
  int LoadRows = 0;                 // 0: every row
  std::optional<int> ErrorsToAllow;  // unset: the session default
  // Source column -> field name, in the order of the fields.
  std::vector<std::pair<std::string, std::string>> Fields;
  std::string LogFile;

  // The kind the request names (nothing when it names no source), and its
  // convert type ("" then).
  std::optional<ConvertKind> Kind() const;
  std::string ConvertType() const;
};

// Raises ESessionRequestError when the request does not make a session: no
// table, tables or query; more than one of them; a query without a
// collection; field names for a set of tables (each of them is converted
// with all of its columns). The messages name the command-line arguments
// (table=, tables=, query=, collection=, fields=) that a request comes from.
void CheckSessionRequest(const SessionRequest& request);

// Builds the session through the factory (after CheckSessionRequest): a new session of the request's
// convert type whose groups are set from the request and then read back as a
// session file is read (columns and tables from the source, collections from
// the server). Needs the source and MongoDB logons.
std::unique_ptr<TTaskSession> BuildRequestedSession(TConvertSessionObjectFactory& factory,
                                                    const SessionRequest& request);

}  // namespace velmora
