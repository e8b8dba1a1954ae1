#include "backup/databasecopy.h"

#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/databaseproperties.h"
#include "db/enginethreads.h"
#include "db/servicemanager.h"
#include "os/privatefolder.h"
#include "os/thismachine.h"
#include "os/trylock.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace kirve::backup {
namespace {

// A path a server opens as it is: from its root, or a drive's or a share's on Windows.
bool isServerAbsolute(const QString &path)
{
    static const QRegularExpression windowsAbsolute(QStringLiteral("^([A-Za-z]:[\\\\/]|\\\\\\\\)"));
    return path.startsWith(u'/') || windowsAbsolute.match(path).hasMatch();
}

}  // namespace

struct DatabaseCopy::Private {
    db::ClientLibrary *client = nullptr;
    db::ConnectionSettings source;
    QString file;    // as given
    QString target;  // where it goes: a path on this machine, or as the server opens it
    bool local = false;
    bool replacement = false;
    bool sourceGoes = false;
    QString restoreUser;                        // embedded: whom the copy is restored as, when not the source's user
    std::unique_ptr<os::PrivateFolder> folder;  // embedded, or a replacement: where it is made, unseen

    std::mutex mutex;
    std::atomic<bool> abandoned = false;
    Backup *reading = nullptr;  // the backup make() reads, while it does
    bool complete = false;      // make() made it
    std::atomic<bool> kept = false;
    // Through a server: the restore said it created the database at the name, which it does only
    // where nothing is (it never replaces a file), so that from then on what is there is this
    // copy. Until then nothing there is ours to drop, whatever the restore's failure says.
    std::atomic<bool> createdOnServer = false;
    // Through a server: the restore runs there, and may make the database at any moment.
    std::atomic<bool> restoring = false;
    // Held while the server is asked to drop the copy, or to start restoring it; once the program
    // is to end at once, held for good, and the server is asked for neither any more
    // (leftAtOnce()).
    std::mutex serverWork;
    std::atomic<bool> endingAtOnce = false;

    QString working() const { return folder ? folder->filePath(QFileInfo(target).fileName()) : target; }

    void failIfAbandoned() const
    {
        if (abandoned)
            throw db::Error(KirvePurge::tr("The copy into %1 was given up").arg(file));
    }

    db::ConnectionSettings at(const QString &database) const
    {
        db::ConnectionSettings settings = source;
        settings.database = database;
        settings.databaseTriggers = false;
        return settings;
    }

    // Through a server nothing can ask whether a file exists; the server is asked to open it,
    // which reads it and writes nothing: only when it cannot open it at all is nothing there.
    void refuseExistingOnServer() const
    {
        db::Connection probe(at(target));
        try {
            probe.connect();
        } catch (const db::Error &error) {
            if (error.hasCode(isc_io_open_err))
                return;
            if (error.isConnectionLost() || error.hasCode(isc_login))
                throw;
            throw db::Error(KirvePurge::tr("Not making %1: the server has a file there already or cannot tell (%2)")
                                .arg(file, error.message()),
                            error.codes(), error.sqlState());
        }
        throw db::Error(KirvePurge::tr("Not making %1: the server has a database there already").arg(file));
    }

    // A restore keeps its database shut down until it is done: one that ended early is brought
    // online before it is dropped. Its service may hold it for a moment after it ended.
    db::ParameterBlock restoreBlock(db::ServiceManager &service, const QByteArray &backup) const
    {
        db::ParameterBlock spb = db::ServiceManager::startBlock(isc_action_svc_restore);
        spb.add(isc_spb_bkp_file, backup, "The backup file name");
        spb.add(isc_spb_dbname, service.nameText(working(), "The copy's name"), "The copy's name");
        spb.add(isc_spb_options, qint32(isc_spb_res_create));  // never in place of an existing database
        // A replacement is writable whatever the backup says (the source may be read-only for
        // the time of the copy), and is given the source's mode afterwards: restored read-only,
        // a database would also lose the space its pages reserve for row versions.
        if (replacement)
            spb.addByte(isc_spb_res_access_mode, isc_spb_res_am_readwrite);
        return spb;
    }

    // gbak's line once its new database exists, "gbak:created database NAME, page_size N bytes",
    // the same from Firebird 2.5 on.
    void hear(const QByteArray &line)
    {
        if (line.startsWith("gbak:created database ") || line.startsWith("created database "))
            createdOnServer = true;
    }

    void restoreFromFile(const QString &backup)
    {
        const db::NewThreadsWait engineThreads;  // ends after the service manager
        db::ConnectionSettings restorer = source;
        if (!restoreUser.isEmpty()) {
            restorer.userName = restoreUser;
            restorer.password.clear();
        }
        db::ServiceManager restore(*client, restorer);
        restore.start(restoreBlock(restore, restore.nameText(backup, "The backup file name")));
        restore.readLinesToEnd([this](const QByteArray &) { failIfAbandoned(); });
    }

