#pragma once

// The four kinds of conversion this program makes, and everything that
// follows from a kind, in one table:
//
//   kind          ConvertType                   extension  recent-list sub-key
//   Table         TableToMongoCollection        .uld       TableToCollectionSessions
//   Query         QueryToMongoCollection        .ulq       QueryToCollectionSessions
//   TablesToOne   TableSetToMongoCollection     .uls       SimilarTablesToCollectionSessions
//   TablesToMany  TableSetToMongoCollectionSet  .ula       TablesToCollectionsSessions
//
// A session file may name other types than its kind's (its "SourceType" and
// "DestType" win over its extension); the shape of such a session follows
// from its types (TConvertTypeOptions::Shape), its file setting from its
// "ConvertType".

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "session/session_file_setting.h"

namespace velmora {

enum class ConvertKind { Table, Query, TablesToOne, TablesToMany };

// One step of a wizard: the short name (the page's title) and the description
// in the step list.
struct WizardStep {
  const char* Name;
  const char* Description;
};

struct ConvertKindTraits {
  ConvertKind Kind;
  const char* ConvertType;   // "TableToMongoCollection" ...
  const char* SourceType;    // the part of ConvertType before "To"
  const char* DestType;      // the part after it
  const char* Extension;     // with its point: ".uld" ...
  const char* RecentListKey; // below "Software\Brenholt\Velmora\"
  const char* FileFilter;    // the open and save dialog filter of the session file
  const char* SectionName;   // the session file's section of the options
  // The wizard: its steps in page order (source, destination, [item map],
  // summary, run); StepCount of them are used.
  std::array<WizardStep, 5> Steps;
  int StepCount;
  // The main window and the launch dialog.
  const char* WizardName;     // objectName of the wizard action
  const char* WizardCaption;
  const char* SessionName;    // objectName of the open-session action
  const char* SessionCaption;
  const char* SessionFilter;  // the open-session action's filter ("Text (*.x)|*.x")
  const char* LaunchCaption;  // the launch dialog's wizard link

  // The extension without its point ("uld" ...).
  std::string DefaultExt() const { return std::string(Extension + 1); }
  TSessionFileSetting FileSetting() const { return {RecentListKey, FileFilter, DefaultExt(), SectionName}; }
  // One table or a query into one collection.
  bool OneItem() const { return Kind == ConvertKind::Table || Kind == ConvertKind::Query; }
};

// The four kinds in the order of the main window's menus.
extern const std::array<ConvertKindTraits, 4> kConvertKinds;

const ConvertKindTraits& TraitsOf(ConvertKind kind);
// The kind of a convert type (compared exactly), or nothing.
std::optional<ConvertKind> KindOfConvertType(std::string_view convertType);
// The kind of a session file extension with its point (any letter case), or nothing.
std::optional<ConvertKind> KindOfExtension(std::string_view extension);

}  // namespace velmora
