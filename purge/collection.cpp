#include "purge/collection.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QElapsedTimer>

namespace kirve::purge {
namespace {

// The oldest transaction that started before the purge committed and still needs what was
// there before: any but a read-only read-committed one, which the engine never waits for.
QStringList olderActiveTransaction(qint64 purgeTransaction)
{
    return {
        QStringLiteral("select first 1 t.mon$transaction_id, trim(a.mon$user), a.mon$remote_address, "
                       "a.mon$remote_process,"),
        QStringLiteral("  cast(t.mon$timestamp as varchar(24))"),
        QStringLiteral("from mon$transactions t join mon$attachments a on a.mon$attachment_id = t.mon$attachment_id"),
        QStringLiteral("where t.mon$transaction_id < %1").arg(purgeTransaction),
        QStringLiteral("and not (t.mon$read_only = 1 and t.mon$isolation_mode in (2, 3))"),
        QStringLiteral("order by t.mon$transaction_id")};
}

QString describeTransaction(const db::Query &row)
{
    return QStringLiteral("transaction %1 (%2, started %3)")
        .arg(row.value(0).toLongLong())
        .arg(db::attachmentHolder(row, 1), row.value(4).toString());
}

// Each table read for the purged year only: the old versions are those of its rows, and with
// an index on NAM only they are visited. On a fresh attach: the engine that ran the purge
// still has its own collector at the deleted rows, and a read on that attachment then takes
// several times as long (tried: 4.7 s against 1.0 s after deleting 200,000 rows).
void collectOn(const db::ConnectionSettings &purged, const QStringList &tables, qint32 year, qint64 purgeTransaction,
               const std::function<bool()> &stopped, Collection &collection)
{
    db::ConnectionSettings settings = purged;
    settings.databaseTriggers = false;
    db::Connection connection(settings);
    connection.connect();
    {
        db::Transaction transaction(connection);
        transaction.setReadOnly(true);
        db::Query query(connection, transaction);
        query.setSql(olderActiveTransaction(purgeTransaction));
        query.open();
        if (!query.eof()) {
            collection.result = Collection::Result::Skipped;
            collection.detail = describeTransaction(query);
        }
        for (qsizetype i = 0; i < tables.size() && collection.result == Collection::Result::Collected; ++i) {
            if (stopped()) {
                collection.result = Collection::Result::Interrupted;
                break;
            }
            query.setSql({QStringLiteral("select count(*) from %1 where NAM = :year").arg(tables.at(i))});
            query.setParameter(QStringLiteral("year"), year);
            query.open();
        }
        transaction.commit();
    }
    connection.close();
}

}  // namespace

Collection collectGarbage(const db::ConnectionSettings &purged, const QStringList &tables, qint32 year,
                          qint64 purgeTransaction, const std::function<bool()> &stopped)
{
    QElapsedTimer timer;
    timer.start();
    Collection collection;
    try {
        collectOn(purged, tables, year, purgeTransaction, stopped, collection);
    } catch (const db::Error &error) {
        collection.result = Collection::Result::Failed;
        collection.detail = error.message();
    }
    collection.seconds = timer.elapsed() / 1000.0;
    return collection;
}

}  // namespace kirve::purge
