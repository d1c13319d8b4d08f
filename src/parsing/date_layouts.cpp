#include "parsing/date_layouts.h"
#include "platform/string_util.h"

#include <stdexcept>

namespace velmora {

namespace {

struct PieceDef {
  DateLayoutPiece piece;
  std::vector<DateGroupRole> roles;
};

const std::vector<PieceDef>& PieceDefs() {
  using R = DateGroupRole;
  static const std::vector<PieceDef> defs = {
      {{"Y4", R"((\d{4}))", "YEAR_4_REG"}, {R::Year4}},
      {{"Y2", R"((\d{2}))", "YEAR_2_REG"}, {R::Year2}},
      {{"M", R"((1[0-2]|0?[0-9]))", "MONTH_D_REG"}, {R::Month}},
      {{"M2", R"((1[0-2]|0[0-9]))", "MONTH_D_2_REG"}, {R::Month}},
      {{"MW", R"(([^\d\s\-\\]*))", "MONTH_W_REG"}, {R::MonthWord}},
      {{"D", R"(([1|2][0-9]|3[0-1]|0?[0-9]))", "DAY_REG"}, {R::Day}},
      {{"D2", R"(([1|2][0-9]|3[0-1]|0[0-9]))", "DAY_2_REG"}, {R::Day}},
      {{"H", R"((2[0-4]|1[0-9]|0?[0-9]))", "HOUR_REG"}, {R::Hour}},
      {{"MI", R"(([0-5]?[0-9]))", "MINUTE_REG"}, {R::Minute}},
      {{"S", R"((0?[0-9]|[1-5][0-9]))", "SECOND_REG"}, {R::Second}},
      {{"F3", R"((\d{3}))", "F3_REG"}, {R::Fraction}},
      {{"F6", R"((\d{6}))", "F6_REG"}, {R::Fraction}},
      {{"F7", R"((\d{7}))", "F7_REG"}, {R::Fraction}},
      {{"F9", R"((\d{9}))", "F9_REG"}, {R::Fraction}},
      // Pieces without a token of their own.
      {{"AP", R"(([^\d\s]*))", ""}, {R::DayHalf}},
      {{"TZ", R"([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)", ""}, {R::ZoneHour, R::ZoneMinute}},
      {{"CC", R"((19|20))", ""}, {R::Century}},
      // One fraction digit; two fraction digits (the same text as the two-digit year).
      {{"F1", R"((\d))", ""}, {R::Fraction}},
      {{"F2", R"((\d{2}))", "YEAR_2_REG"}, {R::Fraction}},
      {{"GMT", R"((GMT))", ""}, {R::ZoneName}},
      {{"UTC", R"((UTC))", ""}, {R::ZoneName}},
      // Spreadsheet serial numbers: whole days, and the fraction of a day.
      {{"XD", R"((\d{1,5}))", ""}, {R::SerialDays}},
      {{"XF", R"((\d*))", ""}, {R::SerialFraction}},
  };
  return defs;
}

struct RowDef {
  int number;
  const char* formatName;
  const char* shortForm;
};

// The layouts in their fixed order. Quirks kept on purpose: row 74 is named
// "dd-mm-yy hh24:mi" but reads a two-digit year first, then month and day; the day class
// "[1|2]" also admits the character "|"; row 26 has an unescaped "." after the year, which
// admits any character there.
const RowDef kRows[] = {
    {1, "dd/mon/yyyy:hh24:mi:ss TZR", R"(^{D}/{MW}/{Y4}:{H}:{MI}:{S}\s+{TZ}$)"},
    {2, "mon dd yyyy hh:miAM", R"(^{MW}\s+{D}\s+{Y4}\s+{H}:{MI}{AP}$)"},
    {3, "mm/dd/yyyy", R"(^{M}/{D}/{Y4}$)"},
    {4, "yyyy.mm.dd", R"(^{Y4}\.{M}\.{D}$)"},
    {5, "dd/mm/yyyy", R"(^{D}/{M}/{Y4}$)"},
    {6, "dd.mm.yyyy", R"(^{D}\.{M}\.{Y4}$)"},
    {7, "dd-mm-yyyy", R"(^{D}-{M}-{Y4}$)"},
    {8, "dd mon yyyy", R"(^{D}\s+{MW}\s+{Y4}$)"},
    {9, "mon dd, yyyy", R"(^{MW}\s+{D},\s+{Y4}$)"},
    {10, "hh24:mi:ss", R"(^{H}:{MI}:{S}$)"},
    {11, "mon dd yyyy hh:mi:ss:fffAM", R"(^{MW}\s+{D}\s+{Y4}\s+{H}:{MI}:{S}:{F3}{AP}$)"},
    {12, "mm-dd-yyyy", R"(^{M}-{D}-{Y4}$)"},
    {13, "yyyy/mm/dd", R"(^{Y4}/{M}/{D}$)"},
    {14, "yyyymmdd", R"(^{CC}{Y2}{M2}{D2}$)"},
    {15, "yyyymmddhh24miss", R"(^{Y4}{M2}{D2}{H}{MI}{S}$)"},
    {16, "dd mon yyyy hh24:mi:ss:fff", R"(^{D}\s+{MW}\s+{Y4}\s+{H}:{MI}:{S}:{F3}$)"},
    {17, "hh24:mi:ss:fff", R"(^{H}:{MI}:{S}:{F3}$)"},
    {18, "hh24:mi:ss AM", R"(^{H}:{MI}:{S}\s+{AP}$)"},
    {19, "yyyy-mm-dd hh24:mi:ss", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}$)"},
    {20, "yyyy-mm-dd hh24:mi", R"(^{Y4}-{M}-{D}\s+{H}:{MI}$)"},
    {21, "yyyymmdd hh24:mi:ss", R"(^{Y4}{M2}{D2}\s+{H}:{MI}:{S}$)"},
    {22, "yyyy-mm-dd hh24:mi:ss.f", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F1}$)"},
    {23, "yyyy-mm-dd hh24:mi:ss.ff", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F2}$)"},
    {24, "yyyy-mm-dd hh24:mi:ss.fff", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F3}$)"},
    {25, "yyyy-mm-ddThh24:mi:ss.fff", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}$)"},
    {26, "yyyy.mm.dd hh24:mi:ss.fff", R"(^{Y4}.{M}.{D}\s+{H}:{MI}:{S}\.{F3}$)"},
    {27, "yyyy mm dd hh24:mi:ss", R"(^{Y4}\s+{M}\s+{D}\s+{H}:{MI}:{S}$)"},
    {28, "mm/dd/yy", R"(^{M}/{D}/{Y2}$)"},
    {29, "yy.mm.dd", R"(^{Y2}\.{M}\.{D}$)"},
    {30, "dd/mm/yy", R"(^{D}/{M}/{Y2}$)"},
    {31, "dd.mm.yy", R"(^{D}\.{M}\.{Y2}$)"},
    {32, "dd-mm-yy", R"(^{D}-{M}-{Y2}$)"},
    {33, "dd mon yy", R"(^{D}\s+{MW}\s+{Y2}$)"},
    {34, "mon dd, yy", R"(^{MW}\s+{D},\s+{Y2}$)"},
    {35, "mm-dd-yy", R"(^{M}-{D}-{Y2}$)"},
    {36, "yy/mm/dd", R"(^{Y2}/{M}/{D}$)"},
    {37, "yymmdd", R"(^{Y2}{M2}{D2}$)"},
    {38, "yyyymm", R"(^{Y4}{M2}$)"},
    {39, "yyyy-mm", R"(^{Y4}-{M2}$)"},
    {40, "mm/dd/yy hh:mi:ss AM", R"(^{M}/{D}/{Y2}\s+{H}:{MI}:{S}\s+{AP}$)"},
    {41, "yyyy-mm-dd", R"(^{Y4}-{M}-{D}$)"},
    {42, "dd/mm/yyyy hh24:mi:ss", R"(^{D}/{M}/{Y4}\s+{H}:{MI}:{S}$)"},
    {43, "mm.dd.yyyy hh24.mi.ss", R"(^{M}\.{D}\.{Y4}\s+{H}\.{MI}\.{S}$)"},
    {44, "yyyy/mm/dd hh24:mi", R"(^{Y4}/{M}/{D}\s+{H}:{MI}$)"},
    {45, "dd/mm/yyyy hh24:mi", R"(^{D}/{M}/{Y4}\s+{H}:{MI}$)"},
    {46, "dd-mon-yy", R"(^{D}-{MW}-{Y2}$)"},
    {47, "yyyy/mm/dd AM hh:mi:ss", R"(^{Y4}/{M}/{D}\s+{AP}\s+{H}:{MI}:{S}$)"},
    {48, "yyyy-mm-dd AM hh:mi:ss", R"(^{Y4}-{M}-{D}\s+{AP}\s+{H}:{MI}:{S}$)"},
    {49, "yyyy-mm-dd-hh24.mi.ss.ffffff", R"(^{Y4}-{M}-{D}-{H}\.{MI}\.{S}\.{F6}$)"},
    {50, "yyyy-mm-dd hh24:mi:ss.ffffff", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F6}$)"},
    {51, "yyyy-mm-dd hh24:mi:ss.fffffff", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F7}$)"},
    {52, "yyyy-mm-dd hh24:mi:ss.fffffffff", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F9}$)"},
    {53, "yyyy-mm-dd hh24:mi:ss.fffffff TZR", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F7}\s+{TZ}$)"},
    {54, "yyyy-mm-dd hh24:mi:ss.ffffffTZR", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F6}{TZ}$)"},
    {55, "dy, dd mon yyyy", R"(^\w{3},\s+{D}\s+{MW}\s+{Y4}$)"},
    {56, "dy, dd mon yyyy hh24:mi:ss TZR", R"(^\w{3},\s+{D}\s+{MW}\s+{Y4}\s+{H}:{MI}:{S}\s+{TZ}$)"},
    {57, "dy mon dd yyyy hh24:mi:ss GMTTZR", R"(^\w{3}\s+{MW}\s+{D}\s+{Y4}\s+{H}:{MI}:{S}\s+{GMT}{TZ}$)"},
    {58, "dy mon dd hh24:mi:ss TZR yyyy", R"(^\w{3}\s+{MW}\s+{D}\s+{H}:{MI}:{S}\s+{TZ}\s+{Y4}$)"},
    {59, "ISODate", R"(^ISODATE)"},
    {60, "yyyy-mm-dd hh24:mi:ssTZR", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}{TZ}$)"},
    {61, "yyyy-mm-dd hh24:mi:ssZ", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}Z$)"},
    {62, "yyyy-mm-ddThh24:mi:ssZ", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}Z$)"},
    {63, "yyyy-mm-ddThh24:mi:ss.fffZ", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}Z$)"},
    {64, "yyyy-mm-ddThh24:mi:ss.ffffffZ", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F6}Z$)"},
    {65, "yyyy-mm-ddThh24:mi:ss.ffffff", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F6}$)"},
    {66, "yyyy-mm-ddThh24:mi:ss", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}$)"},
    {67, "yyyy-mm-ddThh24:mi:ssTZR", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}{TZ}$)"},
    {68, "yyyy-mm-ddThh24:mi:ss.fffTZR", R"(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}{TZ}$)"},
    {69, "dd.mm.yyyy.", R"(^{D}\.{M}\.{Y4}\.$)"},
    {70, "dd.mm.yyyy. hh24:mi:ss", R"(^{D}\.{M}\.{Y4}\.\s+{H}:{MI}:{S}$)"},
    {71, "dd.mm.yyyy hh24:mi:ss", R"(^{D}\.{M}\.{Y4}\s+{H}:{MI}:{S}$)"},
    {72, "yyyy/mm/dd hh24:mi:ss", R"(^{Y4}/{M}/{D}\s+{H}:{MI}:{S}$)"},
    {73, "mm/dd/yy hh24:mi:ss", R"(^{M}/{D}/{Y2}\s+{H}:{MI}:{S}$)"},
    {74, "dd-mm-yy hh24:mi", R"(^{Y2}-{M}-{D}\s+{H}:{MI}$)"},
    {75, "mm/dd/yyyy hh:mi:ss AM", R"(^{M}/{D}/{Y4}\s+{H}:{MI}:{S}\s+{AP}$)"},
    {76, "dd/mm/yyyy hh:mi:ss AM", R"(^{D}/{M}/{Y4}\s+{H}:{MI}:{S}\s+{AP}$)"},
    {77, "mm/dd/yy hh:mi AM", R"(^{M}/{D}/{Y2}\s+{H}:{MI}\s+{AP}$)"},
    {78, "dd/mm/yyyy hh24.mi", R"(^{D}/{M}/{Y4}\s+{H}\.{MI}$)"},
    {79, "yyyy_mm_dd_hh24:mi:ss", R"(^{Y4}_{M}_{D}_{H}:{MI}:{S}$)"},
    {80, "yyyy_mm_dd hh24:mi:ss", R"(^{Y4}_{M}_{D}\s+{H}:{MI}:{S}$)"},
    {81, "yyyy_mm_dd hh24_mi_ss", R"(^{Y4}_{M}_{D}\s+{H}_{MI}_{S}$)"},
    {82, "yyyy:mm:dd", R"(^{Y4}:{M}:{D}$)"},
    {83, "yyyy:mm:dd hh24:mi:ss", R"(^{Y4}:{M}:{D}\s+{H}:{MI}:{S}$)"},
    {84, "yyyy:mm:dd hh24:mi:ssTZR", R"(^{Y4}:{M}:{D}\s+{H}:{MI}:{S}{TZ}$)"},
    {85, "yyyy-mm-dd hh24:mi:ss UTC", R"(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\s+{UTC}$)"},
    {86, "Excel Time", R"(^0\.{XF}$)"},
    {87, "Excel Date", R"(^{XD}$)"},
    {88, "Excel DateTime", R"(^{XD}\.{XF}$)"},
};

