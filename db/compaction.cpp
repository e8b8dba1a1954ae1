#include "db/compaction.h"

#include "db/clientlibrary.h"
#include "db/clientplatform.h"
#include "db/connection.h"
#include "db/databasecopy.h"
#include "db/query.h"
#include "db/servicemanager.h"
#include "db/transaction.h"
#include "location/thismachine.h"
#include "os/filereplacement.h"
#include "os/kirvepurgetext.h"

#include <QDir>
#include <QMap>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace kirve::db {
namespace {

constexpr std::chrono::seconds onlineWait{60};

// What a rebuilt file must hold as the old one does: every table's rows, the generators' values,
// and the metadata, each object a line. Names the restore makes up itself (the RDB$ domains of
// columns) are left out.
struct Contents {
    QMap<QString, qint64> rows;
    QMap<QString, qint64> generators;
    QStringList metadata;
};

const QStringList metadataLines{
    "select 'table ' || trim(rdb$relation_name) || iif(rdb$view_blr is null, '', ' view') from rdb$relations",
    "  where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'column ' || trim(rdb$relation_name) || '.' || trim(rdb$field_name) || ' '",
    "  || coalesce(rdb$null_flag, 0) from rdb$relation_fields where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'index ' || trim(rdb$index_name) || ' on ' || trim(rdb$relation_name) || ' unique '",
    "  || coalesce(rdb$unique_flag, 0) || ' inactive ' || coalesce(rdb$index_inactive, 0) from rdb$indices",
    "  where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'trigger ' || trim(rdb$trigger_name) || ' inactive ' || coalesce(rdb$trigger_inactive, 0)",
    "  from rdb$triggers where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'procedure ' || trim(rdb$procedure_name) from rdb$procedures",
    "  where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'function ' || trim(rdb$function_name) from rdb$functions where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'domain ' || trim(rdb$field_name) from rdb$fields where coalesce(rdb$system_flag, 0) = 0",
    "  and rdb$field_name not starting with 'RDB$'",
    "union all select 'exception ' || trim(rdb$exception_name) from rdb$exceptions",
    "  where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'generator ' || trim(rdb$generator_name) from rdb$generators",
    "  where coalesce(rdb$system_flag, 0) = 0",
    "union all select 'role ' || trim(rdb$role_name) from rdb$roles where coalesce(rdb$system_flag, 0) = 0",
    // Not the grants on what Firebird names itself (RDB$...): Firebird 5's restore grants USAGE
    // on the implicit domains RDB$n, which the database it came from had no grant for.
    "union all select 'grant ' || trim(rdb$privilege) || ' ' || coalesce(trim(rdb$relation_name), '') || ' '",
    "  || coalesce(trim(rdb$field_name), '') || ' to ' || trim(rdb$user) || ' ' || coalesce(rdb$grant_option, 0)",
    "  from rdb$user_privileges where rdb$relation_name not starting with 'RDB$'",
};

// Another attachment than the one asking, by the words the collection's note uses too.
const QStringList otherAttachments{
    "select a.mon$attachment_id, trim(a.mon$user), a.mon$remote_address, a.mon$remote_process",
    "from mon$attachments a where a.mon$attachment_id <> current_connection",
    "%1",
    "order by a.mon$attachment_id",
};

QStringList column(Query &query, int index = 0)
{
    QStringList values;
    for (query.open(); !query.eof(); query.next())
        values << query.value(index).toString();
    return values;
}

}  // namespace

struct Compaction::Private {
    ConnectionSettings settings;  // the database's, as the user named it
    QString path;                 // its file on this machine
    QString keptName;
    ClientLibrary *client = nullptr;

    mutable std::mutex mutex;
    std::atomic<bool> abandoned = false;
    DatabaseCopy *copy = nullptr;  // while run() makes one
    bool shutDown = false;         // by run(), through the server
    bool inPlace = false;          // the new file is at the name
    QString shutDownName;          // where the shut-down database is now

    void failIfAbandoned() const
    {
        if (abandoned)
            throw Error(KirvePurge::tr("The compaction of %1 was given up").arg(path));
    }

