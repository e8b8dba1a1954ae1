#include "db/connectionsetup.h"

#include "db/clientplatform.h"

namespace kirve::db {

QString databasePassword()
{
    const QString fromEnvironment = qEnvironmentVariable("ISC_PASSWORD");
    return fromEnvironment.isEmpty() ? QStringLiteral("masterkey") : fromEnvironment;
}

ConnectionSettings accountingLogin()
{
    ConnectionSettings login;
    login.userName = QLatin1String(databaseUserName);
    login.password = databasePassword();
    return login;
}

ConnectionSettings startUpSettings(const ServerSettings &settings, const QString &programFolder)
{
    ConnectionSettings startUp = accountingLogin();
    if (settings.localhost)
        startUp.clientLibrary = localClientLibrary(programFolder);
    else
        startUp.server = settings.serverip;
    startUp.database = settings.serverpath + QLatin1String(databaseFileName);
    return startUp;
}

}  // namespace kirve::db
