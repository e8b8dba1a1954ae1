#pragma once

// The purge with a report: the rows each table's DELETE removed or, for a preview, the rows it
// would remove, read from the reporting and counting blocks (purgeblock.h).

#include "backup/backup.h"
#include "backup/compaction.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/archive.h"
#include "purge/collection.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"
#include "purge/sideeffects.h"
#include "purge/tablerows.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kirve::purge {

struct PurgeReport {
    std::vector<TableRows> tables;               // in block order, as far as the run got
    std::vector<SideEffect> sideEffects;         // on the selected tables, found before the statement ran
    std::optional<backup::BackupResult> backup;  // made before the purge, when asked for
    std::optional<ArchiveReport> archive;        // made before the purge and kept, or for a preview what it would hold
    // What this run began making as the archive and could not take away again: not an archive.
    UnfinishedArchive unfinishedArchive;
    std::optional<backup::CompactionResult> compaction;  // the database rebuilt after the purge, when asked for
};

// What a run ended at once leaves of the archive it made.
struct LeftAtOnce {
    UnfinishedArchive unfinished;
    std::optional<ArchiveReport> archive;  // whole and kept: its purge may have been committed
};

// What is made before anything is deleted, when asked for.
struct Keeping {
    QString backupFile;   // a full backup (backup::Backup)
    QString archiveFile;  // the year's archive (YearArchive)
};

// Runs the reporting block (Delete) or the counting block (Count, in a read-only transaction,
// on an attachment where no database trigger runs) as a PurgeRun: one statement in one
// transaction, rows fetched one by one, one commit after the last row. With a backup file, a
// full backup is made first (backup::Backup), with an archive file the year's archive (YearArchive,
// and the backup with it); the statement runs only once they are done. With an archive, the
// purge commits only when it deleted from each table as many rows as the archive holds; a run
// that does not commit takes its archive away again, and the report then names it no more
// (or names it unfinished, when it could not be taken away). After a committed Delete, collect()
// collects the old versions of the deleted rows (collection.h).
class ReportingPurge {
public:
    enum class Mode { Count, Delete };

    // Called on the running thread: the backup's progress, when given; the side effects, once
    // attached and before the statement runs; then the table the server is working on, and its
    // rows.
    struct Observer {
        std::function<void(qint64 bytes)> backingUp;  // the backup's bytes so far (the archive's too)
        std::function<void(const std::vector<SideEffect> &effects)> sideEffectsFound;
        std::function<void(const QString &table, int index, int tableCount)> tableStarted;
        std::function<void(const TableRows &rows)> tableFinished;
        YearArchive::Observer archiving;  // the archive's steps after its copy's backup
    };

    explicit ReportingPurge(db::Connection &connection);

    // Nothing ticked: an empty report, the connection untouched. Otherwise as PurgeRun::run:
    // returns once Committed or Cancelled (outcome() says which); db::Error when the run failed
    // (a failed backup too) or its commit is unknown. `report` gets what was found as it is
    // found, so that after a failure it still says what was done before (a backup, say).
    void run(const PurgeSelection &selection, Mode mode, PurgeReport &report, const Observer &observer = {},
             const Keeping &keeping = {});

    // After a committed Delete of run(): reads the purged rows' tables on a fresh attach, which
    // removes the old versions of the deleted rows. Stops between tables once cancelled.
    Collection collect(const PurgeSelection &selection);

    // Safe from any thread, at any time; see PurgeRun. A backup or archive under way is given up.
    void cancel();
    // The same, for a program about to end at once: never waits on the server. What this
    // machine holds of a backup or archive not to be kept goes now.
    void stopAtOnce();
    PurgeRun::Outcome outcome() const { return m_run.outcome(); }
    // Whether the last run's statement was sent to the server: an error after it is the
    // database's answer to the deletion (or the count), not to what came before.
    bool statementStarted() const { return m_statementStarted; }
    // From any thread, for a program about to end at once, once stopAtOnce() was called: what
    // of the archive stays once the program has ended. The run's thread takes nothing away
    // from then on. Waits on the server a few seconds at most.
    LeftAtOnce leftAtOnce();

private:
    void abandonKeeping(bool beforeTheCommit);
    void keep(const PurgeSelection &selection, const Keeping &keeping, const Observer &observer, PurgeReport &report);

    db::Transaction m_transaction;
    db::Query m_query;
    PurgeRun m_run;
    qint64 m_purgeTransaction = 0;  // the last Delete's, for collect()
    bool m_statementStarted = false;
    std::mutex m_keepingMutex;  // cancel() reaches a backup or archive only while it exists
    backup::Backup *m_backup = nullptr;
    std::unique_ptr<YearArchive> m_archive;  // the last Delete's, while it may have to go again
};

}  // namespace kirve::purge
