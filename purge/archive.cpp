#include "purge/archive.h"

#include "db/connection.h"
#include "db/databasecopy.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"

namespace kirve {
namespace {

const QStringList activeTableTriggers{
    "select trim(rdb$trigger_name) from rdb$triggers",
    "where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0",
    "and rdb$relation_name is not null",
};

// A name as SQL writes it to mean exactly that name.
QString quoted(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

void setTriggers(db::Query &query, const QStringList &triggers, const char *state)
{
    for (const QString &trigger : triggers) {
        query.setSql({QStringLiteral("alter trigger %1 %2").arg(quoted(trigger), QLatin1String(state))});
        query.open();
    }
}

// Deletes every row of another year from the purge's tables of the copy. Its triggers do not run
// meanwhile (they are made inactive, then active again), so that the tables outside those stay
// whole, and its database triggers neither (the copy's attachment runs none).
void keepOnlyTheYear(db::Connection &copy, qint32 year)
{
    db::Transaction transaction(copy);
    db::Query query(copy, transaction);
    QStringList triggers;
    query.setSql(activeTableTriggers);
    for (query.open(); !query.eof(); query.next())
        triggers << query.value(0).toString();
    setTriggers(query, triggers, "inactive");
    transaction.commit();

    query.setSql(*buildTrimmingBlock(PurgeSelection::everyKind(year)));
    query.setParameter(QLatin1String(yearParameter), year);
    query.open();
    transaction.commit();

    setTriggers(query, triggers, "active");
    transaction.commit();
}

}  // namespace

struct YearArchive::Private {
    Private(const db::ConnectionSettings &source, const QString &file, qint32 year) : copy(source, file), year(year) {}

    db::DatabaseCopy copy;
    const qint32 year;
};

YearArchive::YearArchive(const db::ConnectionSettings &source, const QString &file, qint32 year)
    : d(std::make_unique<Private>(source, file, year))
{
}

YearArchive::~YearArchive() = default;

ArchiveReport YearArchive::make(const QString &backupFile, const db::Backup::Progress &progress,
                                std::optional<db::BackupResult> &backup)
{
    const db::BackupResult copied = d->copy.make(backupFile, progress);
    if (!backupFile.isEmpty())
        backup = copied;
    try {
        ArchiveReport report{d->copy.file(), std::nullopt, {}};
        db::Connection archive(d->copy.settings());
        archive.connect();
        keepOnlyTheYear(archive, d->year);
        {
            db::Transaction counting(archive);
            counting.setReadOnly(true);
            report.tables = rowsOfYear(counting, d->year);
            counting.commit();
        }
        report.size = archive.sizeInBytes();
        archive.close();
        d->copy.keep();
        return report;
    } catch (const db::Error &) {
        d->copy.remove();
        throw;
    }
}

void YearArchive::remove() noexcept
{
    d->copy.remove();
}

void YearArchive::abandon() noexcept
{
    d->copy.abandon();
}

TableCounts YearArchive::rowsOfYear(db::Transaction &transaction, qint32 year)
{
    db::Query query(transaction.connection(), transaction);
    query.setSql(*buildCountingBlock(PurgeSelection::everyKind(year)));
    query.setParameter(QLatin1String(yearParameter), year);
    TableCounts rows;
    for (query.open(); !query.eof(); query.next())
        rows.push_back(tableRowsOf(query));
    return rows;
}

}  // namespace kirve
