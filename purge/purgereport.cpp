#include "purge/purgereport.h"

#include "db/connection.h"
#include "db/error.h"

#include <QScopeGuard>

#include <numeric>

namespace kirve {
qint64 PurgeReport::total() const
{
    return std::accumulate(tables.begin(), tables.end(), qint64{0},
                           [](qint64 sum, const TableRows &rows) { return sum + rows.rows; });
}

ReportingPurge::ReportingPurge(db::Connection &connection)
    : m_transaction(connection), m_query(connection, m_transaction), m_run(connection, m_query)
{
}

void ReportingPurge::run(const PurgeSelection &selection, Mode mode, PurgeReport &report, const Observer &observer,
                         const QString &backupFile)
{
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
    if (!backupFile.isEmpty())
        hooks.preparing = [&] { backUp(backupFile, observer, report); };
    hooks.executing = [&] {
        if (mode == Mode::Delete)
            m_purgeTransaction = m_transaction.id();
        report.sideEffects = findSideEffects(m_transaction, tables);
        if (observer.sideEffectsFound)
            observer.sideEffectsFound(report.sideEffects);
        announce(0);
    };
    hooks.row = [&](const db::Query &row) {
        report.tables.push_back(tableRowsOf(row));
        if (observer.tableFinished)
            observer.tableFinished(report.tables.back());
        announce(static_cast<qsizetype>(report.tables.size()));
        return true;
    };
    m_transaction.setReadOnly(mode == Mode::Count);
    // A database trigger that writes at every commit would make the preview's read-only commit
    // fail; the preview names those triggers instead of running them.
    db::ConnectionSettings settings = m_transaction.connection().settings();
    settings.databaseTriggers = mode != Mode::Count;
    m_transaction.connection().setSettings(settings);
    m_run.run(*block, selection.year, hooks);
}

Collection ReportingPurge::collect(const PurgeSelection &selection)
{
    return collectGarbage(m_transaction.connection().settings(), selectedTables(selection), selection.year,
                          m_purgeTransaction, [this] { return m_run.isCancelled(); });
}

// A backup given up by cancel() throws as a failed one does; the run then ends as cancelled.
void ReportingPurge::backUp(const QString &file, const Observer &observer, PurgeReport &report)
{
    db::Backup backup(m_transaction.connection().settings(), file);
    {
        const std::lock_guard lock(m_backupMutex);
        if (m_run.isCancelled())  // before cancel() could reach the backup
            throw db::Error(QStringLiteral("The backup to %1 was given up").arg(file));
        m_backup = &backup;
    }
    const auto gone = qScopeGuard([this] {
        const std::lock_guard lock(m_backupMutex);
        m_backup = nullptr;
    });
    report.backup = backup.run(observer.backingUp);
}

void ReportingPurge::cancel()
{
    m_run.cancel();
    const std::lock_guard lock(m_backupMutex);
    if (m_backup)
        m_backup->abandon();
}

}  // namespace kirve
