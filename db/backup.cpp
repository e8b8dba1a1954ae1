#include "db/backup.h"

#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/enginethreads.h"
#include "db/servicemanager.h"
#include "db/thismachine.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace kirve::db {
namespace {

QString refusal(const QString &file, const QString &reason)
{
    return QStringLiteral("Not writing the backup to %1: %2, and a backup never replaces a file").arg(file, reason);
}

// The size gbak gives in its last line of progress, "... 74306048 bytes written".
std::optional<qint64> reportedSize(const QString &lastLine)
{
    static const QRegularExpression bytesWritten(QStringLiteral("(\\d+) bytes written$"));
    const QRegularExpressionMatch match = bytesWritten.match(lastLine);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

}  // namespace

struct Backup::Private {
    ClientLibrary *client = nullptr;
    ConnectionSettings settings;
    QString file;

    std::mutex mutex;
    bool finished = false;   // run() returned the backup: it is the caller's now
    bool abandoned = false;
    bool madeFile = false;   // on this machine, found absent before the service started

    void refuseExistingLocalFile() const;
    void refuseExistingFileOnServer() const;
    void removeMadeFile() noexcept;  // under the mutex
    [[noreturn]] void failAbandoned();
};

Backup::Backup(const ConnectionSettings &settings, QString file)
    : d(std::make_unique<Private>())
{
    d->client = &ClientLibrary::load(settings.clientLibraryCandidates());
    d->settings = settings;
    d->file = std::move(file);
}

Backup::~Backup() = default;

bool Backup::fileIsLocal() const
{
    return d->settings.server.isEmpty() || (isThisMachine(d->settings.server) && QFileInfo(d->file).isAbsolute());
}

BackupResult Backup::run(const Progress &progress)
{
    clientText(d->file, "The backup file name");
    if (!d->settings.server.isEmpty())
        d->refuseExistingFileOnServer();
    const bool local = fileIsLocal();
    if (local)
        d->refuseExistingLocalFile();
    {
        const std::lock_guard lock(d->mutex);
        if (d->abandoned)
            d->failAbandoned();
        d->madeFile = local;
    }

    QString lastLine;
    try {
        std::optional<NewThreadsWait> engineThreads;  // ends after the service manager
        ServiceManager service(*d->client, d->settings);
        if (d->settings.server.isEmpty())
            engineThreads.emplace();
        ParameterBlock spb = ServiceManager::startBlock(isc_action_svc_backup);
        spb.add(isc_spb_dbname, service.nameText(d->settings.database, "The database name"), "The database name");
        spb.add(isc_spb_bkp_file, service.nameText(d->file, "The backup file name"), "The backup file name");
        if (progress)
            service.askForProgress(spb, progressInterval);
        service.start(spb);
        service.readLinesToEnd([&](const QByteArray &text) {
            lastLine = QString::fromUtf8(text).trimmed();
            if (lastLine.startsWith(QLatin1String("gbak:")))
                lastLine = lastLine.mid(5).trimmed();
            if (progress && !lastLine.isEmpty())
                progress(lastLine);
        });
    } catch (...) {
        const std::lock_guard lock(d->mutex);
        d->removeMadeFile();
        throw;
    }

    const std::lock_guard lock(d->mutex);
    if (d->abandoned)
        d->failAbandoned();
    d->finished = true;
    BackupResult result{d->file, reportedSize(lastLine)};
    if (const QFileInfo written(d->file); !result.size && local && written.exists())
        result.size = written.size();
    return result;
}

void Backup::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    if (d->finished)
        return;
    d->abandoned = true;
    d->removeMadeFile();
}

void Backup::Private::refuseExistingLocalFile() const
{
    // Anything at that name counts, a link that leads nowhere too, as the service would write
    // through it. What this process cannot see (in a folder it may not search) it cannot open
    // either, and a server has been asked.
    if (const QFileInfo existing(file); existing.exists() || existing.isSymLink())
        throw Error(refusal(file, QStringLiteral("it exists already")));
}

// The services have no way to ask whether a file exists, nor to refuse one. So the server is
// asked to open the file as a database, which reads it and writes nothing: only when it
// cannot open the file at all is nothing there (or, rarely, a file it may write but not read).
void Backup::Private::refuseExistingFileOnServer() const
{
    ConnectionSettings asDatabase = settings;
    asDatabase.database = file;
    Connection probe(asDatabase);
    try {
        probe.connect();
    } catch (const Error &error) {
        if (error.hasCode(isc_io_open_err))
            return;
        // Not about the file: the backup would fail the same way.
        if (error.isConnectionLost() || error.hasCode(isc_login))
            throw;
        throw Error(refusal(file, QStringLiteral("the server has a file there already or cannot tell (%1)").arg(error.message())),
                    error.codes(), error.sqlState());
    }
    throw Error(refusal(file, QStringLiteral("the server has a database there")));
}

void Backup::Private::removeMadeFile() noexcept
{
    // The service removes its file after most failures itself, but not when it dies, nor when
    // this process ends while the embedded engine writes.
    if (madeFile)
        QFile::remove(file);
}

void Backup::Private::failAbandoned()
{
    removeMadeFile();
    throw Error(QStringLiteral("The backup to %1 was given up").arg(file));
}

}  // namespace kirve::db
