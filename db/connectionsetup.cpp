#include "db/connectionsetup.h"

#include "db/clientlibrary.h"
#include "db/firebird.h"

namespace kirve::db {

QString databasePassword()
{
    const QString fromEnvironment = qEnvironmentVariable("ISC_PASSWORD");
    return fromEnvironment.isEmpty() ? QStringLiteral("masterkey") : fromEnvironment;
}

void configureConnection(Connection &connection, const ServerSettings &settings, const QString &programFolder)
{
    if (settings.localhost) {
        connection.setOption(QStringLiteral("ClientLibrary"), localClientLibrary(programFolder));
        connection.setServer(QString());
    } else {
        connection.setServer(settings.serverip);
    }
    connection.setDatabase(settings.serverpath + QLatin1String(databaseFileName));
    connection.setUserName(QLatin1String(databaseUserName));
    connection.setPassword(databasePassword());
}

}  // namespace kirve::db
