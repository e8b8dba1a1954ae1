#include "purge/purgereport.h"

#include "db/connection.h"
#include "db/error.h"
#include "text/kirvepurgetext.h"

#include <QScopeGuard>

#include <algorithm>

namespace kirve::purge {
namespace {

// The purge is to delete what the archive keeps, table by table: a row of the year added or
// taken away since the archive's backup makes them differ.
void refuseUnlessTheArchiveHoldsThem(const TableCounts &deleted, const ArchiveReport &archive, qint32 year)
{
    for (const TableRows &purged : deleted) {
        const auto kept = std::ranges::find(archive.tables, purged.table, &TableRows::table);
        const qint64 keptRows = kept == archive.tables.end() ? -1 : kept->rows;
        if (keptRows != purged.rows) {
            throw db::Error(KirvePurge::tr("The purge would delete %1 rows of %2 from %3, and the archive %4 holds "
                                           "%5: the table changed since the archive was made")
                                .arg(purged.rows)
                                .arg(year)
                                .arg(purged.table, archive.file)
                                .arg(keptRows));
        }
    }
}

// A year that the database's year domain cannot hold (a SMALLINT's past 32767), said in words
// the user can act on before the server says "numeric value is out of range".
void refuseUnlessTheYearFits(db::Query &prepared, qint32 year)
{
    const std::optional<db::Query::Range> range = prepared.parameterRange(QLatin1String(yearParameter));
    if (!range || (year >= range->lowest && year <= range->highest))
        return;
    const QString message = year > range->highest
                                ? KirvePurge::tr("The year %1 is too large for this database: its years (domain "
                                                 "DM_NAM) go from %2 to %3")
                                : KirvePurge::tr("The year %1 is too small for this database: its years (domain "
                                                 "DM_NAM) go from %2 to %3");
    throw db::Error(message.arg(year).arg(range->lowest).arg(range->highest));
}

// The server's "Column unknown NAM" names no table: the tables of the selection that lack the
// year column, read from the database's own description. Empty when that cannot be read.
QStringList tablesWithoutYearColumn(db::Connection &connection, const QStringList &tables)
{
    QStringList quoted;
    for (const QString &table : tables)  // the program's own names, never outside input
        quoted << u'\'' + table.toUpper() + u'\'';
    try {
        db::Transaction transaction(connection);
        db::Query query(connection, transaction);
        query.setSql({QStringLiteral("select trim(r.rdb$relation_name) from rdb$relations r "
                                     "where r.rdb$relation_name in (%1) and not exists (select 1 from "
                                     "rdb$relation_fields f where f.rdb$relation_name = r.rdb$relation_name "
                                     "and f.rdb$field_name = 'NAM')")
                          .arg(quoted.join(u','))});
        QStringList found;
        for (query.open(); !query.eof(); query.next())
            found << query.value(0).toString();
        transaction.rollback();
        QStringList lacking;  // in block order
        for (const QString &table : tables) {
            if (found.contains(table, Qt::CaseInsensitive))
                lacking << table;
        }
        return lacking;
    } catch (const db::Error &) {
        return {};  // the server's own text is said all the same
    }
}

}  // namespace

ReportingPurge::ReportingPurge(db::Connection &connection)
    : m_transaction(connection),
      m_query(connection, m_transaction),
      m_run(connection, m_query)
{}

void ReportingPurge::run(const PurgeSelection &selection, Mode mode, PurgeReport &report, const Observer &observer,
                         const Keeping &keeping)
{
    m_statementStarted = false;
    const std::optional<QStringList> block =
        mode == Mode::Count ? buildCountingBlock(selection) : buildReportingPurgeBlock(selection);
    if (!block)
        return;
    const QStringList tables = selectedTables(selection);
    const auto announce = [&](qsizetype index) {
        if (observer.tableStarted && index < tables.size())
            observer.tableStarted(tables.at(index), static_cast<int>(index), static_cast<int>(tables.size()));
    };

    PurgeRun::Observer hooks;
    if (mode == Mode::Delete)
        hooks.preparing = [&] { keep(selection, keeping, observer, report); };
    hooks.executing = [&] {
        refuseUnlessTheYearFits(m_query, selection.year);
        if (mode == Mode::Delete)
            m_purgeTransaction = m_transaction.id();
        else if (!keeping.archiveFile.isEmpty())
            report.archive = YearArchive::contents(m_transaction, keeping.archiveFile, selection);
        report.sideEffects = findSideEffects(m_transaction, tables);
        if (observer.sideEffectsFound)
            observer.sideEffectsFound(report.sideEffects);
        announce(0);
        m_statementStarted = true;
    };
    hooks.row = [&](const db::Query &row) {
        report.tables.push_back(tableRowsOf(row));
        if (observer.tableFinished)
            observer.tableFinished(report.tables.back());
        announce(static_cast<qsizetype>(report.tables.size()));
        return true;
    };
    hooks.committing = [&] {
        if (mode == Mode::Delete && report.archive)
            refuseUnlessTheArchiveHoldsThem(report.tables, *report.archive, selection.year);
    };
    // A database trigger that writes at every commit would make the preview's read-only commit
    // fail; the preview names those triggers instead of running them.
    db::ConnectionSettings settings = m_transaction.connection().settings();
    settings.databaseTriggers = mode != Mode::Count;
    m_transaction.connection().setSettings(settings);
    m_transaction.setReadOnly(mode == Mode::Count);

    // An archive whose year was not purged goes again; one whose purge may have been committed
    // stays. The report says what is left. The server is asked without the lock, which a
    // program ended at once takes to say what is left (leftAtOnce()).
    const auto archiveUnlessPurged = qScopeGuard([this, &report] {
        YearArchive *archive = nullptr;
        {
            const std::lock_guard lock(m_keepingMutex);
            archive = m_archive.get();
        }
        if (archive
            && (m_run.outcome() == PurgeRun::Outcome::Cancelled || m_run.outcome() == PurgeRun::Outcome::Failed)) {
            if (archive->remove())
                report.archive.reset();
            report.unfinishedArchive = archive->unfinished();
        }
        const std::lock_guard lock(m_keepingMutex);
        m_archive.reset();
    });
    try {
        m_run.run(*block, selection.year, hooks);
    } catch (const db::Error &error) {
        if (!error.hasCode(isc_dsql_field_err))
            throw;
        const QStringList lacking = tablesWithoutYearColumn(m_transaction.connection(), tables);
        if (lacking.isEmpty())
            throw;
        const QString message = lacking.size() == 1 ? KirvePurge::tr("Table %1 has no year column NAM: %2")
                                                    : KirvePurge::tr("Tables %1 have no year column NAM: %2");
        throw db::Error(message.arg(lacking.join(QStringLiteral(", ")), error.message()), error.codes(),
                        error.sqlState());
    }
}

Collection ReportingPurge::collect(const PurgeSelection &selection)
{
    return collectGarbage(m_transaction.connection().settings(), selectedTables(selection), selection.year,
                          m_purgeTransaction, [this] { return m_run.isCancelled(); });
}

// The backup and the archive, as asked; a backup goes into the archive's making when both are.
// Given up by cancel(), either throws as a failed one does; the run then ends as cancelled.
void ReportingPurge::keep(const PurgeSelection &selection, const Keeping &keeping, const Observer &observer,
                          PurgeReport &report)
{
    if (keeping.backupFile.isEmpty() && keeping.archiveFile.isEmpty())
        return;
    const db::ConnectionSettings &settings = m_transaction.connection().settings();
    std::optional<backup::Backup> backup;
    {
        const std::lock_guard lock(m_keepingMutex);
        if (m_run.isCancelled())  // before cancel() could reach them
            throw db::Error(QStringLiteral("Given up before the backup"));
        if (!keeping.archiveFile.isEmpty())
            m_archive = std::make_unique<YearArchive>(settings, keeping.archiveFile, selection);
        else
            m_backup = &backup.emplace(settings, keeping.backupFile);
    }
    const auto gone = qScopeGuard([this] {
        const std::lock_guard lock(m_keepingMutex);
        m_backup = nullptr;
    });
    // Once the names are accepted, and before anything is kept: on an attach of its own (the
    // run attaches again after it).
    m_transaction.connection().connect();
    refuseUnlessTheYearFits(m_query, selection.year);
    if (m_archive)
        report.archive = m_archive->make(keeping.backupFile, observer.backingUp, report.backup, observer.archiving);
    else
        report.backup = backup->run(observer.backingUp);
}

LeftAtOnce ReportingPurge::leftAtOnce()
{
    // Taken for good: the run's thread may not let go of the archive meanwhile.
    m_keepingMutex.lock();
    if (!m_archive)
        return {};
    return {m_archive->leftAtOnce(), m_archive->keptReport()};
}

void ReportingPurge::cancel()
{
    abandonKeeping(m_run.cancel());
}

void ReportingPurge::stopAtOnce()
{
    abandonKeeping(m_run.preventCommit());
}

void ReportingPurge::abandonKeeping(bool beforeTheCommit)
{
    const std::lock_guard lock(m_keepingMutex);
    if (m_backup)
        m_backup->abandon();
    // The archive of a purge that will not commit goes at once, so that a program that ends at
    // once leaves nothing of it.
    if (m_archive && beforeTheCommit)
        m_archive->abandon();
}

}  // namespace kirve::purge
