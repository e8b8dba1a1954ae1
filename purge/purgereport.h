#pragma once

// The purge with a report: the window's block, made to yield each table's name and the rows
// its DELETE removed, or, for a preview, the rows it would remove.

#include "purge/purgeblock.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kirve {

namespace db {
class Connection;
}  // namespace db

// The two output columns of the reporting and counting blocks.
inline constexpr auto tableNameColumn = "TABLE_NAME";
inline constexpr auto tableRowsColumn = "TABLE_ROWS";

// The window's purge block with, after each DELETE, the table's name and ROW_COUNT in the
// output columns and a SUSPEND: the same deletions in the same order, one row per table.
// nullopt when nothing is ticked.
std::optional<QStringList> buildReportingPurgeBlock(const PurgeSelection &selection);

// The same block counting instead of deleting: each DELETE becomes a SELECT COUNT(*) with the
// same table and condition, so a preview counts exactly the rows the purge would remove.
std::optional<QStringList> buildCountingBlock(const PurgeSelection &selection);

// The tables of the ticked kinds in block order, named as the database knows them (upper case).
QStringList selectedTables(const PurgeSelection &selection);

struct TableRows {
    QString table;
    qint64 rows = 0;
    friend bool operator==(const TableRows &, const TableRows &) = default;
};

struct PurgeReport {
    std::vector<TableRows> tables;  // in block order, as far as the run got
    bool cancelled = false;         // stopped by cancel(): rolled back, nothing deleted
    qint64 total() const;
};

// Runs a reporting or counting block on a connection: a fresh attach, one statement in one
// transaction, rows fetched one by one, then a commit after the last row (Delete) or a
// read-only transaction ended without changes (Count), then detach. On any failure the
// transaction is rolled back and db::Error thrown: nothing is deleted.
class ReportingPurge {
public:
    enum class Mode { Delete, Count };

    // Called on the running thread: the table the server is working on, then its rows.
    struct Observer {
        std::function<void(const QString &table, int index, int tableCount)> tableStarted;
        std::function<void(const TableRows &rows)> tableFinished;
    };

    explicit ReportingPurge(db::Connection &connection);

    // Nothing ticked: an empty report, the connection untouched.
    PurgeReport run(const PurgeSelection &selection, Mode mode, const Observer &observer = {});

    // Safe from any thread, at any time: stops the run, cancelling the statement on the server.
    // A run cancelled before its commit began deletes nothing and reports `cancelled`; once
    // cancelled, later runs stop before their statement.
    void cancel();

private:
    bool isCancelled();
    // The last moment to stop: false when cancelled. Either way cancel() no longer reaches the
    // server, so a commit once begun completes.
    bool beginCommit();
    void setAttached(bool attached);

    db::Connection &m_connection;
    std::mutex m_mutex;  // cancel() may only reach the server while the run holds an attachment
    bool m_attached = false;
    bool m_cancelled = false;
};

}  // namespace kirve
