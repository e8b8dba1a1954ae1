#pragma once

#include "cli/options.h"
#include "db/connectionsettings.h"

#include <optional>

namespace kirve::cli {

// The connection to the database the request names, or, without one, to the database the window
// would open from the current folder. Nothing when server.txt is there but incomplete: `problem`
// then says so, in the window's words. Throws db::Error when server.txt cannot be read.
std::optional<db::ConnectionSettings> databaseSettings(const PurgeRequest &request, QString &problem);

}  // namespace kirve::cli
