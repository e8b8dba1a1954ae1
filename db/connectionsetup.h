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

// The folder of the running program, with a trailing separator: where a client library of the
// program's own is looked for.
QString programFolder();

// Gives the connection its client library, server and database from the settings, plus the
// fixed user and the password setting. Does not attach.
void configureConnection(Connection &connection, const ServerSettings &settings,
                         const QString &programFolder);

// Finds the database as start-up does, from "server.txt" in baseFolder or else DATA there
// (serverinfo.h), and when what was read is complete configures the connection for it, the
// client library looked for in the program's folder. Returns what was read. Does not attach;
// throws Error when the server file cannot be read.
ServerInfo configureFromBaseFolder(Connection &connection, const QString &baseFolder);

}  // namespace kirve::db
