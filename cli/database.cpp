#include "cli/database.h"

#include "db/clientplatform.h"
#include "location/connectionsetup.h"
#include "location/serverfilemessage.h"
#include "os/programfolder.h"

#include <QDir>

namespace kirve::cli {

std::optional<db::ConnectionSettings> databaseSettings(const PurgeRequest &request, QString &problem)
{
    if (const std::optional<DatabaseTarget> &target = request.database) {
        db::ConnectionSettings settings = location::accountingLogin();
        settings.server = target->server;
        // A file named on this machine opens with local mode's client, from the program's folder; a
        // relative name is taken from the current folder.
        if (target->server.isEmpty()) {
            settings.clientLibrary = db::localClientLibrary(os::programFolder());
            settings.database = QDir::current().absoluteFilePath(target->database);
        } else {
            settings.database = target->database;
        }
        return settings;
    }
    const location::ServerInfo info = location::readServerInfo(QDir::currentPath());
    if (!info.complete) {
        problem = QStringLiteral("%1: %2").arg(QLatin1String(location::serverFileName),
                                               QString::fromUtf8(location::incompleteServerFileMessage));
        return std::nullopt;
    }
    return location::startUpSettings(info.settings, os::programFolder());
}

}  // namespace kirve::cli
