#include "cli/database.h"

#include "db/connection.h"
#include "db/connectionsetup.h"
#include "db/serverfilemessage.h"

#include <QDir>

namespace kirve::cli {

bool configureDatabase(db::Connection &connection, const PurgeRequest &request, QString &problem)
{
    if (const std::optional<DatabaseTarget> &target = request.database) {
        db::ServerSettings settings;
        settings.localhost = target->server.isEmpty();
        settings.serverip = target->server;
        db::configureConnection(connection, settings, db::programFolder());
        // The window names a folder and its QEN.FDB; a connection string names the file itself.
        connection.setDatabase(settings.localhost ? QDir::current().absoluteFilePath(target->database)
                                                  : target->database);
        return true;
    }
    if (!db::configureFromBaseFolder(connection, QDir::currentPath()).complete) {
        problem = QStringLiteral("%1: %2").arg(QLatin1String(db::serverFileName),
                                               QString::fromUtf8(db::incompleteServerFileMessage));
        return false;
    }
    return true;
}

}  // namespace kirve::cli
