#pragma once

// After a purge: the old versions of the deleted rows, which Firebird keeps until something
// reads past them. Collected here, on the purged tables only, so that the next reader (the
// accounting program's next report, as a rule) does not pay for them.

#include <QString>
#include <QStringList>

#include <functional>

namespace kirve::db {
struct ConnectionSettings;
}  // namespace kirve::db

namespace kirve::purge {

struct Collection {
    enum class Result {
        Collected,
        Skipped,      // an older transaction still active keeps the old versions alive
        Interrupted,  // stopped between tables; what was read is collected
        Failed,       // the server's error: the purge stays committed all the same
    };
    Result result = Result::Collected;
    double seconds = 0;
    QString detail;  // skipped: the older transaction and whose it is; failed: the server's text
};

// Once the purge of `year` has committed: an attach of its own to the purged database (where no
// database trigger runs: one that writes would fail in a read-only transaction), a read-only
// transaction, a read of each table's rows of that year (which removes the old versions it
// meets), detach. Nothing is read when a transaction older than the purge's (purgeTransaction,
// its number) is still active on the database: the monitoring tables say which. `stopped` is
// asked between tables.
Collection collectGarbage(const db::ConnectionSettings &purged, const QStringList &tables, qint32 year,
                          qint64 purgeTransaction, const std::function<bool()> &stopped);

}  // namespace kirve::purge
