#include "purge/purgerun.h"

#include "db/firebird.h"
#include "purge/purgeblock.h"

namespace kirve {
namespace {

void rollBackActiveTransactions(db::Connection &cnn) noexcept
{
    for (int i = 0; i < cnn.transactionCount(); ++i) {
        try {
            cnn.transaction(i).rollback();
        } catch (const db::Error &) {
            // The connection is likely gone; the server then rolls the work back itself.
        }
    }
}

}  // namespace

void runPurgeBlock(db::Connection &cnn, db::Query &qXoa, const QStringList &block, qint32 year)
{
    qXoa.setSql(block);
    cnn.close();
    cnn.open();
    try {
        qXoa.prepare();
        qXoa.setParameter(QLatin1String(yearParameter), year);
        qXoa.open();
        for (int i = 0; i < cnn.transactionCount(); ++i) {
            if (cnn.transaction(i).isActive())
                cnn.transaction(i).commit();
        }
    } catch (const db::Error &) {
        rollBackActiveTransactions(cnn);
        throw;
    }
    cnn.close();
}

}  // namespace kirve
