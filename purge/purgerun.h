#pragma once

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

namespace kirve {

namespace db {
class Connection;
class Query;
}  // namespace db

// One purge, the way every program of this project runs a block: a fresh attach, the block
// prepared once with the year bound to PNAM, executed, its rows taken as they come, then every
// active transaction of the connection committed, then detach.
//
// On a failure the connection's transactions are rolled back (the server has already undone
// the failed statement, so nothing of it can be committed later) and db::Error is thrown; the
// connection stays as the failure left it, and the next run's fresh attach starts over.
class PurgeRun {
public:
    // What the caller hears, on the running thread.
    struct Observer {
        std::function<void()> executing;  // the statement is about to run
        // Each row as it arrives; false takes no more. Without it only the first row is taken.
        std::function<bool(const db::Query &row)> row;
    };

    enum class Outcome {
        Committed,
        Cancelled,  // by cancel(), before the commit began: rolled back, nothing deleted
    };

    // How far the run got; after a db::Error, says whether the commit had begun.
    enum class Stage { Working, Committing, Committed };

    // `query` runs in one of `connection`'s transactions.
    PurgeRun(db::Connection &connection, db::Query &query);

    Outcome run(const QStringList &block, qint32 year, const Observer &observer = {});
    // Never waits: a program that gives up on a stuck run asks it to tell what it may claim.
    Stage stage() const { return m_stage; }

    // Safe from any thread, at any time: stops the run, cancelling the statement on the server.
    // Once cancelled, later runs stop before their statement. A commit once begun completes.
    void cancel();
    bool isCancelled() const;

private:
    // The last moment to stop: false when cancelled. Either way cancel() no longer reaches the
    // server from here on.
    bool beginCommit();
    void setAttached(bool attached);
    void commitAll();
    void rollBackAll() noexcept;

    db::Connection &m_connection;
    db::Query &m_query;
    mutable std::mutex m_mutex;  // cancel() may only reach the server while the run is attached
    bool m_attached = false;
    bool m_cancelled = false;
    std::atomic<Stage> m_stage = Stage::Working;
};

}  // namespace kirve
