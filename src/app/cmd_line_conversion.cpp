#include "app/cmd_line_conversion.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "app/command_line_args.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

// A whole number of 0 or more that fits an int, or nothing.
std::optional<int> Count(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < 0) return std::nullopt;
  return value;
}

// Comma-separated names, blanks around each dropped; an empty one is a problem.
std::vector<std::string> Names(const std::string& text, const std::string& argument, const std::string& example,
                               std::vector<std::string>& problems) {
  std::vector<std::string> names;
  for (const std::string& part : Split(text, ',')) {
    const std::string name = Trim(part);
    if (name.empty()) {
      problems.push_back(argument + "= has an empty name in \"" + text + "\": write " + example);
      return {};
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

const std::vector<std::string>& ConversionArgumentNames() {
  static const std::vector<std::string> names = {"table",     "tables",          "query",  "collection",
                                                 "load",      "key_fields",      "include_deleted", "deleted_field", "skip_rows",       "load_rows",
                                                 "errors_to_allow", "fields",    "save_session", "run"};
  return names;
}

bool HasConversionArguments(const CommandLineArgs& params) {
  for (const std::string& name : ConversionArgumentNames()) {
    if (params.Value(name).has_value()) return true;
  }
  return false;
}

CmdLineConversion ReadConversionArguments(const CommandLineArgs& params, const std::string& sessionFile,
                                          std::vector<std::string>& problems) {
  CmdLineConversion conversion;
  SessionRequest& request = conversion.Request;
  const auto given = [&](const char* name) { return params.Value(name).has_value(); };
  const auto value = [&](const char* name) { return params.TrimmedValue(name); };
  const size_t before = problems.size();

  if (given("table")) {
    request.Table = value("table");
    if (request.Table.empty()) problems.push_back("table= needs the name of a table: write table=NAME");
    if (request.Table.find(',') != std::string::npos) {
      problems.push_back("table= takes one table; for several write tables=" + request.Table +
                         " (each into a collection of its own name) or add collection=NAME (all into one)");
    }
  }
  if (given("tables")) {
    const std::string text = value("tables");
    if (text.empty()) {
      problems.push_back("tables= needs table names: write tables=A,B,C, or tables=* for every table of the folder");
    } else {
      request.Tables = Names(text, "tables", "tables=A,B,C, or tables=* for every table of the folder", problems);
      if (request.Tables.size() > 1) {
        for (const std::string& name : request.Tables) {
          if (name == "*") {
            problems.push_back("tables=* stands for every table of the folder and takes no other names");
            break;
          }
        }
      }
    }
  }
  if (given("query")) {
    request.Query = value("query");
    if (request.Query.empty()) {
      problems.push_back("query= needs an SQL statement: write query=\"select ...\" collection=NAME");
    }
  }
  if (given("collection")) {
    request.Collection = value("collection");
    if (request.Collection.empty()) problems.push_back("collection= needs a collection name: write collection=NAME");
  }
  if (given("load")) {
    const std::string load = value("load");
    bool known = false;
    for (const char* type : {"Append", "Replace", "Upsert", "Merge"}) {
      if (EqualsIgnoreCase(load, type)) {
        request.LoadType = type;
        known = true;
      }
    }
    if (!known) {
      problems.push_back("load= takes Append (add the rows to the collection), Replace (drop the collection "
                         "first), Upsert (replace the document with the same key, or insert it) or Merge (set "
                         "the row's fields on the document with the same key, or insert it), not \"" + load + "\"");
    }
  }
  if (given("key_fields")) {
    const std::string text = value("key_fields");
    const std::string example = "key_fields=FIELD or key_fields=A,B";
    if (text.empty()) {
      problems.push_back("key_fields= needs the fields that identify a document: write " + example);
    } else {
      request.KeyFields = Names(text, "key_fields", example, problems);
    }
    if (!EqualsIgnoreCase(request.LoadType, "Upsert") && !EqualsIgnoreCase(request.LoadType, "Merge")) {
      problems.push_back("key_fields= identifies documents for load=Upsert or load=Merge: add one of them");
    }
  }
  if (given("include_deleted")) {
    const std::string include = value("include_deleted");
    if (EqualsIgnoreCase(include, "yes")) {
      request.IncludeDeleted = true;
    } else if (!EqualsIgnoreCase(include, "no")) {
      problems.push_back("include_deleted= takes yes (convert the rows a table marks as deleted too, marked "
                         "_deleted: true) or no, not \"" + include + "\"");
    }
  }
  if (given("deleted_field")) {
    request.DeletedField = value("deleted_field");
    if (request.DeletedField.empty()) {
      problems.push_back("deleted_field= needs the name of the field that marks deleted rows: write "
                         "deleted_field=NAME");
    } else if (!request.IncludeDeleted) {
      problems.push_back("deleted_field= names the mark of deleted rows: add include_deleted=yes");
    }
  }
  const auto count = [&](const char* name, const char* meaning, int& target) {
    if (!given(name)) return;
    const std::optional<int> n = Count(value(name));
    if (n.has_value()) {
      target = *n;
    } else {
      problems.push_back(std::string(name) + "= takes a whole number (0 or more) of " + meaning + ", not \"" +
                         value(name) + "\"");
    }
  };
  count("skip_rows", "rows to skip", request.SkipRows);
  count("load_rows", "rows to load (0: all)", request.LoadRows);
  if (given("errors_to_allow")) {
    int errors = 0;
    count("errors_to_allow", "refused rows to allow before the item stops (0: no limit)", errors);
    request.ErrorsToAllow = errors;
  }
  if (given("fields")) {
    const std::string text = value("fields");
    const std::string example = "fields=SRC:DEST,SRC2 (a column alone keeps its name)";
    const std::vector<std::string> entries =
        text.empty() ? std::vector<std::string>{} : Names(text, "fields", example, problems);
    if (text.empty()) problems.push_back("fields= needs the columns to convert: write " + example);
    for (const std::string& entry : entries) {
      const size_t colon = entry.find(':');
      const std::string column = Trim(entry.substr(0, colon));
      const std::string field = colon == std::string::npos ? column : Trim(entry.substr(colon + 1));
      if (column.empty() || field.empty()) {
        problems.push_back("fields= entry \"" + entry + "\" needs a column and a field name: write " + example);
        continue;
      }
      for (const auto& [otherColumn, otherField] : request.Fields) {
        if (otherField == field) problems.push_back("fields= names the field \"" + field + "\" twice");
      }
      request.Fields.emplace_back(column, field);
    }
  }
  if (given("save_session")) {
    conversion.SaveSession = value("save_session");
    if (conversion.SaveSession.empty()) problems.push_back("save_session= needs a file name: write save_session=FILE");
  }
  if (given("run")) {
    const std::string run = value("run");
    if (EqualsIgnoreCase(run, "no")) {
      conversion.Run = false;
    } else if (!EqualsIgnoreCase(run, "yes")) {
      problems.push_back("run= takes yes or no (run=no saves the session without converting), not \"" + run + "\"");
    }
    if (!conversion.Run && !given("save_session")) {
      problems.push_back("run=no only saves the session: add save_session=FILE");
    }
  }
  if (problems.size() != before) return conversion;

  if (!sessionFile.empty()) {
    problems.push_back("session= runs a saved session; table=, tables=, query= and the arguments that go with "
                       "them build one: give either session=FILE or those arguments");
    return conversion;
  }
  try {
    CheckSessionRequest(request);
  } catch (const ESessionRequestError& e) {
    problems.push_back(e.what());
  }
  return conversion;
}

std::string SessionFileToSave(const std::string& file, const std::string& extension,
                              std::vector<std::string>& problems) {
  const std::filesystem::path path(file);
  const std::string wanted = "." + extension;
  if (!path.has_extension()) return file + wanted;
  if (path.extension().string() == wanted) return file;
  std::filesystem::path fixed = path;
  fixed.replace_extension(wanted);
  problems.push_back("save_session=" + file + ": this session is a " + wanted + " file; write save_session=" +
                     fixed.string());
  return file;
}

}  // namespace velmora
