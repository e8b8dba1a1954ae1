#pragma once

#include "cli/options.h"

namespace kirve::db {
class Connection;
}

namespace kirve::cli {

// Points the connection where the request says, or where the window would look. False when
// server.txt is there but incomplete: `problem` then says so, in the window's words.
bool configureDatabase(db::Connection &connection, const PurgeRequest &request, QString &problem);

}  // namespace kirve::cli
