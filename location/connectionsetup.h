#pragma once

#include "db/connectionsettings.h"
#include "location/serverinfo.h"

#include <QString>

namespace kirve::location {

inline constexpr auto databaseFileName = "QEN.FDB";
inline constexpr auto databaseUserName = "SYSDBA";

// The SYSDBA password: ISC_PASSWORD from the environment when set, else the conventional
// default. Never logged or shown.
QString databasePassword();

// The login of every attachment these programs make: SYSDBA, with the password setting.
db::ConnectionSettings accountingLogin();

// Where start-up's connection goes, as the server file (or its absence) says: in local mode, the
// embedded engine's client library from `programFolder` and no server; in server mode, the server
// as read, through the platform's client for servers; the database QEN.FDB in the folder. The
// three settings that the window's set-up gives its connection, on top of its login.
struct StartUpLocation {
    QString server;
    QString database;
    QString clientLibrary;
};
StartUpLocation startUpLocation(const ServerSettings &settings, const QString &programFolder);

// Start-up's connection: the login, at start-up's location.
db::ConnectionSettings startUpSettings(const ServerSettings &settings, const QString &programFolder);

}  // namespace kirve::location
