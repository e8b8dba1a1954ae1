#include "purge/archive.h"

#include "db/connection.h"
#include "db/databasecopy.h"
#include "db/query.h"
#include "db/transaction.h"
#include "os/kirvepurgetext.h"
#include "purge/purgeblock.h"

#include <atomic>

namespace kirve {
namespace {

const QStringList activeTableTriggers{
    "select trim(rdb$trigger_name) from rdb$triggers",
    "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0",
    "and rdb$relation_name is not null",
};

void setTriggers(db::Query &query, const QStringList &triggers, const char *state)
{
    for (const QString &trigger : triggers) {
        query.setSql({QStringLiteral("alter trigger %1 %2").arg(db::quotedName(trigger), QLatin1String(state))});
        query.open();
    }
}

// Deletes every row of another year from the chosen tables of the copy, one table after the
// other in block order, so that a failure names its table. Its triggers do not run meanwhile
// (they are made inactive, then active again), and its database triggers neither (the copy's
// attachment runs none).
void keepOnlyTheYear(db::Connection &copy, const PurgeSelection &selection)
{
    db::Transaction transaction(copy);
    db::Query query(copy, transaction);
    QStringList triggers;
    query.setSql(activeTableTriggers);
    for (query.open(); !query.eof(); query.next())
        triggers << query.value(0).toString();
    setTriggers(query, triggers, "inactive");
    transaction.commit();

    for (const QString &table : selectedTables(selection)) {
        query.setSql(
            {QStringLiteral("delete from %1 where NAM is distinct from :%2").arg(table, QLatin1String(yearParameter))});
        query.setParameter(QLatin1String(yearParameter), selection.year);
        try {
            query.open();
        } catch (const db::Error &error) {
            throw db::Error(
                KirvePurge::tr("deleting the rows of other years from %1 failed: %2").arg(table, error.message()),
                error.codes(), error.sqlState());
        }
    }
    transaction.commit();

    setTriggers(query, triggers, "active");
    transaction.commit();
}

}  // namespace

ArchiveError::ArchiveError(const db::Error &cause)
    : db::Error(KirvePurge::tr("the archive could not be made: %1").arg(cause.message()), cause.codes(),
                cause.sqlState())
{}

struct YearArchive::Private {
    Private(const db::ConnectionSettings &source, const QString &file, const PurgeSelection &selection)
        : copy(source, file),
          selection(selection)
    {}

    db::DatabaseCopy copy;
    const PurgeSelection selection;
    std::atomic<bool> complete = false;
};

YearArchive::YearArchive(const db::ConnectionSettings &source, const QString &file, const PurgeSelection &selection)
{
    try {
        d = std::make_unique<Private>(source, file, selection);
    } catch (const db::Error &error) {
        throw ArchiveError(error);
    }
}

YearArchive::~YearArchive() = default;

ArchiveReport YearArchive::make(const QString &backupFile, const db::Backup::Progress &progress,
                                std::optional<db::BackupResult> &backup)
{
    try {
        const db::BackupResult copied = d->copy.make(backupFile, progress);
        if (!backupFile.isEmpty())
            backup = copied;
        db::Connection archive(d->copy.settings());
        archive.connect();
        keepOnlyTheYear(archive, d->selection);
        db::Transaction counting(archive);
        counting.setReadOnly(true);
        ArchiveReport report = contents(counting, d->copy.file(), d->selection);
        counting.commit();
        report.size = archive.sizeInBytes();
        archive.close();
        d->copy.keep();
        d->complete = true;
        return report;
    } catch (const db::Error &error) {
        d->copy.remove();
        throw ArchiveError(error);
    }
}

bool YearArchive::remove() noexcept
{
    return d->copy.remove();
}

bool YearArchive::isUnfinished() const noexcept
{
    return !d->complete && d->copy.isAtItsName();
}

void YearArchive::abandon() noexcept
{
    d->copy.abandon();
}

ArchiveReport YearArchive::contents(db::Transaction &transaction, const QString &file, const PurgeSelection &selection)
{
    ArchiveReport report{file, std::nullopt, {}, {}};
    const QStringList tables = selectedTables(selection);
    {
        db::Query query(transaction.connection(), transaction);
        query.setSql(*buildCountingBlock(selection));
        query.setParameter(QLatin1String(yearParameter), selection.year);
        for (query.open(); !query.eof(); query.next())
            report.tables.push_back(tableRowsOf(query));
    }
    for (SideEffect &effect : findSideEffects(transaction, tables)) {
        if (effect.kind == SideEffect::Kind::ForeignKey && !tables.contains(effect.otherTable))
            report.otherTablesChanged.push_back(std::move(effect));
    }
    return report;
}

}  // namespace kirve
