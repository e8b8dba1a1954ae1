#include "purge/purgerun.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"

namespace kirve::purge {

PurgeRun::PurgeRun(db::Connection &connection, db::Query &query) : m_connection(connection), m_query(query) {}

PurgeRun::Outcome PurgeRun::run(const QStringList &block, qint32 year, const Observer &observer)
{
    const auto bindYear = [year](db::Query &query) { query.setParameter(QLatin1String(yearParameter), year); };
    return run(std::vector<Statement>{{block, bindYear}}, observer);
}

PurgeRun::Outcome PurgeRun::run(const std::vector<Statement> &statements, const Observer &observer)
{
    m_outcome = Outcome::Cancelled;
    // Set before `preparing`, which may read the first statement's parameters.
    if (!statements.empty())
        m_query.setSql(statements.front().sql);
    try {
        if (observer.preparing)
            observer.preparing();
        m_connection.close();
        m_connection.connect();
        setAttached(true);
        for (std::size_t index = 0; index < statements.size() && !isCancelled(); ++index) {
            if (index > 0)
                m_query.setSql(statements[index].sql);
            execute(statements[index], index == 0 ? observer.executing : nullptr, observer.row);
        }
        if (observer.committing && !isCancelled())
            observer.committing();
        if (!beginCommit()) {
            rollBackAll();
            return Outcome::Cancelled;
        }
        commitAll();
        m_outcome = Outcome::Committed;
    } catch (const db::Error &error) {
        setAttached(false);
        if (m_outcome == Outcome::CommitUnknown && !error.isConnectionLost())
            m_outcome = Outcome::Failed;  // the server answered: it refused the commit
        else if (m_outcome != Outcome::CommitUnknown)
            m_outcome = isCancelled() ? Outcome::Cancelled : Outcome::Failed;
        rollBackAll();
        if (m_outcome == Outcome::Cancelled)
            return Outcome::Cancelled;
        throw;
    } catch (...) {
        // Anything else (an observer's own error) fails the run all the same.
        setAttached(false);
        if (m_outcome != Outcome::CommitUnknown)
            m_outcome = Outcome::Failed;
        rollBackAll();
        throw;
    }
    try {
        m_connection.close();
    } catch (const db::Error &) {
        // Committed all the same. What the detach left is let go by the next close.
    }
    return Outcome::Committed;
}

// A cancel that finds no statement running on the server is caught between rows, and between
// statements.
void PurgeRun::execute(const Statement &statement, const std::function<void()> &executing,
                       const std::function<bool(const db::Query &)> &row)
{
    m_query.prepare();
    if (statement.bind)
        statement.bind(m_query);
    if (executing)
        executing();
    m_query.open();
    while (!m_query.eof() && !isCancelled() && row && row(m_query))
        m_query.next();
    if (statement.finished && !isCancelled())
        statement.finished();
}

bool PurgeRun::cancel()
{
    const bool beforeTheCommit = preventCommit();
    const std::lock_guard lock(m_mutex);
    if (!m_attached)
        return beforeTheCommit;
    try {
        m_connection.cancelOperation();
    } catch (const db::Error &) {
        // The run then stops at its next row, or fails on its own and rolls back.
    }
    return beforeTheCommit;
}

bool PurgeRun::preventCommit()
{
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    return m_outcome != Outcome::CommitUnknown && m_outcome != Outcome::Committed;
}

bool PurgeRun::isCancelled() const
{
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool PurgeRun::beginCommit()
{
    const std::lock_guard lock(m_mutex);
    m_attached = false;
    if (m_cancelled)
        return false;
    m_outcome = Outcome::CommitUnknown;
    return true;
}

void PurgeRun::setAttached(bool attached)
{
    const std::lock_guard lock(m_mutex);
    m_attached = attached;
}

void PurgeRun::commitAll()
{
    for (int i = 0; i < m_connection.transactionCount(); ++i) {
        if (m_connection.transaction(i).isActive())
            m_connection.transaction(i).commit();
    }
}

void PurgeRun::rollBackAll() noexcept
{
    for (int i = 0; i < m_connection.transactionCount(); ++i) {
        try {
            m_connection.transaction(i).rollback();
        } catch (const db::Error &) {
            // The connection is likely gone; the server then rolls the work back itself.
        }
    }
}

}  // namespace kirve::purge
