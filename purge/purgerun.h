#pragma once

#include <QStringList>

namespace kirve {

namespace db {
class Connection;
class Query;
}  // namespace db

// Runs a purge block on the connection as one statement in one transaction: a fresh attach,
// one prepare, the year bound to PNAM, one execute that fetches the block's row, a commit of
// every active transaction, then detach. Throws db::Error on any failure; the server undoes
// the whole statement, and the transaction it ran in is rolled back so that nothing of it
// can be committed later.
void runPurgeBlock(db::Connection &cnn, db::Query &qXoa, const QStringList &block, qint32 year);

}  // namespace kirve
