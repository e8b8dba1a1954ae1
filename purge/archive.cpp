#include "purge/archive.h"

#include "backup/databasecopy.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/archiverecord.h"
#include "purge/purgeblock.h"
#include "text/kirvepurgetext.h"

#include <atomic>

namespace kirve::purge {
namespace {

const QStringList activeTableTriggers{
    QStringLiteral("select trim(rdb$trigger_name) from rdb$triggers"),
    QStringLiteral("where coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$trigger_inactive, 0) = 0"),
    QStringLiteral("and rdb$relation_name is not null"),
};

void setTriggers(db::Query &query, const QStringList &triggers, const char *state)
{
    for (const QString &trigger : triggers) {
        query.setSql({QStringLiteral("alter trigger %1 %2").arg(db::quotedName(trigger), QLatin1String(state))});
        query.open();
    }
}

// Deletes every row of another year from the chosen tables of the copy, one table after the
// other in block order, so that a failure names its table; `beforeEachTable` may end it. Its
// triggers do not run meanwhile (they are made inactive, then active again), and its database
// triggers neither (the copy's attachment runs none).
void keepOnlyTheYear(db::Connection &copy, const PurgeSelection &selection, const YearArchive::Observer &observer,
                     const std::function<void()> &beforeEachTable)
{
    db::Transaction transaction(copy);
    db::Query query(copy, transaction);
    QStringList triggers;
    query.setSql(activeTableTriggers);
    for (query.open(); !query.eof(); query.next())
        triggers << query.value(0).toString();
    setTriggers(query, triggers, "inactive");
    transaction.commit();

    const QStringList tables = selectedTables(selection);
    for (qsizetype index = 0; index < tables.size(); ++index) {
        const QString &table = tables.at(index);
        if (observer.trimming)
            observer.trimming(table, static_cast<int>(index), static_cast<int>(tables.size()));
        beforeEachTable();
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

// What the archive will say of itself, read from the database it is made from.
ArchiveRecord recordOf(const db::ConnectionSettings &source, const PurgeSelection &selection)
{
    db::Connection connection(source);
    connection.connect();
    db::Transaction transaction(connection);
    transaction.setReadOnly(true);
    ArchiveRecord record = newArchiveRecord(transaction, selection);
    transaction.commit();
    connection.close();
    return record;
}

}  // namespace

ArchiveError::ArchiveError(const db::Error &cause)
    : db::Error(KirvePurge::tr("the archive could not be made: %1").arg(cause.message()), cause.codes(),
                cause.sqlState())
{}

struct YearArchive::Private {
    Private(const db::ConnectionSettings &from, const QString &file, const PurgeSelection &chosen)
        : source(from),
          copy(from, from.server.isEmpty() ? file : copyName(file)),
          archive(copy.settings(), file),
          selection(chosen)
    {
        archive.leaveGarbageInSource();
    }

    // The trimmed copy is copied once more, so that the archive holds the year's rows in its
    // pages and nothing else: the pages the trim freed stay behind, and go with the copy.
    void rebuild()
    {
        archive.make();
        if (!copy.remove())
            throw db::Error(KirvePurge::tr("The copy %1 could not be dropped").arg(copy.file()));
    }

    void failIfAbandoned() const
    {
        if (abandoned)
            throw db::Error(KirvePurge::tr("The copy into %1 was given up").arg(copy.file()));
    }

    const db::ConnectionSettings source;
    backup::DatabaseCopy copy;     // of the whole database, then trimmed to the year
    backup::DatabaseCopy archive;  // of the trimmed copy
    const PurgeSelection selection;
    std::optional<ArchiveReport> made;  // once complete
    std::atomic<bool> complete = false;
    std::atomic<bool> abandoned = false;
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

ArchiveReport YearArchive::make(const QString &backupFile, const backup::Backup::Progress &progress,
                                std::optional<backup::BackupResult> &backup, const Observer &observer)
{
    const auto started = [&observer](Step step) {
        if (observer.stepStarted)
            observer.stepStarted(step);
    };
    try {
        const ArchiveRecord record = recordOf(d->source, d->selection);
        const backup::BackupResult copied = d->copy.make(backupFile, progress, [&] { started(Step::Restoring); });
        if (!backupFile.isEmpty())
            backup = copied;
        started(Step::Trimming);
        {
            db::Connection trimmed(d->copy.settings());
            trimmed.connect();
            keepOnlyTheYear(trimmed, d->selection, observer, [this] { d->failIfAbandoned(); });
            writeArchiveRecord(trimmed, record);
            trimmed.close();
        }
        started(Step::Rebuilding);
        d->rebuild();
        // Counted where no deleted row is left to read past.
        started(Step::Counting);
        db::Connection archive(d->archive.settings());
        archive.connect();
        db::Transaction counting(archive);
        counting.setReadOnly(true);
        ArchiveReport report = contents(counting, d->archive.file(), d->selection);
        counting.commit();
        report.size = archive.sizeInBytes();
        archive.close();
        d->archive.keep();
        d->made = report;
        d->complete = true;
        return report;
    } catch (const db::Error &error) {
        remove();
        throw ArchiveError(error);
    }
}

bool YearArchive::remove() noexcept
{
    const bool archiveGone = d->archive.remove();
    return d->copy.remove() && archiveGone;
}

UnfinishedArchive YearArchive::unfinished() const noexcept
{
    UnfinishedArchive left;
    if (!d->complete && d->archive.isAtItsName())
        left.file = d->archive.file();
    if (d->copy.isAtItsName())
        left.copy = d->copy.file();
    return left;
}

UnfinishedArchive YearArchive::leftAtOnce() noexcept
{
    UnfinishedArchive left;
    const auto leftOf = [&left](backup::DatabaseCopy &copy, QString &there) {
        switch (copy.leftAtOnce()) {
        case backup::DatabaseCopy::Left::Nothing:
            break;
        case backup::DatabaseCopy::Left::There:
            there = copy.file();
            break;
        case backup::DatabaseCopy::Left::Perhaps:
            left.perhaps << copy.file();
            break;
        }
    };
    QString archive;
    leftOf(d->archive, archive);
    leftOf(d->copy, left.copy);
    if (!isKept()) {
        left.file = archive;
        left.fileIsWhole = d->complete;
    }
    return left;
}

bool YearArchive::isKept() const noexcept
{
    return d->complete && !d->abandoned;
}

std::optional<ArchiveReport> YearArchive::keptReport() const
{
    return isKept() ? d->made : std::nullopt;
}

void YearArchive::abandon() noexcept
{
    d->abandoned = true;
    d->copy.abandon();
    d->archive.abandon();
}

QString YearArchive::copyName(const QString &file)
{
    return file + QStringLiteral(".partial");
}

TableCounts YearArchive::countYear(db::Transaction &transaction, const PurgeSelection &selection)
{
    db::Query query(transaction.connection(), transaction);
    query.setSql(*buildCountingBlock(selection));
    query.setParameter(QLatin1String(yearParameter), selection.year);
    TableCounts counts;
    for (query.open(); !query.eof(); query.next())
        counts.push_back(tableRowsOf(query));
    return counts;
}

ArchiveReport YearArchive::contents(db::Transaction &transaction, const QString &file, const PurgeSelection &selection)
{
    ArchiveReport report{file, std::nullopt, {}, {}};
    const QStringList tables = selectedTables(selection);
    report.tables = countYear(transaction, selection);
    for (SideEffect &effect : findSideEffects(transaction, tables)) {
        if (effect.kind == SideEffect::Kind::ForeignKey && !tables.contains(effect.otherTable))
            report.otherTablesChanged.push_back(std::move(effect));
    }
    return report;
}

}  // namespace kirve::purge
