#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
}  // namespace Firebird

namespace kirve::db {

// The Firebird client library names of this platform, in one place.
// Local mode: the embedded engine, looked for in the program folder first.
QString localClientLibrary(const QString &programFolder);
// Server mode: the libraries to try, in order, through the system's search.
QStringList serverClientLibraries();

// A Firebird client library loaded by path and entered through fb_get_master_interface.
// Loaded once per path for the process; the dispatcher is shut down at exit.
class ClientLibrary {
public:
    // Throws Error when none of the candidates loads or exports the master interface.
    static ClientLibrary &load(const QStringList &candidates);

    Firebird::IMaster *master() const;
    Firebird::IUtil *util() const;
    Firebird::IProvider *provider() const;
    // The SQLSTATE of a status vector, or empty when the library cannot tell.
    QString sqlState(const intptr_t *statusVector) const;

    ~ClientLibrary();

private:
    ClientLibrary() = default;
    struct Private;
    Private *d = nullptr;
};

}  // namespace kirve::db
