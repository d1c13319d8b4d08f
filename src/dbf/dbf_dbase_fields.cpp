// Fields of the dialect readers: the choice of each field's decoder, the text
// of character fields and the descriptions of the fields.

#include <cctype>
#include <cstring>

#include "dbf/dbf_dbase.h"

namespace velmora {

// ---------------------------------------------------------------------------
// Decoders

void TDBFDBase::AppendFieldText(const DBFFieldDecoder& field, const uint8_t* data, size_t size, std::string& out) {
  // Binary fields go through one shared converter built with code page 0, the system's code page,
  // rather than the table's. Text fields use the table's converter, and a false return from it
  // only raises the not-UTF-8 warning.
  if (field.binary) {
    static const CodePageConverter system(0);
    system.Append(data, size, out);
  } else if (!converter_->Append(data, size, out)) {
    WarnNotUtf8();
  }
}

void TDBFDBase::GetFieldAsString(const DBFFieldDecoder& field, const uint8_t* record, std::string& out) {
  const uint8_t* p = record + field.offset;
  // Trailing bytes at or below space are trimmed, which covers blanks, NULs and control bytes. For
  // example, a 6-byte field holding "ABC", two blanks and a NUL yields 3 bytes.
  size_t n = field.length;
  while (n > 0 && p[n - 1] <= ' ') --n;
  // The output must be cleared first, because AppendFieldText only appends.
  out.clear();
  AppendFieldText(field, p, n, out);
}

void TDBFDBase::GetFieldAsString(int fieldNo, std::string& out) {
  // Uses at(), so a bad field number throws std::out_of_range, unlike GetFieldNull and
  // GetFieldValue, which index without a check.
  GetFieldAsString(decoders_.at(static_cast<size_t>(fieldNo)), record_, out);
}

void TDBFDBase::ChooseDecoders() {
  DBFDecoderContext context;
  context.format = format_;
  // nullFlags points into fields_, so fields_ must not grow or be reallocated after the decoders
  // are chosen.
  if (nullMaskFieldIndex_ >= 0) context.nullFlags = &fields_[static_cast<size_t>(nullMaskFieldIndex_)];
  // Clearing first means each call rebuilds the list rather than appending to it. The decoders
  // stay in field order, so decoders_[fieldNo] matches fields_[fieldNo].
  decoders_.clear();
  decoders_.reserve(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    decoders_.push_back(ChooseFieldDecoder(context, fields_[i], static_cast<int>(i)));
  }
}

// ---------------------------------------------------------------------------
// Descriptions

void TDBFDBase::DescribeField(int fieldNo, int&, TDBFFieldDescription& d) {
  const DBFFieldInfo& field = GetField(fieldNo);
  d = TDBFFieldDescription{};
  d.fieldNo = fieldNo;
  d.name = field.name;
  // Only the description's name changes case; fields_ keeps the stored name. Each byte is mapped
  // alone through the C library, so in the default locale only ASCII letters change.
  if (options_.identifierCase != TDBFIdentifierCase::icOriginal) {
    const bool lower = options_.identifierCase == TDBFIdentifierCase::icLower;
    for (auto& c : d.name) {
      c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c))
                                  : std::toupper(static_cast<unsigned char>(c)));
    }
  }
  d.typeLetter = field.type;
  d.fieldLength = static_cast<int>(field.length);
  d.decimals = field.decimals;
  const uint8_t flags = GetFieldFlags(fieldNo);
  // Flag bit 0x04 marks binary data. It decides, for example, whether an "M" field becomes Blob or
  // TextBlob.
  d.binary = (flags & 0x04) != 0;
  switch (field.type) {
    case 'C': case 'V': d.dataType = TDBFFieldDataType::VarText; break;
    case 'M': d.dataType = d.binary ? TDBFFieldDataType::Blob : TDBFFieldDataType::TextBlob; break;
    case 'I': case '+': d.dataType = TDBFFieldDataType::Int32; break;
    case 'F': case 'N':
      // Zero decimals gives an integer type. For example, N(10,0) becomes Int64 and N(10,2)
      // becomes Numeric.
      d.dataType = field.decimals == 0 ? TDBFFieldDataType::Int64 : TDBFFieldDataType::Numeric;
      break;
    case 'O': d.dataType = TDBFFieldDataType::Double; break;
    // A "B" field holds a double in Visual FoxPro and is treated as a blob in the other dialects.
    case 'B': d.dataType = IsVisualFoxPro() ? TDBFFieldDataType::Double : TDBFFieldDataType::Blob; break;
    case 'D': d.dataType = TDBFFieldDataType::Date; break;
    case 'T': case '@': d.dataType = TDBFFieldDataType::DateTime; break;
    case 'L': d.dataType = TDBFFieldDataType::Boolean; break;
    case 'Y': d.dataType = TDBFFieldDataType::Currency; break;
    case '0': d.dataType = TDBFFieldDataType::VarBytes; break;
    default: d.dataType = TDBFFieldDataType::Blob; break;
  }
  // An unknown type letter overrides the switch: its stored bytes become VarBytes of the stored
  // length.
  if (field.unknownType) {
    d.dataType = TDBFFieldDataType::VarBytes;
    d.length = static_cast<int>(field.length);
  }
  // Only these letters, "0" and unknown types get a length; every other type keeps the default of
  // TDBFFieldDescription{}.
  if (std::strchr("CFNQV", field.type) != nullptr) d.length = static_cast<int>(field.length);
  if (field.type == '0') d.length = static_cast<int>(field.length);
  d.autoincrement = field.type == '+';
  // required is always the opposite of nullable here; the dBase VII override may set it again.
  d.nullable = IsFieldTypeNullable(field.type, flags) || options_.allFieldsAsNullable;
  d.required = !d.nullable;
  d.hidden = (flags & 0x01) != 0;
  d.isKey = field.isKey;
  d.hasDefault = field.hasDefault;
  d.defaultValue = field.defaultValue;
}

void TDBFVisualFoxPro::DescribeField(int fieldNo, int& bitCounter, TDBFFieldDescription& d) {
  TDBFDBase::DescribeField(fieldNo, bitCounter, d);
  const DBFFieldInfo& field = GetField(fieldNo);
  // bitCounter advances once for the length bit of a V or Q field and once for the null bit of
  // flag 0x02. The base version leaves the counter untouched.
  if (field.type == 'V' || field.type == 'Q') ++bitCounter;
  if ((field.flags & 0x02) != 0) ++bitCounter;
  if ((field.flags & 0x08) != 0) d.autoincrement = true;
  // The decimals are added to the length, so length 8 with 2 decimals gives 10.
  if (field.type == 'B' && field.decimals != 0) d.length = static_cast<int>(field.length) + field.decimals;
}

void TDBFDBaseVII::DescribeField(int fieldNo, int& bitCounter, TDBFFieldDescription& d) {
  TDBFDBase::DescribeField(fieldNo, bitCounter, d);
  // The required property forces required without clearing nullable.
  if (GetField(fieldNo).required) d.required = true;
  // "M" is always text here, whatever the binary flag says.
  if (d.typeLetter == 'M') d.dataType = TDBFFieldDataType::TextBlob;
  if (d.typeLetter == 'B' || d.typeLetter == 'G' || d.typeLetter == 'W') d.dataType = TDBFFieldDataType::Blob;
}

}  // namespace velmora
