#pragma once

// A purged year put back from its archive: every row the archive holds of its year, in the
// tables of the kinds it holds, inserted into the database in one transaction committed once,
// so that either the whole year is back or nothing changed.

#include "db/connectionsettings.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/archiverecord.h"
#include "purge/purgerun.h"
#include "purge/sideeffects.h"
#include "purge/tablerows.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kirve::purge {

struct RestoreReport {
    QString archive;                      // as given
    std::optional<ArchiveRecord> record;  // what the archive says it holds, once read
    // The archive's rows of its year, table by table in the order they go back: counted in the
    // archive before the run; once committed, the rows put back, which the run checked are as many.
    TableCounts tables;
    std::vector<SideEffect> sideEffects;  // what the inserts set off, found before they run
};

class YearRestore {
public:
    enum class Mode { Count, Insert };
    // Whether the database may be at another file than the archive's was made from.
    enum class Origin { SameFile, Moved };

    struct Observer {
        std::function<void(const std::vector<SideEffect> &effects)> sideEffectsFound;
        std::function<void(const QString &table, int index, int tableCount)> tableStarted;
    };

    explicit YearRestore(db::Connection &connection);

    // The archive `file` (embedded, a file on this machine, a relative name in the current folder;
    // through the database's server, the path the server opens) is read, and refused before
    // anything is written: no archive made by kirve-purge, made from another database file (unless
    // Moved), a table whose columns differ, or its year already in the database. Then Count only
    // reports the archive's rows; Insert puts them back, each table in the reverse of the purge's
    // order, every column as it was, through the database's server (or engine), which reads the
    // archive itself; it commits only when each table holds as many rows of the year as the
    // archive. Returns once Committed or Cancelled, as PurgeRun::run; db::Error otherwise.
    void run(const QString &file, Mode mode, Origin origin, RestoreReport &report, const Observer &observer = {});

    // Safe from any thread, at any time; see PurgeRun.
    void cancel() { m_run.cancel(); }
    void stopAtOnce() { m_run.preventCommit(); }
    PurgeRun::Outcome outcome() const { return m_failedBeforeRun ? PurgeRun::Outcome::Failed : m_run.outcome(); }
    // Whether the inserts were sent: an error after it is the database's answer to them.
    bool statementStarted() const { return m_statementStarted; }

private:
    struct Archive;
    Archive readArchive(const QString &file, RestoreReport &report) const;
    std::vector<PurgeRun::Statement> insertions(const Archive &archive) const;
    void check(const Archive &archive, Origin origin, const Observer &observer, RestoreReport &report);

    db::Transaction m_transaction;
    db::Query m_query;
    PurgeRun m_run;
    bool m_statementStarted = false;
    std::atomic<bool> m_failedBeforeRun = false;  // reading the archive failed: the run never began
};

}  // namespace kirve::purge
