#include "db/clientlibrary.h"

#include "db/clientplatform.h"
#include "db/error.h"
#include "os/library.h"
#include "text/kirvepurgetext.h"

#include <QRegularExpression>

#include <map>
#include <mutex>
#include <vector>

namespace kirve::db {
namespace {

// Fills every entry of the table from the library; false, with the missing name, when one is
// not there.
bool resolveAll(const os::SharedLibrary &library, ClientApi &api, QString &missing)
{
    bool complete = true;
    const auto resolve = [&](auto &entry, const char *name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(library.symbol(name));
        if (!entry && complete) {
            missing = QLatin1String(name);
            complete = false;
        }
    };
    resolve(api.attachDatabase, "isc_attach_database");
    resolve(api.detachDatabase, "isc_detach_database");
    resolve(api.databaseInfo, "isc_database_info");
    resolve(api.dropDatabase, "isc_drop_database");
    resolve(api.createDatabase, "isc_create_database");
    resolve(api.startTransaction, "isc_start_transaction");
    resolve(api.commitTransaction, "isc_commit_transaction");
    resolve(api.rollbackTransaction, "isc_rollback_transaction");
    resolve(api.transactionInfo, "isc_transaction_info");
    resolve(api.allocateStatement, "isc_dsql_allocate_statement");
    resolve(api.prepare, "isc_dsql_prepare");
    resolve(api.describe, "isc_dsql_describe");
    resolve(api.describeBind, "isc_dsql_describe_bind");
    resolve(api.statementInfo, "isc_dsql_sql_info");
    resolve(api.execute, "isc_dsql_execute");
    resolve(api.executeWithOutput, "isc_dsql_execute2");
    resolve(api.fetch, "isc_dsql_fetch");
    resolve(api.freeStatement, "isc_dsql_free_statement");
    resolve(api.serviceAttach, "isc_service_attach");
    resolve(api.serviceStart, "isc_service_start");
    resolve(api.serviceQuery, "isc_service_query");
    resolve(api.serviceDetach, "isc_service_detach");
    resolve(api.interpret, "fb_interpret");
    resolve(api.clientVersion, "isc_get_client_version");
    resolve(api.sqlState, "fb_sqlstate");
    resolve(api.cancelOperation, "fb_cancel_operation");
    resolve(api.shutdown, "fb_shutdown");
    return complete;
}

// "LI-V6.3.11.33637 Firebird 3.0": the major and minor numbers of the first part are the old
// product's, the same for every version; the name at the end tells.
int clientMajorVersion(const ClientApi &api)
{
    char version[256] = {};
    api.clientVersion(version);
    static const QRegularExpression firebird(QStringLiteral("Firebird (\\d+)\\.\\d+"));
    const QRegularExpressionMatch match =
        firebird.match(QString::fromLatin1(version, qstrnlen(version, sizeof version)));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

ClientLibraries::Private *ClientLibraries::s_process = nullptr;

struct ClientLibraries::Private {
    std::mutex mutex;
    std::vector<std::unique_ptr<ClientLibrary>> libraries;  // in the order loaded
    std::map<QString, ClientLibrary *> byName;
};

ClientLibraries::ClientLibraries() : d(std::make_unique<Private>())
{
    if (s_process)
        qFatal("ClientLibraries: made twice");
    prepareProcessForClient();
    s_process = d.get();
}

void ClientLibraries::prepareLocale()
{
    prepareLocaleForClient();
}

ClientLibraries::~ClientLibraries()
{
    const std::lock_guard lock(d->mutex);
    s_process = nullptr;
    d->byName.clear();
    // The last loaded goes first: a library may have been found through one loaded before it.
    while (!d->libraries.empty())
        d->libraries.pop_back();
}

ClientLibrary &ClientLibrary::load(const QStringList &candidates)
{
    if (!ClientLibraries::s_process)
        throw Error(QStringLiteral("No Firebird client set-up in this process (ClientLibraries)"));
    ClientLibraries::Private &loaded = *ClientLibraries::s_process;
    const std::lock_guard lock(loaded.mutex);
    QStringList failures;
    for (const QString &name : candidates) {
        if (const auto known = loaded.byName.find(name); known != loaded.byName.end())
            return *known->second;

        QString error;
        std::unique_ptr<os::SharedLibrary> library = os::SharedLibrary::load(name, error);
        if (!library) {
            failures << error;
            continue;
        }
        std::unique_ptr<ClientLibrary> client(new ClientLibrary(std::move(library)));
        QString missing;
        if (!resolveAll(*client->m_library, client->m_api, missing)) {
            failures << KirvePurge::tr("%1 is not a Firebird client library of version 2.5 or later: it lacks %2")
                            .arg(name, missing);
            client->m_api.shutdown = nullptr;  // not ours to shut down
            continue;
        }
        // The same file under another name: `client` goes, and the system keeps the one copy.
        for (const auto &existing : loaded.libraries) {
            if (existing->m_api.attachDatabase == client->m_api.attachDatabase) {
                client->m_api.shutdown = nullptr;
                loaded.byName[name] = existing.get();
                return *existing;
            }
        }
        client->m_majorVersion = clientMajorVersion(client->m_api);
        ClientLibrary &result = *client;
        loaded.byName[name] = client.get();
        loaded.libraries.push_back(std::move(client));
        return result;
    }
    throw Error(KirvePurge::tr("Cannot load the Firebird client library (%1): %2")
                    .arg(candidates.join(QStringLiteral(", ")), failures.join(QStringLiteral("; "))));
}

ClientLibrary::ClientLibrary(std::unique_ptr<os::SharedLibrary> library) : m_library(std::move(library)) {}

ClientLibrary::~ClientLibrary()
{
    // Ends the client's own threads, attachments and services: unloading under them would crash.
    // The reason is the program's own, a positive number, as the client asks of programs.
    if (m_api.shutdown)
        m_api.shutdown(0, 1);
}

QString ClientLibrary::embeddedProblem(const ConnectionSettings &login)
{
    std::call_once(m_embeddedChecked, [&] { m_embeddedProblem = problemOpeningEmbedded(*this, login); });
    return m_embeddedProblem;
}

}  // namespace kirve::db
