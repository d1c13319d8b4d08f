#pragma once

// The commands the main window's object trees offer besides "Refresh" and viewing
// data: "Drop Table" on the source tree, "Drop Collection" on the MongoDB tree. Each
// asks first, runs on a worker thread and refreshes its tree afterwards.

namespace velmora {

class TDBObjectView;
class TMongoObjectView;
class TSourceToMongo;

void InstallObjectTreeCommands(TSourceToMongo& app, TDBObjectView& sourceTree, TMongoObjectView& targetTree);

}  // namespace velmora
