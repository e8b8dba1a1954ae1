#include "db/clientlibrary.h"
#include "db/lockfolder.h"

#include "db/error.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#if defined(Q_OS_UNIX)
#include <langinfo.h>
#endif

#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kirve::db {

#if defined(Q_OS_WIN)

QString localClientLibrary(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("fbembed.dll"));
}

QStringList serverClientLibraries()
{
    return {QStringLiteral("fbclient.dll"), QStringLiteral("gds32.dll")};
}

#elif defined(Q_OS_LINUX)

// The system client opens a plain file path through the embedded engine, so it also serves
// local mode when the program carries no client of its own.
QString localClientLibrary(const QString &programFolder)
{
    const QString own = QDir(programFolder).filePath(QStringLiteral("libfbclient.so"));
    return QFileInfo::exists(own) ? own : QStringLiteral("libfbclient.so.2");
}

QStringList serverClientLibraries()
{
    return {QStringLiteral("libfbclient.so.2")};
}

#else
#error "Name this platform's Firebird client libraries here."
#endif

namespace {

using MasterEntry = Firebird::IMaster *(*)();
// Not part of the interfaces: the older entry point, found by name.
using SqlStateEntry = void (*)(char *, const intptr_t *);

}  // namespace

struct ClientLibrary::Private {
    QLibrary library;
    Firebird::IMaster *master = nullptr;
    Firebird::IUtil *util = nullptr;
    Firebird::IProvider *provider = nullptr;
    SqlStateEntry sqlState = nullptr;
};

namespace {

// The libraries loaded so far. They stay loaded for the whole process: connections keep
// using their interfaces.
struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ClientLibrary>> libraries;
    std::map<QString, ClientLibrary *> byPath;  // one library may be reached by several paths
};

// Never destroyed by itself: its libraries must go at a moment of our choosing, see below.
Registry &registry()
{
    static auto *instance = new Registry;
    return *instance;
}

// A client library tears itself down among the exit handlers registered when it was loaded.
// Handlers run in reverse order, so one registered after the first load runs before that,
// while the dispatcher can still be shut down.
void unloadAll()
{
    Registry &loaded = registry();
    const std::lock_guard lock(loaded.mutex);
    loaded.byPath.clear();
    loaded.libraries.clear();
}

#if defined(Q_OS_UNIX)
// Names travel to the client as UTF-8 (isc_dpb_utf8_filename, isc_spb_utf8_filename), and the
// client turns them into the character set of the process's locale before it opens a file. Under
// a locale that is not UTF-8, the C locale of a cron job or of `env -i`, a name beyond ASCII then
// fails with "Cannot transliterate character between character sets", although Qt reads and
// writes names as UTF-8 whatever the locale. So the character type becomes UTF-8 too, as later
// Qt versions do themselves; the rest of the locale stays.
void useUtf8CharacterType()
{
    const char *codeset = nl_langinfo(CODESET);
    if (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0)
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}
#else
void useUtf8CharacterType() {}
#endif

}  // namespace

ClientLibrary &ClientLibrary::load(const QStringList &candidates)
{
    Registry &loaded = registry();
    const std::lock_guard lock(loaded.mutex);
    useOwnLockFolder();
    useUtf8CharacterType();
    QStringList failures;
    for (const QString &path : candidates) {
        if (const auto known = loaded.byPath.find(path); known != loaded.byPath.end())
            return *known->second;

        std::unique_ptr<ClientLibrary> client(new ClientLibrary);
        client->d = new Private;
        QLibrary &library = client->d->library;
        library.setFileName(path);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        const auto entry = reinterpret_cast<MasterEntry>(library.resolve("fb_get_master_interface"));
        Firebird::IMaster *master = entry ? entry() : nullptr;
        if (!master) {
            failures << QStringLiteral("%1 is not a Firebird client library").arg(path);
            continue;
        }
        // The same file under another name: `client` goes, dropping its extra reference.
        for (const auto &existing : loaded.libraries) {
            if (existing->master() == master) {
                loaded.byPath[path] = existing.get();
                return *existing;
            }
        }

        client->d->master = master;
        client->d->util = master->getUtilInterface();
        client->d->provider = master->getDispatcher();
        client->d->sqlState = reinterpret_cast<SqlStateEntry>(library.resolve("fb_sqlstate"));
        ClientLibrary &result = *client;
        // Before it is kept: a library refused here goes with `client`.
        if (const QString problem = ownLockFolderProblem(master); !problem.isEmpty())
            throw Error(problem);
        if (loaded.libraries.empty())
            std::atexit(unloadAll);
        loaded.byPath[path] = client.get();
        loaded.libraries.push_back(std::move(client));
        return result;
    }
    throw Error(QStringLiteral("Cannot load the Firebird client library (%1): %2")
                    .arg(candidates.join(QStringLiteral(", ")), failures.join(QStringLiteral("; "))));
}

Firebird::IMaster *ClientLibrary::master() const
{
    return d->master;
}

Firebird::IUtil *ClientLibrary::util() const
{
    return d->util;
}

Firebird::IProvider *ClientLibrary::provider() const
{
    return d->provider;
}

QString ClientLibrary::sqlState(const intptr_t *statusVector) const
{
    if (!d->sqlState)
        return {};
    char state[FB_SQLSTATE_SIZE] = {};
    d->sqlState(state, statusVector);
    return QString::fromLatin1(state, qstrnlen(state, sizeof state));
}

ClientLibrary::~ClientLibrary()
{
    if (!d)
        return;
    if (d->provider) {
        Firebird::IStatus *status = d->master->getStatus();
        Firebird::CheckStatusWrapper wrapper(status);
        // Ends the client's own threads and connections; unloading under them would crash.
        d->provider->shutdown(&wrapper, 0, fb_shutrsn_app_stopped);
        status->dispose();
        d->provider->release();
    }
    d->library.unload();
    delete d;
}

}  // namespace kirve::db
