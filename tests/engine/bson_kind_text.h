#pragma once

// The kind and value of a stored element as one short text ("int64:5", "text:abc",
// "absent"), for comparing what the writer stored with a table of expected values.

#include <cstdio>
#include <string>

#include "mongo/bson_document.h"
#include "parsing/date_time.h"

namespace velmora {

inline std::string Kind(const TBSONValue& v) {
  switch (v.Kind()) {
    case TBSONKind::Empty: return "absent";
    case TBSONKind::Null: return "absent";
    case TBSONKind::Boolean: return v.AsBoolean() ? "bool:true" : "bool:false";
    case TBSONKind::Int32: return "int32:" + std::to_string(v.AsInt32());
    case TBSONKind::Int64: return "int64:" + std::to_string(v.AsInt64());
    case TBSONKind::Double: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "double:%g", v.AsDouble());
      return buf;
    }
    case TBSONKind::DateTime: return "date:" + std::to_string(DateTimeToUnixMs(v.AsDateTime()));
    case TBSONKind::Text: return "text:" + v.AsText();
    case TBSONKind::Document: return "document";
    case TBSONKind::Array: return "array:" + std::to_string(v.AsArray().size());
    case TBSONKind::Binary: return "binary:" + std::to_string(v.Bytes().size());
    default: return "other";
  }
}

}  // namespace velmora
