#include "backup/backup.h"

#include "db/clientlibrary.h"
#include "db/enginethreads.h"
#include "db/servicemanager.h"
#include "os/newfile.h"
#include "os/privatefolder.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <mutex>

namespace kirve::backup {

void refuseUnlessItCanSendFiles(db::ServiceManager &service)
{
    if (!service.canSendFiles()) {
        throw db::Error(
            KirvePurge::tr("This Firebird (%1) cannot send a database's backup to the program that asks for "
                           "it, nor take one from it; Firebird 2.5.2 and later can. Make the backup on the "
                           "server with gbak.")
                .arg(service.serverVersion()));
    }
}

struct Backup::Private {
    db::ClientLibrary *client = nullptr;
    db::ConnectionSettings settings;
    QString file;

    // abandon() reaches the file only while run() has it, and not as it gets its name.
    std::mutex mutex;
    os::NewFile *output = nullptr;        // a server's backup, as it comes
    os::PrivateFolder *folder = nullptr;  // the embedded engine's, as it is written
    bool finished = false;                // run() returned the backup: it is the caller's now
    bool collectGarbage = true;
    std::atomic<bool> abandoned = false;

    void failIfAbandoned() const
    {
        if (abandoned)
            throw db::Error(KirvePurge::tr("The backup to %1 was given up").arg(file));
    }

    BackupResult writtenByTheEngine(const Progress &progress, const Written &written);
    BackupResult sentByTheServer(const Progress &progress, const Piece &piece);
};

Backup::Backup(const db::ConnectionSettings &settings, QString file) : d(std::make_unique<Private>())
{
    d->client = &db::ClientLibrary::load(settings.clientLibraryCandidates());
    d->settings = settings;
    d->file = std::move(file);
}

Backup::~Backup() = default;

BackupResult Backup::run(const Progress &progress, const Piece &piece, const Written &written)
{
    return d->settings.server.isEmpty() ? d->writtenByTheEngine(progress, written)
                                        : d->sentByTheServer(progress, piece);
}

// The engine writes a file as fast as it reads the database; in a folder nobody else may enter,
// no one can put anything in its way, and the name is given by a link, which never replaces
// anything.
BackupResult Backup::Private::writtenByTheEngine(const Progress &progress, const Written &written)
{
    const QString target = QDir::current().absoluteFilePath(file);
    QString error;
    const std::unique_ptr<os::PrivateFolder> own = os::PrivateFolder::createBeside(target, error);
    if (!own)
        throw db::Error(KirvePurge::tr("Not writing the backup: %1").arg(error));
    {
        const std::lock_guard lock(mutex);
        failIfAbandoned();  // before abandon() could reach the folder
        folder = own.get();
    }
    const auto released = qScopeGuard([this] {
        const std::lock_guard lock(mutex);
        folder = nullptr;
    });
    const QString name = QFileInfo(target).fileName();
    const QString path = own->filePath(name);
    {
        const db::NewThreadsWait engineThreads;  // ends after the service manager
        db::ServiceManager service(*client, settings);
        db::ParameterBlock spb = db::ServiceManager::startBlock(isc_action_svc_backup);
        spb.add(isc_spb_dbname, service.nameText(settings.database, "The database name"), "The database name");
        spb.add(isc_spb_bkp_file, service.nameText(path, "The backup file name"), "The backup file name");
        if (!collectGarbage)
            spb.add(isc_spb_options, qint32(isc_spb_bkp_no_garbage_collect));
        if (progress)
            service.askForProgress(spb, progressInterval);
        service.start(spb);
        service.readLinesToEnd([&](const QByteArray &) {
            failIfAbandoned();
            if (progress)
                progress(QFileInfo(path).size());
        });
    }
    const qint64 size = QFileInfo(path).size();
    if (progress)
        progress(size);
    if (written)
        written(path);
    const std::lock_guard lock(mutex);
    failIfAbandoned();
    if (!own->moveOut(name, target, error))
        throw db::Error(KirvePurge::tr("Not writing the backup: %1").arg(error));
    finished = true;
    return {file, size};
}

// A server sends the backup here ("stdout"), where it is written into a file of this
// program's own; a backup that only feeds another use of it has no file.
BackupResult Backup::Private::sentByTheServer(const Progress &progress, const Piece &piece)
{
    QString error;
    // Made before the service starts: a name that cannot take the backup fails at once.
    std::unique_ptr<os::NewFile> made;
    if (!file.isEmpty()) {
        made = os::NewFile::create(QDir::current().absoluteFilePath(file), error);
        if (!made)
            throw db::Error(KirvePurge::tr("Not writing the backup: %1").arg(error));
    }
    {
        const std::lock_guard lock(mutex);
        failIfAbandoned();  // before abandon() could reach the file
        output = made.get();
    }
    const auto released = qScopeGuard([this] {
        const std::lock_guard lock(mutex);
        output = nullptr;
    });

    qint64 size = 0;
    {
        db::ServiceManager service(*client, settings);
        refuseUnlessItCanSendFiles(service);
        db::ParameterBlock spb = db::ServiceManager::startBlock(isc_action_svc_backup);
        spb.add(isc_spb_dbname, service.nameText(settings.database, "The database name"), "The database name");
        spb.add(isc_spb_bkp_file, QByteArray("stdout"), "The backup file name");
        if (!collectGarbage)
            spb.add(isc_spb_options, qint32(isc_spb_bkp_no_garbage_collect));
        service.start(spb);
        service.readDataToEnd([&](const QByteArray &data) {
            failIfAbandoned();
            if (made && !made->write(data.constData(), data.size(), error))
                throw db::Error(error);
            if (piece)
                piece(data);
            size += data.size();
            if (progress)
                progress(size);
        });
    }
    if (size == 0)
        throw db::Error(KirvePurge::tr("The service sent no backup of %1").arg(settings.database));
    const std::lock_guard lock(mutex);
    failIfAbandoned();
    if (made && !made->publish(error))
        throw db::Error(error);
    finished = true;
    return {file, size};
}

void Backup::leaveGarbage()
{
    d->collectGarbage = false;
}

void Backup::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    if (d->finished)
        return;
    d->abandoned = true;
    // So that a program that ends at once leaves nothing.
    if (d->output)
        d->output->discard();
    if (d->folder)
        d->folder->removeAll();
}

}  // namespace kirve::backup
