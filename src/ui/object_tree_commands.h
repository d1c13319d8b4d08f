#pragma once

// The commands the main window's object trees offer besides "Refresh" and viewing
// data: "Drop Table" on the source tree, "Drop Collection" on the MongoDB tree. Each
// asks first, runs on a worker thread and refreshes its tree afterwards.

#include <functional>

namespace velmora {

class TDBObjectFactory;
class TDBObjectView;
class TMongoObjectFactory;
class TMongoObjectView;

// The factories are looked up when a command runs (null while logged off).
void InstallObjectTreeCommands(std::function<TDBObjectFactory*()> sourceFactory,
                               std::function<TMongoObjectFactory*()> targetFactory, TDBObjectView& sourceTree,
                               TMongoObjectView& targetTree);

}  // namespace velmora
