#include "backup/compactionrecord.h"

#include "backup/databasestate.h"
#include "db/connection.h"
#include "db/databaseproperties.h"
#include "os/filereplacement.h"
#include "os/privatefolder.h"
#include "text/kirvepurgetext.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

namespace kirve::backup {
namespace {

constexpr char heading[] = "kirve compaction 1";

// The file a record names, at the database's name or at the old file's: empty when neither.
QString recordedFileAt(const CompactionRecord &record, const QStringList &names)
{
    for (const QString &name : names) {
        QString error;
        const std::optional<os::FileStatus> there = os::fileStatus(name, error);
        if (there && there->device == record.device && there->inode == record.inode)
            return name;
    }
    return {};
}

// The database's state, read on an attachment of its own. The killed run's backup may still hold
// the one attachment its shutdown allows, reading on to the end of the database: waited for.
DatabaseState stateWhenFree(const db::ConnectionSettings &at)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        try {
            db::Connection probe(at);
            probe.connect();
            DatabaseState state = readDatabaseState(probe);
            probe.close();
            return state;
        } catch (const db::Error &error) {
            if (!error.hasCode(isc_shutdown) || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// Puts one database back as the record says; true once nothing is left to do for it.
bool putBack(db::ClientLibrary &client, const db::ConnectionSettings &login, const QString &file,
             const CompactionRecord &record, QStringList &notes)
{
    db::ConnectionSettings at = login;
    at.database = file;
    at.databaseTriggers = false;
    DatabaseState state;
    try {
        state = stateWhenFree(at);
    } catch (const db::Error &error) {
        notes << KirvePurge::tr("%1 may have been left shut down by a compaction that was ended, and could not be "
                                "looked at: %2; gfix -online brings it back")
                     .arg(file, error.message());
        return false;
    }
    const bool readOnlyOurs = record.madeReadOnly && state.readOnly;
    if (state.shutdown != DatabaseState::Shutdown::Single && !readOnlyOurs)
        return true;  // as the run found it, or changed since by someone else
    try {
        if (readOnlyOurs)
            db::setAccessMode(client, login, file, db::AccessMode::ReadWrite);
        if (state.shutdown == DatabaseState::Shutdown::Single)
            db::bringOnline(client, login, file);
    } catch (const db::Error &error) {
        notes << KirvePurge::tr("%1 was left shut down by a compaction that was ended, and could not be brought back: "
                                "%2; gfix -online brings it back")
                     .arg(file, error.message());
        return false;
    }
    notes << KirvePurge::tr("%1 was left shut down by a compaction that was ended; it is back online").arg(file);
    return true;
}

}  // namespace

QByteArray CompactionRecord::text() const
{
    return QStringLiteral("%1\ndevice %2\ninode %3\nmade read-only %4\nfile %5\n")
        .arg(QLatin1String(heading))
        .arg(device)
        .arg(inode)
        .arg(madeReadOnly ? 1 : 0)
        .arg(file)
        .toUtf8();
}

std::optional<CompactionRecord> CompactionRecord::readFrom(const QString &folder)
{
    QFile file(QDir(folder).filePath(QLatin1String(os::privateFolderRecordFile)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(u'\n');
    if (lines.size() < 5 || lines.at(0) != QLatin1String(heading) || !lines.at(1).startsWith(u"device ")
        || !lines.at(2).startsWith(u"inode ") || !lines.at(3).startsWith(u"made read-only ")
        || !lines.at(4).startsWith(u"file "))
        return std::nullopt;
    CompactionRecord record;
    bool deviceRead = false;
    bool inodeRead = false;
    record.device = lines.at(1).mid(7).toLongLong(&deviceRead);
    record.inode = lines.at(2).mid(6).toLongLong(&inodeRead);
    record.madeReadOnly = lines.at(3).mid(15) == u'1';
    record.file = lines.at(4).mid(5);
    if (!deviceRead || !inodeRead)
        return std::nullopt;
    return record;
}

CompactionLeftovers settleKilledCompactions(db::ClientLibrary &client, const db::ConnectionSettings &database,
                                            const QString &path, const QString &keptName)
{
    CompactionLeftovers leftovers;
    os::PrivateFolder::visitBeside(path, [&](const QString &folder, os::PrivateFolder::Maker maker) {
        const bool abandoned = maker == os::PrivateFolder::Maker::Gone;
        const std::optional<CompactionRecord> record = CompactionRecord::readFrom(folder);
        if (!record)
            return abandoned;  // another run's folder, of no use once that run is gone
        if (record->file != path)
            return false;  // another database's, for its own runs to settle
        if (!abandoned) {
            leftovers.compactingNow = true;
            return false;
        }
        const QString file = recordedFileAt(*record, {path, keptName});
        return file.isEmpty() || putBack(client, database, file, *record, leftovers.notes);
    });
    return leftovers;
}

}  // namespace kirve::backup
