#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mongo/bson_document.h"

namespace velmora {

// Failure to read JSON text.
class EJsonDecodeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Failure to write a document as JSON.
class EJsonEncodeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads JSON text (one object, optionally surrounded by blanks) into a new document.
// Besides plain JSON it reads the shell notations ISODate("..."), new Date(y, m, d) and
// ObjectId("<24 hex digits>") (also spelt ObjectID),
// trailing commas, bare member names, and the Extended JSON wrappers ($oid, $date,
// $numberInt, $numberLong, $numberDouble, $numberDecimal, $binary, $regularExpression,
// $timestamp,
// $minKey, $maxKey, $undefined, $symbol, $code).
TBSONDocumentRef JsonToBson(std::string_view text);

// Reads the JSON object at the start of text into doc (which keeps members it already
// had); returns the byte offset just after the object's closing "}".
size_t JsonIntoBson(std::string_view text, TBSONDocument& doc);

// Writes the document as compact JSON text.
std::string BsonToJson(const TBSONDocument& doc);

// Writes one value as compact JSON text (a document, an array, a number, a text ...).
std::string BsonValueToJson(const TBSONValue& value);

// As BsonToJson and BsonValueToJson, for showing to a person: object ids and
// date-times in the shell's notation, unquoted (ObjectId("...") and
// ISODate("yyyy-mm-ddThh:nn:ss.zzzZ")), which JsonToBson reads back.
std::string BsonToShellJson(const TBSONDocument& doc);
std::string BsonValueToShellJson(const TBSONValue& value);

// Lays compact JSON text out for reading: one member or array element per line, nested
// levels indented by `indent` blanks, ": " after member names; texts are kept as they are.
std::string IndentJson(std::string_view json, int indent = 2);

// Date-time as yyyy-mm-ddThh:nn:ss.zzz (no zone).
std::string DateTimeToIsoText(TDateTime d);

// Date conversions used for ISODate("...") and new Date(y, m, d): by default the
// application's date parser (ParseIsoDateText, ParseDateTriple), whose EDateConvertError
// passes to the caller. SetJsonDateConverters replaces them (nullptr restores them).
using TJsonDateConverter = TDateTime (*)(const std::string& text);
void SetJsonDateConverters(TJsonDateConverter iso_date_text, TJsonDateConverter date_triple);

}  // namespace velmora
