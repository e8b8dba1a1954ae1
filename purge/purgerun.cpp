#include "purge/purgerun.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"

namespace kirve {

PurgeRun::PurgeRun(db::Connection &connection, db::Query &query)
    : m_connection(connection), m_query(query)
{
}

PurgeRun::Outcome PurgeRun::run(const QStringList &block, qint32 year, const Observer &observer)
{
    m_stage = Stage::Working;
    m_query.setSql(block);
    m_connection.close();
    m_connection.connect();
    setAttached(true);
    try {
        if (!isCancelled()) {  // not already stopped while attaching
            m_query.prepare();
            m_query.setParameter(QLatin1String(yearParameter), year);
            if (observer.executing)
                observer.executing();
            m_query.open();
            // A cancel that finds no statement running on the server is caught between rows.
            while (!m_query.eof() && !isCancelled() && observer.row && observer.row(m_query))
                m_query.next();
        }
        if (!beginCommit()) {
            rollBackAll();
            return Outcome::Cancelled;
        }
        commitAll();
        m_stage = Stage::Committed;
    } catch (const db::Error &) {
        setAttached(false);
        rollBackAll();
        if (stage() == Stage::Working && isCancelled())
            return Outcome::Cancelled;
        throw;
    }
    m_connection.close();
    return Outcome::Committed;
}

void PurgeRun::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (!m_attached)
        return;
    try {
        m_connection.cancelOperation();
    } catch (const db::Error &) {
        // The run then stops at its next row, or fails on its own and rolls back.
    }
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
    m_stage = Stage::Committing;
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

}  // namespace kirve