    // The server's restore takes the backup as the server sends it, piece by piece.
    BackupResult restoreAsSent(Backup &backup, const Backup::Progress &progress,
                               const std::function<void()> &backupEnded)
    {
        db::ServiceManager restore(*client, source);
        refuseUnlessItCanSendFiles(restore);
        db::ParameterBlock spb = restoreBlock(restore, QByteArray("stdin"));
        spb.add(isc_spb_verbose);  // for the line that says the database is made
        {
            const std::lock_guard starting(serverWork);
            if (endingAtOnce)
                throw db::Error(KirvePurge::tr("The copy into %1 was given up").arg(file));
            restoring = true;
        }
        const auto ended = qScopeGuard([this] { restoring = false; });
        restore.start(spb);
        db::BackupFeed feed(restore, [this](const QByteArray &line) { hear(line); });
        const auto notAbandoned = [this] {
            failIfAbandoned();
            return true;
        };
        try {
            const BackupResult made =
                backup.run(progress, [&](const QByteArray &data) { feed.send(data, notAbandoned); });
            if (backupEnded)
                backupEnded();
            feed.end(notAbandoned);
            return made;
        } catch (const db::Error &error) {
            // A restore writes only into the database it made: a write there that failed (a
            // full disk) says that it made one, though the line saying so did not come.
            if (error.hasCode(isc_io_write_err) && error.message().contains(target))
                createdOnServer = true;
            else if (!error.isConnectionLost())
                hearOut(feed);
            throw;
        }
    }

    // Given up, or the backup failed, while the server restores: it may be making the database
    // at this moment, and says so only in a line still to come. Its restore is ended and heard
    // out, for a while, so that what it made is known to be this run's, to drop or to name.
    static void hearOut(db::BackupFeed &feed) noexcept
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        try {
            feed.end([deadline] { return std::chrono::steady_clock::now() < deadline; });
        } catch (const db::Error &) {
            // It ended with the failure of its cut-short backup, or the server is gone.
        }
    }

    // True once nothing is at the name.
    bool dropOnServer() noexcept
    {
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::lock_guard drop(serverWork);
            if (endingAtOnce)
                return false;
            if (dropOnce()) {
                createdOnServer = false;  // before leftAtOnce() may look
                return true;
            }
        }
        return false;
    }

    // True once nothing is at the name.
    bool dropOnce() noexcept
    {
        try {
            db::bringOnline(*client, source, target);
        } catch (const db::Error &) {
            // Not shut down, or not there at all: the drop says which.
        }
        db::Connection made(at(target));
        try {
            made.connect();
            made.drop();
            return true;
        } catch (const db::Error &error) {
            if (error.hasCode(isc_io_open_err))
                return true;  // gone already
            // A restore cut short where it could not write (a full disk) leaves a file that no
            // attach can open: an empty database in its place can be dropped.
            if (error.hasCode(isc_bug_check) || error.hasCode(isc_bad_db_format)) {
                try {
                    made.replaceWithEmpty();
                    made.drop();
                    return true;
                } catch (const db::Error &) {
                    // No room even for that, say: tried again, then named as unfinished.
                }
            }
        }
        return false;
    }

    // On this machine a server opens the name as this program sees it: anything there, a link
    // that leads nowhere too, is refused, as the server would follow the link.
    void refuseAnythingThereOnThisMachine() const
    {
        if (const QFileInfo there(target); there.exists() || there.isSymLink())
            throw db::Error(KirvePurge::tr("Not making %1: something is there already").arg(file));
    }
};

DatabaseCopy::DatabaseCopy(const db::ConnectionSettings &source, const QString &file, Purpose purpose)
    : d(std::make_unique<Private>())
{
    d->client = &db::ClientLibrary::load(source.clientLibraryCandidates());
    d->source = source;
    d->file = file;
    d->local = source.server.isEmpty();
    if (purpose == Purpose::Replacement) {
        d->replacement = true;
        if (!d->local && !os::isThisMachine(source.server))
            throw db::Error(KirvePurge::tr("Not replacing %1: the server is on another machine").arg(file));
        d->target = QDir::current().absoluteFilePath(file);
        QString error;
        d->folder = os::PrivateFolder::createBeside(d->target, error, os::PrivateFolder::AtPath::MayBeTaken);
        // A server writes there as the user it runs as, who owns the databases it serves.
        if (!d->folder || (!d->local && !d->folder->shareWithOwnerOf(d->target, error)))
            throw db::Error(KirvePurge::tr("Not replacing %1: %2").arg(file, error));
        return;
    }
    if (!d->local && !isServerAbsolute(file) && !os::isThisMachine(source.server)) {
        throw db::Error(KirvePurge::tr("Not making %1: a relative name would be taken from the server's own folder; "
                                       "give the full path on the server")
                            .arg(file));
    }
    d->target = d->local || !isServerAbsolute(file) ? QDir::current().absoluteFilePath(file) : file;
    if (d->local) {
        QString error;
        d->folder = os::PrivateFolder::createBeside(d->target, error);
        if (!d->folder)
            throw db::Error(KirvePurge::tr("Not making %1: %2").arg(file, error));
    } else {
        if (os::isThisMachine(source.server))
            d->refuseAnythingThereOnThisMachine();
        d->refuseExistingOnServer();
    }
}

