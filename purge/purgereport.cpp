#include "purge/purgereport.h"

#include "db/connection.h"
#include "db/error.h"

#include <QScopeGuard>

#include <algorithm>
#include <numeric>

namespace kirve {
namespace {

// The purge is to delete what the archive keeps, table by table: a row of the year added or
// taken away since the archive's backup makes them differ.
void refuseUnlessTheArchiveHoldsThem(const TableCounts &deleted, const ArchiveReport &archive, qint32 year)
{
    for (const TableRows &purged : deleted) {
        const auto kept = std::ranges::find(archive.tables, purged.table, &TableRows::table);
        const qint64 keptRows = kept == archive.tables.end() ? -1 : kept->rows;
        if (keptRows != purged.rows) {
            throw db::Error(QStringLiteral("The purge would delete %1 rows of %2 from %3, and the archive %4 holds %5: "
                                           "the table changed since the archive was made")
                                .arg(purged.rows)
                                .arg(year)
                                .arg(purged.table, archive.file)
                                .arg(keptRows));
        }
    }
}

}  // namespace

ReportingPurge::ReportingPurge(db::Connection &connection)
    : m_transaction(connection), m_query(connection, m_transaction), m_run(connection, m_query)
{
}

void ReportingPurge::run(const PurgeSelection &selection, Mode mode, PurgeReport &report, const Observer &observer,
                         const Keeping &keeping)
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
    if (mode == Mode::Delete)
        hooks.preparing = [&] { keep(selection, keeping, observer, report); };
    hooks.executing = [&] {
        if (mode == Mode::Delete)
            m_purgeTransaction = m_transaction.id();
        else if (!keeping.archiveFile.isEmpty())
            report.archive = YearArchive::contents(m_transaction, keeping.archiveFile, selection);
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
    // stays. The report says what is left.
    const auto archiveUnlessPurged = qScopeGuard([this, &report, &keeping] {
        const std::lock_guard lock(m_keepingMutex);
        if (m_archive && (m_run.outcome() == PurgeRun::Outcome::Cancelled || m_run.outcome() == PurgeRun::Outcome::Failed)) {
            if (m_archive->remove())
                report.archive.reset();
            else if (m_archive->isUnfinished())
                report.unfinishedArchive = keeping.archiveFile;
        }
        m_archive.reset();
    });
    m_run.run(*block, selection.year, hooks);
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
    std::optional<db::Backup> backup;
    {
        const std::lock_guard lock(m_keepingMutex);
        if (m_run.isCancelled())  // before cancel() could reach them
            throw db::Error(QStringLiteral("Given up before the backup"));
        m_archiveFile = keeping.archiveFile;
        if (!keeping.archiveFile.isEmpty())
            m_archive = std::make_unique<YearArchive>(settings, keeping.archiveFile, selection);
        else
            m_backup = &backup.emplace(settings, keeping.backupFile);
    }
    const auto gone = qScopeGuard([this] {
        const std::lock_guard lock(m_keepingMutex);
        m_backup = nullptr;
    });
    if (m_archive)
        report.archive = m_archive->make(keeping.backupFile, observer.backingUp, report.backup);
    else
        report.backup = backup->run(observer.backingUp);
}

QString ReportingPurge::unfinishedArchive()
{
    const std::lock_guard lock(m_keepingMutex);
    return m_archive && m_archive->isUnfinished() ? m_archiveFile : QString();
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

}  // namespace kirve
