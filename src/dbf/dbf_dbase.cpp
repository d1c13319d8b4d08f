/*
 * Reads dBase-family tables. DetectFormat guesses the dialect from the version byte and the field
 * letters, and GetFileClass builds the matching reader subclass, whose overrides supply the
 * allowed letters, null rules, memo types and companion file extensions. Prepare runs once: it
 * reads the header and descriptors, fixes the record layout, checks each descriptor, reads dBase
 * VII properties and then closes the file. Open reopens the file, reads the header again, opens
 * the memo file and sizes a read window of about 1 MiB. First, Next and ReadRecord then move
 * recNo_ and serve records out of that window through record_, while warnings go through Warn and
 * data errors either throw or, under IgnoreDataErrors, set lastError_ and give nulls.
 */
#include "dbf/dbf_dbase.h"

#include "dbf/dbf_index_file.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dbf/dbf_warnings.h"
#include "dbf/field_decoders.h"

namespace velmora {

using namespace dbfbytes;

namespace {

// Target size of the read window; Open divides it by the record length, so 100-byte records give
// 10485 records per read.
constexpr size_t kWindowBytes = 1 << 20;

std::string Printf(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1024-byte stack buffer; vsnprintf cuts longer output to 1023 characters, so
// messages with very long file names end early.
std::string Printf(const char* pattern, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

// The c != 0 test matters because strchr finds the terminating NUL of its string when asked for 0,
// which would make a zero byte count as a letter.
bool IsKnownLetter(char c) {
  return std::strchr("CQVFNDT@YI+LBGMOW0P", c) != nullptr && c != 0;
}

// Trailing NUL padding is ignored, and a NUL anywhere before the last non-NUL byte makes the bytes
// binary. Example: "AB\0\0" is text, "A\0B" is binary.
bool LooksBinary(const std::string& bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == 0) --end;
  return std::memchr(bytes.data(), 0, end) != nullptr;
}

}  // namespace

// DBFCodePageSource::None breaks out of the switch to share the fallback text, and that text also
// covers any value outside the listed cases.
const char* DBFCodePageSourceName(DBFCodePageSource source) {
  switch (source) {
    case DBFCodePageSource::Option: return "CodePage option";
    case DBFCodePageSource::LanguageDriver: return "language driver";
    case DBFCodePageSource::CpgFile: return ".cpg file";
    case DBFCodePageSource::DefaultOption: return "default code page";
    case DBFCodePageSource::None: break;
  }
  return "none (UTF-8, else Windows-1252)";
}

// ---------------------------------------------------------------------------
// Construction, dialect choice

TDBFDBase::TDBFDBase(std::string fileName, const DBFReadOptions& options, TDBFFormat format)
    : fileName_(std::move(fileName)), options_(options), format_(format) {}

TDBFDBase::~TDBFDBase() = default;

// dBase VII headers are 68 bytes long and its descriptors 48, which ReadDescriptors and
// CheckHeaderLength detect through fieldSize_ == 48.
TDBFDBaseVII::TDBFDBaseVII(std::string fileName, const DBFReadOptions& options, TDBFFormat format)
    : TDBFDBaseIV(std::move(fileName), options, format) {
  headerSize_ = 68;
  fieldSize_ = 48;
}

// dfdBaseIV and dfdBaseV share the TDBFDBaseV reader. dfAuto is refused, so the format must be
// settled, for example by DetectFormat, before this call.
std::unique_ptr<TDBFDBase> TDBFDBase::GetFileClass(TDBFFormat format, const std::string& fileName,
                                                   const DBFReadOptions& options) {
  switch (format) {
    case TDBFFormat::dfdBaseIII: return std::make_unique<TDBFDBase>(fileName, options, format);
    case TDBFFormat::dfdBaseIV:
    case TDBFFormat::dfdBaseV: return std::make_unique<TDBFDBaseV>(fileName, options, format);
    case TDBFFormat::dfdBaseVII: return std::make_unique<TDBFDBaseVII>(fileName, options, format);
    case TDBFFormat::dfFoxPro2: return std::make_unique<TDBFFoxPro>(fileName, options, format);
    case TDBFFormat::dfVisualFoxPro: return std::make_unique<TDBFVisualFoxPro>(fileName, options, format);
    case TDBFFormat::dfHiPerSix: return std::make_unique<TDBFHiPerSix>(fileName, options, format);
    case TDBFFormat::dfCodebase: return std::make_unique<TDBFCodebase>(fileName, options, format);
    case TDBFFormat::dfClipper: return std::make_unique<TDBFClipper>(fileName, options, format);
    case TDBFFormat::dfAuto: break;
  }
  throw EDBFError(Printf("Unknown DBFFormat %s", DBFFormatName(format)));
}

// Returns dfAuto for a missing file and throws when fewer than 32 header bytes can be read. The
// version byte gives a first guess, tested in order: 0x83 fails the earlier tests and ends as
// dBase III through its low two bits, while 0x8B has bit 3 set and becomes dBase V. The descriptor
// scan below can only raise that guess.
TDBFFormat TDBFDBase::DetectFormat(const std::string& fileName) {
  if (!FileExists(fileName)) return TDBFFormat::dfAuto;
  DBFFile file;
  file.Open(fileName);
  uint8_t header[32];
  size_t got = file.ReadAt(0, header, sizeof header);
  if (got < sizeof header) {
    throw EDBFError(Printf("Invalid header size (%d): %s", static_cast<int>(got), fileName.c_str()));
  }
  const uint8_t v = header[0];
  TDBFFormat guess = TDBFFormat::dfAuto;
  if (v == 0xE5) guess = TDBFFormat::dfHiPerSix;
  else if ((v & 0x7F) == 0x75) guess = TDBFFormat::dfFoxPro2;
  else if ((v >> 4) == 3) guess = TDBFFormat::dfVisualFoxPro;
  else if ((v & 7) == 4) guess = TDBFFormat::dfdBaseVII;
  else if ((v & 8) != 0) guess = TDBFFormat::dfdBaseV;
  else if ((v & 3) == 3) guess = TDBFFormat::dfdBaseIII;
  guess = ProductionIndexDialect(fileName, header, guess);

  // Letters that the first guess's reader reads itself never move the guess: a
  // dBase IV table with a float or binary memo field stays a dBase IV table.
  // Nor does a float field move a dBase III/IV table (0x03, 0x83): dBase IV and many later
  // writers put F fields there, and their memo file stays the .DBT the version byte names.
  // Visual FoxPro tables say what they are in their version byte.
  const char* ownLetters = "CDLMNF";
  if (guess == TDBFFormat::dfFoxPro2) ownLetters = "CDLMNGP";
  if (guess == TDBFFormat::dfdBaseV) ownLetters = "CDLMNBFGO";
  if (guess == TDBFFormat::dfdBaseVII) ownLetters = "CDLMN+@BFGIO";
  if (guess == TDBFFormat::dfVisualFoxPro) ownLetters = "CDLMN0BFGIQTVWY";
  // dBase VII descriptors are 48 bytes long, start after its 68-byte header and hold the type
  // letter at byte 32. Other dialects use 32-byte descriptors from byte 32 with the letter at byte
  // 11.
  const bool seven = guess == TDBFFormat::dfdBaseVII;
  const int64_t size = seven ? 48 : 32;
  const size_t typePos = seven ? 32 : 11;
  // The header length at bytes 8 and 9 limits the scan, so descriptors are looked for only inside
  // the header.
  const int64_t dataOffset = Le16(header + 8);
  uint8_t descriptor[48];
  for (int64_t pos = seven ? 68 : 32; pos + size <= dataOffset; pos += size) {
    if (file.ReadAt(pos, descriptor, static_cast<size_t>(size)) < static_cast<size_t>(size)) break;
    if (descriptor[0] == 0x0D) break;
    const char letter = static_cast<char>(descriptor[typePos]);
    // Letters the current guess already reads keep that guess, so only foreign letters can move
    // it.
    if (guess != TDBFFormat::dfAuto && letter != 0 && std::strchr(ownLetters, letter) != nullptr) continue;
    // A letter of no dialect says nothing about the dialect.
    if (guess != TDBFFormat::dfAuto && !IsKnownLetter(letter)) continue;
    int rank;
    if (std::strchr("CDLMN", letter) != nullptr && letter != 0) rank = 1;
    else if (std::strchr("+@BO", letter) != nullptr && letter != 0) rank = 4;
    else if (std::strchr("FGI", letter) != nullptr && letter != 0) rank = guess == TDBFFormat::dfdBaseVII ? 4 : 6;
    else rank = 6;
    if (rank > static_cast<int>(guess) || (rank == 6 && guess == TDBFFormat::dfClipper)) {
      guess = static_cast<TDBFFormat>(rank);
    }
  }
  return guess;
}

// ---------------------------------------------------------------------------
// Header and descriptors

void TDBFDBase::ReadHeader() {
  // header_ is zeroed first so that bytes past a short read are zeros rather than leftovers from
  // an earlier read. Fewer than 32 bytes is fatal, because the counts and lengths live there.
  DBFFile& file = file_;
  std::memset(header_, 0, sizeof header_);
  size_t got = file.ReadAt(0, header_, headerSize_);
  if (got < 32) {
    throw EDBFError(Printf("Error reading file header: %s\r\nFile size: %lld, readed: %d", fileName_.c_str(),
                           static_cast<long long>(file.Size()), static_cast<int>(got)));
  }
  headerRecordCount_ = Le32(header_ + 4);
  recordCount_ = headerRecordCount_;
  dataOffset_ = Le16(header_ + 8);
  recLen_ = Le16(header_ + 10);
  // ChooseRecordLayout sets layoutLength_ when the fields' length replaces the header's, and
  // keeping it here makes the ReadHeader inside Open use the corrected length too.
  if (layoutLength_ != 0) recLen_ = layoutLength_;
  CountFileRecords();

  // Code page order: the numeric option, then the named option, then the language driver (its name
  // in dBase VII, header byte 29 elsewhere), then a .cpg file, then the default option. With none
  // of them the page stays 0 and the source stays None.
  int codePage = 0;
  codePageSource_ = DBFCodePageSource::None;
  if (options_.codePageNumber != 0) {
    codePage = options_.codePageNumber;
    codePageSource_ = DBFCodePageSource::Option;
  } else if (options_.codePage != TDBFCodePage::dpDefault) {
    codePage = CodePageOf(options_.codePage);
    codePageSource_ = DBFCodePageSource::Option;
  } else {
    codePage = IsDBase7() ? LanguageDriverNameToCodePage(LanguageDriverName()) : LanguageDriverToCodePage(header_[29]);
    if (codePage != 0) {
      codePageSource_ = DBFCodePageSource::LanguageDriver;
    } else if (int fromFile = CpgCodePage(); fromFile != 0) {
      codePage = fromFile;
      codePageSource_ = DBFCodePageSource::CpgFile;
    } else if (options_.defaultCodePage != 0) {
      codePage = options_.defaultCodePage;
      codePageSource_ = DBFCodePageSource::DefaultOption;
    }
  }
  // The converter is rebuilt only when the page changes, so the second ReadHeader, called from
  // Open, keeps the converter built by Prepare.
  if (!converter_ || converter_->CodePage() != codePage) {
    converter_ = std::make_unique<CodePageConverter>(codePage);
  }
  codePage_ = codePage;
  // Bit 0x80 of the version byte announces a memo file; FoxPro-family tables may set bit 0x02 of
  // their flags byte 28 instead.
  hasDbtMemoFiles_ = (header_[0] & 0x80) != 0 || (IsFoxProFamily() && (header_[28] & 0x02) != 0);
}

// Counts the records the file really holds and, under ReadBeyondHeaderCount, reads that many.
// Example: 100 records in the header, 50-byte records and 5101 data bytes give 102 whole records;
// if record 101 starts with a blank and record 102 with 0x1A, the count stops at 101. A file
// shorter than the header says gives a smaller count, and without deletion flags no records beyond
// the header count are added.
void TDBFDBase::CountFileRecords() {
  fileRecordCount_ = headerRecordCount_;
  if (recLen_ == 0 || dataOffset_ == 0 || !file_.IsOpen()) return;
  const int64_t bytes = std::max<int64_t>(0, file_.Size() - static_cast<int64_t>(dataOffset_));
  int64_t whole = bytes / recLen_;
  if (whole > headerRecordCount_) {
    // Records after the count are records only while they start with a
    // deletion flag: the end mark and padding of some writers are not.
    int64_t n = headerRecordCount_;
    for (; n < whole && HasDeletedFlag(); ++n) {
      uint8_t flag = 0;
      if (file_.ReadAt(static_cast<int64_t>(dataOffset_) + n * recLen_, &flag, 1) != 1) break;
      if (flag != ' ' && flag != '*') break;
    }
    whole = n;
  }
  fileRecordCount_ = whole;
  if (options_.readBeyondHeaderCount) recordCount_ = fileRecordCount_;
}

// Warns only when the two counts differ, and picks one of three texts by the option and by which
// count is larger.
void TDBFDBase::WarnRecordCount() {
  if (fileRecordCount_ == headerRecordCount_) return;
  const long long header = headerRecordCount_;
  const long long file = fileRecordCount_;
  std::string what;
  if (options_.readBeyondHeaderCount) {
    what = Printf("the %lld records of the file are read (ReadBeyondHeaderCount)", file);
  } else if (file > header) {
    what = Printf("the %lld after the count are not read (the DBF option ReadBeyondHeaderCount reads them)",
                  file - header);
  } else {
    what = "reading stops at the first missing record (the DBF option ReadBeyondHeaderCount reads only the "
           "records that are there)";
  }
  Warn(Printf("Table \"%s\": the header counts %lld records, the file holds %lld; %s", fileName_.c_str(), header,
              file, what.c_str()));
}

// Reads the .cpg file once per reader: the result is kept in cpgCodePage_, 0 when there is no
// usable page, and later calls return it. Only the first 64 bytes and the first line are used,
// after any UTF-8 byte order mark is removed.
int TDBFDBase::CpgCodePage() {
  if (cpgRead_) return cpgCodePage_;
  cpgRead_ = true;
  cpgCodePage_ = 0;
  const std::string path = CompanionFileName(".CPG");
  if (!PathExists(path)) return 0;
  std::string text(64, '\0');
  try {
    DBFFile cpg;
    cpg.Open(path);
    // ReadAt returns the number of bytes it got, so a shorter file shrinks the text to its real
    // length.
    text.resize(cpg.ReadAt(0, text.data(), text.size()));
  } catch (const EDBFError& error) {
    Warn(std::string(error.what()) + "; the code page file is not used");
    return 0;
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  auto page = CodePageFromText(text);
  if (!page || !CodePageConverter::IsSupported(*page)) {
    // Unprintable and non-ASCII bytes become '?', so the warning stays readable whatever the file
    // holds.
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    Warn(Printf("Code page file \"%s\" names no code page this program reads (\"%s\"); it is not used",
                path.c_str(), text.c_str()));
    return 0;
  }
  cpgCodePage_ = *page;
  return cpgCodePage_;
}

// notUtf8Warned_ limits this to one warning per reader, however many values fail to convert.
void TDBFDBase::WarnNotUtf8() {
  if (notUtf8Warned_) return;
  notUtf8Warned_ = true;
  Warn(Printf("Table \"%s\" names no code page and holds text that is not UTF-8, read as Windows-1252: give the "
              "code page with the DBF logon option CodePage (argument dbf_codepage) or a .cpg file beside the table",
              fileName_.c_str()));
}

// Identical texts are dropped. warnings_ keeps at most 100 texts, but each new text still reaches
// WarnOnce past that limit.
void TDBFDBase::Warn(const std::string& text) {
  for (const std::string& known : warnings_) {
    if (known == text) return;
  }
  if (warnings_.size() < 100) warnings_.push_back(text);
  WarnOnce(text);
}

// In dBase VII the language driver name fills header bytes 32 to 63; strnlen stops at its first
// NUL or after 32 bytes.
std::string TDBFDBase::LanguageDriverName() const {
  if (!IsDBase7()) return {};
  const char* p = reinterpret_cast<const char*>(header_ + 32);
  return std::string(p, strnlen(p, 32));
}

// Runs once per reader; later calls return at once. The steps depend on their order: descriptors
// need the header's data offset, the layout needs the field lengths, CheckDescriptor needs the
// long character lengths the layout sets, and null bits are assigned before decoders are chosen.
// The Closer closes file_ on every way out, throws included, so Open has to reopen it.
void TDBFDBase::Prepare() {
  if (prepared_) return;
  // Cleared so that the header's own record length is used until ChooseRecordLayout decides
  // otherwise.
  layoutLength_ = 0;
  file_.Open(fileName_);
  struct Closer {
    DBFFile& f;
    ~Closer() { f.Close(); }
  } closer{file_};
  ReadHeader();
  if (recLen_ == 0) throw EDBFError(Printf("Invalid record size (%d): %s", 0, fileName_.c_str()));
  ReadDescriptors();
  ChooseRecordLayout();
  for (size_t i = 0; i < fields_.size(); ++i) CheckDescriptor(i);
  AssignNullBits();
  ChooseDecoders();
  ReadProperties(file_);
  WarnRecordCount();
  prepared_ = true;
  OpenIndexFile();
}

// Reads descriptors until the 0x0D terminator or the end of the header, whichever comes first,
// with offsets that differ between 48-byte dBase VII descriptors and 32-byte ones. savedPosition_
// ends one byte past a terminator that was found and stays 0 without one, which ReadProperties
// takes to mean there is no property block.
void TDBFDBase::ReadDescriptors() {
  fields_.clear();
  nullMaskFieldIndex_ = -1;
  uint8_t raw[48];
  const size_t nameWidth = fieldSize_ == 48 ? 32 : 11;
  const size_t typePos = fieldSize_ == 48 ? 32 : 11;
  const size_t lenPos = fieldSize_ == 48 ? 33 : 16;
  const size_t decPos = fieldSize_ == 48 ? 34 : 17;
  int64_t pos = headerSize_;
  savedPosition_ = 0;
  bool terminated = false;
  for (; pos + fieldSize_ <= dataOffset_; pos += fieldSize_) {
    size_t got = file_.ReadAt(pos, raw, fieldSize_);
    if (got < fieldSize_) throw EDBFError(Printf("error: readed %d", static_cast<int>(got)));
    if (raw[0] == 0x0D) {
      terminated = true;
      break;
    }
    DBFFieldInfo field;
    size_t nameLength = 0;
    while (nameLength < nameWidth && raw[nameLength] != 0) ++nameLength;
    if (!converter_->Append(raw, nameLength, field.name)) WarnNotUtf8();
    field.type = static_cast<char>(raw[typePos]);
    field.length = raw[lenPos];
    field.decimals = raw[decPos];
    // Byte 18 of a descriptor is read as field flags only for the FoxPro family; other dialects
    // get 0.
    field.flags = IsFoxProFamily() ? raw[18] : 0;
    fields_.push_back(std::move(field));
  }
  // The loop stops when no whole descriptor fits before the data offset, so the terminator may
  // still sit in the last few header bytes.
  if (!terminated) {
    uint8_t terminator = 0;
    terminated = file_.ReadAt(pos, &terminator, 1) == 1 && terminator == 0x0D;
  }
  if (terminated) savedPosition_ = pos + 1;
  CheckHeaderLength(pos, terminated);
}

// Checks the letter and the length of a field.
void TDBFDBase::CheckDescriptor(size_t i) {
  // A type byte of 0 always throws, even with IgnoreMetadataErrors; other letters the dialect does
  // not allow pass only with that option.
  DBFFieldInfo& field = fields_[i];
  const char* formatName = DBFFormatName(format_);
  const char type = field.type;
  const std::string letter(1, type);
  if (type == 0) {
    throw EDBFError(Printf("Type \"%s\" of the field \"%s\" is not allowed for a table of type %s (%s).", "0",
                           field.name.c_str(), formatName, fileName_.c_str()));
  }
  if (!IsFieldTypeAllowed(type) && !options_.ignoreMetadataErrors) {
    throw EDBFError(Printf("Type \"%s\" of the field \"%s\" is not allowed for a table of type %s (%s).",
                           letter.c_str(), field.name.c_str(), formatName, fileName_.c_str()));
  }
  uint32_t minimum = 0;
  uint32_t maximum = 0;  // 0 = none
  bool zeroWithMeta = false;
  switch (type) {
    // Example: an N field of length 40 is too long unless IgnoreMetadataErrors is on, and a C, Q,
    // V, F or N field of length 0 is accepted only with that option; fixed-width types have an
    // equal minimum and maximum.
    case 'C': case 'Q': case 'V': minimum = 1; maximum = 254; zeroWithMeta = true; break;
    case 'F': case 'N': minimum = 1; maximum = 32; zeroWithMeta = true; break;
    case 'D': case 'T': case '@': case 'Y': minimum = maximum = 8; break;
    case 'I': case '+': minimum = maximum = 4; break;
    case 'L': minimum = maximum = 1; break;
    case 'B':
      if (IsVisualFoxPro()) minimum = maximum = 8;
      else minimum = 1;
      break;
    case 'G': case 'M': case 'O': case 'W': case '0': minimum = 1; break;
    default: break;
  }
  // A long character field (its length's high byte in the decimal count) is
  // as long as the record layout says.
  if (field.longCharacter) maximum = 0;
  if (minimum > 0) {
    bool tooShort = field.length < minimum && !(zeroWithMeta && field.length == 0 && options_.ignoreMetadataErrors);
    bool tooLong = maximum > 0 && field.length > maximum && !options_.ignoreMetadataErrors;
    if (tooShort || tooLong) {
      throw EDBFError(Printf("Field \"%s\" of type \"%s\" has a wrong size %d (%s).", field.name.c_str(),
                             letter.c_str(), static_cast<int>(field.length), fileName_.c_str()));
    }
  }
  // Remembers the field that holds the null flags; a later '0' field replaces an earlier one.
  if (type == '0') nullMaskFieldIndex_ = static_cast<int>(i);
  // FoxPro keeps general and picture fields of ten bytes as memo references
  // in digits; other picture fields are not read.
  if (type == 'P' && !(IsFoxProFamily() && field.length == 10)) {
    throw EDBFError(Printf("Type %s not implemented yet\r\n%s", "P", fileName_.c_str()));
  }
  // Letters of no dialect fail unless IgnoreDataErrors is set; with it the field is marked
  // unknownType and its bytes are read as they are.
  if (!IsKnownLetter(type)) {
    if (!options_.ignoreDataErrors) {
      throw EDBFError(Printf("Unknown type %s\r\n%s", letter.c_str(), fileName_.c_str()));
    }
    field.unknownType = true;
    Warn(Printf("Field \"%s\" of \"%s\" has the unknown type \"%s\": its %u stored bytes are read as they are",
                field.name.c_str(), fileName_.c_str(), letter.c_str(), field.length));
  }
}

namespace {

// Looks like a field descriptor: a name that starts with a visible character
// and a type letter of some dialect.
bool LooksLikeDescriptor(const uint8_t* raw, size_t typePos) {
  // The first byte of the name must be a visible ASCII character, and the type letter must be
  // known to some dialect; a terminator byte never qualifies.
  return raw[0] > ' ' && raw[0] < 0x7F && raw[0] != 0x0D && IsKnownLetter(static_cast<char>(raw[typePos]));
}

}  // namespace

// Does anything only when no terminator was found inside the header. It walks on past the header,
// at most 4096 descriptors, as long as the bytes look like descriptors, and throws when it finds
// the terminator beyond the data offset. Example: a header length of 65 with the terminator at
// byte 96 means the descriptors take 97 bytes, so records read from byte 65 would start inside
// them.
void TDBFDBase::CheckHeaderLength(int64_t pos, bool terminated) {
  if (!terminated) {
    // The descriptors may go on past the header length: then the header is too
    // short for them and the records would be read from inside the descriptors.
    const size_t typePos = fieldSize_ == 48 ? 32 : 11;
    uint8_t raw[48];
    for (int k = 0; k < 4096; ++k, pos += fieldSize_) {
      if (file_.ReadAt(pos, raw, 1) != 1) break;
      if (raw[0] == 0x0D) {
        if (pos + 1 > static_cast<int64_t>(dataOffset_)) {
          throw EDBFError(Printf("Invalid header length (%u): %s: its field descriptors take %lld bytes",
                                 dataOffset_, fileName_.c_str(), static_cast<long long>(pos + 1)));
        }
        break;
      }
      if (file_.ReadAt(pos, raw, fieldSize_) < fieldSize_ || !LooksLikeDescriptor(raw, typePos)) break;
    }
  }
}

// Compares the header's record length with the sum of the field lengths plus the deletion flag
// byte. Example: a flag and one C field of length 44 with decimal count 1 give plain 45 and wide
// 301; a record length of 301 turns that field into a 300-byte character field.
void TDBFDBase::ChooseRecordLayout() {
  const uint32_t flag = HasDeletedFlag() ? 1 : 0;
  uint64_t plain = flag;
  uint64_t wide = flag;
  for (const DBFFieldInfo& field : fields_) {
    plain += field.length;
    wide += field.length + (field.type == 'C' ? 256u * field.decimals : 0u);
  }
  // wide differs from plain only when some C field has a nonzero decimal count, so a table without
  // such fields never takes this branch.
  if (recLen_ != plain && wide != plain && recLen_ == wide) {
    // Character fields longer than 255 bytes keep the high byte of their length
    // in the decimal count; the record length confirms it.
    for (DBFFieldInfo& field : fields_) {
      if (field.type != 'C' || field.decimals == 0) continue;
      field.length += 256u * field.decimals;
      field.decimals = 0;
      field.longCharacter = true;
    }
    plain = wide;
  }
  if (recLen_ != plain && fields_.empty()) {
    // Records of a table without fields hold only their deletion flag.
    throw EDBFError(Printf("Invalid record size (%u): %s: the header holds no field descriptors", recLen_,
                           fileName_.c_str()));
  }
  // A difference of exactly one byte is tolerated in either direction; any other mismatch throws.
  if (recLen_ != plain) {
    const int64_t records = static_cast<int64_t>(Le32(header_ + 4));
    const int64_t bytes = file_.Size() - static_cast<int64_t>(dataOffset_);
    if (recLen_ == plain + 1) {
      // A writer that counted one byte too many: the records are that far apart
      // and the last byte of each belongs to no field.
      Warn(Printf("Table \"%s\": record length %u is one byte more than its fields take (%llu); the extra byte "
                  "is not read",
                  fileName_.c_str(), recLen_, static_cast<unsigned long long>(plain)));
    } else if (recLen_ + 1 == plain && bytes >= records * static_cast<int64_t>(plain)) {
      // A writer that counted one byte too few: the file holds records of the
      // fields' length, which its size confirms.
      Warn(Printf("Table \"%s\": record length %u is one byte less than its fields take (%llu); the records "
                  "are read with the fields' length, which the file size confirms",
                  fileName_.c_str(), recLen_, static_cast<unsigned long long>(plain)));
      // layoutLength_ lasts through the second ReadHeader in Open, and the file's records are
      // counted again with the new length. Example: a header length of 99 with fields taking 100
      // bytes and 10 records needs at least 1000 data bytes to get here.
      layoutLength_ = static_cast<uint32_t>(plain);
      recLen_ = layoutLength_;
      CountFileRecords();
    } else {
      throw EDBFError(Printf("Invalid record size (%u): %s: its fields take %llu bytes", recLen_,
                             fileName_.c_str(), static_cast<unsigned long long>(plain)));
    }
  }
  // Offsets start after the deletion flag byte, so the first field of a table with that flag
  // begins at byte 1.
  uint32_t offset = flag;
  for (DBFFieldInfo& field : fields_) {
    field.offset = offset;
    offset += field.length;
  }
}

// Dialects without null flags or property blocks keep these steps empty.
void TDBFDBase::AssignNullBits() {}
void TDBFDBase::ReadProperties(DBFFile&) {}

// Numbers the Visual FoxPro flag bits in field order starting from 1, with 0 meaning none; a V or
// Q field takes a number for its length before a nullable field takes one for its null state.
// Example: a nullable V field followed by a nullable N field get lengthBit 1 and nullBit 2, then
// nullBit 3.
void TDBFVisualFoxPro::AssignNullBits() {
  int counter = 1;
  for (auto& field : fields_) {
    field.lengthBit = 0;
    field.nullBit = 0;
    if (field.type == 'V' || field.type == 'Q') field.lengthBit = static_cast<uint32_t>(counter++);
    if ((field.flags & 0x02) != 0) field.nullBit = static_cast<uint32_t>(counter++);
  }
}

// Reads the dBase VII property block that follows the descriptor terminator. It is skipped when
// there is no terminator or fewer than 17 bytes remain before the data. The block's first 16 bytes
// hold the descriptor count and the offset of the first 15-byte descriptor, both relative to the
// start of the block.
void TDBFDBaseVII::ReadProperties(DBFFile& file) {
  if (savedPosition_ == 0 || savedPosition_ + 16 >= dataOffset_) return;
  uint8_t head[16];
  size_t got = file.ReadAt(savedPosition_, head, sizeof head);
  if (got < sizeof head) throw EDBFError(Printf("error: readed %d", static_cast<int>(got)));
  const uint32_t count = Le16(head);
  const uint32_t first = Le16(head + 2);
  const int64_t blockStart = savedPosition_;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t d[15];
    got = file.ReadAt(blockStart + first + static_cast<int64_t>(i) * 15, d, sizeof d);
    if (got < sizeof d) throw EDBFError(Printf("error: readed %d", static_cast<int>(got)));
    const uint32_t fieldNumber = Le16(d + 2);
    const uint8_t prop = d[4];
    const uint8_t isConstraint = d[6];
    const uint32_t dataOffset = Le16(d + 11);
    const uint32_t dataLength = Le16(d + 13);
    // A descriptor is used when its constraint byte is 2 or its property is 1 or 4. The rest are
    // skipped before the property check, so only a used descriptor with an unknown property
    // throws.
    if (isConstraint != 2 && prop != 1 && prop != 4) continue;
    if (prop != 1 && prop != 2 && prop != 3 && prop != 4 && prop != 6) {
      throw EDBFError(Printf("Unknown prop type %d", prop));
    }
    // Field numbers are 1-based, and numbers outside the table's fields are ignored.
    if (fieldNumber < 1 || fieldNumber > fields_.size()) continue;
    DBFFieldInfo& field = fields_[fieldNumber - 1];
    // Property 1 marks the field required and 4 gives its default; 2, 3 and 6 are accepted but
    // stored nowhere.
    if (prop == 1) field.required = true;
    if (prop == 4) {
      if (GetFieldTypeIsMemo(field.type)) {
        throw EDBFError(Printf("Not supported: types memo, binary, blob in props %s", fileName_.c_str()));
      }
      // The value is stored like the field itself; keep its bytes as text.
      std::string bytes(std::min<uint32_t>(dataLength, 255), '\0');
      size_t n = file.ReadAt(blockStart + dataOffset, bytes.data(), bytes.size());
      bytes.resize(n);
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
      size_t len = bytes.size();
      Trim(p, len);
      field.defaultValue.clear();
      converter_->Append(p, len, field.defaultValue);
      field.hasDefault = true;
    }
  }
}

// ---------------------------------------------------------------------------
// Opening and stepping

std::string TDBFDBase::CompanionFileName(const std::string& ext) const {
  std::string name = fileName_;
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  // Companion files keep the case of the table's extension when they exist so.
  std::string lower = ext;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (PathExists(name + ext)) return name + ext;
  if (PathExists(name + lower)) return name + lower;
  return name + ext;
}

// Falls back to a case-insensitive search only when the expected name is absent; an empty search
// result keeps the expected name.
std::string TDBFDBase::MemoFileName() const {
  const std::string name = CompanionFileName(GetMemoExt());
  if (PathExists(name)) return name;
  // Tables copied between systems often carry their memo file in another letter case.
  const std::string other = FindFileIgnoringCase(name);
  return other.empty() ? name : other;
}

// The letters stored in the memo file depend on the dialect: M and G always, W for Visual FoxPro
// and dBase VII, B everywhere except Visual FoxPro (where it is an 8-byte field), and P for the
// FoxPro family.
bool TDBFDBase::HasMemoTypeFields() const {
  for (const DBFFieldInfo& field : fields_) {
    switch (field.type) {
      case 'M': case 'G': return true;
      case 'W': if (IsVisualFoxPro() || IsDBase7()) return true; break;
      case 'B': if (!IsVisualFoxPro()) return true; break;
      case 'P': if (IsFoxProFamily()) return true; break;
      default: break;
    }
  }
  return false;
}

// Empty when the dialect has no index extension, as in the base class.
std::string TDBFDBase::IndexFileName() const {
  const char* ext = GetIndexExt();
  if (ext == nullptr || *ext == 0) return {};
  return CompanionFileName(ext);
}

// Calls Prepare when needed, which leaves the file closed, so the file is reopened and the header
// read again. The memo file is opened only while memo_ is empty, and memo_ stays set until Close.
// Afterwards the window is empty and recNo_ is -1, so ReadRecord returns no record until First is
// called.
void TDBFDBase::Open() {
  if (!prepared_) Prepare();
  if (!file_.IsOpen()) file_.Open(fileName_);
  ReadHeader();
  if (recLen_ == 0) throw EDBFError(Printf("Invalid record size (%d): %s", 0, fileName_.c_str()));
  // A memo file the header does not announce is still read when the table has fields
  // that keep their values there: other writers leave the flag unset.
  std::string memoName;
  if (!hasDbtMemoFiles_ && !memo_ && HasMemoTypeFields()) {
    memoName = MemoFileName();
    if (FileExists(memoName)) {
      Warn(Printf("Table \"%s\": the header does not announce a memo file; its memo values are read from \"%s\"",
                  fileName_.c_str(), memoName.c_str()));
    } else {
      memoName.clear();
    }
  }
  if ((hasDbtMemoFiles_ || !memoName.empty()) && !memo_) {
    memoOpenFailed_ = false;
    memoError_.clear();
    try {
      auto memo = GetMemoClass();
      memo->SetMaxSize(options_.maxMemoSize);
      memo->Create(memoName.empty() ? MemoFileName() : memoName);
      memo->Open();
      memo_ = std::move(memo);
    } catch (const EDBFError& error) {
      // Without "IgnoreDataErrors" a missing or broken memo file fails the open;
      // with it the table reads and each memo value reports the failure.
      if (!options_.ignoreDataErrors) throw;
      // memoOpenFailed_ and memoError_ let MemoRead report this failure for every memo value.
      memoOpenFailed_ = true;
      memoError_ = error.what();
      Warn(Printf("Table \"%s\": %s; its memo values are read as null", fileName_.c_str(), memoError_.c_str()));
    }
  }
  WarnRecordCount();
  // Whole records per read: about 1 MiB, never more than the file holds.
  const int64_t inFile = std::max<int64_t>(1, (file_.Size() - static_cast<int64_t>(dataOffset_)) / recLen_ + 1);
  size_t perWindow = std::max<size_t>(1, kWindowBytes / recLen_);
  perWindow = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(perWindow), std::min(inFile, std::max<int64_t>(recordCount_, 1))));
  window_.resize(perWindow * recLen_);
  windowFirst_ = 0;
  windowCount_ = 0;
  recNo_ = -1;
  record_ = nullptr;
}

