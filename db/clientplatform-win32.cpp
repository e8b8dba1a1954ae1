#include "db/clientplatform.h"

#include <QDir>

#include <windows.h>

namespace kirve::db {

// The embedded engine of Firebird 2.x for Windows, which the accounting program keeps in its
// folder; loaded by its path, with the libraries it needs (ICU, the engine's plugins) found
// beside it.
QString localClientLibrary(const QString &programFolder)
{
    return QDir::toNativeSeparators(QDir(programFolder).filePath(QStringLiteral("fbembed.dll")));
}

// The installed client, found by the system's search from the program's folder on; gds32.dll is
// the name an older installation gives it.
QStringList serverClientLibraries()
{
    return {QStringLiteral("fbclient.dll"), QStringLiteral("gds32.dll")};
}

void prepareProcessForClient()
{
    // The current folder, the accounting folder that may be shared with others, is taken out of
    // the search for libraries: a client library left there is never loaded. The rest needs
    // nothing: names travel to the client as UTF-8 (isc_dpb_utf8_filename), and the engine keeps
    // its lock files where its own configuration says, for every user alike.
    SetDllDirectoryW(L"");
}

void prepareLocaleForClient()
{
    // Nothing: names travel to the client as UTF-8 whatever the locale.
}

QString problemOpeningEmbedded(ClientLibrary &, const ConnectionSettings &)
{
    return {};
}

// Not asked on Windows, where no database is compacted yet: never taken for granted.
bool embeddedEngineKeepsFilesToItself(ClientLibrary &, const ConnectionSettings &)
{
    return false;
}

}  // namespace kirve::db
