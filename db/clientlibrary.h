#pragma once

// The Firebird client library, loaded at run time and used through the client API that every
// Firebird from 2.5 to 5 exports (isc_attach_database, isc_dsql_prepare, ...): the same calls
// whether the library is a Firebird 2.5 embedded engine (fbembed.dll), a 2.5 client or a newer
// one.

#include <ibase.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace kirve::os {
class SharedLibrary;
}

namespace kirve::db {

struct ConnectionSettings;

// The calls this program makes, found by name in the loaded library.
struct ClientApi {
    decltype(&isc_attach_database) attachDatabase;
    decltype(&isc_detach_database) detachDatabase;
    decltype(&isc_database_info) databaseInfo;
    decltype(&isc_drop_database) dropDatabase;
    decltype(&isc_create_database) createDatabase;
    decltype(&isc_start_transaction) startTransaction;
    decltype(&isc_commit_transaction) commitTransaction;
    decltype(&isc_rollback_transaction) rollbackTransaction;
    decltype(&isc_transaction_info) transactionInfo;
    decltype(&isc_dsql_allocate_statement) allocateStatement;
    decltype(&isc_dsql_prepare) prepare;
    decltype(&isc_dsql_describe) describe;
    decltype(&isc_dsql_describe_bind) describeBind;
    decltype(&isc_dsql_sql_info) statementInfo;
    decltype(&isc_dsql_execute) execute;
    decltype(&isc_dsql_execute2) executeWithOutput;
    decltype(&isc_dsql_fetch) fetch;
    decltype(&isc_dsql_free_statement) freeStatement;
    decltype(&isc_service_attach) serviceAttach;
    decltype(&isc_service_start) serviceStart;
    decltype(&isc_service_query) serviceQuery;
    decltype(&isc_service_detach) serviceDetach;
    decltype(&fb_interpret) interpret;
    decltype(&isc_get_client_version) clientVersion;
    // New in Firebird 2.5, which is the oldest this program takes.
    decltype(&fb_sqlstate) sqlState;
    decltype(&fb_cancel_operation) cancelOperation;
    decltype(&fb_shutdown) shutdown;
};

// A Firebird client library loaded by path or by the system's search. Loaded once per name for
// the process, by ClientLibraries; it stays loaded while ClientLibraries lives.
class ClientLibrary {
public:
    // The first of `candidates` that loads and exports the calls above. Throws Error when none
    // does, or when no ClientLibraries exists.
    static ClientLibrary &load(const QStringList &candidates);

    ~ClientLibrary();  // shuts the client down, then unloads it
    ClientLibrary(const ClientLibrary &) = delete;
    ClientLibrary &operator=(const ClientLibrary &) = delete;

    const ClientApi &api() const { return m_api; }
    // The Firebird version the library says it is, as "Firebird 3.0"'s 3; 0 when it does not say.
    int majorVersion() const { return m_majorVersion; }

    // Why this library must not open a database by itself (embedded), or empty: a fact of the
    // engine, the same for every user. `login`'s user and password only reach it (Firebird 2.5's
    // embedded engine on Linux checks them as a server does). Found out once; a check that throws
    // is made again next time.
    QString embeddedProblem(const ConnectionSettings &login);

private:
    explicit ClientLibrary(std::unique_ptr<os::SharedLibrary> library);
    friend class ClientLibraries;

    std::unique_ptr<os::SharedLibrary> m_library;
    ClientApi m_api{};
    int m_majorVersion = 0;
    std::once_flag m_embeddedChecked;
    QString m_embeddedProblem;
};

// What the Firebird client needs of the process, set up once by each program's main in two
// steps (clientplatform.h): made before any thread starts, as it changes the environment (on
// POSIX systems a lock folder of the user's own for the embedded engine; on Windows the search
// for libraries); then, once QCoreApplication has set the locale from the environment,
// prepareLocale() (the locale's character type: file names travel as UTF-8). The client
// libraries loaded later belong to it: when it goes, at the end of main, each is shut down and
// unloaded, before the libraries' own exit handlers would tear them down under the client's
// threads.
class ClientLibraries {
public:
    ClientLibraries();
    void prepareLocale();
    ~ClientLibraries();
    ClientLibraries(const ClientLibraries &) = delete;
    ClientLibraries &operator=(const ClientLibraries &) = delete;

private:
    friend class ClientLibrary;
    struct Private;
    std::unique_ptr<Private> d;
    static Private *s_process;  // the one of this process, while it lives
};

}  // namespace kirve::db