DatabaseCopy::~DatabaseCopy()
{
    if (!d->kept)
        remove();
}

BackupResult DatabaseCopy::make(const QString &backupFile, const Backup::Progress &progress,
                                const std::function<void()> &backupEnded)
{
    try {
        // Embedded, the engine writes the backup as a file and restores from it, as fast as
        // gbak; without a backup file of the caller's, that file is made in the copy's own
        // folder. A server sends the backup here, which feeds it straight back to its restore.
        Backup backup(d->source,
                      d->local && backupFile.isEmpty() ? d->folder->filePath(QStringLiteral("copy.fbk")) : backupFile);
        if (d->replacement || d->sourceGoes)
            backup.leaveGarbage();  // the old file is going
        {
            const std::lock_guard lock(d->mutex);
            d->failIfAbandoned();
            d->reading = &backup;
        }
        const auto released = qScopeGuard([this] {
            const std::lock_guard lock(d->mutex);
            d->reading = nullptr;
        });
        const BackupResult made = d->local ? backup.run(progress, {},
                                                        [&](const QString &written) {
                                                            if (backupEnded)
                                                                backupEnded();
                                                            d->restoreFromFile(written);
                                                        })
                                           : d->restoreAsSent(backup, progress, backupEnded);
        const std::lock_guard lock(d->mutex);
        d->failIfAbandoned();
        d->complete = true;
        d->createdOnServer = !d->folder;  // a restore that completed made its database at the name
        return made;
    } catch (const db::Error &) {
        remove();
        throw;
    }
}

void DatabaseCopy::restoreAs(const QString &user)
{
    d->restoreUser = user;
}

void DatabaseCopy::leaveGarbageInSource()
{
    d->sourceGoes = true;
}

db::ConnectionSettings DatabaseCopy::settings() const
{
    return d->at(d->working());
}

void DatabaseCopy::keep()
{
    const std::lock_guard lock(d->mutex);
    d->failIfAbandoned();
    if (!d->complete)
        throw db::Error(KirvePurge::tr("The copy into %1 is not made").arg(d->file));
    if (d->local) {
        QString error;
        if (!d->folder->moveOut(QFileInfo(d->target).fileName(), d->target, error))
            throw db::Error(KirvePurge::tr("Not keeping %1: %2").arg(d->file, error));
    }
    d->kept = true;
}

bool DatabaseCopy::remove() noexcept
{
    if (d->folder) {
        d->folder->removeAll();
        d->kept = false;
    } else if (d->createdOnServer && d->dropOnServer()) {
        d->kept = false;
    }
    return !isAtItsName();
}

bool DatabaseCopy::isAtItsName() const noexcept
{
    return d->folder ? bool(d->kept) : bool(d->createdOnServer);
}

void DatabaseCopy::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    d->abandoned = true;
    if (d->reading)
        d->reading->abandon();
    // On this machine what was made goes now, so that a program that ends at once leaves nothing.
    if (d->folder) {
        d->folder->removeAll();
        d->kept = false;
    }
}

DatabaseCopy::Left DatabaseCopy::leftAtOnce() noexcept
{
    if (d->folder)
        return d->kept ? Left::There : Left::Nothing;  // abandon() removes it at once
    // A drop under way may end either way: waited for, for a moment.
    if (!os::tryLockFor(d->serverWork, std::chrono::seconds(2)))
        return Left::Perhaps;
    d->endingAtOnce = true;  // the lock stays held: no drop starts any more
    if (d->createdOnServer)
        return Left::There;
    // The restore may have made the database without having said so yet.
    return d->restoring ? Left::Perhaps : Left::Nothing;
}

QString DatabaseCopy::file() const
{
    return d->file;
}

QString DatabaseCopy::workingFile() const
{
    return d->working();
}

}  // namespace kirve::backup
