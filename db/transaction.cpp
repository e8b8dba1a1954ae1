#include "db/transaction.h"

#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/handles.h"
#include "db/query.h"
#include "db/status.h"

namespace kirve::db {

struct Transaction::Private {
    explicit Private(Connection *owner) : connection(owner) {}

    Connection *connection;  // null once the connection is gone
    isc_tr_handle handle = 0;
    bool readOnly = false;
    unsigned lockTimeout = lockTimeoutSeconds;
};

Transaction::Transaction(Connection &connection) : d(std::make_unique<Private>(&connection))
{
    connection.add(this);
}

Transaction::~Transaction()
{
    if (!d->connection)
        return;
    try {
        rollback();
    } catch (const Error &) {
        d->handle = 0;  // nothing can be reported from here; the server rolls it back with the attachment
    }
    d->connection->remove(this);
    for (Query *query : d->connection->queries())
        query->transactionGone(this);
}

void Transaction::setReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
}

void Transaction::setLockTimeout(unsigned seconds)
{
    d->lockTimeout = seconds;
}

bool Transaction::isActive() const
{
    return d->handle != 0;
}

void Transaction::start()
{
    if (d->handle)
        return;
    Connection &owner = connection();
    isc_db_handle *attachment = owner.handle();
    owner.guarded([&] {
        ParameterBlock tpb(ParameterBlock::Kind::Transaction, bytesOf({isc_tpb_version3}));
        tpb.add(isc_tpb_read_committed)
            .add(isc_tpb_rec_version)
            .add(isc_tpb_wait)
            .add(isc_tpb_lock_timeout, static_cast<qint32>(d->lockTimeout))
            .add(d->readOnly ? isc_tpb_read : isc_tpb_write);
        Status status(owner.client());
        // The one attachment, its parameter block's length (an int, as the call reads it) and bytes.
        owner.client().api().startTransaction(status, &d->handle, 1, attachment, tpb.size(), tpb.data());
        status.check();
    });
}

void Transaction::commit()
{
    end(Ending::Commit);
}

void Transaction::rollback()
{
    end(Ending::Rollback);
}

void Transaction::end(Ending ending)
{
    if (!d->handle)
        return;
    Connection &owner = connection();
    closeCursors();
    // Ending zeroes the handle when it succeeds; when it fails, the transaction is still ours.
    owner.guarded([&] {
        Status status(owner.client());
        const ClientApi &api = owner.client().api();
        if (ending == Ending::Commit)
            api.commitTransaction(status, &d->handle);
        else
            api.rollbackTransaction(status, &d->handle);
        status.check();
    });
}

qint64 Transaction::id()
{
    isc_tr_handle *transaction = handle();
    Connection &owner = connection();
    const char item = isc_info_tra_id;
    QByteArray answer(16, '\0');
    owner.guarded([&] {
        Status status(owner.client());
        owner.client().api().transactionInfo(status, transaction, 1, &item, short(answer.size()), answer.data());
        status.check();
    });
    return numberInAnswer(answer, item, "the transaction's number");
}

Connection &Transaction::connection() const
{
    if (!d->connection)
        throw Error(QStringLiteral("The transaction's connection no longer exists"));
    return *d->connection;
}

isc_tr_handle *Transaction::handle()
{
    start();
    return &d->handle;
}

void Transaction::forget() noexcept
{
    if (!d->handle)
        return;
    Status status(d->connection->client());
    d->connection->client().api().rollbackTransaction(status, &d->handle);
    d->handle = 0;
}

void Transaction::connectionGone() noexcept
{
    d->connection = nullptr;
}

void Transaction::closeCursors() noexcept
{
    for (Query *query : d->connection->queries())
        query->closeCursorIn(this);
}

}  // namespace kirve::db