// Leaves prepared_ set, so a later Open skips Prepare and only reopens the file and reads the
// header again; the window's memory is released.
void TDBFDBase::Close() {
  file_.Close();
  memo_.reset();
  memoOpenFailed_ = false;
  window_.clear();
  window_.shrink_to_fit();
  windowCount_ = 0;
  record_ = nullptr;
}

// recNo_ is zero-based; an empty table gets -1, which ReadRecord refuses.
void TDBFDBase::First() { recNo_ = recordCount_ > 0 ? 0 : -1; }

// Stops advancing once EOF_ reports the end, so calls past the end do nothing.
void TDBFDBase::Next() {
  if (!EOF_()) ++recNo_;
}

// Points record_ into window_, and the pointer stays valid until the window is refilled or Close
// runs. A record already in the window is served without I/O; otherwise the window is refilled
// from this record on, up to its capacity and never past recordCount_. Example: a 10485-record
// window with recNo_ 20000 of 25000 loads only the last 5000 records.
bool TDBFDBase::ReadRecord() {
  if (recNo_ < 0) return false;
  if (!file_.IsOpen()) Open();
  if (recNo_ >= windowFirst_ && recNo_ < windowFirst_ + windowCount_) {
    record_ = window_.data() + static_cast<size_t>(recNo_ - windowFirst_) * recLen_;
    return true;
  }
  const int64_t position = static_cast<int64_t>(dataOffset_) + recNo_ * static_cast<int64_t>(recLen_);
  if (position <= 0) throw EDBFError("DBFData seek error");
  // Read whole records, never more than the header announces.
  int64_t wanted = std::min<int64_t>(static_cast<int64_t>(window_.size() / recLen_), recordCount_ - recNo_);
  if (wanted < 1) wanted = 1;
  size_t got = file_.ReadAt(position, window_.data(), static_cast<size_t>(wanted) * recLen_);
  windowFirst_ = recNo_;
  windowCount_ = static_cast<int64_t>(got / recLen_);
  // When no whole record came back, a 0x1A end mark ends the table early by lowering recordCount_,
  // and any other short read throws with the record number counted from 1.
  if (windowCount_ == 0) {
    if (got > 0 && window_[0] == 0x1A) {
      // The file ends with its end mark where the header announced more records:
      // the table ends here.
      recordCount_ = recNo_;
      record_ = nullptr;
      return false;
    }
    throw EDBFError(Printf("Read %d bytes instead of %d (record %lld of %lld, \"%s\")", static_cast<int>(got),
                           static_cast<int>(recLen_), static_cast<long long>(recNo_ + 1),
                           static_cast<long long>(recordCount_), fileName_.c_str()));
  }
  record_ = window_.data();
  return true;
}

