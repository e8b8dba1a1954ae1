#pragma once

#include "db/serverinfo.h"

#include <QString>

namespace kirve::db {

class Connection;

inline constexpr auto databaseFileName = "QEN.FDB";
inline constexpr auto databaseUserName = "SYSDBA";

// The SYSDBA password: ISC_PASSWORD from the environment when set, else the conventional
// default. Never logged or shown.
QString databasePassword();

// Gives the connection its client library, server and database from the settings, plus the
// fixed user and the password setting. Does not attach.
void configureConnection(Connection &connection, const ServerSettings &settings,
                         const QString &programFolder);

}  // namespace kirve::db
