#pragma once

// Puts the SQL window and the MongoDB query window behind the main window's
// "Source DB Sql Query", "Open Sql File", "View Table Data", "Mongo Query" and
// "View Collection" actions.

namespace velmora {

class TSourceToMongo;

void InstallQueryWindowHooks(TSourceToMongo& app);

}  // namespace velmora