// Deleted records carry '*' in their flag byte; with no record read, or no flag byte in the
// dialect, nothing counts as deleted.
bool TDBFDBase::RecordDeleted() const {
  return record_ != nullptr && HasDeletedFlag() && record_[0] == '*';
}

// Compares names case-insensitively byte by byte in ASCII, and returns the first match or -1.
int TDBFDBase::GetFieldNo(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& n = fields_[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(n[k])) == std::toupper(static_cast<unsigned char>(name[k]));
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Dialect operations

uint8_t TDBFDBase::GetFieldFlags(int) const { return 0; }
// Only Visual FoxPro exposes the descriptor flags; other FoxPro-family readers report 0 even
// though ReadDescriptors stored byte 18.
uint8_t TDBFFoxPro::GetFieldFlags(int fieldNo) const { return IsVisualFoxPro() ? GetField(fieldNo).flags : 0; }

// The answer comes from the dialect's IsFieldTypeNullable, given the flags above.
bool TDBFDBase::GetFieldNullable(int fieldNo) const {
  return IsFieldTypeNullable(GetField(fieldNo).type, GetFieldFlags(fieldNo));
}

bool TDBFDBase::IsNullFlagsField(int) const { return false; }
bool TDBFVisualFoxPro::IsNullFlagsField(int fieldNo) const { return GetField(fieldNo).type == '0'; }

// F holds a number written as N does; dBase III tables of later writers carry it.
bool TDBFDBase::IsFieldTypeAllowed(char type) const { return type != 0 && std::strchr("CDLMNF", type) != nullptr; }
bool TDBFDBaseIV::IsFieldTypeAllowed(char type) const {
  return type != 0 && std::strchr("CDLMNBFGO", type) != nullptr;
}
bool TDBFDBaseVII::IsFieldTypeAllowed(char type) const {
  return type != 0 && std::strchr("CDLMN+@BFGIO", type) != nullptr;
}
bool TDBFFoxPro::IsFieldTypeAllowed(char type) const {
  return type != 0 && std::strchr("CDLMNGP", type) != nullptr;
}
bool TDBFVisualFoxPro::IsFieldTypeAllowed(char type) const {
  return type != 0 && std::strchr("CDLMN0BFGIQTVWY", type) != nullptr;
}

// Outside Visual FoxPro, nullability comes only from the AllFieldsAsNullable option, and dBase VII
// keeps '+' fields non-null even then. Visual FoxPro uses flag 0x02, the same bit that
// AssignNullBits counts.
bool TDBFDBase::IsFieldTypeNullable(char, uint8_t) const { return options_.allFieldsAsNullable; }
bool TDBFDBaseVII::IsFieldTypeNullable(char type, uint8_t) const {
  return type != '+' && options_.allFieldsAsNullable;
}
bool TDBFVisualFoxPro::IsFieldTypeNullable(char, uint8_t flags) const { return (flags & 0x02) != 0; }

// The memo-type letters matter to ReadProperties, which refuses defaults on such fields.
bool TDBFDBase::GetFieldTypeIsMemo(char type) const { return type == 'G' || type == 'M'; }
bool TDBFVisualFoxPro::GetFieldTypeIsMemo(char type) const { return type == 'G' || type == 'M' || type == 'W'; }
bool TDBFDBaseVII::GetFieldTypeIsMemo(char type) const { return type == 'B' || type == 'M' || type == 'W'; }

const char* TDBFDBase::GetMemoExt() const { return ".DBT"; }
const char* TDBFDBase::GetIndexExt() const { return ""; }

// Each dialect picks its memo reader class; Open sizes and opens the one returned.
std::unique_ptr<TDBFMemoFile> TDBFDBase::GetMemoClass() { return std::make_unique<TDBFMemoFile>(); }
std::unique_ptr<TDBFMemoFile> TDBFDBaseIV::GetMemoClass() { return std::make_unique<TDBFIVMemo>(); }
std::unique_ptr<TDBFMemoFile> TDBFFoxPro::GetMemoClass() { return std::make_unique<TDBFFoxProMemo>(); }
std::unique_ptr<TDBFMemoFile> TDBFHiPerSix::GetMemoClass() { return std::make_unique<TDBFHiPerSixMemo>(); }
std::unique_ptr<TDBFMemoFile> TDBFClipper::GetMemoClass() { return std::make_unique<TDBFClipperMemo>(); }

// ---------------------------------------------------------------------------
// Values

void TDBFDBase::ConvertText(const uint8_t* data, size_t size, std::string& out) {
  out.clear();
  if (!converter_->Append(data, size, out)) WarnNotUtf8();
}

// Sets the value to null and the message to lastError_, and returns false so that a decoder can
// end with return DataError(...).
bool TDBFDBase::DataError(int fieldNo, DBFValue& value, const char* what) {
  value.SetNull();
  lastError_ = Printf("%s in the field \"%s\"", what, GetField(fieldNo).name.c_str());
  return false;
}

// Throws instead of recording the error, naming the field and the table file.
void TDBFDBase::RaiseDataError(int fieldNo) const {
  throw EDBFError(Printf("Invalid data for the field \"%s\".\r\n%s", GetField(fieldNo).name.c_str(),
                         fileName_.c_str()));
}

// A block number below 1 means there is no memo and reads as null with success. A missing or
// failed memo file and read errors set lastError_ and a null value, and they throw unless
// IgnoreDataErrors is set, in which case false is returned. Text memos are converted with the code
// page, and all other memos come back as bytes.
bool TDBFDBase::MemoRead(int fieldNo, int64_t block, uint32_t length, bool text, DBFValue& value) {
  if (block < 1) {
    value.SetNull();
    return true;
  }
  if (!memo_) {
    if (memoOpenFailed_) {
      lastError_ = memoError_;
    } else {
      lastError_ = Printf("No memo file for the field \"%s\"", GetField(fieldNo).name.c_str());
    }
    value.SetNull();
    if (!options_.ignoreDataErrors) throw EDBFError(lastError_);
    return false;
  }
  uint32_t blockType;
  try {
    blockType = memo_->Read(scratch_, block, length);
  } catch (const EDBFError& error) {
    value.SetNull();
    lastError_ = error.what();
    if (!options_.ignoreDataErrors) throw;
    return false;
  }
  // Pictures and objects of FoxPro memo files are not text.
  if (text && IsFoxProFamily() && blockType != 1) text = false;
  // Nor is a "text" memo holding a NUL byte before its last other byte: such
  // memos carry images and documents, which code page conversion would corrupt.
  if (text && LooksBinary(scratch_)) text = false;
  if (text) {
    value.kind = DBFValueKind::Text;
    ConvertText(reinterpret_cast<const uint8_t*>(scratch_.data()), scratch_.size(), value.data);
  } else {
    value.kind = DBFValueKind::Bytes;
    // swap hands the read bytes to value without copying them, and scratch_ takes value's old data
    // in return.
    value.data.swap(scratch_);
  }
  return true;
}

}  // namespace velmora
