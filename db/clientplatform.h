#pragma once

// The Firebird client's side of this platform: the client libraries' names, what the process
// must set up before one loads, and what keeps the embedded engine from being used. One file
// per platform (clientplatform-posix.cpp, clientplatform-win32.cpp).

#include <QString>
#include <QStringList>

namespace kirve::db {

class ClientLibrary;

// Local mode's library, which opens the database file itself: the embedded engine, looked for in
// the program's folder.
QString localClientLibrary(const QString &programFolder);
// Server mode's libraries, in the order tried, each found by the system's library search.
QStringList serverClientLibraries();

// Once, first thing in main (through ClientLibraries), before any thread starts: what changes the
// environment or the search for libraries.
void prepareProcessForClient();
// Once, after QCoreApplication has set the locale from the environment: the locale's part.
void prepareLocaleForClient();

struct ConnectionSettings;

// Why `client` must not open a database itself on this machine, or empty; asked of its engine
// with `login`'s user and password.
QString problemOpeningEmbedded(ClientLibrary &client, const ConnectionSettings &login);

// Whether `client`'s engine, opening a database file itself, keeps it to this process while it is
// attached, so that no other program opens or changes it meanwhile. Asked as above.
bool embeddedEngineKeepsFilesToItself(ClientLibrary &client, const ConnectionSettings &login);

}  // namespace kirve::db
