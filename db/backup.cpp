#include "db/backup.h"

#include "db/clientlibrary.h"
#include "db/enginethreads.h"
#include "db/servicemanager.h"
#include "os/newfile.h"

#include <QDir>
#include <QScopeGuard>

#include <atomic>
#include <mutex>
#include <optional>

namespace kirve::db {

void refuseUnlessItCanSendFiles(ServiceManager &service)
{
    if (!service.canSendFiles()) {
        throw Error(QStringLiteral("This Firebird (%1) cannot send a database's backup to the program that asks for "
                                   "it, nor take one from it; Firebird 2.5.2 and later can. Make the backup on the "
                                   "server with gbak.")
                        .arg(service.serverVersion()));
    }
}

struct Backup::Private {
    ClientLibrary *client = nullptr;
    ConnectionSettings settings;
    QString file;

    std::mutex mutex;  // abandon() reaches the file only while run() has it, and not as it is published
    os::NewFile *output = nullptr;
    bool finished = false;  // run() returned the backup: it is the caller's now
    std::atomic<bool> abandoned = false;

    void failIfAbandoned() const
    {
        if (abandoned)
            throw Error(QStringLiteral("The backup to %1 was given up").arg(file));
    }
};

Backup::Backup(const ConnectionSettings &settings, QString file)
    : d(std::make_unique<Private>())
{
    d->client = &ClientLibrary::load(settings.clientLibraryCandidates());
    d->settings = settings;
    d->file = std::move(file);
}

Backup::~Backup() = default;

BackupResult Backup::run(const Progress &progress, const Piece &piece)
{
    QString error;
    // Made before the service starts: a name that cannot take the backup fails at once.
    std::unique_ptr<os::NewFile> output;
    if (!d->file.isEmpty()) {
        output = os::NewFile::create(QDir::current().absoluteFilePath(d->file), error);
        if (!output)
            throw Error(QStringLiteral("Not writing the backup: %1").arg(error));
    }
    {
        const std::lock_guard lock(d->mutex);
        d->failIfAbandoned();  // before abandon() could reach the file
        d->output = output.get();
    }
    const auto released = qScopeGuard([this] {
        const std::lock_guard lock(d->mutex);
        d->output = nullptr;
    });

    qint64 size = 0;
    {
        std::optional<NewThreadsWait> engineThreads;  // ends after the service manager
        ServiceManager service(*d->client, d->settings);
        if (d->settings.server.isEmpty())
            engineThreads.emplace();
        refuseUnlessItCanSendFiles(service);
        ParameterBlock spb = ServiceManager::startBlock(isc_action_svc_backup);
        spb.add(isc_spb_dbname, service.nameText(d->settings.database, "The database name"), "The database name");
        spb.add(isc_spb_bkp_file, QByteArray("stdout"), "The backup file name");
        service.start(spb);
        service.readDataToEnd([&](const QByteArray &data) {
            d->failIfAbandoned();
            if (output && !output->write(data.constData(), data.size(), error))
                throw Error(error);
            if (piece)
                piece(data);
            size += data.size();
            if (progress)
                progress(size);
        });
    }
    if (size == 0)
        throw Error(QStringLiteral("The service sent no backup of %1").arg(d->settings.database));
    const std::lock_guard lock(d->mutex);
    d->failIfAbandoned();
    if (output && !output->publish(error))
        throw Error(error);
    d->finished = true;
    return {d->file, size};
}

void Backup::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    if (d->finished)
        return;
    d->abandoned = true;
    // So that a program that ends at once leaves nothing where the file system needed a name
    // from the start.
    if (d->output)
        d->output->discard();
}

}  // namespace kirve::db
