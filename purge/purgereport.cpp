#include "purge/purgereport.h"

#include "db/connection.h"
#include "db/error.h"

#include <QScopeGuard>

#include <numeric>

namespace kirve {
namespace {

enum Column { TableNameColumn, TableRowsColumn };

}  // namespace

qint64 PurgeReport::total() const
{
    return std::accumulate(tables.begin(), tables.end(), qint64{0},
                           [](qint64 sum, const TableRows &rows) { return sum + rows.rows; });
}

ReportingPurge::ReportingPurge(db::Connection &connection)
    : m_transaction(connection), m_query(connection, m_transaction), m_run(connection, m_query)
{
}

PurgeReport ReportingPurge::run(const PurgeSelection &selection, Mode mode, const Observer &observer,
                                const QString &backupFile)
{
    PurgeReport report;
    const std::optional<QStringList> block =
        mode == Mode::Count ? buildCountingBlock(selection) : buildReportingPurgeBlock(selection);
    if (!block)
        return report;
    if (!backupFile.isEmpty()) {
        backUp(backupFile, observer, report);
        if (report.cancelled)
            return report;
    }
    const QStringList tables = selectedTables(selection);
    const auto announce = [&](qsizetype index) {
        if (observer.tableStarted && index < tables.size())
            observer.tableStarted(tables.at(index), static_cast<int>(index), static_cast<int>(tables.size()));
    };

    qint64 purgeTransaction = 0;
    PurgeRun::Observer hooks;
    hooks.executing = [&] {
        if (mode == Mode::DeleteAndCollect)
            purgeTransaction = m_transaction.id();
        report.sideEffects = findSideEffects(m_transaction, tables);
        if (observer.sideEffectsFound)
            observer.sideEffectsFound(report.sideEffects);
        announce(0);
    };
    hooks.row = [&](const db::Query &row) {
        report.tables.push_back({row.value(TableNameColumn).toString(), row.value(TableRowsColumn).toLongLong()});
        if (observer.tableFinished)
            observer.tableFinished(report.tables.back());
        announce(static_cast<qsizetype>(report.tables.size()));
        return true;
    };
    m_transaction.setReadOnly(mode == Mode::Count);
    // A database trigger that writes at every commit would make the preview's read-only commit
    // fail; the preview names those triggers instead of running them.
    m_transaction.connection().setDatabaseTriggers(mode != Mode::Count);
    try {
        report.cancelled = m_run.run(*block, selection.year, hooks) == PurgeRun::Outcome::Cancelled;
    } catch (const db::Error &) {
        // Only the detach failed: the work is committed and the report stands; the attachment
        // is let go when the connection goes.
        if (m_run.stage() != PurgeRun::Stage::Committed)
            throw;
    }
    if (mode == Mode::DeleteAndCollect && !report.cancelled) {
        if (observer.collecting)
            observer.collecting();
        report.collection = collectGarbage(m_transaction.connection(), tables, selection.year, purgeTransaction,
                                           [this] { return m_run.isCancelled(); });
    }
    return report;
}

// Nothing is deleted unless the backup has completed: a failed one throws, one given up by
// cancel() ends the run as cancelled.
void ReportingPurge::backUp(const QString &file, const Observer &observer, PurgeReport &report)
{
    db::Backup backup(m_transaction.connection(), file);
    {
        const std::lock_guard lock(m_backupMutex);
        report.cancelled = m_run.isCancelled();  // before cancel() could reach the backup
        if (report.cancelled)
            return;
        m_backup = &backup;
    }
    const auto gone = qScopeGuard([this] {
        const std::lock_guard lock(m_backupMutex);
        m_backup = nullptr;
    });
    try {
        report.backup = backup.run(observer.backingUp);
    } catch (const db::Error &) {
        report.cancelled = m_run.isCancelled();
        if (!report.cancelled)
            throw;
    }
}

void ReportingPurge::cancel()
{
    m_run.cancel();
    const std::lock_guard lock(m_backupMutex);
    if (m_backup)
        m_backup->abandon();
}

PurgeRun::Stage ReportingPurge::stage() const
{
    return m_run.stage();
}

}  // namespace kirve