DateLayout Expand(const RowDef& row) {
  DateLayout layout;
  layout.number = row.number;
  layout.formatName = row.formatName;
  layout.shortForm = row.shortForm;
  const std::string_view form = row.shortForm;
  std::size_t i = 0;
  while (i < form.size()) {
    if (form[i] == '{' && i + 1 < form.size() && form[i + 1] >= 'A' && form[i + 1] <= 'Z') {
      const std::size_t close = form.find('}', i);
      const std::string_view name = form.substr(i + 1, close - i - 1);
      const PieceDef* found = nullptr;
      for (const PieceDef& def : PieceDefs()) {
        if (def.piece.shortForm == name) found = &def;
      }
      if (found == nullptr) throw std::logic_error("unknown date layout piece " + std::string(name));
      layout.pattern += found->piece.text;
      layout.groups.insert(layout.groups.end(), found->roles.begin(), found->roles.end());
      i = close + 1;
    } else {
      layout.pattern += form[i];
      ++i;
    }
  }
  return layout;
}


}  // namespace

const std::vector<DateLayoutPiece>& DateLayoutPieces() {
  static const std::vector<DateLayoutPiece> pieces = [] {
    std::vector<DateLayoutPiece> out;
    for (const PieceDef& def : PieceDefs()) out.push_back(def.piece);
    return out;
  }();
  return pieces;
}

const std::vector<DateLayout>& DateLayouts() {
  static const std::vector<DateLayout> layouts = [] {
    std::vector<DateLayout> out;
    out.reserve(kDateLayoutCount);
    for (const RowDef& row : kRows) out.push_back(Expand(row));
    return out;
  }();
  return layouts;
}

int FindDateLayout(std::string_view formatName) {
  const std::vector<DateLayout>& layouts = DateLayouts();
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const std::string& name = layouts[i].formatName;
    if (name.size() != formatName.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = ToLowerAscii(name[k]) == ToLowerAscii(formatName[k]);
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace velmora
