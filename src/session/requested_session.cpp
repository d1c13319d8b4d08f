#include "session/requested_session.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "platform/string_util.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/session_object_factory.h"

namespace velmora {

namespace {

std::string ListText(const std::vector<std::string>& names) {
  return names.empty() ? std::string("(none)") : Join(names, ", ");
}

// The folder's spelling of each requested table; "*" alone gives them all.
std::vector<std::string> ResolveTables(const std::vector<std::string>& requested) {
  TSourceSchemaOptions schema;
  schema.RefreshTables();
  // In name order: the folder lists its files in no particular one.
  std::vector<std::string> known = schema.Tables;
  std::sort(known.begin(), known.end());
  if (requested.size() == 1 && requested[0] == "*") {
    if (known.empty()) throw ESessionRequestError("tables=*: the source folder has no tables");
    return known;
  }
  std::vector<std::string> names;
  for (const std::string& name : requested) {
    const std::string* found = nullptr;
    for (const std::string& table : known) {
      if (EqualsIgnoreCase(table, name)) {
        found = &table;
        break;
      }
    }
    if (found == nullptr) {
      throw ESessionRequestError("Unknown table \"" + name + "\"; the tables of the source folder are: " +
                                 ListText(known));
    }
    for (const std::string& taken : names) {
      if (taken == *found) throw ESessionRequestError("The table \"" + *found + "\" is named twice");
    }
    names.push_back(*found);
  }
  return names;
}

template <class T, class From>
T& As(From& object, const char* what) {
  auto* typed = dynamic_cast<T*>(&object);
  if (typed == nullptr) throw ESessionRequestError(std::string("Cast Error: ") + what);
  return *typed;
}

// The columns and field names of a single source, as the field map page sets
// them: every column under its own name, or the columns that Fields names.
void MapColumns(TSourceOptions& source, TDestOptions& dest, const SessionRequest& request) {
  source.ReadStructure();
  source.ClearColumnSelection();
  dest.ClearFields();
  if (request.Fields.empty()) {
    source.SelectAllColumns();
    for (const std::string& name : source.AllColumnNames()) dest.AddField({name, "", "", false});
    return;
  }
  for (const auto& [column, field] : request.Fields) {
    const int position = source.IndexOfColumn(column);
    if (position < 0) {
      throw ESessionRequestError("fields=: the source has no column \"" + column + "\"; its columns are: " +
                                 ListText(source.AllColumnNames()));
    }
    source.ColumnIndexes.push_back(position);
    source.ColumnNames.push_back(source.AllColumnNames()[static_cast<size_t>(position)]);
    dest.AddField({field, "", "", false});
  }
  source.MapColumns = true;
}

TMongoLoadSettings& LoadSettingsOf(TConvertSession& session) {
  if (session.ConvertTypeOptions().IsNToN()) {
    auto& set = As<TNItemDestSetOptions>(session.DestSetOptions(), "destination set to TNItemDestSetOptions");
    return As<TMongoCollectionsContainOptions>(set.ContainOptions(), "container to TMongoCollectionsContainOptions")
        .Settings;
  }
  return As<TMongoCollectionDestOptions>(session.DestSetOptions().DestOptions(),
                                         "destination to TMongoCollectionDestOptions")
      .Settings;
}

void Fill(TConvertSession& session, const SessionRequest& request) {
  const TConvertTypeOptions& type = session.ConvertTypeOptions();
  TSourceOptions& source = session.SourceSetOptions().SourceOptions();
  TDestOptions& dest = session.DestSetOptions().DestOptions();
  if (type.Is1To1()) {
    auto& collection = As<TMongoCollectionDestOptions>(dest, "destination to TMongoCollectionDestOptions");
    if (!request.Query.empty()) {
      As<TQuerySourceOptions>(source, "source to TQuerySourceOptions").SourceQuery.Sql = SqlTextWithCrLf(request.Query);
      collection.Collection = request.Collection;
    } else {
      const std::string table = ResolveTables({request.Table}).front();
      source.SetItemName(table);
      collection.Collection = request.Collection.empty() ? table : request.Collection;
    }
    MapColumns(source, dest, request);
  } else {
    auto& set = As<TNItemSourceSetOptions>(session.SourceSetOptions(), "source set to TNItemSourceSetOptions");
    const std::vector<std::string> tables = ResolveTables(request.Tables);
    set.SourceChoice().Items.SelectedItems = tables;
    if (type.IsNTo1()) {
      // Tables of like structure: the fields are the first table's columns.
      auto& collection = As<TMongoCollectionDestOptions>(dest, "destination to TMongoCollectionDestOptions");
      collection.Collection = request.Collection;
      set.SelectItem(0);
      MapColumns(source, dest, request);
    } else {
      // Each table into the collection of its own name.
      auto& map = As<TNToNItemMapOptions>(session.ItemMapOptions(), "item map to TNToNItemMapOptions");
      map.Items().clear();
      for (const std::string& table : tables) map.Items().push_back({true, table, table});
    }
  }
  LoadSettingsOf(session).LoadType = request.LoadType;
  LoadSettingsOf(session).KeyFields = request.KeyFields;
  if (auto* table = dynamic_cast<TTableSourceOptions*>(&session.SourceSetOptions().SourceOptions())) {
    table->IncludeDeleted = request.IncludeDeleted;
    if (!request.DeletedField.empty()) table->DeletedField = request.DeletedField;
  }

  TConvertRowsSelectOptions& rows = session.RowsSelectOptions();
  if (request.SkipRows > 0 || request.LoadRows > 0) {
    rows.LoadRowsType = "Part";
    rows.SkipRows = request.SkipRows;
    rows.LoadRows = request.LoadRows;
  }
  if (request.ErrorsToAllow.has_value()) session.MiscOptions().ErrorsToAllow = *request.ErrorsToAllow;
  session.MiscOptions().LogFile = request.LogFile;
}

}  // namespace

std::optional<ConvertKind> SessionRequest::Kind() const {
  if (!Table.empty()) return ConvertKind::Table;
  if (!Query.empty()) return ConvertKind::Query;
  if (!Tables.empty()) return Collection.empty() ? ConvertKind::TablesToMany : ConvertKind::TablesToOne;
  return std::nullopt;
}

std::string SessionRequest::ConvertType() const {
  const std::optional<ConvertKind> kind = Kind();
  return kind ? TraitsOf(*kind).ConvertType : std::string();
}

void CheckSessionRequest(const SessionRequest& request) {
  const int sources = (request.Table.empty() ? 0 : 1) + (request.Tables.empty() ? 0 : 1) + (request.Query.empty() ? 0 : 1);
  if (sources == 0) {
    throw ESessionRequestError(
        "Nothing to convert: give table=NAME, tables=A,B (or tables=*) or query=\"select ...\" collection=NAME");
  }
  if (sources > 1) {
    throw ESessionRequestError(
        "Give only one of table=, tables= and query=: table=NAME converts one table, tables=A,B several, "
        "query=\"select ...\" collection=NAME the result of a query");
  }
  if (!request.Query.empty() && request.Collection.empty()) {
    throw ESessionRequestError("query= needs the collection it goes to: write query=\"select ...\" collection=NAME");
  }
  if (request.IncludeDeleted && !request.Query.empty()) {
    throw ESessionRequestError(
        "include_deleted= reads the deleted rows of tables; a query reads them with a condition on the "
        "column _deleted (where _deleted >= 0), which is 1 for a deleted row");
  }
  if (!request.Fields.empty() && !request.Tables.empty()) {
    throw ESessionRequestError(
        "fields= maps the columns of one table or query; the tables of tables= are converted with all of "
        "their columns: leave fields= out, or convert each table with table=NAME fields=...");
  }
}

std::unique_ptr<TTaskSession> BuildRequestedSession(TConvertSessionObjectFactory& factory,
                                                    const SessionRequest& request) {
  CheckSessionRequest(request);
  const ConvertKind kind = *request.Kind();  // one source, as checked
  std::unique_ptr<TTaskSession> draft = factory.NewSession(kind);
  Fill(As<TConvertSession>(*draft, "TTaskSession to TConvertSession"), request);

  // The session that runs is the draft read back as its file would be read:
  // a saved copy of it runs the same way.
  IniFile text;
  draft->WriteToIni(text);
  std::unique_ptr<TTaskSession> session = factory.NewSession(kind);
  session->LoadFromIni(text, TraitsOf(kind).Extension);
  return session;
}

}  // namespace velmora
