#pragma once

#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kirve::db {
class Connection;
class Query;
}  // namespace kirve::db

namespace kirve::purge {

// One purge, the way every program of this project runs a block: a fresh attach, the block
// prepared once with the year bound to PNAM, executed, its rows taken as they come, then every
// active transaction of the connection committed, then detach. A run of several statements
// (the year put back, table by table) runs them one after the other in the same transaction.
//
// On a failure the connection's transactions are rolled back at once (the server has already
// undone the failed statement, so nothing of it can be committed later) and the error is thrown:
// db::Error, or whatever an observer threw. The connection stays as the failure left it, and the
// next run's fresh attach starts over. Once the commit is answered the purge is done: a detach
// that fails after it is no failure.
class PurgeRun {
public:
    // What the caller hears, on the running thread.
    struct Observer {
        // Before the attach: what must be done before anything may be deleted (a backup). An
        // error from it fails the run; a cancel during it, which it must heed, cancels it.
        std::function<void()> preparing;
        std::function<void()> executing;  // the statement is about to run
        // Each row as it arrives; false takes no more. Without it only the first row is taken.
        std::function<bool(const db::Query &row)> row;
        // The last moment before the commit, the statement done: an error from it fails the run,
        // which is rolled back.
        std::function<void()> committing;
    };

    // How a run ended, and so what a program may claim about it.
    enum class Outcome {
        Committed,      // the commit was answered: the purge is done
        Cancelled,      // stopped by cancel() before the commit: rolled back, nothing deleted
        Failed,         // an error before the commit, or a commit the server refused: nothing deleted
        CommitUnknown,  // the commit request left and its answer never came: done or not, unknown
    };

    // One statement of a run: what binds its parameters once it is prepared, and what is done
    // after its last row (an error from it fails the run).
    struct Statement {
        QStringList sql;
        std::function<void(db::Query &query)> bind;
        std::function<void()> finished = {};
    };

    // `query` runs in one of `connection`'s transactions.
    PurgeRun(db::Connection &connection, db::Query &query);

    // Committed or Cancelled; throws db::Error when the run Failed or its commit is unknown.
    Outcome run(const QStringList &block, qint32 year, const Observer &observer = {});
    // The same for statements run in turn, `executing` heard before the first; each one's rows
    // go to `row`.
    Outcome run(const std::vector<Statement> &statements, const Observer &observer = {});

    // From any thread, without waiting: once run() has ended, how it ended. Before that, what
    // ending the program now would leave, the connection dropped unanswered: Cancelled while the
    // statement runs (the server rolls it back), CommitUnknown once the commit request has left,
    // Committed once it was answered. A program that gives up on a stuck run says this.
    Outcome outcome() const { return m_outcome; }

    // Safe from any thread, at any time: stops the run, cancelling the statement on the server.
    // Once cancelled, later runs stop before their statement. A commit once begun completes:
    // false then, true when the run will not commit.
    bool cancel();
    // The same, without a word to the server, so that it never waits on it: for a program about
    // to end at once.
    bool preventCommit();
    bool isCancelled() const;

private:
    void execute(const Statement &statement, const std::function<void()> &executing,
                 const std::function<bool(const db::Query &)> &row);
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
    std::atomic<Outcome> m_outcome = Outcome::Cancelled;
};

}  // namespace kirve::purge
