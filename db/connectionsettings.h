#pragma once

#include <QString>
#include <QStringList>

namespace kirve::db {

// Everything an attachment to a database (or its server's service manager) needs: one value,
// handed to whatever attaches.
struct ConnectionSettings {
    QString server;    // "host" or "host/port"; empty: the client opens the database itself (embedded)
    QString database;  // the file, as the server (or, embedded, this machine) sees it
    QString userName;
    QString password;  // never shown or logged
    // The client library's file. Empty: the platform's client for servers, found by the
    // system's library search (serverClientLibraries()).
    QString clientLibrary;
    // False: no database trigger (ON CONNECT, ON TRANSACTION ...) runs in the attachment; for
    // SYSDBA and the database's owner only.
    bool databaseTriggers = true;
    // False: the attachment leaves the old versions of deleted rows it reads where they are,
    // for a file about to be replaced.
    bool collectGarbage = true;

    // "server:database", or the database alone without a server.
    QString connectionString() const;
    // The client libraries to try, in order.
    QStringList clientLibraryCandidates() const;

    friend bool operator==(const ConnectionSettings &, const ConnectionSettings &) = default;
};

}  // namespace kirve::db
