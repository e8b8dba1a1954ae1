#include "db/transaction.h"

#include "db/connection.h"
#include "db/handles.h"
#include "db/query.h"

namespace kirve::db {

struct Transaction::Private {
    explicit Private(Connection *connection) : connection(connection) {}

    Connection *connection;  // null once the connection is gone
    Ref<Firebird::ITransaction> handle;
    bool readOnly = false;
    unsigned lockTimeout = lockTimeoutSeconds;
};

Transaction::Transaction(Connection &connection)
    : d(std::make_unique<Private>(&connection))
{
    connection.add(this);
}

Transaction::~Transaction()
{
    if (!d->connection)
        return;
    if (d->handle) {
        closeCursors();
        endHandleQuietly(d->connection->client(), d->handle,
                         [](Firebird::ITransaction *handle, Status *status) { handle->rollback(status); });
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
    return static_cast<bool>(d->handle);
}

void Transaction::start()
{
    if (d->handle)
        return;
    Connection &owner = connection();
    Firebird::IAttachment *attachment = owner.attachmentHandle();
    if (!attachment)
        throw Error(QStringLiteral("The database connection is not open"));

    owner.guarded([&] {
        ParameterBlock tpb(owner.client(), Firebird::IXpbBuilder::TPB);
        tpb.add(isc_tpb_read_committed)
            .add(isc_tpb_rec_version)
            .add(isc_tpb_wait)
            .add(isc_tpb_lock_timeout, static_cast<int>(d->lockTimeout))
            .add(d->readOnly ? isc_tpb_read : isc_tpb_write);
        Status status(owner.client());
        d->handle.reset(attachment->startTransaction(&status, tpb.length(), tpb.buffer()));
    });
}

void Transaction::commit()
{
    end([](Firebird::ITransaction *handle, Status *status) { handle->commit(status); });
}

void Transaction::rollback()
{
    end([](Firebird::ITransaction *handle, Status *status) { handle->rollback(status); });
}

void Transaction::end(Ending ending)
{
    if (!d->handle)
        return;
    Connection &owner = connection();
    closeCursors();
    owner.guarded([&] { endHandle(owner.client(), d->handle, ending); });
}

qint64 Transaction::id()
{
    Firebird::ITransaction *transaction = handle();
    Connection &owner = connection();
    // The answer: the item, its length in two bytes, then the number, all least significant first.
    const unsigned char items[] = {isc_info_tra_id};
    unsigned char answer[16] = {};
    owner.guarded([&] {
        Status status(owner.client());
        transaction->getInfo(&status, sizeof items, items, sizeof answer, answer);
    });
    const auto length = static_cast<int>(infoNumber(answer + 1, 2));
    if (answer[0] != isc_info_tra_id || length == 0 || length > int(sizeof answer) - 3)
        throw Error(QStringLiteral("The server did not say the transaction's number"));
    return infoNumber(answer + 3, length);
}

Connection &Transaction::connection() const
{
    if (!d->connection)
        throw Error(QStringLiteral("The transaction's connection no longer exists"));
    return *d->connection;
}

Firebird::ITransaction *Transaction::handle()
{
    start();
    return d->handle.get();
}

void Transaction::forget() noexcept
{
    d->handle.reset();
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