    // Takes the database's settings, and refuses what cannot be compacted before anything is
    // done. The old file as it is.
    os::FileStatus prepare(const ConnectionSettings &database)
    {
        if (const QString unavailable = os::replacementUnavailable(); !unavailable.isEmpty())
            throw Error(KirvePurge::tr("Not compacting %1: %2").arg(database.database, unavailable));
        settings = database;
        client = &ClientLibrary::load(database.clientLibraryCandidates());
        if (!database.server.isEmpty() && !isThisMachine(database.server)) {
            throw Error(KirvePurge::tr("Not compacting %1: the server %2 is another machine, whose files cannot be "
                                       "renamed from here; compact it on the server")
                            .arg(database.database, database.server));
        }
        path = database.server.isEmpty() ? QDir::current().absoluteFilePath(database.database) : database.database;
        keptName = path + QLatin1String(keptSuffix);
        QString error;
        const std::optional<os::FileStatus> there = os::fileStatus(path, error);
        if (!QDir::isAbsolutePath(path) || !there || !there->regular) {
            throw Error(KirvePurge::tr("Not compacting %1: it is not a file on this machine%2")
                            .arg(path, error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
        }
        // Others are held off by the engine itself, embedded: one that shares the file with other
        // processes would let them change it while it is being rebuilt, and those changes go.
        if (database.server.isEmpty() && !embeddedEngineKeepsFilesToItself(*client, database)) {
            throw Error(KirvePurge::tr("Not compacting %1: the embedded Firebird engine here lets other programs open "
                                       "and change the file while it is rebuilt; compact it through a server, or by "
                                       "hand while nobody uses it")
                            .arg(path));
        }
        if (!os::canGiveOwnership(*there)) {
            throw Error(KirvePurge::tr("Not compacting %1: the new file could not be given the old one's owner and "
                                       "group; run as its owner or as root")
                            .arg(path));
        }
        // What a run that was ended at once left: a second name of the database itself goes; an
        // old file kept by an earlier compaction is the user's.
        if (const std::optional<os::FileStatus> kept = os::fileStatus(keptName, error)) {
            if (!kept->isSameFile(*there) || !os::removeIfSameFile(keptName, *there)) {
                throw Error(KirvePurge::tr("Not compacting %1: %2 is there, the old file of an earlier compaction; "
                                           "move it away or remove it first")
                                .arg(path, keptName));
            }
        }
        return *there;
    }

    // The backup's attachment may outlive its service for a moment: until it is gone, the
    // shutdown lets nobody else in.
    void attachWhenFree(Connection &connection) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            try {
                connection.connect();
                return;
            } catch (const Error &error) {
                if (!error.hasCode(isc_shutdown) || std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            failIfAbandoned();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    ConnectionSettings at(const QString &database) const
    {
        ConnectionSettings each = settings;
        each.database = database;
        each.databaseTriggers = false;
        return each;
    }

    // The database's other attachments, each as "attachment N (user, address, program)".
    QStringList othersOn(Connection &connection)
    {
        Transaction transaction(connection);
        transaction.setReadOnly(true);
        Query query(connection, transaction);
        // Firebird 3 on lists the engine's own workers too, flagged as the system's.
        query.setSql({"select count(*) from rdb$relation_fields where rdb$relation_name = 'MON$ATTACHMENTS'",
                      "and rdb$field_name = 'MON$SYSTEM_FLAG'"});
        query.open();
        const bool flagged = query.value(0).toLongLong() > 0;
        QStringList sql = otherAttachments;
        sql[2] = flagged ? QStringLiteral("and a.mon$system_flag = 0") : QString();
        query.setSql(sql);
        QStringList others;
        for (query.open(); !query.eof(); query.next()) {
            others << QStringLiteral("attachment %1 (%2)")
                          .arg(query.value(0).toLongLong())
                          .arg(attachmentHolder(query, 1));
        }
        transaction.commit();
        return others;
    }

    void refuseOthers(Connection &connection)
    {
        const QStringList others = othersOn(connection);
        if (!others.isEmpty()) {
            throw Error(KirvePurge::tr("Not compacting %1: it is in use by %2; compacting needs the database to "
                                       "itself")
                            .arg(path, others.join(QStringLiteral(", "))));
        }
    }

    // Through the server: new attachments refused and the shutdown cancelled, rather than anyone
    // forced out, when one is open; then one attachment at a time, of SYSDBA or the owner.
    void shutDownOnServer()
    {
        try {
            properties(
                [](ParameterBlock &spb) {
                    spb.addByte(isc_spb_prp_shutdown_mode, isc_spb_prp_sm_single);
                    spb.add(isc_spb_prp_attachments_shutdown, qint32(0));
                },
                settings.database);
        } catch (const Error &error) {
            Connection probe(at(settings.database));
            probe.connect();
            refuseOthers(probe);
            throw;
        }
        const std::lock_guard lock(mutex);
        shutDown = true;
        shutDownName = settings.database;
    }

    // A backup given up on the server reads on to the end of the database, holding the one
    // attachment the shutdown allows until then: tried again meanwhile, for a while.
    void bringOnline() noexcept
    {
        const auto deadline = std::chrono::steady_clock::now() + onlineWait;
        for (;;) {
            QString name;
            {
                const std::lock_guard lock(mutex);
                if (!shutDown)
                    return;
                name = shutDownName;
            }
            try {
                properties([](ParameterBlock &spb) { spb.add(isc_spb_options, qint32(isc_spb_prp_db_online)); }, name);
                const std::lock_guard lock(mutex);
                shutDown = false;
                return;
            } catch (const Error &) {
                // Named by shutDownDatabase() to whoever reports the run, once the wait is over.
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }

    void properties(const std::function<void(ParameterBlock &)> &fill, const QString &database)
    {
        ServiceManager service(*client, settings);
        ParameterBlock spb = ServiceManager::startBlock(isc_action_svc_properties);
        spb.add(isc_spb_dbname, service.nameText(database, "The database name"), "The database name");
        fill(spb);
        service.start(spb);
        service.readLinesToEnd([](const QByteArray &) {});
    }

    Contents contentsOf(Connection &connection)
    {
        Contents contents;
        Transaction transaction(connection);
        transaction.setReadOnly(true);
        Query query(connection, transaction);
        query.setSql(metadataLines);
        contents.metadata = column(query);
        contents.metadata.sort();
        query.setSql({"select trim(rdb$relation_name) from rdb$relations",
                      "where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0"});
        for (const QString &table : column(query)) {
            failIfAbandoned();
            query.setSql({QStringLiteral("select count(*) from %1").arg(quotedName(table))});
            query.open();
            contents.rows.insert(table, query.value(0).toLongLong());
        }
        query.setSql({"select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0"});
        for (const QString &generator : column(query)) {
            query.setSql({QStringLiteral("select gen_id(%1, 0) from rdb$database").arg(quotedName(generator))});
            query.open();
            contents.generators.insert(generator, query.value(0).toLongLong());
        }
        transaction.commit();
        return contents;
    }

    // What differs between the old file and the new, in words: the first table, generator or
    // object that is not the same.
    static QString difference(const Contents &old, const Contents &rebuilt)
    {
        for (auto table = old.rows.begin(); table != old.rows.end(); ++table) {
            if (rebuilt.rows.value(table.key(), -1) != table.value()) {
                return KirvePurge::tr("%1 holds %2 rows in the database and %3 in the new file")
                    .arg(table.key())
                    .arg(table.value())
                    .arg(rebuilt.rows.value(table.key(), -1));
            }
        }
        for (auto generator = old.generators.begin(); generator != old.generators.end(); ++generator) {
            if (rebuilt.generators.value(generator.key()) != generator.value()) {
                return KirvePurge::tr("the generator %1 is at %2 in the database and %3 in the new file")
                    .arg(generator.key())
                    .arg(generator.value())
                    .arg(rebuilt.generators.value(generator.key()));
            }
        }
        for (const QString &line : old.metadata) {
            if (!rebuilt.metadata.contains(line))
                return KirvePurge::tr("the new file lacks the database's %1").arg(line);
        }
        for (const QString &line : rebuilt.metadata) {
            if (!old.metadata.contains(line))
                return KirvePurge::tr("the new file has %1, which the database has not").arg(line);
        }
        return {};
    }
};

Compaction::Compaction() : d(std::make_unique<Private>()) {}

Compaction::~Compaction() = default;

void Compaction::check(const ConnectionSettings &database)
{
    d->prepare(database);
    Connection probe(d->at(d->settings.database));
    probe.connect();
    d->refuseOthers(probe);
    probe.close();
}

CompactionResult Compaction::run(const ConnectionSettings &database, const QString &backupFile, bool removeOld,
                                 const Observer &observer)
{
    const auto started = [&observer](Step step) {
        if (observer.stepStarted)
            observer.stepStarted(step);
    };
    d->failIfAbandoned();
    const os::FileStatus old = d->prepare(database);
    QString error;
    const bool embedded = d->settings.server.isEmpty();
    // Embedded, this attachment holds the file for this process until the swap. It reads the
    // old file's rows for the check, and leaves their old versions to the file that goes.
    ConnectionSettings holding = d->at(d->settings.database);
    holding.collectGarbage = false;
    Connection holder(holding);
    holder.connect();
    d->refuseOthers(holder);
    // The shutdown is ended by the service, which the one attachment it allows must leave to.
    const auto online = qScopeGuard([this, &holder] {
        try {
            holder.close();
        } catch (const Error &) {
            // Gone all the same.
        }
        d->bringOnline();
    });
    if (!embedded) {
        holder.close();
        d->shutDownOnServer();
    }

    started(Step::Backup);
    DatabaseCopy copy(d->settings, d->path, DatabaseCopy::Purpose::Replacement);
    {
        const std::lock_guard lock(d->mutex);
        d->failIfAbandoned();
        d->copy = &copy;
    }
    const auto released = qScopeGuard([this] {
        const std::lock_guard lock(d->mutex);
        d->copy = nullptr;
    });
    // Through the server, the one attachment the shutdown allows is this one again as soon as the
    // backup has let go of it, while the restore goes on, until the swap.
    std::optional<BackupResult> backup = copy.make(backupFile, observer.backingUp, [&] {
        if (!embedded)
            d->attachWhenFree(holder);
    });
    if (backupFile.isEmpty())
        backup.reset();

    started(Step::Check);
    const QString rebuilt = copy.workingFile();
    if (!os::giveOwnership(rebuilt, old, error))
        throw Error(
            KirvePurge::tr("Cannot give the new file of %1 the old one's owner and mode: %2").arg(d->path, error));
    Contents newContents;
    {
        Connection fresh(d->at(rebuilt));
        fresh.connect();
        newContents = d->contentsOf(fresh);
        fresh.close();
    }
    const QString differs = Private::difference(d->contentsOf(holder), newContents);
    if (!differs.isEmpty())
        throw Error(
            KirvePurge::tr("Not compacting %1: the new file is not the same database: %2").arg(d->path, differs));

    started(Step::Swap);
    {
        const std::lock_guard lock(d->mutex);
        d->failIfAbandoned();
        if (!os::replaceKeepingOld(rebuilt, d->path, d->keptName, error))
            throw Error(KirvePurge::tr("Not compacting %1: %2").arg(d->path, error));
        d->shutDownName = d->keptName;  // the old file, shut down, is there now
        d->inPlace = true;
    }
    try {
        holder.close();
    } catch (const Error &) {
        // The old file is no longer at the name; its attachment ends all the same.
    }
    d->bringOnline();

    CompactionResult result{d->path, old.size, 0, d->keptName, backup, {}};
    if (const std::optional<os::FileStatus> now = os::fileStatus(d->path, error))
        result.bytesAfter = now->size;
    // The name opens, as the new file; until it is known to, the old file stays.
    try {
        Connection atName(d->at(d->settings.database));
        atName.connect();
        atName.close();
    } catch (const Error &failure) {
        result.problem = failure.message();
        return result;
    }
    if (removeOld && os::removeIfSameFile(d->keptName, old))
        result.oldFile.clear();
    return result;
}

void Compaction::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    d->abandoned = true;
    if (d->copy)
        d->copy->abandon();
}

bool Compaction::isInPlace() const
{
    const std::lock_guard lock(d->mutex);
    return d->inPlace;
}

QString Compaction::shutDownDatabase() const
{
    const std::lock_guard lock(d->mutex);
    return d->shutDown ? d->shutDownName : QString();
}

}  // namespace kirve::db
