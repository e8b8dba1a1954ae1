#include "db/connectionsetup.h"

#include "db/clientlibrary.h"
#include "db/connection.h"

#include <QCoreApplication>

namespace kirve::db {

QString databasePassword()
{
    const QString fromEnvironment = qEnvironmentVariable("ISC_PASSWORD");
    return fromEnvironment.isEmpty() ? QStringLiteral("masterkey") : fromEnvironment;
}

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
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

ServerInfo configureFromBaseFolder(Connection &connection, const QString &baseFolder)
{
    const ServerInfo info = readServerInfo(baseFolder);
    if (info.complete)
        configureConnection(connection, info.settings, programFolder());
    return info;
}

}  // namespace kirve::db
