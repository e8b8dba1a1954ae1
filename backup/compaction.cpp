#include "backup/compaction.h"

#include "backup/compactionrecord.h"
#include "backup/databasecopy.h"
#include "backup/databasestate.h"
#include "db/clientlibrary.h"
#include "db/clientplatform.h"
#include "db/connection.h"
#include "db/databaseproperties.h"
#include "db/query.h"
#include "db/transaction.h"
#include "os/filereplacement.h"
#include "os/privatefolder.h"
#include "os/thismachine.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kirve::backup {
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
    QStringLiteral(
        "select 'table ' || trim(rdb$relation_name) || iif(rdb$view_blr is null, '', ' view') from rdb$relations"),
    QStringLiteral("  where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral("union all select 'column ' || trim(rdb$relation_name) || '.' || trim(rdb$field_name) || ' '"),
    QStringLiteral("  || coalesce(rdb$null_flag, 0) from rdb$relation_fields where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral(
        "union all select 'index ' || trim(rdb$index_name) || ' on ' || trim(rdb$relation_name) || ' unique '"),
    QStringLiteral(
        "  || coalesce(rdb$unique_flag, 0) || ' inactive ' || coalesce(rdb$index_inactive, 0) from rdb$indices"),
    QStringLiteral("  where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral(
        "union all select 'trigger ' || trim(rdb$trigger_name) || ' inactive ' || coalesce(rdb$trigger_inactive, 0)"),
    QStringLiteral("  from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral("union all select 'procedure ' || trim(rdb$procedure_name) from rdb$procedures"),
    QStringLiteral("  where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral("union all select 'function ' || trim(rdb$function_name) from rdb$functions where "
                   "coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral(
        "union all select 'domain ' || trim(rdb$field_name) from rdb$fields where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral("  and rdb$field_name not starting with 'RDB$'"),
    QStringLiteral("union all select 'exception ' || trim(rdb$exception_name) from rdb$exceptions"),
    QStringLiteral("  where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral("union all select 'generator ' || trim(rdb$generator_name) from rdb$generators"),
    QStringLiteral("  where coalesce(rdb$system_flag, 0) = 0"),
    QStringLiteral(
        "union all select 'role ' || trim(rdb$role_name) from rdb$roles where coalesce(rdb$system_flag, 0) = 0"),
    // Not the grants on what Firebird names itself (RDB$..., MON$...), which it makes itself:
    // Firebird 5's restore grants USAGE on the implicit domains RDB$n, which the database it came
    // from had no grant for; Firebird 3 on grants the owner the monitoring tables.
    QStringLiteral(
        "union all select 'grant ' || trim(rdb$privilege) || ' ' || coalesce(trim(rdb$relation_name), '') || ' '"),
    QStringLiteral(
        "  || coalesce(trim(rdb$field_name), '') || ' to ' || trim(rdb$user) || ' ' || coalesce(rdb$grant_option, 0)"),
    QStringLiteral("  from rdb$user_privileges where rdb$relation_name not starting with 'RDB$'"),
    QStringLiteral("  and rdb$relation_name not starting with 'MON$'"),
};

// Another attachment than the one asking, by the words the collection's note uses too.
const QStringList otherAttachments{
    QStringLiteral("select a.mon$attachment_id, trim(a.mon$user), a.mon$remote_address, a.mon$remote_process"),
    QStringLiteral("from mon$attachments a where a.mon$attachment_id <> current_connection"),
    QStringLiteral("%1"),
    QStringLiteral("order by a.mon$attachment_id"),
};

// One line of metadataLines in words; as it is where it is not of a form known here.
QString describedObject(const QString &line)
{
    static const QRegularExpression table(QStringLiteral("^table (\\S+)( view)?$"));
    static const QRegularExpression column(QStringLiteral("^column (\\S+) (\\d+)$"));
    static const QRegularExpression index(QStringLiteral("^index (\\S+) on (\\S+) unique (\\d+) inactive (\\d+)$"));
    static const QRegularExpression trigger(QStringLiteral("^trigger (\\S+) inactive (\\d+)$"));
    static const QRegularExpression grant(QStringLiteral("^grant (\\S+) (\\S*) (\\S*) to (\\S+) (\\d+)$"));
    static const QRegularExpression named(
        QStringLiteral("^(procedure|function|domain|exception|generator|role) (\\S+)$"));
    const auto flag = [](const QRegularExpressionMatch &match, int field, const char *words) {
        return match.captured(field) == u'0' ? QString() : KirvePurge::tr(words);
    };
    if (const QRegularExpressionMatch m = table.match(line); m.hasMatch())
        return (m.hasCaptured(2) ? KirvePurge::tr("view %1") : KirvePurge::tr("table %1")).arg(m.captured(1));
    if (const QRegularExpressionMatch m = column.match(line); m.hasMatch())
        return KirvePurge::tr("column %1").arg(m.captured(1))
               + flag(m, 2, QT_TRANSLATE_NOOP("KirvePurge", " (not null)"));
    if (const QRegularExpressionMatch m = index.match(line); m.hasMatch()) {
        return KirvePurge::tr("index %1 on %2").arg(m.captured(1), m.captured(2))
               + flag(m, 3, QT_TRANSLATE_NOOP("KirvePurge", ", unique"))
               + flag(m, 4, QT_TRANSLATE_NOOP("KirvePurge", ", inactive"));
    }
    if (const QRegularExpressionMatch m = trigger.match(line); m.hasMatch())
        return KirvePurge::tr("trigger %1").arg(m.captured(1))
               + flag(m, 2, QT_TRANSLATE_NOOP("KirvePurge", ", inactive"));
    if (const QRegularExpressionMatch m = grant.match(line); m.hasMatch()) {
        const QString on = m.captured(3).isEmpty() ? m.captured(2) : m.captured(2) + u'.' + m.captured(3);
        return KirvePurge::tr("the grant of %1 on %2 to %3").arg(m.captured(1), on, m.captured(4))
               + flag(m, 5, QT_TRANSLATE_NOOP("KirvePurge", ", with grant option"));
    }
    if (const QRegularExpressionMatch m = named.match(line); m.hasMatch()) {
        static const QMap<QString, const char *> kinds{
            {QStringLiteral("procedure"), QT_TRANSLATE_NOOP("KirvePurge", "procedure %1")},
            {QStringLiteral("function"), QT_TRANSLATE_NOOP("KirvePurge", "function %1")},
            {QStringLiteral("domain"), QT_TRANSLATE_NOOP("KirvePurge", "domain %1")},
            {QStringLiteral("exception"), QT_TRANSLATE_NOOP("KirvePurge", "exception %1")},
            {QStringLiteral("generator"), QT_TRANSLATE_NOOP("KirvePurge", "generator %1")},
            {QStringLiteral("role"), QT_TRANSLATE_NOOP("KirvePurge", "role %1")},
        };
        return KirvePurge::tr(kinds.value(m.captured(1))).arg(m.captured(2));
    }
    return line;
}

QStringList column(db::Query &query, int index = 0)
{
    QStringList values;
    for (query.open(); !query.eof(); query.next())
        values << query.value(index).toString();
    return values;
}

}  // namespace

struct Compaction::Private {
    db::ConnectionSettings settings;  // the database's, as the user named it
    QString path;                     // its file on this machine
    QString keptName;
    db::ClientLibrary *client = nullptr;
    DatabaseState original;  // as the run found it

    mutable std::mutex mutex;
    std::atomic<bool> abandoned = false;
    DatabaseCopy *copy = nullptr;  // while run() makes one
    bool shutDown = false;         // by run(), through the server
    bool madeReadOnly = false;     // by run(), through the server: to be made writable again
    bool inPlace = false;          // the new file is at the name
    QString shutDownName;          // where the shut-down database is now
    // Through a server, what the run changes of the database, recorded beside it for as long
    // as it may have to be put back.
    std::unique_ptr<os::PrivateFolder> recordFolder;

    bool embedded() const { return settings.server.isEmpty(); }

    CompactionResult runSteps(const db::ConnectionSettings &database, const QString &backupFile, OldFile oldFile,
                              const Observer &observer);

    void failIfAbandoned() const
    {
        if (abandoned)
            throw db::Error(KirvePurge::tr("The compaction of %1 was given up").arg(path));
    }

    db::Error refusal(const QString &why) const
    {
        return db::Error(KirvePurge::tr("Not compacting %1: %2").arg(path, why));
    }

    // Takes the database's settings, puts back what killed compactions left, and refuses what
    // cannot be compacted before anything is done. The old file as it is.
    os::FileStatus prepare(const db::ConnectionSettings &database)
    {
        if (const QString unavailable = os::replacementUnavailable(); !unavailable.isEmpty())
            throw db::Error(KirvePurge::tr("Not compacting %1: %2").arg(database.database, unavailable));
        settings = database;
        client = &db::ClientLibrary::load(database.clientLibraryCandidates());
        if (!embedded() && !os::isThisMachine(database.server)) {
            throw db::Error(KirvePurge::tr("Not compacting %1: the server %2 is another machine, whose files cannot be "
                                           "renamed from here; compact it on the server")
                                .arg(database.database, database.server));
        }
        path = embedded() ? QDir::current().absoluteFilePath(database.database) : database.database;
        keptName = path + QLatin1String(keptSuffix);
        if (!embedded() && settleKilledCompactions(*client, settings, path, keptName).compactingNow)
            throw refusal(KirvePurge::tr("another run of kirve-purge is compacting it now"));
        const os::FileStatus there = plainFile();
        // Others are held off by the engine itself, embedded: one that shares the file with other
        // processes would let them change it while it is being rebuilt, and those changes go.
        if (embedded() && !db::embeddedEngineKeepsFilesToItself(*client, database)) {
            throw refusal(KirvePurge::tr("the embedded Firebird engine here lets other programs open and change the "
                                         "file while it is rebuilt; compact it through a server, or by hand while "
                                         "nobody uses it"));
        }
        if (!os::canGiveOwnership(there)) {
            throw refusal(KirvePurge::tr("the new file could not be given the old one's owner and group; run as its "
                                         "owner or as root"));
        }
        return there;
    }

    // The database's file, when it is one file of one name on this machine: another name of
    // it (a hard link) would keep the old file, a link would lead elsewhere.
    os::FileStatus plainFile() const
    {
        QString error;
        std::optional<os::FileStatus> there = os::fileStatus(path, error);
        if (there && there->symbolicLink) {
            throw refusal(KirvePurge::tr("it is a symbolic link, to %1; name the file itself")
                              .arg(QFileInfo(path).symLinkTarget()));
        }
        if (!QDir::isAbsolutePath(path) || !there || !there->regular) {
            throw refusal(KirvePurge::tr("it is not a file on this machine%1")
                              .arg(error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
        }
        // What a run that was ended at once left: a second name of the database itself goes; an
        // old file kept by an earlier compaction is the user's.
        if (const std::optional<os::FileStatus> kept = os::fileStatus(keptName, error)) {
            if (!kept->isSameFile(*there) || !os::removeIfSameFile(keptName, *there)) {
                throw refusal(KirvePurge::tr("%1 is there, the old file of an earlier compaction; move it away or "
                                             "remove it first")
                                  .arg(keptName));
            }
            there = os::fileStatus(path, error);
        }
        if (there && there->links > 1) {
            throw refusal(KirvePurge::tr("the file has %1 names (hard links), and only this one would lead to the new "
                                         "file; the others would keep the old one")
                              .arg(there->links));
        }
        return there.value_or(os::FileStatus{});
    }

    // Attaches the run's own attachment, saying plainly why a shut-down database refuses it.
    void attach(db::Connection &connection) const
    {
        try {
            connection.connect();
        } catch (const db::Error &error) {
            if (!error.hasCode(isc_shutdown))
                throw;
            throw db::Error(KirvePurge::tr("Not compacting %1: it is shut down, or another program holds the one "
                                           "attachment its maintenance allows; gfix -online brings it back (%2)")
                                .arg(path, error.message()),
                            error.codes(), error.sqlState());
        }
    }

    // What the database is, read on the run's attachment; refused where a rebuild would not
    // give back the same database, or could not be made here.
    void inspect(db::Connection &holder)
    {
        original = readDatabaseState(holder);
        if (original.shutdown != DatabaseState::Shutdown::Online)
            throw refusal(shutDownDatabaseNote(KirvePurge::tr("it"), original.shutdown));
        if (!original.secondaryFiles.isEmpty()) {
            throw refusal(KirvePurge::tr("it is kept in more than one file (also %1), and a rebuild would put it in "
                                         "one file and leave the others behind")
                              .arg(original.secondaryFiles.join(QStringLiteral(", "))));
        }
        if (!original.shadows.isEmpty()) {
            throw refusal(KirvePurge::tr("it has a shadow, %1, which a rebuild would make anew where the shadow is; "
                                         "drop the shadow first and make it again afterwards")
                              .arg(original.shadows.join(QStringLiteral(", "))));
        }
        // A restore makes its user the new database's owner; embedded it is made as the owner.
        if (!embedded() && original.owner.compare(settings.userName, Qt::CaseInsensitive) != 0) {
            throw refusal(KirvePurge::tr("it belongs to %1, and a database rebuilt through the server belongs to the "
                                         "user who rebuilds it, %2; compact it with the embedded engine, or by hand "
                                         "as %1")
                              .arg(original.owner, settings.userName));
        }
        refuseOthers(holder);
    }

    // The backup's attachment may outlive its service for a moment: until it is gone, the
    // shutdown lets nobody else in.
    void attachWhenFree(db::Connection &connection) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            try {
                connection.connect();
                return;
            } catch (const db::Error &error) {
                if (!error.hasCode(isc_shutdown) || std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            failIfAbandoned();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    db::ConnectionSettings at(const QString &database) const
    {
        db::ConnectionSettings each = settings;
        each.database = database;
        each.databaseTriggers = false;
        return each;
    }

    // The database's other attachments, each as "attachment N (user, address, program)".
    QStringList othersOn(db::Connection &connection)
    {
        db::Transaction transaction(connection);
        transaction.setReadOnly(true);
        db::Query query(connection, transaction);
        // Firebird 3 on lists the engine's own workers too, flagged as the system's.
        query.setSql(
            {QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = 'MON$ATTACHMENTS'"),
             QStringLiteral("and rdb$field_name = 'MON$SYSTEM_FLAG'")});
        query.open();
        const bool flagged = query.value(0).toLongLong() > 0;
        QStringList sql = otherAttachments;
        sql[2] = flagged ? QStringLiteral("and a.mon$system_flag = 0") : QString();
        query.setSql(sql);
        QStringList others;
        for (query.open(); !query.eof(); query.next()) {
            others << KirvePurge::tr("attachment %1 (%2)")
                          .arg(query.value(0).toLongLong())
                          .arg(db::attachmentHolder(query, 1));
        }
        transaction.commit();
        return others;
    }

    void refuseOthers(db::Connection &connection)
    {
        const QStringList others = othersOn(connection);
        if (!others.isEmpty()) {
            throw refusal(KirvePurge::tr("it is in use by %1; compacting needs the database to itself")
                              .arg(others.join(QStringLiteral(", "))));
        }
    }

    // Through the server, nobody may change the database from the backup's start to the swap,
    // or the change would be missing from the new file: what the run changes to see to that is
    // recorded first; new attachments are refused, and the shutdown cancelled rather than anyone
    // forced out, when one is open; then one attachment at a time, of SYSDBA or the owner, and
    // the database read-only, so that not even that one can write.
    void holdOffWriters()
    {
        record();
        try {
            db::shutDownToOneAttachment(*client, settings, settings.database);
        } catch (const db::Error &) {
            db::Connection probe(at(settings.database));
            attach(probe);
            refuseOthers(probe);
            throw;
        }
        {
            const std::lock_guard lock(mutex);
            shutDown = true;
            shutDownName = settings.database;
            madeReadOnly = !original.readOnly;
        }
        if (madeReadOnly)
            retryWhileTaken(
                [this] { db::setAccessMode(*client, settings, settings.database, db::AccessMode::ReadOnly); });
    }

    void record()
    {
        QString error;
        recordFolder = os::PrivateFolder::createBeside(path, error, os::PrivateFolder::AtPath::MayBeTaken);
        const os::FileStatus file = plainFile();
        const CompactionRecord written{path, file.device, file.inode, !original.readOnly};
        if (!recordFolder
            || !recordFolder->writeFile(QLatin1String(os::privateFolderRecordFile), written.text(), error))
            throw refusal(KirvePurge::tr("its shutdown could not be recorded beside it (%1)").arg(error));
    }

    // The one attachment the shutdown allows may be another's for a moment (a backup's that is
    // ending): tried again, for a while.
    void retryWhileTaken(const std::function<void()> &change) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            try {
                change();
                return;
            } catch (const db::Error &) {
                if (std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            failIfAbandoned();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Through the server, the one attachment the shutdown allows, taken back once the backup has
    // let go of it; the database must still be as the run left it, read-only and shut down, or
    // someone may have written to it meanwhile.
    void takeBack(db::Connection &holder)
    {
        attachWhenFree(holder);
        const DatabaseState now = readDatabaseState(holder);
        if ((madeReadOnly && !now.readOnly) || now.shutdown != DatabaseState::Shutdown::Single) {
            throw refusal(KirvePurge::tr("someone made it writable or brought it online while it was being rebuilt, "
                                         "so the new file could lack what was written meanwhile"));
        }
    }

    // Undoes what the run changed of the database, where it is now: writable again, online. A
    // backup given up on the server reads on to the end of the database, holding the one
    // attachment the shutdown allows until then: tried again meanwhile, for a while.
    void putBack() noexcept
    {
        const auto deadline = std::chrono::steady_clock::now() + onlineWait;
        for (;;) {
            if (putBackOnce())
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                // Named by shutDownDatabase() to whoever reports the run; the next run tries again.
                if (recordFolder)
                    recordFolder->leave();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        recordFolder.reset();
    }

    bool putBackOnce() noexcept
    {
        QString name;
        bool writable = false;
        {
            const std::lock_guard lock(mutex);
            if (!shutDown && !madeReadOnly)
                return true;
            name = shutDownName;
            writable = madeReadOnly;
        }
        try {
            if (writable)
                db::setAccessMode(*client, settings, name, db::AccessMode::ReadWrite);
            db::bringOnline(*client, settings, name);
        } catch (const db::Error &) {
            return false;
        }
        const std::lock_guard lock(mutex);
        shutDown = false;
        madeReadOnly = false;
        return true;
    }
    Contents contentsOf(db::Connection &connection)
    {
        Contents contents;
        db::Transaction transaction(connection);
        transaction.setReadOnly(true);
        db::Query query(connection, transaction);
        query.setSql(metadataLines);
        contents.metadata = column(query);
        contents.metadata.sort();
        query.setSql({QStringLiteral("select trim(rdb$relation_name) from rdb$relations"),
                      QStringLiteral("where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0")});
        for (const QString &table : column(query)) {
            failIfAbandoned();
            query.setSql({QStringLiteral("select count(*) from %1").arg(db::quotedName(table))});
            query.open();
            contents.rows.insert(table, query.value(0).toLongLong());
        }
        query.setSql({QStringLiteral(
            "select trim(rdb$generator_name) from rdb$generators where coalesce(rdb$system_flag, 0) = 0")});
        for (const QString &generator : column(query)) {
            query.setSql({QStringLiteral("select gen_id(%1, 0) from rdb$database").arg(db::quotedName(generator))});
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
                return KirvePurge::tr("the new file lacks the database's %1").arg(describedObject(line));
        }
        for (const QString &line : rebuilt.metadata) {
            if (!old.metadata.contains(line))
                return KirvePurge::tr("the new file has %1, which the database has not").arg(describedObject(line));
        }
        return {};
    }

    // The new file, made by `copy`, against the old one that `holder` holds: given the old
    // file's owner and mode, and its header's settings, it must hold the same database.
    void checkNewFile(const QString &rebuilt, const os::FileStatus &old, db::Connection &holder)
    {
        QString error;
        if (!os::giveOwnership(rebuilt, old, error))
            throw db::Error(
                KirvePurge::tr("Cannot give the new file of %1 the old one's owner and mode: %2").arg(path, error));
        if (original.readOnly)
            db::setAccessMode(*client, at(rebuilt), rebuilt, db::AccessMode::ReadOnly);
        DatabaseState newState;
        Contents newContents;
        {
            db::Connection fresh(at(rebuilt));
            fresh.connect();
            newState = readDatabaseState(fresh);
            newContents = contentsOf(fresh);
            fresh.close();
        }
        QString differs = original.headerDifference(newState);
        if (differs.isEmpty())
            differs = difference(contentsOf(holder), newContents);
        if (!differs.isEmpty())
            throw refusal(KirvePurge::tr("the new file is not the same database: %1").arg(differs));
    }

    // The new file at the name, the old one kept beside it, in one step; the old file is put back
    // as it was found, where it is kept.
    void swap(const QString &rebuilt, db::Connection &holder)
    {
        {
            const std::lock_guard lock(mutex);
            failIfAbandoned();
            QString error;
            if (!os::replaceKeepingOld(rebuilt, path, keptName, error))
                throw refusal(error);
            shutDownName = keptName;  // the old file, shut down, is there now
            inPlace = true;
        }
        try {
            holder.close();
        } catch (const db::Error &) {
            // The old file is no longer at the name; its attachment ends all the same.
        }
        putBack();
    }

    // The name opens, as the new file; until it is known to, the old file stays.
    CompactionResult result(const os::FileStatus &old, std::optional<BackupResult> backup, OldFile oldFile) const
    {
        CompactionResult done{path, old.size, 0, keptName, std::move(backup), {}};
        QString error;
        if (const std::optional<os::FileStatus> now = os::fileStatus(path, error))
            done.bytesAfter = now->size;
        try {
            db::Connection atName(at(settings.database));
            atName.connect();
            atName.close();
        } catch (const db::Error &failure) {
            done.problem = failure.message();
            return done;
        }
        if (oldFile == OldFile::Remove && os::removeIfSameFile(keptName, old))
            done.oldFile.clear();
        return done;
    }
};

Compaction::Compaction() : d(std::make_unique<Private>()) {}

Compaction::~Compaction() = default;

void Compaction::check(const db::ConnectionSettings &database)
{
    d->prepare(database);
    db::Connection probe(d->at(d->settings.database));
    d->attach(probe);
    d->inspect(probe);
    probe.close();
}

CompactionLeftovers Compaction::settleLeftovers(const db::ConnectionSettings &database)
{
    if (database.server.isEmpty() || !os::isThisMachine(database.server) || !os::replacementUnavailable().isEmpty())
        return {};
    try {
        db::ClientLibrary &client = db::ClientLibrary::load(database.clientLibraryCandidates());
        return settleKilledCompactions(client, database, database.database,
                                       database.database + QLatin1String(keptSuffix));
    } catch (const db::Error &) {
        return {};  // no client: the run says so itself
    }
}

CompactionResult Compaction::run(const db::ConnectionSettings &database, const QString &backupFile, OldFile oldFile,
                                 const Observer &observer)
{
    try {
        return d->runSteps(database, backupFile, oldFile, observer);
    } catch (const db::Error &) {
        // Given up, the engine fails in its own words (a file it was writing is gone): the run
        // says why it ended.
        d->failIfAbandoned();
        throw;
    }
}

CompactionResult Compaction::Private::runSteps(const db::ConnectionSettings &database, const QString &backupFile,
                                               OldFile oldFile, const Observer &observer)
{
    const auto started = [&observer](Step step) {
        if (observer.stepStarted)
            observer.stepStarted(step);
    };
    failIfAbandoned();
    const os::FileStatus old = prepare(database);
    // Embedded, this attachment holds the file for this process until the swap. It reads the
    // old file's rows for the check, and leaves their old versions to the file that goes.
    db::ConnectionSettings holding = at(settings.database);
    holding.collectGarbage = false;
    db::Connection holder(holding);
    attach(holder);
    inspect(holder);
    // The shutdown is ended by the service, which the one attachment it allows must leave to.
    const auto broughtBack = qScopeGuard([this, &holder] {
        try {
            holder.close();
        } catch (const db::Error &) {
            // Gone all the same.
        }
        putBack();
    });
    DatabaseCopy rebuilding(settings, path, DatabaseCopy::Purpose::Replacement);
    if (embedded()) {
        rebuilding.restoreAs(original.owner);
    } else {
        holder.close();
        holdOffWriters();
    }
    started(Step::Backup);
    {
        const std::lock_guard lock(mutex);
        failIfAbandoned();
        copy = &rebuilding;
    }
    const auto released = qScopeGuard([this] {
        const std::lock_guard lock(mutex);
        copy = nullptr;
    });
    std::optional<BackupResult> backup = rebuilding.make(backupFile, observer.backingUp, [&] {
        started(Step::Restore);
        if (!embedded())
            takeBack(holder);
    });
    if (backupFile.isEmpty())
        backup.reset();
    started(Step::Check);
    checkNewFile(rebuilding.workingFile(), old, holder);
    started(Step::Swap);
    swap(rebuilding.workingFile(), holder);
    return result(old, std::move(backup), oldFile);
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

}  // namespace kirve::backup
