#include "location/connectionsetup.h"

#include "db/clientplatform.h"

namespace kirve::location {

QString databasePassword()
{
    const QString fromEnvironment = qEnvironmentVariable("ISC_PASSWORD");
    return fromEnvironment.isEmpty() ? QStringLiteral("masterkey") : fromEnvironment;
}

db::ConnectionSettings accountingLogin()
{
    db::ConnectionSettings login;
    login.userName = QLatin1String(databaseUserName);
    login.password = databasePassword();
    return login;
}

StartUpLocation startUpLocation(const ServerSettings &settings, const QString &programFolder)
{
    StartUpLocation location;
    if (settings.localhost)
        location.clientLibrary = db::localClientLibrary(programFolder);
    else
        location.server = settings.serverip;
    location.database = settings.serverpath + QLatin1String(databaseFileName);
    return location;
}

db::ConnectionSettings startUpSettings(const ServerSettings &settings, const QString &programFolder)
{
    const StartUpLocation location = startUpLocation(settings, programFolder);
    db::ConnectionSettings startUp = accountingLogin();
    startUp.server = location.server;
    startUp.database = location.database;
    startUp.clientLibrary = location.clientLibrary;
    return startUp;
}

}  // namespace kirve::location
