#pragma once

// The purge with a report: the rows each table's DELETE removed or, for a preview, the rows it
// would remove, read from the reporting and counting blocks (purgeblock.h).

#include "db/query.h"
#include "db/service.h"
#include "db/transaction.h"
#include "purge/collection.h"
#include "purge/purgeblock.h"
#include "purge/purgerun.h"
#include "purge/sideeffects.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kirve {

struct TableRows {
    QString table;
    qint64 rows = 0;
    friend bool operator==(const TableRows &, const TableRows &) = default;
};

struct PurgeReport {
    std::vector<TableRows> tables;  // in block order, as far as the run got
    std::vector<SideEffect> sideEffects;  // on the selected tables, found before the statement ran
    bool cancelled = false;         // stopped by cancel(): rolled back, nothing deleted
    std::optional<Collection> collection;  // after a committed purge, when asked for
    std::optional<db::BackupResult> backup;  // made before the purge, when asked for
    qint64 total() const;
};

// Runs the reporting block (Delete) or the counting block (Count, in a read-only transaction,
// on an attachment where no database trigger runs) as a PurgeRun: one statement in one transaction, rows fetched one by one, one commit after
// the last row. On any failure before the commit db::Error is thrown and nothing is deleted.
// DeleteAndCollect then collects the old versions of the deleted rows (collection.h). With a
// backup file, a full backup is made first (db::Backup); the purge starts only once it is done.
class ReportingPurge {
public:
    enum class Mode { Count, Delete, DeleteAndCollect };

    // Called on the running thread: the side effects, once attached and before the statement
    // runs; then the table the server is working on, and its rows.
    struct Observer {
        std::function<void(const std::vector<SideEffect> &effects)> sideEffectsFound;
        std::function<void(const QString &table, int index, int tableCount)> tableStarted;
        std::function<void(const TableRows &rows)> tableFinished;
        std::function<void()> collecting;  // the purge is committed; the collection starts
        std::function<void(const QString &line)> backingUp;  // the backup's progress, when given
    };

    explicit ReportingPurge(db::Connection &connection);

    // Nothing ticked: an empty report, the connection untouched.
    PurgeReport run(const PurgeSelection &selection, Mode mode, const Observer &observer = {},
                    const QString &backupFile = {});

    // Safe from any thread, at any time; see PurgeRun. A backup under way is given up.
    void cancel();
    PurgeRun::Stage stage() const;

private:
    void backUp(const QString &file, const Observer &observer, PurgeReport &report);

    db::Transaction m_transaction;
    db::Query m_query;
    PurgeRun m_run;
    std::mutex m_backupMutex;  // cancel() reaches a backup only while it exists
    db::Backup *m_backup = nullptr;
};

}  // namespace kirve
